// Which member of several the feed readers take: the first map, and the
// first member whose text is not empty.
#include <gtest/gtest.h>

#include "commands/feed/readers.h"
#include "core/json.h"
#include "core/reply_text.h"

namespace commands::feed {
namespace {

TEST(FeedFirstMember, MapsAndTexts) {
  const core::Value m =
      *core::ParseJSON(R"({"n":null,"e":"","s":" x ","z":0,"d":1e6,"b":false,"l":[1],"el":[],"o":{"a":1},"eo":{}})");
  struct Case {
    std::initializer_list<std::string_view> keys;
    const char* map;        // the map taken, as JSON ("null": none)
    const char* non_empty;  // the first non-empty %v text
  } cases[] = {
      {{"missing", "n", "e", "o"}, R"({"a":1})", "map[a:1]"},
      {{"eo", "o"}, "{}", "map[]"},
      {{"l", "s"}, "null", "[1]"},
      {{"el", "s"}, "null", "[]"},
      {{"e", "z"}, "null", "0"},
      {{"d"}, "null", "1e+06"},
      {{"b", "s"}, "null", "false"},
      {{"e", "s"}, "null", " x "},
      {{"n", "missing", "e"}, "null", ""},
      {{}, "null", ""},
  };
  for (const auto& c : cases) {
    const std::string label = c.keys.size() ? std::string(*c.keys.begin()) : "(none)";
    EXPECT_EQ(core::MarshalJSON(OrNull(core::FirstMap(m, c.keys))), c.map) << label;
    EXPECT_EQ(core::FirstReplyText(m, c.keys, core::kNonEmptyText), c.non_empty) << label;
  }
  EXPECT_TRUE(OrNull(core::FirstMap(core::Value("text"), {"a"})).is_null());
  EXPECT_EQ(core::FirstReplyText(core::Value(core::List{}), {"a"}, core::kNonEmptyText), "");
}

}  // namespace
}  // namespace commands::feed
