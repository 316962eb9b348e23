/*
 * Shared helpers for the manage handlers: parsing of IDs and required parameters, validation of
 * guild names, profiles, numbers and role group names, and reading of tool replies. Parsers return
 * a Result that holds either the normalized text or a validation error. Validators return an empty
 * Error on success. The reply helpers read structuredContent first and fall back to the top level
 * or to empty values, so a missing member gives "" or 0 rather than an error.
 */
#include "commands/manage/helpers.h"

#include <re2/re2.h>

#include <ostream>

#include "channel/convert.h"
#include "commands/manage/reply.h"
#include "commands/manage/tables.h"
#include "core/base64.h"
#include "core/format.h"
#include "core/io.h"
#include "core/json.h"
#include "core/number.h"
#include "core/params.h"
#include "core/reply_text.h"
#include "core/utf8.h"
#include "mcp/client.h"
#include "ui/render.h"

namespace commands::manage {

// Counts decoded runes, not bytes: "频道a" gives 3.
size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    size_t w = 1;
    core::DecodeRune(s, i, &w);
    i += w;
  }
  return n;
}

// Trims, refuses exponent forms, then drops any fractional part. "123.0" and "123.5" both give
// "123", while "", "0" and ".0" are refused.
core::Result<std::string> NormalizePositiveID(std::string_view text, std::string_view name) {
  std::string s = core::TrimSpace(text);
  if (s.empty()) return core::Validation(core::Format("参数 %s 不能为空", {std::string(name)}));
  // A JSON number of 7 or more digits arrives in exponent form; cutting it
  // at the "." would silently address another object, so refuse it.
  if (s.find_first_of("eE") != std::string::npos) {
    return core::Validation(
        core::Format("参数 %s 必须是十进制数字 ID，收到 %s（数字 ID 请以字符串传入）", {std::string(name), s}));
  }
  if (s.size() > 1 && s.ends_with(".0")) s.resize(s.size() - 2);
  if (auto dot = s.find('.'); dot != std::string::npos) s.resize(dot);
  if (s.empty() || s == "0") {
    return core::Validation(core::Format("参数 %s 必须大于 0", {std::string(name)}));
  }
  return s;
}

core::Result<std::string> ParseGuildIDStr(const core::Object& params) {
  return NormalizePositiveID(core::GetStr(params, "guild_id"), "guild_id");
}

core::Result<std::string> ParseRoleIDStr(const core::Object& params) {
  return NormalizePositiveID(core::GetStr(params, "role_id"), "role_id");
}

core::Result<std::string> ParseRequiredNonEmpty(const core::Object& params, std::string_view key) {
  std::string s = core::TrimSpace(core::GetStr(params, std::string(key)));
  if (s.empty()) return core::Validation(core::Format("参数 %s 不能为空", {std::string(key)}));
  return s;
}

core::Result<core::List> ParseStringIDs(const std::vector<std::string>& ids, std::string_view name) {
  if (ids.empty()) return core::Validation(core::Format("参数 %s 不能为空", {std::string(name)}));
  core::List out;
  out.reserve(ids.size());
  // Each id is trimmed. The first blank one fails with its index, so the third id of "ids" is
  // reported as ids[2].
  for (size_t i = 0; i < ids.size(); ++i) {
    std::string s = core::TrimSpace(ids[i]);
    if (s.empty()) {
      return core::Validation(core::Format("%s[%d] 不能为空", {std::string(name), static_cast<int64_t>(i)}));
    }
    out.emplace_back(std::move(s));
  }
  return out;
}

core::Error ValidateGuildName(std::string_view name, bool is_public) {
  // The limit counts runes, so exactly 15 Chinese characters fit.
  const int64_t n = static_cast<int64_t>(CodePoints(name));
  if (n > 15) {
    return core::Validation(core::Format("Brivant频道名不能超过%d个字，当前%d个字", {int64_t{15}, n}));
  }
  if (is_public) {
    // In RE2, \w covers only ASCII letters, digits and underscore, so spaces, punctuation and
    // non-Han scripts fail the match.
    const RE2 pattern(R"(^[\p{Han}\w]+$)");
    if (!RE2::FullMatch(re2::StringPiece(name.data(), name.size()), pattern)) {
      return core::Validation("公开Brivant频道名称只能包含中文、英文字母和数字");
    }
  }
  return {};
}

