// Which member of several the manage readers take: the first map, the first
// member not null, the first member neither null nor blank text.
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/reply_text.h"

namespace commands::manage {
namespace {

std::string Taken(const core::Value* v) { return v ? core::MarshalJSON(*v) : "none"; }

TEST(ManageFirstMember, MapsNonNullAndNonEmpty) {
  const core::Value m = *core::ParseJSON(R"({"n":null,"e":"","s":" ","z":0,"b":false,"l":[],"o":{"a":1},"eo":{}})");
  struct Case {
    std::initializer_list<std::string_view> keys;
    const char *map, *non_null, *non_empty;
  } cases[] = {
      {{"missing", "n", "e", "o"}, R"({"a":1})", R"("")", R"({"a":1})"},
      {{"eo", "o"}, "{}", "{}", "{}"},
      {{"n", "l"}, "none", "[]", "[]"},
      {{"e", "s"}, "none", R"("")", "none"},
      {{"e", "z"}, "none", R"("")", "0"},
      {{"e", "b"}, "none", R"("")", "false"},
      {{"n", "missing"}, "none", "none", "none"},
      {{"missing", "e"}, "none", R"("")", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Taken(core::FirstMap(m, c.keys)), c.map) << *c.keys.begin();
    EXPECT_EQ(Taken(core::FirstMember(m, c.keys)), c.non_null) << *c.keys.begin();
    EXPECT_EQ(Taken(core::FirstMember(m, c.keys, core::kNonBlankMember)), c.non_empty) << *c.keys.begin();
  }
  EXPECT_EQ(Taken(core::FirstMap(core::Value("text"), {"a"})), "none");
  EXPECT_EQ(Taken(core::FirstMember(core::Value(core::List{}), {"a"})), "none");
}

}  // namespace
}  // namespace commands::manage
