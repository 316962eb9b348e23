// Continuing a paused flow, and the dry run.
#include "core/format.h"
#include "flow/engine.h"
#include "flow/session.h"
#include "shortcut/shortcut.h"

namespace flow {

core::Result<Engine> NewEngineFromSession(const std::string& id) {
  auto saved = LoadSession(id);
  // A session load error is returned as it is.
  if (!saved.ok()) return saved.error();
  auto def = LoadFile(saved->flow);
  if (!def.ok()) return core::Wrapf("重新加载 flow 文件失败: %w", def.error());
  // Both versions have passed through Parse, so a file without a version matches a session saved
  // as 1.
  if (def->version != saved->version) {
    return core::Error::Plain(
        core::Format("flow 版本不匹配: session 中为 %d, 文件为 %d", {saved->version, def->version}));
  }
  const auto n = static_cast<int64_t>(def->steps.size());
  // Example: with 3 steps, a saved step of 3 or -1 is refused.
  if (saved->step < 0 || saved->step >= n) {
    return core::Error::Plain(core::Format("session 中的 step 索引 %d 超出范围 (共 %d 步)", {saved->step, n}));
  }
  Engine e;
  e.def_ = std::move(*def);
  // The context comes back from the saved snapshot; bypass_ stays false until a confirmation sets
  // it.
  e.ctx_.Restore(saved->ctx);
  e.completed_ = std::move(saved->completed);
  e.step_ = saved->step;
  e.path_ = std::move(saved->flow);
  e.pending_type_ = std::move(saved->pending_type);
  e.id_ = id;
  return e;
}

Outcome Engine::Resume(std::optional<int64_t> pick, const std::optional<Answers>& answers) {
  // Guards an engine whose step is already past the last step.
  if (step_ >= static_cast<int64_t>(def_.steps.size())) return core::Error::Plain("flow 已完成，无法 resume");
  const StepDef& s = def_.steps[static_cast<size_t>(step_)];

  if (pending_type_ == "high_risk_confirm") {
    bool confirmed = false;
    if (answers) {
      auto it = answers->find("confirm");
      // Only the answer "yes" confirms; no answers, no "confirm" key or any other value cancels
      // the flow and deletes its session.
      confirmed = it != answers->end() && it->second == "yes";
    }
    if (confirmed) {
      bypass_ = true;
      pending_type_.clear();
      // Run re-enters the same step with the bypass set, so the paused command passes PassHighRisk
      // once.
      return Run();
    }
    DeleteSession(id_);
    FlowResponse r;
    r.flow_id = id_;
    r.status = "error";
    r.completed_steps = completed_;
    // The file may have been edited since the pause: the step there need not
    // be a command step any more, and then no action is named.
    std::string action = s.run ? s.run->action : s.each ? s.each->action : "";
    r.failed_step = FailedStepInfo{step_, action, "用户取消了高风险操作"};
    return r;
  }

  if (s.pick) {
    // A missing index fails without touching the session, so the resume can be repeated.
    if (!pick) return core::Error::Plain("pick 步骤需要 --pick 参数");
    // The items are collected again from the restored context, so the index counts over the same
    // list the pause showed while the context is unchanged.
    auto items = CollectPickItems(*s.pick);
    if (!items.ok()) return items.error();
    const core::Value list(std::move(*items));
    auto chosen = shortcut::SelectByIndex(list, *pick);
    if (!chosen.ok()) return chosen.error();
    // The chosen item's keys are merged into the context for the later steps.
    ctx_.Merge(**chosen);
    completed_.push_back({step_, "", "pick", "", "done"});
    ++step_;
    return Run();
  }
  if (s.prompt) {
    if (answers)
      for (const auto& [k, v] : *answers) ctx_.Set(k, v);
    completed_.push_back({step_, "", "prompt", "", "done"});
    ++step_;
    return Run();
  }
  // Reached for a run or each step whose session is not waiting for a high-risk confirmation.
  return core::Error::Plain(core::Format("当前步骤 %d 不是 pick/prompt 类型，无法 resume", {step_}));
}

FlowResponse Engine::DryRun() const {
  FlowResponse r;
  r.flow_id = id_;
  r.status = "dry_run";
  r.description = def_.description;
  // The plan is listed from the definition alone; nothing is resolved, called or saved.
  for (size_t i = 0; i < def_.steps.size(); ++i) {
    const StepDef& s = def_.steps[i];
    const auto index = static_cast<int64_t>(i);
    if (s.run)
      r.completed_steps.push_back({index, s.run->action, "run", s.run->hint, "planned"});
    else if (s.each)
      r.completed_steps.push_back({index, s.each->action, "each", s.each->hint, "planned"});
    else if (s.pick)
      r.completed_steps.push_back({index, "", "pick", "", "planned"});
    else if (s.prompt)
      r.completed_steps.push_back({index, "", "prompt", "", "planned"});
  }
  return r;
}

}  // namespace flow
