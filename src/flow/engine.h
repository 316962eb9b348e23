// The flow engine: runs a parsed flow for an agent. `run` and `each` steps
// call the handlers of registered commands directly (each with its own
// endpoint context); `pick` and `prompt` steps, and every high-risk write,
// pause with a "waiting" answer whose session a later `Resume` continues.
//
//   auto def = flow::LoadFile(path);
//   flow::Engine e = flow::NewEngine(*def, path, inputs);
//   flow::Outcome o = e.Run();               // answer, failed step, or error
//   ...
//   auto e2 = flow::NewEngineFromSession(id);
//   flow::Outcome o2 = e2->Resume(pick, answers);
//
// A failed step leaves the last saved session file in place, so resuming it
// again repeats the steps done since that pause.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/value.h"
#include "flow/context.h"
#include "flow/def.h"
#include "flow/response.h"

namespace flow {

using Answers = std::map<std::string, std::string>;

class Engine {
 public:
  // Runs from the current step until a pause, a failure or the end.
  Outcome Run();
  // Continues a paused flow with a pick index or answers (either may be
  // absent; absent is not the same as 0 or an empty map).
  Outcome Resume(std::optional<int64_t> pick, const std::optional<Answers>& answers);
  // Lists the steps as "planned" without resolving, calling or saving.
  FlowResponse DryRun() const;

  const std::string& id() const { return id_; }
  const FlowContext& context() const { return ctx_; }
  int64_t step_index() const { return step_; }
  const std::string& pending_type() const { return pending_type_; }

 private:
  friend Engine NewEngine(FlowDef def, std::string path, const core::Object& inputs);
  friend core::Result<Engine> NewEngineFromSession(const std::string& id);

  // Each step function answers nullopt when the step is done and the run
  // goes on.
  std::optional<Outcome> ExecRun(const RunStep& s);
  std::optional<Outcome> ExecEach(const EachStep& s);
  Outcome PickPause(const PickStep& s);
  Outcome PromptPause(const PromptStep& s);
  Outcome HighRiskPause(const std::string& action);
  // Whether a high-risk command may run now (the bypass is used up).
  bool PassHighRisk(const core::CommandDef& cmd);

  core::Result<core::List> CollectPickItems(const PickStep& s) const;
  core::Error Save();
  Outcome Waiting(PendingInfo pending) const;
  StepError Failure(const std::string& action, const std::string& message) const;
  std::string StepLabel() const;

  FlowDef def_;
  FlowContext ctx_;
  std::vector<CompletedStep> completed_;
  int64_t step_ = 0;
  std::string path_;
  std::string id_;
  std::string pending_type_;
  bool bypass_ = false;
};

// A new engine at step 0 whose context is a copy of the inputs, with a new id.
Engine NewEngine(FlowDef def, std::string path, const core::Object& inputs);

// An engine restored from a saved session: the flow file is loaded again
// from the saved path ("重新加载 flow 文件失败: %w"), its version must match
// ("flow 版本不匹配: session 中为 %d, 文件为 %d") and the saved step must be
// one of its steps ("session 中的 step 索引 %d 超出范围 (共 %d 步)").
core::Result<Engine> NewEngineFromSession(const std::string& id);

}  // namespace flow
