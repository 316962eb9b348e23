/*
 * Checks the feed table that FeedDomain returns: its service, groups and exact row order, how
 * ordinary rows and shortcuts split between handler and run, the risk levels, the embedded help
 * files, and each flag's shorthand, pattern, value type, requiredness and default. Every test
 * builds the domain afresh and reads no registry state. Help text is looked up through
 * FindEmbedded under help_dir plus the row's use and ".txt". Flag value types are checked against
 * the FlagKinds sets, so any flag not named in them must be a string flag.
 */
#include <gtest/gtest.h>

#include <set>

#include "commands/shortcuts/register.h"
#include "commands/shortcuts/table_kinds.h"
#include "core/embedded.h"
#include "core/registry.h"

namespace commands::shortcuts {
namespace {

// The table itself leaves mcp_server_url empty; a caller must fill it in before registering the
// domain if calls are to reach a server.
TEST(FeedTable, DomainShapeAndRowOrder) {
  const core::Domain d = FeedDomain();
  EXPECT_EQ(d.name, "feed");
  EXPECT_EQ(d.service, "kiv");
  EXPECT_EQ(d.description, "帖子与内容管理");
  EXPECT_EQ(d.mcp_server_url, "");
  ASSERT_EQ(d.groups.size(), 3u);
  // Joining all three ids and titles into one string checks their order and text in a single
  // comparison; each title ends with a colon.
  EXPECT_EQ(
      d.groups[0].id + d.groups[0].title + d.groups[1].id + d.groups[1].title + d.groups[2].id + d.groups[2].title,
      "read读取:write写入:shortcut快捷命令:");
  std::string rows;
  // Each row becomes "use/group " with a trailing space, so any rename, reorder, regroup, added or
  // dropped row changes the string: read rows first, then write, then the five shortcuts.
  for (const auto& c : d.commands) rows += c.use + "/" + c.group + " ";
  EXPECT_EQ(rows,
            "get-guild-feeds/read get-channel-timeline-feeds/read get-feed-detail/read get-feed-comments/read "
            "search-guild-feeds/read get-feed-share-url/read get-notices/read get-next-page-replies/read "
            "publish-feed/write del-feed/write do-comment/write do-reply/write do-like/write "
            "do-feed-prefer/write alter-feed/write top-feed/write set-feed-essence/write push-essence-feed/write "
            "move-feed/write "
            "quick-publish/shortcut search-and-comment/shortcut delete-and-mute/shortcut "
            "latest-feeds-detail/shortcut hot-feeds-detail/shortcut ");
}

TEST(FeedTable, RowsFlagsAndHelpFiles) {
  const core::Domain d = FeedDomain();
  // These three rows ship no help file; every other row must have one.
  const std::set<std::string> no_help = {"top-feed", "set-feed-essence", "push-essence-feed"};
  // The three sets list integer, list and switch flags, in FlagKinds order; a flag named in none
  // of them is expected to be a String flag.
  const FlagKinds kinds = {
      {"count", "get-type", "action", "page-num", "rank-type", "reply-list-num", "top-type", "comment-type",
       "reply-type", "like-type", "ref", "comment-like-count", "reply-like-count", "feed-type"},
      {"at-user", "link", "image", "video", "topic-name"},
      {"clear-images", "clear-videos"}};
  for (const auto& c : d.commands) {
    SCOPED_TRACE(c.use);
    const bool shortcut = c.group == "shortcut";
    // Shortcuts carry run and no handler, ordinary rows a handler and no run, so exactly one of
    // the two is set on every row.
    EXPECT_TRUE(shortcut ? (!c.handler && c.run) : (c.handler && !c.run));
    // Only del-feed and delete-and-mute are HighRiskWrite; every other row, shortcuts included,
    // must be Risk::None.
    EXPECT_EQ(c.risk, c.use == "del-feed" || c.use == "delete-and-mute" ? core::Risk::HighRiskWrite : core::Risk::None);
    EXPECT_TRUE(!c.hidden && c.errors.empty());
    EXPECT_TRUE(c.long_help.empty() && c.example.empty());
    auto help = core::FindEmbedded(d.help_dir + "/" + c.use + ".txt");
    if (no_help.count(c.use)) {
      EXPECT_FALSE(help);
    } else {
      ASSERT_TRUE(help);
      // A help file needs the "\n---\n" separator and must show the full command line ending in
      // "kiv feed" and the row's use.
      EXPECT_NE(help->find("\n---\n"), std::string_view::npos);
      EXPECT_NE(help->find("mivocli kiv feed " + c.use), std::string_view::npos);
    }
    for (const auto& f : c.flags) {
      EXPECT_TRUE(f.short_name.empty());
      // Only these three id flags use the UnsignedID pattern; feed-id and all others stay None.
      const bool id = f.name == "guild-id" || f.name == "channel-id" || f.name == "original-channel-id";
      EXPECT_EQ(f.pattern, id ? core::FlagPattern::UnsignedID : core::FlagPattern::None) << f.name;
      EXPECT_EQ(f.type, kinds.Of(f.name)) << f.name;
      // feed-id is required on every row that has it except do-comment and do-reply.
      if (f.name == "feed-id") {
        EXPECT_EQ(f.required, c.use != "do-comment" && c.use != "do-reply");
      }
    }
  }
}

TEST(FeedTable, DefaultsShownInHelp) {
  const core::Domain d = FeedDomain();
  // The lambda returns the first flag whose row and name both match; on a miss it records a
  // failure and hands back a default FlagDef, so the remaining checks fail instead of crashing.
  auto flag = [&](const std::string& use, const std::string& name) {
    for (const auto& c : d.commands)
      for (const auto& f : c.flags)
        if (c.use == use && f.name == name) return f;
    ADD_FAILURE() << use << " --" << name;
    return core::FlagDef{};
  };
  // Defaults are core::Value and compare by type, so get-type's default must be the integer 2,
  // while its allowed values are the strings "1" and "2".
  EXPECT_EQ(flag("get-guild-feeds", "get-type").def, core::Value(2));
  EXPECT_EQ(flag("get-guild-feeds", "get-type").enum_values, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(flag("get-channel-timeline-feeds", "count").def, core::Value(20));
  EXPECT_EQ(flag("do-feed-prefer", "action").def, core::Value(0));
  EXPECT_EQ(flag("do-feed-prefer", "action").enum_values, (std::vector<std::string>{"1", "3"}));
  // No default here means a null Value, not zero.
  EXPECT_TRUE(flag("get-feed-comments", "rank-type").def.is_null());
  EXPECT_FALSE(flag("get-feed-share-url", "guild-id").required);
  EXPECT_TRUE(flag("get-next-page-replies", "channel-id").required);
  EXPECT_EQ(flag("move-feed", "guild-id").desc, "频道 ID");
  EXPECT_EQ(flag("do-like", "like-type").def, core::Value(0));
  EXPECT_EQ(flag("do-comment", "comment-type").enum_values, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_TRUE(flag("do-reply", "ref").def.is_null());
  EXPECT_EQ(flag("alter-feed", "clear-images").def, core::Value(false));
  EXPECT_EQ(flag("publish-feed", "at-user").desc,
            "@用户追加到正文末尾 (格式: tinyid:昵称); 推荐改用 content 内联语法 @[昵称](tinyid); Markdown 模式无效");
}

}  // namespace
}  // namespace commands::shortcuts
