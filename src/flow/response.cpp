/*
 * Turns flow answers into value records, leaving out optional fields that are empty so an answer
 * shows only what applies, and reads progress entries back from a session file.
 * FlowResponse::ToValue nests the progress list, pending info and failed step through their own
 * ToValue methods; StepError gives the error-shaped answer and its one-line text.
 */
#include "flow/response.h"

#include "core/format.h"
#include "shortcut/store.h"

namespace flow {
namespace {

core::List Entries(const std::vector<CompletedStep>& steps) {
  core::List out;
  for (const auto& s : steps) out.push_back(s.ToValue());
  return out;
}

}  // namespace

core::Value CompletedStep::ToValue() const {
  // "index" is always written and "status" always follows, even when empty.
  core::Record r{{"index", index}};
  if (!action.empty()) r.add("action", action);
  if (!type.empty()) r.add("type", type);
  if (!hint.empty()) r.add("hint", hint);
  r.add("status", status);
  return r;
}

std::optional<CompletedStep> CompletedStep::FromValue(const core::Value& v) {
  if (!v.is_object()) return std::nullopt;
  CompletedStep s;
  for (const auto& [key, m] : v.as_object()) {
    // Null members are skipped and leave the defaults, as an absent key would.
    if (m.is_null()) continue;
    if (key == "index") {
      // A non-whole index rejects the entire entry, not only that key.
      if (!shortcut::ReadWholeNumber(m, s.index)) return std::nullopt;
      continue;
    }
    std::string* field = key == "action"   ? &s.action
                         : key == "type"   ? &s.type
                         : key == "hint"   ? &s.hint
                         : key == "status" ? &s.status
                                           : nullptr;
    // Unknown keys are ignored, while a known text key holding a non-text rejects the entry.
    if (!field) continue;
    if (!m.is_string()) return std::nullopt;
    *field = m.as_string();
  }
  return s;
}

core::Value FailedStepInfo::ToValue() const {
  core::Record r{{"index", index}};
  if (!action.empty()) r.add("action", action);
  r.add("error", error);
  return r;
}

core::Value PendingInfo::ToValue() const {
  core::Record r{{"type", type}};
  if (!hint.empty()) r.add("hint", hint);
  if (!field.empty()) r.add("field", field);
  if (!options.empty()) r.add("options", options);
  if (!show.empty()) r.add("show", core::StringList(show));
  if (!message.empty()) r.add("message", message);
  if (!need.empty()) r.add("need", core::StringList(need));
  if (auto_injected) r.add("auto_injected", true);
  if (!resume_command.empty()) r.add("resume_command", resume_command);
  return r;
}

core::Value FlowResponse::ToValue() const {
  core::Record r;
  if (!flow_id.empty()) r.add("flow_id", flow_id);
  r.add("status", status);
  if (!step.empty()) r.add("step", step);
  if (!description.empty()) r.add("description", description);
  if (!completed_steps.empty()) r.add("completed_steps", Entries(completed_steps));
  if (pending) r.add("pending", pending->ToValue());
  // An empty result object is left out too, so a finished flow with an empty context shows no
  // result.
  if (result && !result->empty()) r.add("result", *result);
  if (failed_step) r.add("failed_step", failed_step->ToValue());
  return r;
}

std::string StepError::Text() const { return core::Format("步骤 %d (%s): %s", {step_index, action, message}); }

FlowResponse StepError::ToFlowResponse() const {
  FlowResponse r;
  r.status = "error";
  r.completed_steps = completed;
  // No flow id is set, so the answer carries none.
  r.failed_step = FailedStepInfo{step_index, action, message};
  return r;
}

}  // namespace flow
