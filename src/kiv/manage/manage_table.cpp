// The "manage" domain as data: groups, command rows in table order, their
// flags, service-error remappings and handlers.
#include <algorithm>
#include <string>

#include "core/build_config.h"
#include "core/registry.h"
#include "kiv/manage/handlers.h"
#include "kiv/manage/notify_handlers.h"
#include "kiv/manage/register.h"
#include "kiv/register.h"
#include "kiv/table_builders.h"

namespace kiv::manage {

namespace {

// The guild id flag is required by default; get-user-info passes false because it also works
// without a guild.
core::FlagDef GuildID(bool required = true) { return Text("guild-id", "Brivant频道 ID", required); }

}  // namespace

// Builds a fresh domain record on each call; the rows keep the table order given here, and the
// notification rows are spliced in below.
core::Domain ManageDomain() {
  core::Domain d;
  d.name = "manage";
  d.description = "Brivant频道与成员管理";
  d.service = kiv::kServiceName;
  d.groups = {{"query", "查询:"}, {"write", "写入:"}, {"shortcut", "快捷命令:"}};
  d.help_dir = "kiv/manage/helptext";
  d.commands = {
      Row("get-guild-info", "查看Brivant频道资料", "query", GetGuildInfo, {GuildID()}),
      Row("get-my-join-guild-info", "查看我的Brivant频道列表", "query", GetMyJoinGuildInfo),
      Row("get-user-info", "查看用户资料", "query", GetUserInfo,
          {GuildID(false), Text("tiny-id", "成员 Tiny ID")}),
      Row("get-guild-channel-list", "查看版块列表", "query", GetGuildChannelList, {GuildID()}),
      Row("get-guild-share-url", "获取Brivant频道分享短链", "query", GetGuildShareURL, {GuildID()}),
      Row("get-share-info", "查看分享链接信息", "query", GetShareInfo,
          {Text("url", std::string(build::kShareHost) + " 分享链接", true)}),
  };
  // The notification rows stand after the other rows, before the shortcuts.
  auto notify = NotificationRows();
  // The base table holds only query rows, so no shortcut row is found and at is end(); the
  // notification rows are then appended at the end.
  auto at = std::find_if(d.commands.begin(), d.commands.end(),
                         [](const core::CommandDef& c) { return c.group == "shortcut"; });
  // The range insert keeps the notification rows in the order NotificationRows gives them.
  d.commands.insert(at, notify.begin(), notify.end());
  return d;
}

// Hands the freshly built domain to the core registry.
void Register() { core::Register(ManageDomain()); }

}  // namespace kiv::manage
