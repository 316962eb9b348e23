#include <gtest/gtest.h>

#include <string>

#include "commands/shortcuts/frame.h"
#include "support/scripted_caller.h"

namespace commands::shortcuts {
namespace {

using testsupport::J;

std::string Labels(const std::vector<ui::SelectOption>& rows) {
  std::string out;
  for (const auto& r : rows) out += r.label + "|" + r.value + "|" + r.desc + "\n";
  return out;
}

TEST(ShortcutFrame, PickerRowsOfPostsAndGuilds) {
  // Items that are not objects are skipped; a missing key prints "<nil>";
  // a numeric id read back from a session is its "%v" text.
  core::List posts = ToSlice(J(R"([{"feed_id":"B_1","title":"一","author":"Ann"},7,{"author":"Bo","feed_id":12}])"));
  EXPECT_EQ(Labels(BuildFeedSelectOptions(posts)), "一 — Ann|B_1|B_1\n<nil> — Bo|12|12\n");
  ASSERT_NE(FindFeedByID(posts, "12"), nullptr);
  EXPECT_EQ(testsupport::Dump(*FindFeedByID(posts, "12")), R"({"author":"Bo","feed_id":12})");
  EXPECT_EQ(FindFeedByID(posts, "__home__"), nullptr);

  core::Value guilds =
      J(R"({"joined_guilds":[{"guild_id":"3","name":"c"}],"created_guilds":[{"guild_id":"1","name":"a","role":"主"}],)"
        R"("managed_guilds":null})");
  EXPECT_EQ(Labels(BuildGuildSelectOptions(guilds.as_object())), "a [主]|1|1\nc [<nil>]|3|3\n");
  EXPECT_EQ(MergeGuildLists(guilds.as_object()).size(), 2u);
  EXPECT_TRUE(ToSlice(J("null")).empty());
  EXPECT_TRUE(ToSlice(J(R"({"a":1})")).empty());
}

}  // namespace
}  // namespace commands::shortcuts
