/*
 * Checks the manage table that ManageDomain returns: its groups, the exact ordered list of row
 * names, that every flag written in a row's help examples is declared by that row or is a global
 * flag, and each row's risk, handler, help file and flag shape. Help text comes from FindEmbedded
 * under the domain's help_dir, and flag value types are checked against the FlagKinds sets. Each
 * test builds the domain afresh and touches no registry state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "commands/shortcuts/register.h"
#include "commands/shortcuts/table_kinds.h"
#include "core/build_config.h"
#include "core/embedded.h"
#include "core/registry.h"

namespace commands::shortcuts {
namespace {

// Only the first group's title and the third group's id are pinned; the rest of the group layout
// is left free.
TEST(ManageTable, DomainShape) {
  const core::Domain d = ManageDomain();
  EXPECT_EQ(d.name, "manage");
  EXPECT_EQ(d.service, "kiv");
  EXPECT_EQ(d.mcp_server_url, "");
  ASSERT_EQ(d.groups.size(), 3u);
  EXPECT_EQ(d.groups[0].title, "查询:");
  EXPECT_EQ(d.groups[2].id, "shortcut");
  std::vector<std::string> uses;
  for (const auto& c : d.commands) uses.push_back(c.use);
  // Table order: the notification rows follow leave-guild, the shortcut comes last.
  const std::vector<std::string> want = {"get-guild-info",
                                         "get-my-join-guild-info",
                                         "get-user-info",
                                         "get-guild-member-list",
                                         "guild-member-search",
                                         "get-guild-channel-list",
                                         "search-guild-content",
                                         "get-join-guild-setting",
                                         "get-guild-share-url",
                                         "get-share-info",
                                         "kick-guild-member",
                                         "modify-member-shut-up",
                                         "update-guild-info",
                                         "modify-guild-number",
                                         "create-guild-role-group",
                                         "modify-guild-role-group",
                                         "add-role-members",
                                         "remove-role-members",
                                         "join-guild",
                                         "create-channel",
                                         "delete-channel",
                                         "modify-channel",
                                         "upload-guild-avatar",
                                         "create-theme-private-guild",
                                         "add-admin",
                                         "remove-admin",
                                         "push-group-dm-msg",
                                         "update-join-guild-setting",
                                         "leave-guild",
                                         "notices-on",
                                         "notices-off",
                                         "notices-status",
                                         "check-notices",
                                         "subscribe-notices",
                                         "unsubscribe-notices",
                                         "check-new-notices",
                                         "get-recent-notices",
                                         "deal-notice",
                                         "notify-daemon",
                                         "search-and-join"};
  // Comparing whole vectors catches a missing, extra or moved row at once.
  EXPECT_EQ(uses, want);
}

// The examples of a row use only the flags it declares (and the global
// ones): the hidden aliases without flags show no others.
TEST(ManageTable, ExamplesUseOnlyDeclaredFlags) {
  // Rows without a help file are skipped; for the others only the text after the first "\n---\n"
  // separator is scanned, the 5 skipping the separator itself.
  const core::Domain d = ManageDomain();
  for (const auto& c : d.commands) {
    auto help = core::FindEmbedded(d.help_dir + "/" + c.use + ".txt");
    if (!help) continue;
    const std::string text(*help);
    const std::string examples = text.substr(text.find("\n---\n") + 5);
    // Each "--" starts a flag name that runs over letters, digits, '-' and '_'; for "--guild-id=5"
    // the name is "guild-id" and the '=' ends it. The search resumes two characters on, after the
    // dashes.
    for (size_t at = examples.find("--"); at != std::string::npos; at = examples.find("--", at + 2)) {
      size_t end = at + 2;
      while (end < examples.size() &&
             (std::isalnum(static_cast<unsigned char>(examples[end])) || examples[end] == '-' || examples[end] == '_'))
        ++end;
      const std::string name = examples.substr(at + 2, end - at - 2);
      // These global flags may appear in any example without being declared on the row.
      bool known = name == "json" || name == "dry-run" || name == "yes" || name == "verbose" || name == "log-level";
      for (const auto& f : c.flags) known = known || f.name == name;
      // The message names the row and the flag, so one failure points at the help file to change.
      EXPECT_TRUE(known) << c.use << ": --" << name;
    }
  }
}

TEST(ManageTable, RowsHaveHandlersHelpAndCheckedFlags) {
  const core::Domain d = ManageDomain();
  // Integer, list and switch flags in that order; "__worker__" counts as a switch, and every
  // unnamed flag must be a String.
  const FlagKinds kinds = {{"num", "ref", "interval"},
                           {"member-tinyids", "tiny-ids", "channel-ids"},
                           {"blacklist", "confirm", "once", "__worker__"}};
  for (const auto& c : d.commands) {
    SCOPED_TRACE(c.use);
    // Unlike the feed table, a manage row only needs one of handler or run, and may have both.
    EXPECT_TRUE(c.handler || c.run);
    // These five rows are HighRiskWrite; every other row must be Risk::None.
    const std::set<std::string> high_risk = {"kick-guild-member", "remove-role-members", "delete-channel",
                                             "remove-admin", "leave-guild"};
    EXPECT_EQ(c.risk, high_risk.count(c.use) ? core::Risk::HighRiskWrite : core::Risk::None);
    EXPECT_TRUE(c.long_help.empty() && c.example.empty());
    // These two rows ship no help file, and the continue also skips the help and flag checks below
    // for them.
    if (c.use == "get-recent-notices" || c.use == "deal-notice") {
      EXPECT_FALSE(core::FindEmbedded(d.help_dir + "/" + c.use + ".txt"));  // none shipped
      continue;
    }
    auto help = core::FindEmbedded(d.help_dir + "/" + c.use + ".txt");
    ASSERT_TRUE(help);
    EXPECT_NE(help->find("\n---\n"), std::string_view::npos);
    // The help must show the full command line ending in "kiv manage" and the row's use.
    EXPECT_NE(help->find("mivocli kiv manage " + c.use), std::string_view::npos);
    for (const auto& f : c.flags) {
      // No manage flag has a shorthand or a pattern, not even the id flags that carry UnsignedID
      // in the feed table.
      EXPECT_TRUE(f.short_name.empty() && f.pattern == core::FlagPattern::None);
      EXPECT_EQ(f.type, kinds.Of(f.name)) << f.name;
      // guild-id is required on every row that has it except get-user-info, and always carries the
      // same fixed description.
      if (f.name == "guild-id") {
        EXPECT_EQ(f.required, c.use != "get-user-info");
        EXPECT_EQ(f.desc, "Brivant频道 ID");
      }
    }
  }
  // Besides the per-row pages, the domain ships its own manage.txt page.
  EXPECT_TRUE(core::FindEmbedded(d.help_dir + "/manage.txt"));
  const auto& share = *std::find_if(d.commands.begin(), d.commands.end(),
                                    [](const core::CommandDef& c) { return c.use == "get-share-info"; });
  ASSERT_EQ(share.flags.size(), 1u);
  // get-share-info's single flag is described by build::kShareHost followed by a fixed suffix, so
  // the text changes with the build's share host.
  EXPECT_EQ(share.flags[0].desc, std::string(build::kShareHost) + " 分享链接");
  EXPECT_TRUE(share.flags[0].required);
}

}  // namespace
}  // namespace commands::shortcuts
