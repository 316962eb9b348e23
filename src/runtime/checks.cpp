/*
 * Implements the checks shared by every way of running a registered command: flag checks on a
 * parameter map, rewording of service errors through a command's error table, and a command's
 * fallback risk. CheckFlags walks the flag definitions in their declared order and stops at the
 * first failure, so that order decides which message a user sees.
 */
#include "runtime/checks.h"

#include <algorithm>
#include <cstdint>

#include "core/format.h"
#include "core/number.h"

namespace runtime {
namespace {

// Delegates to core::ParseUnsignedDecimal. The caller trims the text first, so surrounding blanks
// never reach it.
bool IsUnsignedID(const std::string& s) { return core::ParseUnsignedDecimal(s).has_value(); }

std::string JoinAllowed(const std::vector<std::string>& values) {
  std::string out;
  // Puts ", " only between values: {"a","b","c"} gives "a, b, c", and an empty list gives "".
  for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
  return out;
}

}  // namespace

std::string ParamName(const std::string& flag_name) {
  std::string key = flag_name;
  std::replace(key.begin(), key.end(), '-', '_');
  return key;
}

std::optional<core::CLIError> CheckFlags(const core::Object& params, const std::vector<core::FlagDef>& flags,
                                         FlagCheckStyle style) {
  for (const auto& f : flags) {
    auto it = params.find(ParamName(f.name));
    // A key that is present but null counts as absent. A required flag set to null therefore fails
    // as missing, and an optional one skips every later check.
    const core::Value* v = it == params.end() || it->second.is_null() ? nullptr : &it->second;
    std::string text = v ? core::FormatV(*v) : "";
    if (f.required && text.empty()) {
      if (style == FlagCheckStyle::Flow) return core::Validation(core::Format("参数 %s 不能为空", {f.name}));
      return core::Validation(core::Format("缺少必填参数 --%s（%s），请通过 --%s 提供", {f.name, f.desc, f.name}));
    }
    if (!v) continue;
    // Compares the formatted text with each allowed value exactly, with no trimming or case
    // folding, so " a" fails against "a".
    if (!f.enum_values.empty() && std::find(f.enum_values.begin(), f.enum_values.end(), text) == f.enum_values.end()) {
      return core::Validation(
          core::Format("参数 %s 的值 %q 不合法，允许的值: %s", {f.name, text, JoinAllowed(f.enum_values)}));
    }
    // Only the runner applies the pattern, and only to the trimmed text. A value that trims to
    // empty passes here, because the required check above has already run.
    if (style == FlagCheckStyle::Runner && f.pattern == core::FlagPattern::UnsignedID) {
      std::string trimmed = core::TrimSpace(text);
      if (!trimmed.empty() && !IsUnsignedID(trimmed)) {
        return core::Validation(core::Format("参数 --%s 格式错误，应为纯数字 ID，当前值: %q", {f.name, trimmed}));
      }
    }
  }
  return std::nullopt;
}

core::Error ApplyCommandErrors(const core::Error& err, const std::vector<core::ErrorDef>& defs) {
  if (defs.empty() || !err) return err;
  auto rec = core::AsCLIError(err);
  // A record with code 0 is never reworded, even if a definition lists code 0.
  if (rec->code == 0) return err;
  for (const auto& d : defs) {
    if (d.code != rec->code) continue;
    // Keeps the original code but takes the message from the definition and the kind kErrAPI. The
    // original hint is dropped unless the definition gives its own. The first matching definition
    // wins, so later entries with the same code are never reached.
    core::CLIError out = core::NewCLIError(core::kErrAPI, d.message).WithCode(rec->code);
    if (!d.hint.empty()) out = out.WithHint(d.hint);
    return out;
  }
  return err;
}

core::Risk EffectiveRisk(const core::CommandDef& def) {
  // A declared risk always wins, and the group is read only when the declared risk is None. A
  // command in group "write" that declares Read stays Read.
  if (def.risk != core::Risk::None) return def.risk;
  if (def.group == "read" || def.group == "query") return core::Risk::Read;
  if (def.group == "write") return core::Risk::Write;
  return core::Risk::None;
}

}  // namespace runtime
