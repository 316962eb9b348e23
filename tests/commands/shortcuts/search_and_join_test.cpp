/*
 * Checks how BuildSearchGuildOptions turns a guild search result into picker rows.
 */
#include <gtest/gtest.h>

#include "commands/shortcuts/commands.h"
#include "support/scripted_caller.h"

namespace commands::shortcuts {
namespace {

// Non-object items are dropped; the label is name plus "(N人)" when a count key exists, the id
// stands in for a missing name, a null count prints "<nil>", a missing id leaves value empty;
// non-list input gives no rows.
TEST(BuildSearchGuildOptions, LabelsAndValues) {
  auto rows = BuildSearchGuildOptions(testsupport::J(
      R"([{"guild_id":"1","name":"猫","member_count":12},{"guild_id":"2","name":"狗"},
          "skip",{"guild_id":3,"member_count":null},{"name":"no id"}])"));
  ASSERT_EQ(rows.size(), 4u);
  const std::pair<const char*, const char*> want[] = {
      {"猫 (12人)", "1"}, {"狗", "2"}, {"3 (<nil>人)", "3"}, {"no id", ""}};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].label, want[i].first);
    EXPECT_EQ(rows[i].value, want[i].second);
    EXPECT_EQ(rows[i].desc, want[i].second);
  }
  EXPECT_TRUE(BuildSearchGuildOptions(testsupport::J(R"({"a":1})")).empty());
}

}  // namespace
}  // namespace commands::shortcuts
