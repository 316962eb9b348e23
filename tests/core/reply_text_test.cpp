#include "core/reply_text.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/json.h"

namespace core {
namespace {

Value Member(const char* json) {
  auto doc = ParseJSON(std::string("{\"k\":") + json + "}");
  EXPECT_TRUE(doc.ok()) << json;
  return doc.ok() ? *doc->find("k") : Value();
}

// Each rule set on every shape a reply member comes in (as the JSON reader
// gives it: numbers beyond 64 bits, and int64's largest, arrive as doubles).
TEST(ReplyText, RulesOnEveryShape) {
  struct Row {
    const char* json;
    const char *plain, *digits, *hand_back, *key_part, *telling, *text_only;
  } rows[] = {
      {R"(" 12 ")", " 12 ", "12", " 12 ", " 12 ", " 12 ", " 12 "},
      {R"("")", "", "", "", "", "", ""},
      {"42", "42", "42", "42", "42", "42", ""},
      {"0", "0", "0", "0", "0", "", ""},
      {"9223372036854775807", "9.223372036854776e+18", "9223372036854775808", "9.223372036854776e+18",
       "9.223372036854776e+18", "9.223372036854776e+18", ""},
      {"18446744073709551615", "1.8446744073709552e+19", "18446744073709551616", "1.8446744073709552e+19",
       "1.8446744073709552e+19", "1.8446744073709552e+19", ""},
      {"1e6", "1e+06", "1000000", "1000000", "1e+06", "1e+06", ""},
      {"1.5", "1.5", "1", "1.5", "1.5", "1.5", ""},
      {"-0.0", "-0", "0", "0", "-0", "-0", ""},
      {"1e20", "1e+20", "100000000000000000000", "1e+20", "1e+20", "1e+20", ""},
      {"-2.7", "-2.7", "-2", "-2.7", "-2.7", "-2.7", ""},
      {"true", "true", "true", "true", "true", "true", ""},
      {"false", "false", "false", "false", "false", "false", ""},
      {"null", "", "", "<nil>", "", "", ""},
      {R"({"b":[1,"x"]})", "map[b:[1 x]]", "map[b:[1 x]]", "map[b:[1 x]]", R"({"b":[1,"x"]})", "", ""},
      {R"([1,"x",null])", "[1 x <nil>]", "[1 x <nil>]", "[1 x <nil>]", R"([1,"x",null])", "", ""},
  };
  for (const auto& r : rows) {
    const Value v = Member(r.json);
    const Value m(Object{{"k", v}});
    EXPECT_EQ(FirstReplyText(m, {"k"}, kPlainText), r.plain) << r.json;
    EXPECT_EQ(ReplyText(v, kDigitsText), r.digits) << r.json;
    EXPECT_EQ(ReplyText(v, kHandBackText), r.hand_back) << r.json;
    EXPECT_EQ(ReplyText(v, kKeyPartText), r.key_part) << r.json;
    EXPECT_EQ(FirstReplyText(m, {"k"}, kTellingText), r.telling) << r.json;
    EXPECT_EQ(FirstReplyText(m, {"k"}, kTextOnly), r.text_only) << r.json;
  }
  const Value big(std::numeric_limits<int64_t>::max());
  for (const TextRules* rules : {&kPlainText, &kDigitsText, &kHandBackText, &kKeyPartText}) {
    EXPECT_EQ(ReplyText(big, *rules), "9223372036854775807");
  }
}

// Which member of several is taken: missing and null ones are passed over;
// the rules say whether an empty text or a zero does count.
TEST(ReplyText, FirstOfSeveralKeys) {
  const Value m = *ParseJSON(R"({"n":null,"e":"","z":0,"zs":"0","x":"x","o":{}})");
  struct Case {
    std::initializer_list<std::string_view> keys;
    const char *plain, *telling, *non_empty;
  } cases[] = {
      {{"missing", "n", "e", "x"}, "", "x", "x"},
      {{"z", "x"}, "0", "x", "x"},
      {{"zs", "x"}, "0", "0", "0"},
      {{"o", "x"}, "map[]", "x", "x"},
      {{"missing", "n"}, "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstReplyText(m, c.keys, kPlainText), c.plain) << *c.keys.begin();
    EXPECT_EQ(FirstReplyText(m, c.keys, kTellingText), c.telling) << *c.keys.begin();
    EXPECT_EQ(FirstReplyText(m, c.keys, kNonEmptyTextOnly), c.non_empty) << *c.keys.begin();
  }
  EXPECT_EQ(FirstReplyText(Value("text"), {"k"}, kPlainText), "");
}

}  // namespace
}  // namespace core
