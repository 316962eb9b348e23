// The flat object, texts around the short-text size, and the streaming
// writer: the places where the compact representation could go wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/json.h"
#include "core/value.h"

namespace core {
namespace {

// Lists keys in iteration order, each followed by a comma, so both the order and the empty key
// show.
std::string Keys(const Object& o) {
  std::string out;
  for (const auto& [k, v] : o) out += k + ",";
  return out;
}

// Seven inserts with "b" repeated leave six keys, sorted with the empty key first. insert keeps a
// present value and insert_or_assign replaces it, and both report false.
TEST(FlatObject, KeepsKeysSortedAndUniqueWhateverTheOrderOfInserts) {
  Object o;
  for (const char* k : {"m", "b", "z", "a", "b", "mm", ""}) o[k] = Value(k);
  EXPECT_EQ(Keys(o), ",a,b,m,mm,z,");
  EXPECT_EQ(o.size(), 6u);

  EXPECT_FALSE(o.insert({"a", Value(1)}).second);  // present: kept
  EXPECT_EQ(o.at("a"), Value("a"));
  EXPECT_FALSE(o.insert_or_assign("a", Value(2)).second);  // present: replaced
  EXPECT_EQ(o.at("a"), Value(2));
  EXPECT_TRUE(o.emplace("c", Value(3)).second);
  EXPECT_EQ(Keys(o), ",a,b,c,m,mm,z,");

  EXPECT_EQ(o.count("mm"), 1u);
  EXPECT_EQ(o.find("n"), o.end());
  EXPECT_THROW(o.at("n"), std::out_of_range);
  EXPECT_EQ(o.erase("m"), 1u);
  EXPECT_EQ(o.erase("m"), 0u);
  // Erasing by iterator removes the empty key found by find.
  o.erase(o.find(""));
  EXPECT_EQ(Keys(o), "a,b,c,mm,z,");
  EXPECT_EQ(Value(o).find("mm")->as_string(), "mm");
}

TEST(FlatObject, RepeatedKeys) {
  // Like std::map, a braced list keeps the first; members read from
  // outside (FromMembers, the JSON reader) keep the last.
  Object listed{{"b", 1}, {"a", 2}, {"b", 3}};
  EXPECT_EQ(MarshalJSON(listed), R"({"a":2,"b":1})");
  // The later "a" (5) and "b" (3) replace the earlier values.
  Object read = Object::FromMembers({{"b", 1}, {"a", 2}, {"b", 3}, {"c", 4}, {"a", 5}});
  EXPECT_EQ(MarshalJSON(read), R"({"a":5,"b":3,"c":4})");
}

// A copy is deep: pushing onto b's nested list leaves a unchanged. Moving b into a Value keeps all
// of its contents.
TEST(FlatObject, CopiesAreIndependentAndMovesLeaveValuesWhole) {
  Object inner{{"x", List{1, "two"}}};
  Object a{{"inner", inner}, {"n", 1}};
  Object b = a;
  b["inner"].as_object()["x"].as_list().push_back(3);
  EXPECT_EQ(MarshalJSON(a), R"({"inner":{"x":[1,"two"]},"n":1})");
  Value moved(std::move(b));
  EXPECT_EQ(MarshalJSON(moved), R"({"inner":{"x":[1,"two",3]},"n":1})");
  EXPECT_NE(a, moved.as_object());
}

TEST(FlatObject, TextsAroundTheShortTextSizeSurviveReadMoveAndCopy) {
  // Keys and list texts of each length are probed on both sides of the short-text size, through
  // parsing, moving and copying.
  for (size_t n : {0u, 1u, 14u, 15u, 16u, 17u, 100u}) {
    const std::string text(n, 'k');
    auto v = ParseJSON("{\"" + text + "\":[\"" + text + "\"]}");
    ASSERT_TRUE(v.ok()) << n;
    Value moved = std::move(*v);
    Value copy = moved;
    for (const Value* x : {&moved, &copy}) {
      const Value* item = x->find(text);
      ASSERT_NE(item, nullptr) << n;
      EXPECT_EQ(item->as_list()[0].as_string(), text) << n;
    }
  }
}

// 5000 rows of non-ASCII text and angle brackets make output larger than 64 KiB, so the streaming
// writer writes several pieces. These must match WriteJSON byte for byte under both option sets.
TEST(StreamingWriter, WritesWhatWriteJSONWritesAndNothingOnFailure) {
  List rows;
  for (int i = 0; i < 5000; ++i) rows.push_back(Object{{"id", i}, {"name", "行" + std::to_string(i) + "<>"}});
  const Value big(Object{{"rows", rows}, {"record", Record{{"z", 1}, {"a", List{}}}}});
  for (JsonOptions opts : {JsonOptions{}, JsonOptions{true, 2}}) {
    std::ostringstream out;
    ASSERT_FALSE(WriteJSONTo(out, big, opts));
    EXPECT_EQ(out.str(), *WriteJSON(big, opts));
    EXPECT_GT(out.str().size(), 64u * 1024);  // more than one piece
  }
  std::ostringstream out;
  // The NaN comes after the item 1, yet the error matches WriteJSON's and nothing reaches the
  // stream.
  Error err = WriteJSONTo(out, Value(List{1, Object{{"x", std::nan("")}}}));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), WriteJSON(Value(List{1, Object{{"x", std::nan("")}}})).error().message());
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace core
