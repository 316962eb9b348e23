/*
 * Runs a parsed flow step by step over one FlowContext. Run walks the steps from step_, handing
 * run and each steps to ExecRun and ExecEach, which resolve the action, call the command's handler
 * and merge its data into the context, while pick and prompt steps stop at once through PickPause
 * and PromptPause. Every pause first saves the session (path, version, step, context snapshot,
 * progress, pending type) and answers "waiting"; a failed step answers a StepError carrying the
 * progress so far. A high-risk write pauses through HighRiskPause unless bypass_ is set, and
 * reaching the end deletes the session and answers "done" with the whole context as the result.
 */
#include "flow/engine.h"

#include "core/format.h"
#include "core/registry.h"
#include "flow/session.h"
#include "mcp/client.h"
#include "runtime/checks.h"
#include "runtime/run.h"
#include "shortcut/shortcut.h"

namespace flow {
namespace {

// Calls the command's handler the way a flow does: parameters from the
// context and `set`, the flow's flag checks, the handler, the error table.
// A failure comes back with the message only.
core::Result<core::Value> CallCommand(const core::CommandDef& cmd, const FlowContext& ctx, const SetMap& set) {
  // The parameters come from the context with the set overrides laid over them; an error from that
  // build is returned as it is, not reduced to a plain message.
  auto params = ctx.BuildParams(cmd, set);
  if (!params.ok()) return params.error();
  if (auto bad = runtime::CheckFlags(*params, cmd.flags, runtime::FlagCheckStyle::Flow))
    return core::Error::Plain(bad->message);
  // This check comes after the flag checks, so a flag finding on a command without a handler is
  // reported first.
  if (!cmd.handler) return core::Error::Plain(core::Format("命令 %s 是快捷命令，不能在 flow 中执行", {cmd.use}));
  core::HandlerResult r = runtime::CallHandler(cmd.handler, *params);
  // The handler's error is first mapped through the command's own error table, then turned into a
  // CLI error, and only its message is kept.
  if (r.err) return core::Error::Plain(core::AsCLIError(runtime::ApplyCommandErrors(r.err, cmd.errors))->message);
  return std::move(r.data);
}

mcp::EndpointContext EndpointOf(const ResolvedAction& a) {
  return runtime::CommandEndpoint(a.service->name, a.domain->name, a.command, "");
}

std::string JoinNames(const std::vector<std::string>& names, const char* sep) {
  std::string out;
  // Example: {"a", "b", "c"} with "+" gives "a+b+c"; an empty list gives "".
  for (size_t i = 0; i < names.size(); ++i) out += (i ? sep : "") + names[i];
  return out;
}

}  // namespace

// step_ keeps its default 0, so Run starts at the first step.
Engine NewEngine(FlowDef def, std::string path, const core::Object& inputs) {
  Engine e;
  e.def_ = std::move(def);
  e.ctx_ = FlowContext(inputs);
  e.path_ = std::move(path);
  e.id_ = GenerateID();
  return e;
}

Outcome Engine::Run() {
  // Run starts from the current step_, so Resume can call it after advancing past a pick or
  // prompt, or after setting the bypass for a paused command.
  while (step_ < static_cast<int64_t>(def_.steps.size())) {
    const StepDef& s = def_.steps[static_cast<size_t>(step_)];
    std::optional<Outcome> stop;
    // Pick and prompt return without advancing step_, so the saved session points at the pausing
    // step and Resume acts on that step.
    if (s.run)
      stop = ExecRun(*s.run);
    else if (s.each)
      stop = ExecEach(*s.each);
    else if (s.pick)
      return PickPause(*s.pick);
    else if (s.prompt)
      return PromptPause(*s.prompt);
    // On a pause or failure step_ stays on this step; a high-risk pause therefore resumes into the
    // same run or each step.
    if (stop) return std::move(*stop);
    ++step_;
  }
  // Only completion deletes the session; a failed step leaves the last saved file behind.
  DeleteSession(id_);
  FlowResponse r;
  r.flow_id = id_;
  r.status = "done";
  r.description = def_.description;
  r.completed_steps = completed_;
  r.result = ctx_.Snapshot();
  return r;
}

bool Engine::PassHighRisk(const core::CommandDef& cmd) {
  // The bypass is cleared whenever a command passes, high-risk or not. Example: after a
  // confirmation Run re-enters the paused step, which passes and uses up the bypass, so a later
  // high-risk step pauses again.
  if (runtime::EffectiveRisk(cmd) == core::Risk::HighRiskWrite && !bypass_) return false;
  bypass_ = false;
  return true;
}

std::optional<Outcome> Engine::ExecRun(const RunStep& s) {
  auto resolved = ResolveAction(s.action);
  // An action that does not resolve fails the step before any risk check.
  if (!resolved.ok()) return Failure(s.action, resolved.error().message());
  if (!PassHighRisk(*resolved->command)) return HighRiskPause(s.action);
  // The scope object lives to the end of the function and so covers the handler call.
  mcp::EndpointScope endpoint(EndpointOf(*resolved));
  auto data = CallCommand(*resolved->command, ctx_, s.set);
  if (!data.ok()) return Failure(s.action, data.error().message());
  // The command's data goes into the context, where later steps and the final result read it.
  ctx_.MergeFlat(*data);
  completed_.push_back({step_, s.action, "run", s.hint, "done"});
  return std::nullopt;
}

std::optional<Outcome> Engine::ExecEach(const EachStep& s) {
  auto items = ctx_.GetArray(s.field);
  if (!items.ok()) return Failure(s.action, items.error().message());
  auto resolved = ResolveAction(s.action);
  if (!resolved.ok()) return Failure(s.action, resolved.error().message());
  // A high-risk write pauses once before its first item; after the
  // confirmation the whole list runs.
  bool any_object = false;
  // Pausing only matters if some item will be called. Example: a list of three texts makes no call
  // and never pauses; it is written back unchanged and the step is marked done.
  for (const auto& item : *items) any_object = any_object || item.is_object();
  if (any_object && !PassHighRisk(*resolved->command)) return HighRiskPause(s.action);
  mcp::EndpointScope endpoint(EndpointOf(*resolved));
  for (size_t i = 0; i < items->size(); ++i) {
    core::Value& item = (*items)[i];
    if (!item.is_object()) continue;
    // Each item runs in its own context: a snapshot of ctx_ with the item's keys laid over it, so
    // an item field wins over a context value of the same name, and one item's results never reach
    // the next.
    FlowContext local(ctx_.Snapshot());
    local.Merge(item.as_object());
    auto data = CallCommand(*resolved->command, local, s.set);
    if (!data.ok()) {
      // The index is zero-based: a failure on the third item reports 2. A failure drops the partly
      // enriched list, so ctx_ keeps the field as it was.
      return Failure(s.action, core::Format("第 %d 项: %s", {static_cast<int64_t>(i), data.error().message()}));
    }
    // Keys of an object result are written into the item, replacing same-named keys; a result of
    // any other shape is dropped.
    if (data->is_object())
      for (const auto& [k, v] : data->as_object()) item.as_object()[k] = v;
  }
  // The enriched list replaces the field in the context.
  ctx_.Set(s.field, std::move(*items));
  completed_.push_back({step_, s.action, "each", s.hint, "done"});
  return std::nullopt;
}

core::Result<core::List> Engine::CollectPickItems(const PickStep& s) const {
  // With one field, GetArray's error passes through. With several, names that are missing or not
  // lists are skipped and the rest are joined in order; e.g. fields [a, b] with two items in a and
  // no b gives those two items, and only an empty total is an error.
  if (!s.field.empty()) return ctx_.GetArray(s.field);
  core::List all;
  for (const auto& name : s.fields) {
    auto items = ctx_.GetArray(name);
    if (items.ok()) all.insert(all.end(), items->begin(), items->end());
  }
  if (all.empty())
    return core::Error::Plain(core::Format("fields %v 在上下文中均为空或不存在", {core::StringList(s.fields)}));
  return all;
}

Outcome Engine::PickPause(const PickStep& s) {
  auto items = CollectPickItems(s);
  // A pick step names no action, so the failure carries an empty one.
  if (!items.ok()) return Failure("", items.error().message());
  // Set before Save so that the session records what the flow waits for.
  pending_type_ = "pick";
  // A save failure comes back as a plain error, not as a failed step.
  if (core::Error err = Save()) return err;
  PendingInfo p;
  p.type = "pick";
  p.hint = s.hint;
  // With fields [a, b] the answer names the field "a+b".
  p.field = s.field.empty() ? JoinNames(s.fields, "+") : s.field;
  p.options = shortcut::BuildPickOptions(core::Value(std::move(*items)));
  p.show = s.show;
  p.resume_command = core::Format("%s flow resume --id %s --pick <INDEX> --json", {core::BinaryName(), id_});
  return Waiting(std::move(p));
}

Outcome Engine::PromptPause(const PromptStep& s) {
  pending_type_ = "prompt";
  if (core::Error err = Save()) return err;
  PendingInfo p;
  p.type = "prompt";
  p.message = s.message;
  p.need = s.need;
  std::vector<std::string> sets;
  for (const auto& name : s.need) sets.push_back("--set " + name + "=<VALUE>");
  // Example: need [x, y] gives "... flow resume --id <id> --set x=<VALUE> --set y=<VALUE> --json".
  p.resume_command =
      sets.empty() ? core::Format("%s flow resume --id %s --json", {core::BinaryName(), id_})
                   : core::Format("%s flow resume --id %s %s --json", {core::BinaryName(), id_, JoinNames(sets, " ")});
  return Waiting(std::move(p));
}

Outcome Engine::HighRiskPause(const std::string& action) {
  // The saved pending type differs from a plain prompt and is what Resume tests; the answer itself
  // still shows type "prompt", needing "confirm", marked auto_injected.
  pending_type_ = "high_risk_confirm";
  if (core::Error err = Save()) return err;
  PendingInfo p;
  p.type = "prompt";
  p.message = core::Format("即将执行高风险操作: %s。请确认是否继续？", {action});
  p.need = {"confirm"};
  p.auto_injected = true;
  p.resume_command = core::Format("%s flow resume --id %s --set confirm=yes --json", {core::BinaryName(), id_});
  return Waiting(std::move(p));
}

core::Error Engine::Save() {
  // The path and version are saved so NewEngineFromSession can load the file again and refuse a
  // changed version.
  return SaveSession(id_, ResumePayload{path_, def_.version, step_, ctx_.Snapshot(), completed_, pending_type_});
}

Outcome Engine::Waiting(PendingInfo pending) const {
  FlowResponse r;
  r.flow_id = id_;
  r.status = "waiting";
  r.step = StepLabel();
  r.description = def_.description;
  r.completed_steps = completed_;
  r.pending = std::move(pending);
  return r;
}

StepError Engine::Failure(const std::string& action, const std::string& message) const {
  // The failure carries the current step index and a copy of the progress so far.
  return StepError{step_, action, message, completed_};
}

std::string Engine::StepLabel() const {
  // One-based for people: step_ 2 of 5 steps gives "3/5".
  return core::Format("%d/%d", {step_ + 1, static_cast<int64_t>(def_.steps.size())});
}

}  // namespace flow
