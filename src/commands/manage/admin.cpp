// Guild administration: super administrators and role-group members,
// kicking and muting members, channels and role groups. One tool call each.
#include <map>
#include <string>
#include <vector>

#include "channel/convert.h"
#include "commands/manage/handlers.h"
#include "commands/manage/helpers.h"
#include "commands/manage/reply.h"
#include "core/base64.h"
#include "core/format.h"
#include "core/params.h"
#include "core/reply_text.h"
#include "mcp/client.h"

namespace commands::manage {

namespace {

// The role id the super-administrator commands send; ChangeRole uses it instead of reading a role
// id from the parameters.
constexpr const char* kAdminRole = "2";

// An absent list (nullopt) becomes an empty vector, so callers test for emptiness instead of
// handling an error.
std::vector<std::string> StringList(const core::Params& params, const char* key) {
  return core::GetStringSlice(params, key).value_or(std::vector<std::string>{});
}

// Builds one change entry for the role. Each non-empty side is parsed by ParseStringIDs, and a
// parse error returns before any call is made.
core::Result<core::Value> ChangeRoleMembers(const std::string& guild_id, const std::string& role_id,
                                            const std::vector<std::string>& add,
                                            const std::vector<std::string>& remove) {
  core::Object change{{"role_id", role_id}};
  if (!add.empty()) {
    auto ids = ParseStringIDs(add, "tiny_ids");
    if (!ids.ok()) return ids.error();
    change["add_tinyids"] = std::move(*ids);
  }
  if (!remove.empty()) {
    auto ids = ParseStringIDs(remove, "tiny_ids");
    if (!ids.ok()) return ids.error();
    change["remove_tinyids"] = std::move(*ids);
  }
  // With both sides empty nothing was parsed, so this is the only error that case can produce.
  if (add.empty() && remove.empty()) {
    return core::Validation("至少需要提供 add_tinyids 或 remove_tinyids 其中一个");
  }
  // The single change goes out as a one-element change_details list.
  return mcp::CallMCP("change_role_member",
                      core::Object{{"guild_id", guild_id}, {"change_details", core::List{std::move(change)}}});
}

// Adds (or removes) the "tiny_ids" of the parameters to (from) a role.
core::HandlerResult ChangeRole(const core::Params& params, bool admin, bool add) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  std::string role = kAdminRole;
  // Admin mode never reads role_id from the parameters.
  if (!admin) {
    auto rid = ParseRoleIDStr(params);
    if (!rid.ok()) return Fail(rid.error());
    role = *rid;
  }
  const std::vector<std::string> ids = StringList(params, "tiny_ids");
  // The same ids go to the add side or the remove side. An empty or absent "tiny_ids" therefore
  // reaches the both-empty validation error.
  auto res = add ? ChangeRoleMembers(*gid, role, ids, {}) : ChangeRoleMembers(*gid, role, {}, ids);
  if (!res.ok()) return Fail(res.error());
  // The summary counts the ids given, not members confirmed by the reply: three ids give "已将 3
  // 名成员设为超级管理员".
  const auto n = static_cast<int64_t>(ids.size());
  std::string summary;
  if (admin) {
    summary = add ? core::Format("已将 %d 名成员设为超级管理员", {n}) : core::Format("已移除 %d 名超级管理员", {n});
  } else {
    summary = add ? core::Format("已向身份组 %s 添加 %d 名成员", {role, n})
                  : core::Format("已从身份组 %s 移除 %d 名成员", {role, n});
  }
  return Done(channel::GetStructuredContent(*res), std::move(summary));
}

// Tries the keys in the listed order and returns the first non-empty text, or "" when none has
// one.
std::string FirstNonEmptyParam(const core::Params& params, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (std::string v = core::GetStr(params, key); !v.empty()) return v;
  }
  return "";
}

}  // namespace

// The four entry points differ only in the admin and add flags passed to ChangeRole.
core::HandlerResult AddAdmin(const core::Params& params) { return ChangeRole(params, true, true); }
core::HandlerResult RemoveAdmin(const core::Params& params) { return ChangeRole(params, true, false); }
core::HandlerResult AddRoleMembers(const core::Params& params) { return ChangeRole(params, false, true); }
core::HandlerResult RemoveRoleMembers(const core::Params& params) { return ChangeRole(params, false, false); }

