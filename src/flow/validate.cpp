// Resolving action names against the registry, and the lint of a flow.
#include <set>

#include "core/format.h"
#include "flow/def.h"
#include "runtime/checks.h"

namespace flow {
namespace {

// Splits on every dot and keeps empty pieces: "a..b" gives {"a", "", "b"}, "" gives {""}, and a
// trailing dot adds an empty last part. Each of these shapes then fails or misses the three-part
// lookup in ResolveAction.
std::vector<std::string> SplitDots(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = s.find('.', start);
    parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return parts;
    start = p + 1;
  }
}

}  // namespace

core::Value ValidationError::ToValue() const {
  return core::Record{{"step", step}, {"level", level}, {"message", message}};
}

// Resolves left to right and stops at the first failure: service, then domain, then the domain's
// owner, then the command. Each failure is returned as a plain error that names the missing piece.
core::Result<ResolvedAction> ResolveAction(const std::string& action) {
  auto parts = SplitDots(action);
  if (parts.size() != 3)
    return core::Error::Plain(core::Format("action 格式错误 %q，应为 service.domain.command", {action}));
  ResolvedAction r;
  r.service = core::GetService(parts[0]);
  if (!r.service) return core::Error::Plain(core::Format("service %q 不存在", {parts[0]}));
  r.domain = core::Get(parts[1]);
  if (!r.domain) return core::Error::Plain(core::Format("domain %q 不存在", {parts[1]}));
  // The domain is looked up by its name alone, so this check rejects a valid domain name paired
  // with a different service.
  if (r.domain->service != parts[0]) {
    return core::Error::Plain(
        core::Format("domain %q 属于 service %q, 而非 %q", {parts[1], r.domain->service, parts[0]}));
  }
  for (const auto& c : r.domain->commands) {
    if (c.use == parts[2]) {
      // The first command whose `use` matches wins; `command` points into the domain's own command
      // list.
      r.command = &c;
      return r;
    }
  }
  return core::Error::Plain(core::Format("command %q 不存在 (domain: %s)", {parts[2], parts[1]}));
}

// Steps without `run` are skipped, and step numbers are zero-based indexes into def.steps. An
// action that fails to resolve yields one "error" entry, and its `set` keys are then not checked.
// Unknown `set` keys only yield "warning" entries.
std::vector<ValidationError> ValidateFlow(const FlowDef& def) {
  std::vector<ValidationError> out;
  for (size_t i = 0; i < def.steps.size(); ++i) {
    const auto& run = def.steps[i].run;
    if (!run) continue;
    const auto step = static_cast<int64_t>(i);
    auto resolved = ResolveAction(run->action);
    if (!resolved.ok()) {
      out.push_back({step, "error", resolved.error().message()});
      continue;
    }
    std::set<std::string> names;
    // Flag names pass through runtime::ParamName first, so `set` keys must match that converted
    // form, not the raw flag name.
    for (const auto& f : resolved->command->flags) names.insert(runtime::ParamName(f.name));
    for (const auto& [key, value] : run->set) {
      if (!names.count(key))
        out.push_back({step, "warning", core::Format("set 的 key %q 不在 %s 的参数定义中", {key, run->action})});
    }
  }
  return out;
}

}  // namespace flow