core::Error ValidateGuildProfile(std::string_view profile) {
  const int64_t n = static_cast<int64_t>(CodePoints(profile));
  if (n > 300) {
    return core::Validation(core::Format("Brivant频道简介不能超过%d个字符，当前%d个字符", {int64_t{300}, n}));
  }
  return {};
}

core::Error ValidateGuildNumber(std::string_view number) {
  // Compiled once and reused across calls; the text is trimmed before matching.
  static const RE2 pattern(kGuildNumberPattern);
  std::string s = core::TrimSpace(number);
  if (s.empty()) return core::Validation("参数 guild_number 不能为空");
  if (!RE2::FullMatch(s, pattern)) {
    return core::Validation("参数 guild_number 只能包含英文和数字，长度需为 10~14");
  }
  return {};
}

// Code points of 128 and above (and invalid bytes) count 2: the display
// width rule of the terminal layouts.
int RoleGroupNameWidth(std::string_view name) { return ui::DisplayWidth(name); }

core::Result<RoleGroupPayload> BuildRoleGroupPayload(std::string_view name) {
  std::string s = core::TrimSpace(name);
  if (s.empty()) return core::Validation("参数 name 不能为空");
  // For example, 15 Chinese characters give width 30 and pass, while 16 give 32 and are refused.
  const int width = RoleGroupNameWidth(s);
  if (width > 30) {
    return core::Validation(
        core::Format("身份组名称最多 %d 个字符（中文 2 / 英文数字 1），当前 %d 个", {int64_t{30}, int64_t{width}}));
  }
  RoleGroupPayload p;
  // The filter marks name as the only changed field; the trimmed name is sent base64-encoded.
  p.filter = core::Object{{"name", int64_t{1}}};
  p.info = core::Object{{"name", core::Base64Encode(s)}};
  return p;
}

core::Error CheckSecRets(const core::Value& result) {
  const core::Value* sc = result.find("structuredContent");
  // Reads structuredContent when it is an object, otherwise the reply itself.
  const core::Value& content = (sc && sc->is_object()) ? *sc : result;
  for (const char* key : {"sec_rets", "secRets", "sec_ret", "secRet"}) {
    const core::Value* v = content.find_non_null(key);
    if (!v) v = result.find_non_null(key);
    // Any non-null value under any of the four spellings, in the content or at the top level,
    // fails the call, and the error carries that value as JSON.
    if (v) return core::Validation("安全审核未通过: " + MarshalSortedJSON(*v));
  }
  return {};
}

std::string FetchGuildShareURL(const std::string& guild_id) {
  auto res = mcp::CallMCP("get_share_url", core::Object{{"guild_id", guild_id}, {"is_short_link", true}});
  // A failure gives "", which callers take to mean there is no link.
  if (!res.ok()) return "";
  return ParseShareURLFromResult(*res);
}

std::string ParseShareURLFromResult(const core::Value& result) {
  const core::Value* sc = result.find("structuredContent");
  if (!sc || !sc->is_object()) return "";
  // url is preferred over shareUrl, and only structuredContent is read.
  return core::FirstReplyText(*sc, {"url", "shareUrl"}, core::kNonEmptyTextOnly);
}

std::string MarshalSortedJSON(const core::Value& v) {
  core::JsonOptions opts;
  opts.escape_html = true;
  auto out = core::WriteJSON(v, opts);
  // If writing JSON fails, the generic formatting is used instead, so a message is always
  // produced.
  if (!out.ok()) return core::FormatV(v);
  return *out;
}

// Null, or a value that yields no number, gives 0.
int64_t ToInt(const core::Value* v) { return v ? core::ReplyInt(*v, core::kNumberOnly).value_or(0) : 0; }

bool IsEmptyStr(const core::Value* v) {
  if (!v || v->is_null()) return true;
  // Only null and blank strings count as empty; numbers and objects count as set.
  if (v->is_string()) return core::TrimSpace(v->as_string()).empty();
  return false;
}

const core::Object& GetInner(const core::Object& record) {
  // Falls back to the record itself when there is no inner map.
  const core::Value* inner =
      core::FirstMember(record, {"msgGuildInfo", "msg_guild_info", "guildInfo", "guild_info"}, core::kMapMember);
  return inner ? inner->as_object() : record;
}

core::Object& GetInner(core::Object& record) {
  // Reuses the const lookup; the result refers into the caller's non-const record.
  return const_cast<core::Object&>(GetInner(static_cast<const core::Object&>(record)));
}

}  // namespace commands::manage
