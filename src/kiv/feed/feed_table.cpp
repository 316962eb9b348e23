// The "feed" domain as data: groups, command rows in table order, their
// flags and handlers. Flag defaults are what help and schema show; only
// flags a user sets reach a handler, which applies its own default.
#include <string>
#include <utility>
#include <vector>

#include "core/registry.h"
#include "kiv/feed/handlers.h"
#include "kiv/feed/register.h"
#include "kiv/feed/shortcut_commands.h"
#include "kiv/register.h"
#include "kiv/table_builders.h"

namespace kiv::feed {

namespace {

// A text flag with the required bit set and no pattern. feed-id, comment-id, user-id and
// create-time use it, so they get no "uint" check.
core::FlagDef Required(std::string name, std::string desc) { return Text(std::move(name), std::move(desc), true); }

// A decimal id flag ("uint" pattern).
core::FlagDef ID(std::string name, std::string desc, bool required = false) {
  core::FlagDef f = Text(std::move(name), std::move(desc), required);
  f.pattern = "uint";
  return f;
}

// An empty `def` means no default is shown. `allowed` becomes enum_values as strings, e.g. {"1",
// "2"} for get-type.
core::FlagDef Int(std::string name, std::string desc, core::Value def = {},
                  std::vector<std::string> allowed = {}) {
  core::FlagDef f;
  f.name = std::move(name);
  f.type = "int";
  f.def = std::move(def);
  f.desc = std::move(desc);
  f.enum_values = std::move(allowed);
  return f;
}

// Default 20; callers change only the description text, as get-feed-comments and
// get-next-page-replies do.
core::FlagDef Count(std::string desc = "每页数量") { return Int("count", std::move(desc), 20); }
// The token flag is named attach-info. get-guild-feeds and get-channel-timeline-feeds use
// feed-attach-info, and search-guild-feeds uses next-page-cookie, so each command keeps its own
// token name.
core::FlagDef PageToken(std::string desc = "翻页令牌 (从上次返回结果获取)") {
  return Text("attach-info", std::move(desc));
}
core::FlagDef FeedID() { return Required("feed-id", "帖子 ID"); }

// A shortcut row: its own run function, no handler.
core::CommandDef Shortcut(std::string use, std::string short_help, core::RunFunc run,
                          std::vector<core::FlagDef> flags, std::string risk = "") {
  // Row is built in the "shortcut" group; the handler is then nulled so the command goes only
  // through `run`. Risk is empty unless given.
  core::CommandDef c = Row(std::move(use), std::move(short_help), "shortcut", nullptr, std::move(flags));
  c.handler = nullptr;
  c.run = std::move(run);
  c.risk = std::move(risk);
  return c;
}

// A shortcut's flags: its own, the resume flags, then `after`.
std::vector<core::FlagDef> Resumable(std::vector<core::FlagDef> flags, std::vector<core::FlagDef> after = {}) {
  // The order is the command's own flags, then resume-id and pick, then `after`.
  flags.push_back(Text("resume-id", "JSON 模式 resume session ID"));
  flags.push_back(Text("pick", "resume 时的选择索引"));
  for (auto& f : after) flags.push_back(std::move(f));
  return flags;
}

// Shared by both shortcuts. Its count default is 10, not the 20 that Count gives.
std::vector<core::FlagDef> FeedsDetailFlags() { return Resumable({Int("count", "帖子数量", 10)}); }

}  // namespace

// The third argument of each Row must be one of the group keys set here. Commands appear in the
// order of the list below.
core::Domain FeedDomain() {
  core::Domain d;
  d.name = "feed";
  d.description = "帖子与内容管理";
  d.service = kiv::kServiceName;
  d.groups = {{"read", "读取:"}, {"write", "写入:"}, {"shortcut", "快捷命令:"}};
  d.help_dir = "kiv/feed/helptext";
  d.commands = {
      Row("get-guild-feeds", "获取Brivant频道主页帖子", "read", GetGuildFeeds,
          {ID("guild-id", "Brivant频道 ID", true), Int("get-type", "获取类型: 1=热门 2=最新", 2, {"1", "2"}),
           Count(), Text("feed-attach-info", "翻页令牌 (从上次返回结果获取)")}),
      Row("get-channel-timeline-feeds", "获取版块帖子列表", "read", GetChannelTimelineFeeds,
          {ID("guild-id", "Brivant频道 ID", true), ID("channel-id", "版块 ID", true), Count(),
           Text("feed-attach-info", "翻页令牌 (从上次返回结果获取)")}),
      Row("get-feed-detail", "查看帖子详情", "read", GetFeedDetail,
          {FeedID(), ID("guild-id", "Brivant频道 ID (推荐传入)"), ID("channel-id", "版块 ID")}),
      Row("get-feed-comments", "查看帖子评论", "read", GetFeedComments,
          {FeedID(), ID("guild-id", "Brivant频道 ID"), ID("channel-id", "版块 ID"), Count("每页数量 (最大 20)"),
           Int("rank-type", "排序：0=默认，1=时间正序，2=时间倒序"),
           Int("reply-list-num", "每条评论预加载的回复数（默认1，最大10）"), PageToken()}),
      Row("search-guild-feeds", "搜索帖子", "read", SearchGuildFeeds,
          {ID("guild-id", "Brivant频道 ID", true), Text("query", "搜索关键词"),
           Text("keyword", "搜索关键词 (--query 的别名)"),
           Text("next-page-cookie", "翻页令牌 (从上次返回结果获取)")}),
      Row("get-feed-share-url", "获取帖子分享短链", "read", GetFeedShareURL,
          {FeedID(), ID("guild-id", "Brivant频道 ID"), ID("channel-id", "版块 ID")}),
      Row("get-notices", "查看互动消息", "read", GetNotices,
          {Int("page-num", "每页数量", 20), ID("guild-id", "Brivant频道 ID (可选, 筛选特定Brivant频道)"),
           PageToken()}),
      Row("get-next-page-replies", "查看更多回复（评论回复分页）", "read", GetNextPageReplies,
          {FeedID(), Required("comment-id", "评论 ID"), ID("guild-id", "Brivant频道 ID", true),
           ID("channel-id", "版块 ID", true), Count("每页数量 (最大 50)"),
           PageToken("翻页令牌 (首次从 get-feed-comments 评论对象的 attach_info 获取, 后续从本命令返回获取)")}),
      Row("do-feed-prefer", "帖子点赞/取消", "write", DoFeedPrefer,
          {FeedID(), Int("action", "操作: 1=点赞 3=取消", 0, {"1", "3"}), ID("guild-id", "Brivant频道 ID"),
           ID("channel-id", "版块 ID")}),
      Row("top-feed", "帖子置顶/取消置顶", "write", TopFeed,
          {FeedID(), Required("user-id", "帖子发表者用户 ID"), Required("create-time", "帖子创建时间戳"),
           ID("guild-id", "Brivant频道 ID", true), Int("action", "操作: 1=置顶 2=取消置顶", 1, {"1", "2"}),
           Int("top-type", "置顶类型: 1=全局置顶", 1)}),
      Row("set-feed-essence", "设置/取消精华", "write", SetFeedEssence,
          {FeedID(), Int("action", "操作: 1=设置精华 2=取消精华", 1, {"1", "2"})}),
      Row("push-essence-feed", "推送精华帖通知", "write", PushEssenceFeed,
          {Required("feed-id", "精华帖 ID (需先设置为精华)")}),
      Row("move-feed", "移动帖子到其他版块", "write", MoveFeed,
          {ID("guild-id", "频道 ID", true), ID("channel-id", "目标版块 ID", true),
           ID("original-channel-id", "帖子当前所在版块 ID", true), FeedID()}),
      Shortcut("latest-feeds-detail", "获取频道最新帖子详情", latestFeedsDetailRunE, FeedsDetailFlags()),
      Shortcut("hot-feeds-detail", "获取频道热门帖子详情", hotFeedsDetailRunE, FeedsDetailFlags()),
  };
  return d;
}

// Hands the finished domain to core::Register; nothing is registered until this is called.
void Register() { core::Register(FeedDomain()); }

}  // namespace kiv::feed
