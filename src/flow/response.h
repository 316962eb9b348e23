// The answers of the flow commands: progress entries, the pending decision,
// the failed step, the whole answer record, and the failure of one step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/value.h"

namespace flow {

// One progress entry: "index" and "status" always, the others when not empty.
struct CompletedStep {
  int64_t index = 0;
  std::string action;
  std::string type;  // "run", "each", "pick", "prompt"
  std::string hint;
  std::string status;  // "done" or "planned"

  core::Value ToValue() const;
  // An entry read back from a session file; nullopt when it has the wrong shape.
  static std::optional<CompletedStep> FromValue(const core::Value& v);
};

struct FailedStepInfo {
  int64_t index = 0;
  std::string action;  // left out when empty
  std::string error;

  core::Value ToValue() const;
};

// What a paused flow waits for. "type" always; the others when not empty or
// false.
struct PendingInfo {
  std::string type;  // "pick" or "prompt"
  std::string hint;
  std::string field;
  core::ObjectList options;
  std::vector<std::string> show;
  std::string message;
  std::vector<std::string> need;
  bool auto_injected = false;
  std::string resume_command;

  core::Value ToValue() const;
};

// The data of every successful flow answer; "status" always, the others when
// not empty.
struct FlowResponse {
  std::string flow_id;
  std::string status;  // "done", "waiting", "error", "dry_run"
  std::string step;
  std::string description;
  std::vector<CompletedStep> completed_steps;
  std::optional<PendingInfo> pending;
  std::optional<core::Object> result;
  std::optional<FailedStepInfo> failed_step;

  core::Value ToValue() const;
};

// The failure of one step, with the progress so far.
struct StepError {
  int64_t step_index = 0;
  std::string action;
  std::string message;
  std::vector<CompletedStep> completed;

  // "步骤 %d (%s): %s"
  std::string Text() const;
  // {status "error", completed_steps, failed_step}; no flow id.
  FlowResponse ToFlowResponse() const;
};

// What running or resuming a flow ends with: an answer, a failed step (also
// an answer to the caller), or any other failure.
using Outcome = std::variant<FlowResponse, StepError, core::Error>;

}  // namespace flow
