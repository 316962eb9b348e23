// The shortcut rows of the manage and feed tables: each has its own run
// function and no handler.
#include <string>
#include <utility>
#include <vector>

#include "channel/table_builders.h"
#include "commands/feed/flags.h"
#include "commands/feed/register.h"
#include "commands/manage/register.h"
#include "commands/shortcuts/commands.h"
#include "commands/shortcuts/register.h"
#include "core/registry.h"

namespace commands::shortcuts {

namespace {

using channel::ID;
using channel::Int;
using channel::List;
using channel::Required;
using channel::Text;

// Builds a row in the "shortcut" group with a null handler. The run function set afterwards is
// what executes the command.
core::CommandDef Shortcut(std::string use, std::string short_help, core::RunFunc run,
                          std::vector<core::FlagDef> flags) {
  core::CommandDef c = channel::Row(std::move(use), std::move(short_help), "shortcut", nullptr, std::move(flags));
  c.run = std::move(run);
  return c;
}

// A shortcut's flags: its own, the resume flags, then `after`.
std::vector<core::FlagDef> Resumable(std::vector<core::FlagDef> flags, std::vector<core::FlagDef> after = {}) {
  // The resume flags come after the shortcut's own flags and before `after`, so delete-and-mute's
  // set and time-stamp come last.
  flags.push_back(Text("resume-id", "JSON 模式 resume session ID"));
  flags.push_back(Text("pick", "resume 时的选择索引"));
  for (auto& f : after) flags.push_back(std::move(f));
  return flags;
}

// The post flags of publishing without the guild and channel ids.
std::vector<core::FlagDef> QuickPublishFlags() {
  return Resumable({
      Text("content", "帖子内容 (普通文本模式必填; 与 --markdown-content 互斥)"),
      Text("markdown-content",
           "Markdown 格式正文 (仅长贴支持, 需提供 --title; 与 --content 互斥; 支持 [(0,N)](@img) 图片占位符和 "
           "[video:N] 视频占位符)"),
      Text("title", "帖子标题 (有标题自动升级为长贴)"),
      Text("content-file", "从文件读取正文 (txt/md), 与 --content 互斥"),
      Int("feed-type", "帖子类型: 1=短贴 2=长贴", 1, {"1", "2"}),
      List("image", "图片文件路径 (可多次指定, 短贴≤18张/长贴≤50张)"),
      List("video", "视频文件路径 (短贴最多 1 个, 长贴最多 5 个)"),
      commands::feed::AtUsers("; Markdown 模式无效"),
      commands::feed::Links(),
      List("topic-name", "话题名追加到正文末尾 (可多次指定); 推荐改用 content 内联语法 #[话题名]()"),
  });
}

// Shared by latest-feeds-detail and hot-feeds-detail: a post count defaulting to 10, plus the
// resume flags.
std::vector<core::FlagDef> FeedsDetailFlags() { return Resumable({Int("count", "帖子数量", 10)}); }

}  // namespace

core::Domain ManageDomain() {
  // Starts from the manage domain's own record, so its rows keep their order and search-and-join
  // is appended after them.
  core::Domain d = commands::manage::ManageDomain();
  d.commands.push_back(Shortcut("search-and-join", "搜索频道并加入", SearchAndJoinRunE,
                                Resumable({Text("keyword", "搜索关键词", true)})));
  return d;
}

core::Domain FeedDomain() {
  core::Domain d = commands::feed::FeedDomain();
  // Appended after the feed domain's own rows, in this order. Only delete-and-mute is wrapped by
  // channel::HighRisk.
  std::vector<core::CommandDef> rows = {
      Shortcut("quick-publish", "选择频道和版块，一键发帖", QuickPublishRunE, QuickPublishFlags()),
      Shortcut("search-and-comment", "搜索帖子并评论", SearchAndCommentRunE,
               Resumable({ID("guild-id", "频道 ID", true), Required("query", "搜索关键词"),
                          Required("content", "评论内容")})),
      channel::HighRisk(
          Shortcut("delete-and-mute", "搜帖删帖并禁言", DeleteAndMuteRunE,
                   Resumable({ID("guild-id", "频道 ID", true), Required("query", "搜索关键词")},
                             {Text("set", "resume 时传入参数 (key=value)"), Text("time-stamp", "禁言时长（秒）")}))),
      Shortcut("latest-feeds-detail", "获取频道最新帖子详情", LatestFeedsDetailRunE, FeedsDetailFlags()),
      Shortcut("hot-feeds-detail", "获取频道热门帖子详情", HotFeedsDetailRunE, FeedsDetailFlags()),
  };
  for (auto& r : rows) d.commands.push_back(std::move(r));
  return d;
}

// Hands the registry the builder functions, not built records, so each domain record is built by
// calling ManageDomain or FeedDomain.
void Register() {
  core::Register("manage", ManageDomain);
  core::Register("feed", FeedDomain);
}

}  // namespace commands::shortcuts
