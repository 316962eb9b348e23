// Helpers shared by the manage handlers: id parameters, validators of guild
// names, profiles, numbers and role-group names, the security-review check,
// share links, guild names, and readers of loosely shaped reply values.
// Every validation failure is a "validation" CLIError without hint.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/value.h"

namespace commands::manage {

// Trims; "" fails "参数 %s 不能为空"; a trailing ".0" is dropped, then the text
// is cut at the first "."; "" or "0" then fails "参数 %s 必须大于 0".
core::Result<std::string> NormalizePositiveID(std::string_view text, std::string_view name);
// NormalizePositiveID of params["guild_id"] / params["role_id"].
core::Result<std::string> ParseGuildIDStr(const core::Object& params);
core::Result<std::string> ParseRoleIDStr(const core::Object& params);
// The trimmed text of params[key]; empty fails "参数 %s 不能为空".
core::Result<std::string> ParseRequiredNonEmpty(const core::Object& params, std::string_view key);
// Trimmed items as a list of values; an empty list fails "参数 %s 不能为空",
// a blank item "%s[%d] 不能为空".
core::Result<core::List> ParseStringIDs(const std::vector<std::string>& ids, std::string_view name);

// Number of UTF-8 code points; an invalid byte counts as one.
size_t CodePoints(std::string_view s);

// At most 15 code points; a public name must be Han characters, ASCII
// letters, digits and "_".
core::Error ValidateGuildName(std::string_view name, bool is_public);
// At most 300 code points.
core::Error ValidateGuildProfile(std::string_view profile);
// 10 to 14 ASCII letters and digits.
core::Error ValidateGuildNumber(std::string_view number);

// Role-group name: width (code points >= 128 count 2) at most 30.
struct RoleGroupPayload {
  core::Object filter;  // {"name": 1}
  core::Object info;    // {"name": base64 of the trimmed name}
};
core::Result<RoleGroupPayload> BuildRoleGroupPayload(std::string_view name);
// Width of a role-group name as BuildRoleGroupPayload counts it.
int RoleGroupNameWidth(std::string_view name);

// A failed security review inside an otherwise successful write reply:
// "安全审核未通过: %s".
core::Error CheckSecRets(const core::Value& result);

// The guild's short share link through "get_share_url"; "" on any failure.
std::string FetchGuildShareURL(const std::string& guild_id);
// "url" or "shareUrl" of the result's structured content; "".
std::string ParseShareURLFromResult(const core::Value& result);

// Compact JSON with keys sorted and <, >, & escaped; "%v" text when the value
// cannot be encoded.
std::string MarshalSortedJSON(const core::Value& v);
// Integer as is, double truncated toward zero, anything else (or absent) 0.
int64_t ToInt(const core::Value* v);
// Absent, null, or a text that is blank after trimming.
bool IsEmptyStr(const core::Value* v);
// The first of "msgGuildInfo", "msg_guild_info", "guildInfo", "guild_info"
// that is a map, else the record itself.
const core::Object& GetInner(const core::Object& record);
core::Object& GetInner(core::Object& record);

}  // namespace commands::manage