core::HandlerResult KickGuildMember(const core::Params& params) {
  // Maps the words accepted by "revoke_msgs" to the service's revoke type names.
  static const std::map<std::string, std::string> kRevokeTypes = {
      {"3d", "MSG_REVOKE_TYPE_THREE_DAYS"},    {"7d", "MSG_REVOKE_TYPE_SEVEN_DAYS"},
      {"15d", "MSG_REVOKE_TYPE_FIFTEEN_DAYS"}, {"30d", "MSG_REVOKE_TYPE_THIRTY_DAYS"},
      {"all", "MSG_REVOKE_TYPE_ALL_TIME"},
  };
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  std::vector<std::string> ids = StringList(params, "member_tinyids");
  // The list wins. The single-id aliases are consulted only when it is empty, in the order
  // member_tinyid, tiny_id, tinyid.
  if (ids.empty()) {
    std::string one = FirstNonEmptyParam(params, {"member_tinyid", "tiny_id", "tinyid"});
    if (one.empty()) {
      return Fail(core::Validation("参数 member_tinyids 或 member_tinyid/tiny_id/tinyid 不能为空"));
    }
    ids.push_back(std::move(one));
  }
  core::List sent;
  for (size_t i = 0; i < ids.size(); ++i) {
    // Each id is trimmed, and a blank one stops the whole kick with its index: [" a ", " "] fails
    // with index 1 before any call.
    std::string id = core::TrimSpace(ids[i]);
    if (id.empty()) {
      return Fail(core::Validation(core::Format("member_tinyid[%d] 不能为空", {static_cast<int64_t>(i)})));
    }
    sent.emplace_back(std::move(id));
  }
  // The ids are sent as trimmed text; unlike ChangeRoleMembers, they are not parsed here.
  core::Object args{{"uint64_guild_id", *gid}, {"rpt_member_tinyid", std::move(sent)}};
  // Sent as the integer 1 only when "blacklist" is true; otherwise the key is left out.
  if (core::GetBool(params, "blacklist", false)) args["uint32_is_blacklist"] = int64_t{1};
  // Revoke options are added only when "revoke_msgs" is given.
  if (std::string revoke = core::GetStr(params, "revoke_msgs"); !revoke.empty()) {
    auto it = kRevokeTypes.find(revoke);
    // The flag admits only the table's words; another word from standard
    // input sends an empty type.
    args["revoke_options"] = core::Object{{"msg_revoke_type", it == kRevokeTypes.end() ? std::string() : it->second}};
  }
  auto res = mcp::CallMCP("kick_guild_member", args);
  if (!res.ok()) return Fail(res.error());
  // The count is the number of ids sent.
  return Done(channel::GetStructuredContent(*res),
              core::Format("已踢出 %d 名成员", {static_cast<int64_t>(ids.size())}));
}

core::HandlerResult ModifyMemberShutUp(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  // The alias order here starts with tiny_id, unlike KickGuildMember.
  const std::string tiny_id = FirstNonEmptyParam(params, {"tiny_id", "member_tinyid", "tinyid"});
  if (tiny_id.empty()) return Fail(core::Validation("参数 tiny_id 不能为空"));
  // Passed through as text unchanged, even when empty.
  const std::string time_stamp = core::GetStr(params, "time_stamp");
  auto res = mcp::CallMCP(
      "modify_member_shut_up",
      core::Object{{"guild_id", *gid},
                   {"modify_member_shut_up", core::Object{{"tiny_id", tiny_id}, {"time_stamp", time_stamp}}}});
  if (!res.ok()) return Fail(res.error());
  // Only the exact text "0" reports the mute as lifted; the summary follows the input, not the
  // reply.
  return Done(channel::GetStructuredContent(*res), time_stamp == "0" ? "已解除禁言" : "已禁言成员");
}

core::HandlerResult CreateChannel(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  const std::string name = core::GetStr(params, "channel_name");
  auto res = mcp::CallMCP("create_channel",
                          core::Object{{"add_category_op", "EXTEND_OP_CREATE_CATEGORY"},
                                       {"msg_channel", core::List{core::Object{{"bytes_name", core::Base64Encode(name)},
                                                                               {"uint32_channel_type", int64_t{7}}}}},
                                       {"uint64_guild_id", *gid},
                                       {"msg_no_classify_category_info", core::Object{}}});
  // Call errors get a plain error with a prefix; a reply that CheckSecRets rejects also fails.
  if (!res.ok()) return Fail(core::Error::Plain(core::Format("创建版块失败: %v", {res.error()})));
  if (core::Error e = CheckSecRets(*res)) return Fail(e);
  // *res is moved into DecodedContent and must not be read after this line.
  core::Object data = DecodedContent(std::move(*res));
  std::string channel_id;
  const core::Value view(data);
  // The id comes from the first map of the "msgChannel" list, under either spelling, read as
  // set-id text.
  if (const core::Value* first = core::FirstListMap(view, {"msgChannel"})) {
    channel_id = core::FirstReplyText(*first, {"uint64ChannelId", "uint64_channel_id"}, core::kSetIdText);
  }
  std::string summary = core::Format("版块 \"%s\" 创建成功", {name});
  // channel_id goes into both the data and the summary only when the reply yielded one.
  if (!channel_id.empty()) {
    data["channel_id"] = channel_id;
    summary += core::Format(" (channel_id: %s)", {channel_id});
  }
  return Done(std::move(data), std::move(summary));
}

