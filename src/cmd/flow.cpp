/*
 * Builds the hidden `flow` command group with run, resume, validate and schema subcommands. Each
 * subcommand's help is loaded lazily from an embedded file under cmd/helptext/flow/. run loads a
 * flow file, merges --set values with declared defaults, builds an engine and either dry-runs or
 * runs it. resume rebuilds an engine from a session id and feeds it a pick index and/or answers.
 * Both send the engine's outcome through WriteOutcome. validate reports findings without running,
 * and schema returns FlowSchema. Failures are written through core::WriteError.
 */
#include "cmd/flow.h"

#include <variant>

#include "core/embedded.h"
#include "core/envelope.h"
#include "core/format.h"
#include "core/help.h"
#include "flow/engine.h"
#include "shortcut/shortcut.h"

namespace cmd {
namespace {

using core::Error;
using core::cli::Command;

// The embedded file name is captured by value. A missing file gives an empty help pair instead of
// an error.
std::unique_ptr<Command> NewSub(const std::string& use, const std::string& short_help, const std::string& help) {
  auto c = std::make_unique<Command>(use, short_help);
  c->SetHelpLoader([help]() -> std::pair<std::string, std::string> {
    auto file = core::FindEmbedded("cmd/helptext/flow/" + help + ".txt");
    if (!file) return {};
    return core::SplitHelpText(*file);
  });
  return c;
}

// The answer of a run or a resume: a failed step is an answer too.
Error WriteOutcome(const flow::Outcome& o) {
  // A StepError becomes a FlowResponse and is written as a successful envelope. Only the Error
  // alternative produces an error envelope.
  if (const auto* r = std::get_if<flow::FlowResponse>(&o)) return core::WriteOk(r->ToValue());
  if (const auto* s = std::get_if<flow::StepError>(&o)) return core::WriteOk(s->ToFlowResponse().ToValue());
  return core::WriteError(std::get<Error>(o));
}

Error RunFlow(Command& c, const std::vector<std::string>& args) {
  const std::string& path = args.at(0);
  auto def = flow::LoadFile(path);
  if (!def.ok()) return core::WriteError(def.error());
  core::Object inputs;
  // --set values come first and win over defaults.
  for (auto& [k, v] : ParseSetFlags(c.GetStringArray("set"))) inputs[k] = v;
  for (const auto& in : def->inputs) {
    if (inputs.count(in.name)) continue;
    // An empty default counts as no default. An optional input with neither stays absent. A
    // required input named in neither --set nor a default, e.g. guild_id, stops the run with an
    // error naming it and its description.
    if (!in.default_value.empty()) {
      inputs[in.name] = in.default_value;
    } else if (in.required) {
      return core::WriteError(Error::Plain(core::Format("缺少必填输入参数: %s (%s)", {in.name, in.desc})));
    }
  }
  // def is moved into the engine and must not be used after this line.
  flow::Engine engine = flow::NewEngine(std::move(*def), path, inputs);
  // The command's own --dry-run, which shadows the global one.
  if (c.GetBool("dry-run")) return core::WriteOk(engine.DryRun().ToValue());
  return WriteOutcome(engine.Run());
}

Error ResumeFlow(Command& c, const std::vector<std::string>&) {
  const std::string id = c.GetString("id");
  if (id.empty()) return core::WriteError(Error::Plain("缺少 --id 参数"));
  auto engine = flow::NewEngineFromSession(id);
  if (!engine.ok()) return core::WriteError(engine.error());
  std::optional<int64_t> pick;
  // An empty --pick means no index here (the shortcut commands refuse it).
  if (std::string text = c.GetString("pick"); !text.empty()) {
    auto index = shortcut::ReadPickIndex(text);
    if (!index.ok()) return core::WriteError(index.error());
    pick = *index;
  }
  std::optional<flow::Answers> answers;
  // answers stays nullopt unless --set gave at least one key=value entry, which is different from
  // an empty map.
  if (auto set = ParseSetFlags(c.GetStringArray("set")); !set.empty()) answers = std::move(set);
  return WriteOutcome(engine->Resume(pick, answers));
}

Error ValidateFlowFile(Command&, const std::vector<std::string>& args) {
  auto def = flow::LoadFile(args.at(0));
  if (!def.ok()) return core::WriteError(def.error());
  auto findings = flow::ValidateFlow(*def);
  // errors stays a default-constructed Value when there are no findings, and becomes a list of
  // finding values otherwise.
  core::Value errors;
  if (!findings.empty()) {
    core::List list;
    for (const auto& f : findings) list.push_back(f.ToValue());
    errors = std::move(list);
  }
  return core::WriteOk(core::Object{{"valid", findings.empty()},
                                    {"name", def->name},
                                    {"steps", static_cast<int64_t>(def->steps.size())},
                                    {"errors", errors}});
}

}  // namespace

// The split is at the first "=": "a=b=c" gives key "a" and value "b=c", and "=x" gives key "". An
// entry like "k" is dropped, and for a repeated key the map assignment keeps the last value.
std::map<std::string, std::string> ParseSetFlags(const std::vector<std::string>& entries) {
  std::map<std::string, std::string> out;
  for (const auto& e : entries) {
    size_t eq = e.find('=');
    if (eq == std::string::npos) continue;
    out[e.substr(0, eq)] = e.substr(eq + 1);
  }
  return out;
}

std::unique_ptr<Command> NewFlowCommand() {
  auto group = NewSub("flow", "执行 flow 快速路径", "flow");
  // The group is hidden, and running it alone prints help and returns success.
  group->hidden = true;
  group->run = [](Command& c, const std::vector<std::string>&) {
    c.Help();
    return Error();
  };

  auto run = NewSub("run <path>", "执行 flow 文件", "run");
  run->args = core::cli::ExactArgs(1);
  run->Flags().StringArray("set", "", "设置输入参数 (key=value，可多次指定)");
  // This is a subcommand-local flag and is read with GetBool("dry-run") in RunFlow.
  run->Flags().Bool("dry-run", "", false, "预演模式，不实际执行");
  run->run = RunFlow;
  group->AddCommand(std::move(run));

  auto resume = NewSub("resume", "恢复 flow 执行", "resume");
  // resume sets no args rule. All its input comes from flags, and --id is checked in ResumeFlow.
  resume->Flags().String("id", "", "", "flow session ID");
  resume->Flags().String("pick", "", "", "pick 步骤的选中索引");
  resume->Flags().StringArray("set", "", "设置回答参数 (key=value，可多次指定)");
  resume->run = ResumeFlow;
  group->AddCommand(std::move(resume));

  auto validate = NewSub("validate <path>", "校验 flow 文件", "validate");
  validate->args = core::cli::ExactArgs(1);
  validate->run = ValidateFlowFile;
  group->AddCommand(std::move(validate));

  auto schema = NewSub("schema", "查看 flow YAML 字段定义", "schema");
  schema->run = [](Command&, const std::vector<std::string>&) { return core::WriteOk(FlowSchema()); };
  group->AddCommand(std::move(schema));
  return group;
}

}  // namespace cmd
