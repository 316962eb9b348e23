// User reads: one user's profile and the signed-in user's guilds.
#include <string>

#include "channel/convert.h"
#include "commands/manage/handlers.h"
#include "commands/manage/helpers.h"
#include "commands/manage/reply.h"
#include "commands/manage/tables.h"
#include "core/format.h"
#include "core/params.h"
#include "core/reply_text.h"
#include "mcp/client.h"

namespace commands::manage {

namespace {

// Guilds answered with a share link, counted from the start of the list.
constexpr size_t kShareLinkSlots = 10;

// Builds a display record from a user-info map. Any field that is absent, or blank where non-blank
// is required, is omitted rather than set empty.
core::Object UserRecord(const core::Value& info, bool with_guild) {
  core::Object out;
  auto put = [&](const char* key, const core::Value* v) {
    if (v) out[key] = *v;
  };
  // The first non-blank value among the four spellings is used, with the bytes forms tried first.
  const core::Value* global =
      core::FirstMember(info, {"bytesNickName", "bytes_nick_name", "nickName", "nick_name"}, core::kNonBlankMember);
  const core::Value* member = core::FirstMember(
      info, {"bytesMemberName", "bytes_member_name", "memberName", "member_name"}, core::kNonBlankMember);
  put("global_nickname", global);
  put("member_name", member);
  // Inside a guild, the member name is preferred when it exists. Outside one, the nickname is
  // always the global name.
  put("nickname", with_guild && member ? member : global);
  if (const core::Value* g = core::FirstMember(info, {"uint32Gender", "uint32_gender"})) {
    const auto& labels = GenderLabels();
    // The number is turned into text before the lookup. For example, 1 gives "男" and 0 gives "未知".
    auto it = labels.find(std::to_string(ToInt(g)));
    out["gender"] = it != labels.end() ? it->second : "未知";
  }
  put("country", core::FirstMember(info, {"bytesCountry", "bytes_country"}, core::kNonBlankMember));
  put("province", core::FirstMember(info, {"bytesProvince", "bytes_province"}, core::kNonBlankMember));
  put("city", core::FirstMember(info, {"bytesCity", "bytes_city"}, core::kNonBlankMember));
  if (const core::Value* a = core::FirstMember(
          info, {"isGuildAuthor", "is_guild_author", "uint32IsGuildAuthor", "uint32_is_guild_author"})) {
    // The flag may come as a bool or as a number, and only the number 1 counts as true.
    out["is_guild_author"] = a->is_bool() ? a->as_bool() : ToInt(a) == 1;
  }
  return out;
}

// Tries the camel-case key in the item and then in its inner map, then the snake-case key in both.
// It returns "" when none is set.
std::string GuildIDOf(const core::Object& item) {
  const core::Value self(item);
  const core::Value inner(GetInner(item));
  for (const char* key : {"uint64GuildId", "uint64_guild_id"}) {
    if (const core::Value* v = self.find_non_null(key)) return core::FormatV(*v);
    if (const core::Value* v = inner.find_non_null(key)) return core::FormatV(*v);
  }
  return "";
}

// Falls back to "成员" when there is no user-info map, no role, or a number with no label. For
// example, role 2 gives "Brivant频道主" and 5 gives "成员".
std::string RoleOf(const core::Object& item) {
  const core::Value self(item);
  if (const core::Value* info = core::FirstMap(self, {"guildUserInfo", "guild_user_info"})) {
    for (const char* key : {"uint32Role", "uint32_role"}) {
      const core::Value* v = info->find_non_null(key);
      if (!v) continue;
      auto it = GuildRoleLabels().find(ToInt(v));
      if (it != GuildRoleLabels().end()) return it->second;
    }
  }
  return "成员";
}

// Every field except the id is read from the inner map. That is also where GetMyJoinGuildInfo
// writes share_url.
core::Object GuildRow(const core::Object& item, const std::string& role) {
  const core::Value inner(GetInner(item));
  core::Object row{{"guild_id", GuildIDOf(item)}, {"role", role}};
  if (const auto* v = core::FirstMember(inner, {"bytesGuildName", "bytes_guild_name"}, core::kNonBlankMember))
    row["name"] = *v;
  if (const auto* v = core::FirstMember(inner, {"uint32MemberNum", "uint32_member_num"})) {
    row["member_count"] = *v;
  }
  if (const auto* v = inner.find("share_url"); !IsEmptyStr(v)) row["share_url"] = *v;
  if (const auto* v = core::FirstMember(inner, {"bytesGuildNumber", "bytes_guild_number"}, core::kNonBlankMember)) {
    row["guild_number"] = *v;
  }
  return row;
}

// The reply's guild list (a copy); empty when there is none.
core::List ExtractGuilds(const core::Object& content) {
  // The wrapper key may hold the list itself, which is returned at once, or a map to search. When
  // neither key is present, the list is looked for in the content itself.
  const core::Object* place = &content;
  for (const char* key : {"msgRspSortGuilds", "msg_rsp_sort_guilds"}) {
    auto it = content.find(key);
    if (it == content.end()) continue;
    if (it->second.kind() == core::Kind::List) return it->second.as_list();
    if (it->second.is_object()) {
      place = &it->second.as_object();
      break;
    }
  }
  const core::Value* list = core::FirstMember(
      *place, {"rptMsgGuildInfos", "rpt_msg_guild_infos", "guildInfos", "guild_infos"}, core::kListMember);
  return list ? list->as_list() : core::List{};
}

// An empty group becomes null rather than an empty list.
core::Value OrNull(core::ObjectList rows) { return rows.empty() ? core::Value() : core::Value(std::move(rows)); }

}  // namespace

// Fetches one user's profile, adding the guild member name when a guild id is given.
core::HandlerResult GetUserInfo(const core::Params& params) {
  core::Object filter{
      {"uint32_nick_name", int64_t{1}}, {"uint32_gender", int64_t{1}}, {"uint32_country", int64_t{1}},
      {"uint32_province", int64_t{1}},  {"uint32_city", int64_t{1}},   {"uint32_is_guild_author", int64_t{1}},
  };
  const std::string guild_id = core::GetStr(params, "guild_id");
  std::string tiny_id = core::GetStr(params, "member_tinyid");
  if (tiny_id.empty()) tiny_id = core::GetStr(params, "tiny_id");
  core::Object req;
  // The member name is requested only in a guild context, which matches UserRecord's with_guild
  // choice.
  if (!guild_id.empty()) {
    req["guild_id"] = guild_id;
    filter["uint32_member_name"] = int64_t{1};
  }
  // The tiny id is optional; without it the request names no member.
  if (!tiny_id.empty()) req["uint64_member_tinyid"] = tiny_id;
  req["msg_filter"] = std::move(filter);
  auto res = mcp::CallMCP("get_user_info", req);
  // On error, no data and no hint are returned.
  if (!res.ok()) return {core::Value(), std::nullopt, res.error()};
  const core::Value content(DecodedContent(std::move(*res)));
  core::Object record;
  // If msgUserInfo is missing, the record stays empty except for a guild id echoed back by the
  // reply.
  if (const core::Value* info = content.find("msgUserInfo"); info && info->is_object()) {
    record = UserRecord(*info, !guild_id.empty());
  }
  if (std::string gid = channel::FirstStr(content, {"guildId", "guild_id"}); !gid.empty()) {
    record["guild_id"] = gid;
  }
  core::DisplayHint hint;
  hint.layout = "detail";
  hint.columns = {{"昵称", "nickname", 0},
                  {"全局昵称", "global_nickname", 0},
                  {"频道内昵称", "member_name", 0},
                  {"性别", "gender", 0},
                  {"国家", "country", 0},
                  {"省份", "province", 0},
                  {"城市", "city", 0},
                  {"Brivant频道认证作者", "is_guild_author", 0}};
  return {std::move(record), std::move(hint), {}};
}

// Lists the signed-in user's guilds, grouped by role, with share links for the first ones.
core::HandlerResult GetMyJoinGuildInfo(const core::Params&) {
  core::Object args{
      {"filter",
       core::Object{
           {"filter", core::Object{{"uint32CreateTime", int64_t{1}},
                                   {"uint32MemberNum", int64_t{1}},
                                   {"uint32GuildName", int64_t{1}},
                                   {"uint32Profile", int64_t{1}},
                                   {"uint32FaceSeq", int64_t{1}},
                                   {"uint32GuildNumber", int64_t{1}}}},
           {"userFilter", core::Object{{"uint32Role", int64_t{1}}}},
       }},
      {"bytesCookie", ""},
  };
  auto res = mcp::CallMCP("get_my_join_guild_info", args);
  if (!res.ok()) return {core::Value(), std::nullopt, res.error()};
  core::List guilds = ExtractGuilds(DecodedContent(std::move(*res)));

  // Only the first 10 guilds get a share-link request, one request each. Later guilds have no
  // share_url.
  for (size_t i = 0; i < guilds.size() && i < kShareLinkSlots; ++i) {
    if (!guilds[i].is_object()) continue;
    core::Object& item = guilds[i].as_object();
    const std::string gid = GuildIDOf(item);
    if (gid.empty()) continue;
    if (std::string link = FetchGuildShareURL(gid); !link.empty()) {
      // The link is written into the inner map, where GuildRow reads it.
      GetInner(item)["share_url"] = link;
    }
  }

  core::ObjectList created, managed, joined;
  for (const auto& g : guilds) {
    if (!g.is_object()) continue;
    const std::string role = RoleOf(g.as_object());
    core::Object row = GuildRow(g.as_object(), role);
    // Rows are grouped by role label; any label other than admin or owner goes to joined.
    if (role == "管理员") {
      managed.push_back(std::move(row));
    } else if (role == "Brivant频道主") {
      created.push_back(std::move(row));
    } else {
      joined.push_back(std::move(row));
    }
  }
  // The total counts every list entry, including non-object entries that were skipped when
  // grouping.
  const int64_t total = static_cast<int64_t>(guilds.size());
  core::Object data{{"created_guilds", OrNull(std::move(created))},
                    {"managed_guilds", OrNull(std::move(managed))},
                    {"joined_guilds", OrNull(std::move(joined))},
                    {"total_count", total}};
  const std::vector<core::Column> cols = {{"Brivant频道名称", "name", 20},
                                          {"Brivant频道 ID", "guild_id", 22},
                                          {"人数", "member_count", 10},
                                          {"分享链接", "share_url", 30}};
  core::DisplayHint hint;
  hint.layout = "sections";
  hint.summary = core::Format("共 %d 个Brivant频道", {total});
  hint.sections = {{"created_guilds", "我创建的Brivant频道", cols},
                   {"managed_guilds", "我管理的Brivant频道", cols},
                   {"joined_guilds", "我加入的Brivant频道", cols}};
  return {std::move(data), std::move(hint), {}};
}

}  // namespace commands::manage