core::HandlerResult ModifyChannel(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  // Both the channel id and the new name must be non-empty before the call.
  auto channel_id = ParseRequiredNonEmpty(params, "channel_id");
  if (!channel_id.ok()) return Fail(channel_id.error());
  auto name = ParseRequiredNonEmpty(params, "channel_name");
  if (!name.ok()) return Fail(name.error());
  auto res = mcp::CallMCP("modify_channel",
                          core::Object{{"uint64_guild_id", *gid},
                                       {"msg_channel", core::Object{{"bytes_name", core::Base64Encode(*name)},
                                                                    {"uint64_channel_id", *channel_id}}},
                                       {"msg_channel_filter", core::Object{{"uint32_is_need_name", int64_t{1}}}}});
  if (!res.ok()) return Fail(core::Error::Plain(core::Format("修改版块名称失败: %v", {res.error()})));
  if (core::Error e = CheckSecRets(*res)) return Fail(e);
  return Done(DecodedContent(std::move(*res)), core::Format("版块 %s 名称已修改为 \"%s\"", {*channel_id, *name}));
}

core::HandlerResult DeleteChannel(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  const std::vector<std::string> ids = StringList(params, "channel_ids");
  // An empty list fails before any call; the ids are sent as text.
  if (ids.empty()) return Fail(core::Validation("参数 channel_ids 不能为空"));
  core::List sent(ids.begin(), ids.end());
  auto res =
      mcp::CallMCP("delete_channel", core::Object{{"uint64_guild_id", *gid}, {"uint64_channel_id", std::move(sent)}});
  if (!res.ok()) return Fail(core::Error::Plain(core::Format("删除版块失败: %v", {res.error()})));
  // The count in the summary is the number of ids given.
  return Done(channel::GetStructuredContent(*res),
              core::Format("已删除 %d 个版块", {static_cast<int64_t>(ids.size())}));
}

core::HandlerResult CreateGuildRoleGroup(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  const std::string name = core::GetStr(params, "name");
  // BuildRoleGroupPayload supplies both filter and info from the name; its error returns before
  // any call.
  auto payload = BuildRoleGroupPayload(name);
  if (!payload.ok()) return Fail(payload.error());
  auto res = mcp::CallMCP("create_guild_role_group",
                          core::Object{{"guild_id", *gid}, {"filter", payload->filter}, {"info", payload->info}});
  if (!res.ok()) return Fail(res.error());
  if (core::Error e = CheckSecRets(*res)) return Fail(e);
  // %q quotes the name in the summary.
  return Done(channel::GetStructuredContent(*res), core::Format("身份组 %q 创建成功", {name}));
}

core::HandlerResult ModifyGuildRoleGroup(const core::Params& params) {
  auto gid = ParseGuildIDStr(params);
  if (!gid.ok()) return Fail(gid.error());
  auto rid = ParseRoleIDStr(params);
  if (!rid.ok()) return Fail(rid.error());
  const std::string name = core::GetStr(params, "name");
  // The role id is parsed first, so a missing one fails before the name is checked.
  auto payload = BuildRoleGroupPayload(name);
  if (!payload.ok()) return Fail(payload.error());
  auto res = mcp::CallMCP(
      "modify_guild_role_group",
      core::Object{{"guild_id", *gid}, {"role_id", *rid}, {"filter", payload->filter}, {"info", payload->info}});
  if (!res.ok()) return Fail(res.error());
  if (core::Error e = CheckSecRets(*res)) return Fail(e);
  return Done(channel::GetStructuredContent(*res), core::Format("身份组 %s 已更新为 %q", {*rid, name}));
}

}  // namespace commands::manage
