// The "manage" domain as data: groups, command rows in table order, their
// flags, service-error remappings and handlers.
#include <string>
#include <utility>
#include <vector>

#include "channel/table_builders.h"
#include "commands/manage/handlers.h"
#include "commands/manage/notice_table.h"
#include "commands/manage/register.h"
#include "core/build_config.h"
#include "core/registry.h"

namespace commands::manage {

using channel::Bool;
using channel::Enum;
using channel::HighRisk;
using channel::Int;
using channel::List;
using channel::Row;
using channel::Text;
using channel::WithErrors;

namespace {

// Required by default. get-user-info passes false so that command can run without a guild id.
core::FlagDef GuildID(bool required = true) { return Text("guild-id", "Brivant频道 ID", required); }
// A required list flag, shared by the role-member and admin commands.
core::FlagDef TinyIDs() { return List("tiny-ids", "成员 Tiny ID 列表", true); }
core::FlagDef RoleID() { return Text("role-id", "身份组 ID", true); }
core::FlagDef ImagePath() { return Text("image-path", "头像图片路径", true); }

}  // namespace

// Each Row gives the command name, description, group key, handler and flags. Rows are listed in
// their display order.
core::Domain ManageDomain() {
  // The three group keys given here ("query", "write", "shortcut") go with the headings shown
  // beside them. The last argument is the help text location.
  core::Domain d = channel::ServiceDomain("manage", "Brivant频道与成员管理",
                                          {{"query", "查询:"}, {"write", "写入:"}, {"shortcut", "快捷命令:"}},
                                          "commands/manage/helptext");
  // HighRisk wraps the commands that remove or delete: kick, remove-role-members, delete-channel,
  // remove-admin and leave-guild. WithErrors attaches, per service code, a replacement message and
  // a hint, which is empty for the join-guild entries. get-guild-member-list declares
  // next-page-token in kebab form, while its handler reads next_page_token.
  d.commands = {
      Row("get-guild-info", "查看Brivant频道资料", "query", GetGuildInfo, {GuildID()}),
      Row("get-my-join-guild-info", "查看我的Brivant频道列表", "query", GetMyJoinGuildInfo),
      Row("get-user-info", "查看用户资料", "query", GetUserInfo, {GuildID(false), Text("tiny-id", "成员 Tiny ID")}),
      Row("get-guild-member-list", "查看成员列表（分页）", "query", GetGuildMemberList,
          {GuildID(), Text("next-page-token", "翻页令牌")}),
      Row("guild-member-search", "按昵称搜索成员", "query", GuildMemberSearch,
          {GuildID(), Text("keyword", "搜索关键词", true), Int("num", "每页数量", 20),
           Text("next-pos", "翻页位置 (从上次返回结果获取)")}),
      Row("get-guild-channel-list", "查看版块列表", "query", GetGuildChannelList, {GuildID()}),
      Row("search-guild-content", "搜索Brivant频道/帖子/作者", "query", SearchGuildContent,
          {Text("keyword", "搜索关键词", true),
           Enum("scope", "搜索范围: channel|feed|author|all", false, "channel", {"channel", "feed", "author", "all"}),
           Text("next-page-token", "翻页令牌 (从上次返回结果获取)")}),
      Row("get-join-guild-setting", "查看Brivant频道加入设置", "query", GetJoinGuildSetting, {GuildID()}),
      Row("get-guild-share-url", "获取Brivant频道分享短链", "query", GetGuildShareURL, {GuildID()}),
      Row("get-share-info", "查看分享链接信息", "query", GetShareInfo,
          {Text("url", std::string(build::kShareHost) + " 分享链接", true)}),
      HighRisk(Row(
          "kick-guild-member", "踢出成员", "write", KickGuildMember,
          {GuildID(), Text("tiny-id", "成员 Tiny ID (单个踢人)"),
           List("member-tinyids", "成员 Tiny ID 列表 (批量踢人)"), Bool("blacklist", "同时拉黑该成员"),
           Enum("revoke-msgs", "撤回该成员的消息: 3d|7d|15d|30d|all", false, {}, {"3d", "7d", "15d", "30d", "all"})})),
      Row("modify-member-shut-up", "禁言/解禁成员", "write", ModifyMemberShutUp,
          {GuildID(), Text("tiny-id", "成员 Tiny ID", true), Text("time-stamp", "禁言到期时间戳 (0=解禁)")}),
      Row("update-guild-info", "修改Brivant频道名称/简介", "write", UpdateGuildInfo,
          {GuildID(), Text("guild-name", "新Brivant频道名称"), Text("guild-profile", "新Brivant频道简介")}),
      Row("modify-guild-number", "修改Brivant频道号", "write", ModifyGuildNumber,
          {GuildID(), Text("guild-number", "新Brivant频道号", true)}),
      Row("create-guild-role-group", "创建身份组", "write", CreateGuildRoleGroup,
          {GuildID(), Text("name", "身份组名称（最多 30 个字符，中文算 2 个、英文数字算 1 个）", true)}),
      Row("modify-guild-role-group", "修改身份组", "write", ModifyGuildRoleGroup,
          {GuildID(), RoleID(), Text("name", "新的身份组名称（最多 30 个字符，中文算 2 个、英文数字算 1 个）", true)}),
      Row("add-role-members", "向身份组添加成员", "write", AddRoleMembers, {GuildID(), RoleID(), TinyIDs()}),
      HighRisk(
          Row("remove-role-members", "从身份组移除成员", "write", RemoveRoleMembers, {GuildID(), RoleID(), TinyIDs()})),
      WithErrors(Row("join-guild", "加入Brivant频道", "write", JoinGuild, {GuildID()}),
                 {{22006, "加入失败。该频道目前设置为'不允许任何人加入'的封闭状态。", ""},
                  {22005, "加入失败。当前账号可能已被该频道管理员列入黑名单。", ""},
                  {22001, "加入失败。该频道的成员数量已达到上限。", ""}}),
      Row("create-channel", "创建子版块", "write", CreateChannel, {GuildID(), Text("channel-name", "版块名称", true)}),
      HighRisk(Row("delete-channel", "删除版块", "write", DeleteChannel,
                   {GuildID(), List("channel-ids", "要删除的版块 ID 列表", true)})),
      Row("modify-channel", "修改版块名称", "write", ModifyChannel,
          {GuildID(), Text("channel-id", "版块 ID", true), Text("channel-name", "新版块名称", true)}),
      Row("upload-guild-avatar", "修改Brivant频道头像", "write", UploadGuildAvatar, {GuildID(), ImagePath()}),
      Row("create-theme-private-guild", "创建频道(公开/私密)", "write", CreateThemePrivateGuild,
          {ImagePath(), Text("theme", "主题关键词 (用于自动生成名称和简介)"),
           Text("guild-name", "Brivant频道名称 (≤15字)"), Text("guild-profile", "Brivant频道简介 (≤300字符)"),
           Enum("community-type", "Brivant频道类型: public|private|公开|私密", false, "public",
                {"public", "private", "公开", "私密"})}),
      Row("add-admin", "设置超级管理员", "write", AddAdmin, {GuildID(), TinyIDs()}),
      HighRisk(Row("remove-admin", "移除超级管理员", "write", RemoveAdmin, {GuildID(), TinyIDs()})),
      WithErrors(Row("push-group-dm-msg", "向目标用户发送频道私信信息", "write", PushGroupDmMsg,
                     {Text("peer-tiny-id", "目标用户的tinyID"), Text("source-guild-id", "来源Brivant频道 ID"),
                      Text("text", "消息文本内容", true),
                      Int("ref", "通知编号（如 #1），按编号查找本地私信通知自动填充 peer-tiny-id 和 source-guild-id")}),
                 {{100707, "对方未回复之前只能发送1条消息", "请等待对方回复后再发送新消息"}}),
      Row("update-join-guild-setting", "修改Brivant频道加入设置", "write", UpdateJoinGuildSetting,
          {GuildID(), Enum("join-type", "加入方式", true, {},
                           {"JOIN_GUILD_TYPE_DIRECT", "JOIN_GUILD_TYPE_ADMIN_AUDIT", "JOIN_GUILD_TYPE_DISABLE",
                            "JOIN_GUILD_TYPE_QUESTION_WITH_ADMIN_AUDIT", "JOIN_GUILD_TYPE_MULTI_QUESTION",
                            "JOIN_GUILD_TYPE_QUIZ"})}),
      HighRisk(Row("leave-guild", "退出Brivant频道", "write", LeaveGuild, {GuildID()})),
  };
  // The notification rows (notices-on … notify-daemon) follow leave-guild.
  auto notify = NoticeRows();
  // The notice rows are copied after the manage rows, so they follow leave-guild in the listing.
  d.commands.insert(d.commands.end(), notify.begin(), notify.end());
  return d;
}

}  // namespace commands::manage
