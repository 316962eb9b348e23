// Reader behaviour the fast paths must keep: repeated keys, invalid UTF-8 at
// any offset, nesting depth.
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"

namespace core {
namespace {

TEST(JsonReaderKeep, RepeatedKeysKeepTheLastValue) {
  // In key order, against it, and with a nested value replaced.
  auto v = ParseJSON(R"({"a":1,"b":2,"a":3,"c":{"x":1},"c":{"y":[true]}})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(MarshalJSON(*v), R"({"a":3,"b":2,"c":{"y":[true]}})");
  v = ParseJSON(R"({"z":1,"a":2,"m":3,"z":"last"})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(MarshalJSON(*v), R"({"a":2,"m":3,"z":"last"})");
}

TEST(JsonReaderKeep, InvalidUTF8AnywhereInAStringReadsAsReplacement) {
  const std::string fffd = "\xef\xbf\xbd";
  struct Case {
    std::string raw, want;
  } cases[] = {
      {"\xff", fffd},
      {"\xc3", fffd},                        // cut short
      {"\xe4\xb8", fffd + fffd},             // cut short, two bytes
      {"\xed\xa0\x80", fffd + fffd + fffd},  // surrogate
      {"\xc0\xaf", fffd + fffd},             // overlong
      {"\xe4\xb8\xad", "\xe4\xb8\xad"},      // valid, kept
  };
  // Every offset against the eight-byte stride of the ASCII scan.
  for (const auto& c : cases) {
    for (size_t pad = 0; pad < 10; ++pad) {
      const std::string prefix(pad, 'a');
      auto v = ParseJSON("[\"" + prefix + c.raw + "bcdefghijk\",1]");
      ASSERT_TRUE(v.ok()) << pad << " " << c.want;
      EXPECT_EQ(v->as_list()[0].as_string(), prefix + c.want + "bcdefghijk") << pad;
      EXPECT_EQ(v->as_list()[1].as_double(), 1.0);
    }
  }
}

TEST(JsonReaderKeep, DepthLimitAndErrors) {
  const size_t limit = 512;
  auto deep = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(ParseJSON(deep(limit)).ok());
  auto over = ParseJSON(deep(limit + 1));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message(), "exceeded max depth");
  EXPECT_FALSE(ParseJSON("").ok());
  EXPECT_FALSE(ParseJSON("{\"a\":1,}").ok());
  // Bad bytes outside strings are still an error, not a replacement.
  EXPECT_FALSE(ParseJSON("[1,\xff]").ok());
}

TEST(JsonReaderKeep, AnythingButWhiteSpaceAfterTheValueIsAnError) {
  using namespace std::string_literals;
  for (const std::string& ok : {"{\"a\":1} \n\t\r"s, " [1] "s, "\"x\""s}) {
    EXPECT_TRUE(ParseJSON(ok).ok()) << ok;
  }
  struct Case {
    std::string in, names;  // names: what the message must mention
  } cases[] = {
      {"{\"guild_id\":\"77\"}\0garbage"s, "U+0000"},
      {"{\"guild_id\":\"77\"}\0"s, "U+0000"},
      {"[1]\0 "s, "U+0000"},
      {"[\"a\0b\"]"s, "U+0000 (NUL)"},
      {"[1,\0 2]"s, "U+0000"},
      {"{} x"s, "end of input"},
  };
  for (const auto& c : cases) {
    auto r = ParseJSON(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_NE(r.error().message().find(c.names), std::string::npos) << r.error().message();
    EXPECT_EQ(r.error().message().find("U+0001"), std::string::npos) << r.error().message();
  }
}

TEST(JsonReaderKeep, LoneSurrogateEscapesReadAsReplacement) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {R"(["a\ud800b"])",
       "a\xef\xbf\xbd"
       "b"},
      {R"(["\udc00"])", "\xef\xbf\xbd"},
      {R"(["\ud83d\ude00\ud800"])", "\xf0\x9f\x98\x80\xef\xbf\xbd"},
      {R"(["\\ud800", "\ud800"])", "\\ud800"},  // an escaped backslash is not an escape
  };
  for (const auto& c : cases) {
    auto v = ParseJSON(c.in);
    ASSERT_TRUE(v.ok()) << c.in << ": " << v.error().message();
    EXPECT_EQ(v->as_list()[0].as_string(), c.want) << c.in;
  }
}

}  // namespace
}  // namespace core
