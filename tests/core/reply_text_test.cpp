/*
 * Checks how members of a parsed reply are turned into text, into whole numbers or into a chosen
 * member under named rule sets. Member wraps a JSON fragment in an object and parses it, so each
 * value arrives in the shape the JSON reader gives. The tests then pass it to ReplyText and
 * ReplyInt directly, or to FirstReplyText, FirstReplyInt, FirstMember and FirstMap over a list of
 * keys. Each row table puts the result of every rule set side by side, so a change to one rule
 * shows which shapes it touches. The key-list cases show that the First functions walk the keys in
 * order and pass over members the rule does not accept.
 */
#include "core/reply_text.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/json.h"

namespace core {
namespace {

// Parsing inside an object sends numbers, nulls and nesting through the same reader as real
// replies. On a parse failure the test is marked failed and a default Value is returned.
Value Member(const char* json) {
  auto doc = ParseJSON(std::string("{\"k\":") + json + "}");
  EXPECT_TRUE(doc.ok()) << json;
  return doc.ok() ? *doc->find("k") : Value();
}

// Each rule set on every shape a reply member comes in (as the JSON reader
// gives it: numbers beyond 64 bits, and int64's largest, arrive as doubles).
TEST(ReplyText, RulesOnEveryShape) {
  // Expected text per rule set. Digits truncates toward zero and writes doubles as all their
  // integer digits (-2.7 gives "-2", 1e20 gives 21 digits, int64's largest read as a double gives
  // 9223372036854775808). Hand-back gives "<nil>" for null and writes 1e6 as 1000000 but keeps
  // 1e+20. Key-part writes maps and lists as compact JSON. Telling drops the number 0 and maps and
  // lists. Text-only keeps texts alone.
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
    // FirstReplyText needs a map, so the value is wrapped back under "k". The plain, telling and
    // text-only rules are checked only through it.
    const Value m(Object{{"k", v}});
    EXPECT_EQ(FirstReplyText(m, {"k"}, kPlainText), r.plain) << r.json;
    EXPECT_EQ(ReplyText(v, kDigitsText), r.digits) << r.json;
    EXPECT_EQ(ReplyText(v, kHandBackText), r.hand_back) << r.json;
    EXPECT_EQ(ReplyText(v, kKeyPartText), r.key_part) << r.json;
    EXPECT_EQ(FirstReplyText(m, {"k"}, kTellingText), r.telling) << r.json;
    EXPECT_EQ(FirstReplyText(m, {"k"}, kTextOnly), r.text_only) << r.json;
  }
  // A true int64, unlike the same number parsed from JSON, prints in full digits under these four
  // rule sets.
  const Value big(std::numeric_limits<int64_t>::max());
  for (const TextRules* rules : {&kPlainText, &kDigitsText, &kHandBackText, &kKeyPartText}) {
    EXPECT_EQ(ReplyText(big, *rules), "9223372036854775807");
  }
}

// Which member of several is taken: missing and null ones are passed over;
// the rules say whether an empty text or a zero does count.
TEST(ReplyText, FirstOfSeveralKeys) {
  // Null and missing members are passed over by every rule. Plain takes even an empty text.
  // Telling skips empty text, the number 0, maps and lists, but keeps the text "0" and false.
  // Non-empty skips only empty text, so {} and [] count. Non-empty-text-only takes texts alone,
  // and " x " counts.
  const Value m =
      *ParseJSON(R"({"n":null,"e":"","z":0,"zs":"0","x":"x","s":" x ","d":1e6,"b":false,"o":{},"l":[1],"el":[]})");
  struct Case {
    std::initializer_list<std::string_view> keys;
    const char *plain, *telling, *non_empty, *non_empty_text;
  } cases[] = {
      {{"missing", "n", "e", "x"}, "", "x", "x", "x"},
      {{"z", "x"}, "0", "x", "0", "x"},
      {{"zs", "x"}, "0", "0", "0", "0"},
      {{"o", "x"}, "map[]", "x", "map[]", "x"},
      {{"e", "l"}, "", "", "[1]", ""},
      {{"el", "x"}, "[]", "x", "[]", "x"},
      {{"e", "d"}, "", "1e+06", "1e+06", ""},
      {{"e", "b"}, "", "false", "false", ""},
      {{"e", "s"}, "", " x ", " x ", " x "},
      {{"missing", "n"}, "", "", "", ""},
      {{}, "", "", "", ""},
  };
  for (const auto& c : cases) {
    // Cases are labelled by their first key, or "(none)" for an empty key list.
    const std::string label = c.keys.size() ? std::string(*c.keys.begin()) : "(none)";
    EXPECT_EQ(FirstReplyText(m, c.keys, kPlainText), c.plain) << label;
    EXPECT_EQ(FirstReplyText(m, c.keys, kTellingText), c.telling) << label;
    EXPECT_EQ(FirstReplyText(m, c.keys, kNonEmptyText), c.non_empty) << label;
    EXPECT_EQ(FirstReplyText(m, c.keys, kNonEmptyTextOnly), c.non_empty_text) << label;
  }
  // A value that is not a map has no members, so both rules give empty text.
  for (const Value& not_map : {Value("text"), Value(List{})}) {
    EXPECT_EQ(FirstReplyText(not_map, {"k"}, kPlainText), "");
    EXPECT_EQ(FirstReplyText(not_map, {"k"}, kNonEmptyText), "");
  }
}

}  // namespace
}  // namespace core

namespace core {
namespace {

// The whole-number rules on every shape; a member that reads as no number
// passes FirstReplyInt on to the next key ("z": 7).
TEST(ReplyInt, RulesOnEveryShape) {
  // Out-of-range numbers clamp to kMax: 1e300 under every rule, and the 20-digit text under
  // whole-text.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Number-only reads JSON numbers alone and truncates (1.9 gives 1). Whole-text also reads a text
  // that is an integer apart from surrounding spaces. In-range treats an overflowing text as no
  // number. Leading reads the digits at the start, so "12px" gives 12 and "1e3" gives 1. The two
  // then-next columns fall back to z=7 whenever "k" gives no number, while 0 is a number and ends
  // the search.
  struct Row {
    const char* json;
    int64_t number_only, whole, in_range, leading, leading_then_next, number_then_next;
  } rows[] = {
      {R"(" 12 ")", 0, 12, 12, 12, 12, 7},
      {R"("")", 0, 0, 0, 0, 7, 7},
      {R"("12px")", 0, 0, 0, 12, 12, 7},
      {R"("-5")", 0, -5, -5, -5, -5, 7},
      {R"("99999999999999999999")", 0, kMax, 0, 0, 7, 7},
      {R"("1e3")", 0, 0, 0, 1, 1, 7},
      {"42", 42, 42, 42, 42, 42, 42},
      {"0", 0, 0, 0, 0, 0, 0},
      {"1.9", 1, 1, 1, 1, 1, 1},
      {"-1.9", -1, -1, -1, -1, -1, -1},
      {"1e300", kMax, kMax, kMax, kMax, kMax, kMax},
      {"true", 0, 0, 0, 0, 7, 7},
      {"null", 0, 0, 0, 0, 7, 7},
      {R"({"a":1})", 0, 0, 0, 0, 7, 7},
      {"[5]", 0, 0, 0, 0, 7, 7},
  };
  for (const auto& r : rows) {
    const Value v = Member(r.json);
    // int64_t{7} stores "z" as a true integer rather than a double.
    const Value m(Object{{"k", v}, {"z", int64_t{7}}});
    EXPECT_EQ(ReplyInt(v, kNumberOnly).value_or(0), r.number_only) << r.json;
    EXPECT_EQ(ReplyInt(v, kWholeTextInt).value_or(0), r.whole) << r.json;
    EXPECT_EQ(ReplyInt(v, kWholeTextInRange).value_or(0), r.in_range) << r.json;
    EXPECT_EQ(FirstReplyInt(m, {"k"}, kLeadingTextInt), r.leading) << r.json;
    EXPECT_EQ(FirstReplyInt(m, {"k", "z"}, kLeadingTextInt), r.leading_then_next) << r.json;
    EXPECT_EQ(FirstReplyInt(m, {"k", "z"}, kNumberOnly), r.number_then_next) << r.json;
  }
}

}  // namespace
}  // namespace core

namespace core {
namespace {

// Renders the chosen member as compact JSON, or "none" when nothing was taken, so a null member
// ("null") is told apart from no member.
std::string Taken(const Value* v) { return v ? MarshalJSON(*v) : "none"; }

// Which member of several each member rule takes, on a map and on a bare
// object alike.
TEST(ReplyMember, FirstOfSeveralKeys) {
  // Present takes null members. The default rule skips null but takes empty text. Non-blank skips
  // "" and " " but takes 0 and false. FirstMap takes the first object, even {}. The list rule
  // takes [], the non-empty-list rule needs [2], and the non-empty-text rule takes " " but no
  // other type.
  const Value m =
      *ParseJSON(R"({"n":null,"e":"","s":" ","t":"x","z":0,"b":false,"l":[],"l1":[2],"o":{"a":1},"eo":{}})");
  struct Case {
    std::initializer_list<std::string_view> keys;
    const char *present, *non_null, *non_blank, *map, *list, *non_empty_list, *non_empty_text;
  } cases[] = {
      {{"missing", "n", "e"}, "null", R"("")", "none", "none", "none", "none", "none"},
      {{"e", "s", "t"}, R"("")", R"("")", R"("x")", "none", "none", "none", R"(" ")"},
      {{"s", "z"}, R"(" ")", R"(" ")", "0", "none", "none", "none", R"(" ")"},
      {{"e", "b"}, R"("")", R"("")", "false", "none", "none", "none", "none"},
      {{"eo", "o"}, "{}", "{}", "{}", "{}", "none", "none", "none"},
      {{"l", "l1", "o"}, "[]", "[]", "[]", R"({"a":1})", "[]", "[2]", "none"},
      {{"missing"}, "none", "none", "none", "none", "none", "none", "none"},
  };
  for (const auto& c : cases) {
    const char* label = c.keys.begin()->data();
    EXPECT_EQ(Taken(FirstMember(m, c.keys, kPresentMember)), c.present) << label;
    EXPECT_EQ(Taken(FirstMember(m, c.keys)), c.non_null) << label;
    EXPECT_EQ(Taken(FirstMember(m, c.keys, kNonBlankMember)), c.non_blank) << label;
    EXPECT_EQ(Taken(FirstMap(m, c.keys)), c.map) << label;
    EXPECT_EQ(Taken(FirstMember(m, c.keys, kListMember)), c.list) << label;
    EXPECT_EQ(Taken(FirstMember(m, c.keys, kNonEmptyListMember)), c.non_empty_list) << label;
    EXPECT_EQ(Taken(FirstMember(m, c.keys, kNonEmptyTextMember)), c.non_empty_text) << label;
    // The same rule works on a bare Object as on a Value holding one.
    EXPECT_EQ(Taken(FirstMember(m.as_object(), c.keys, kNonBlankMember)), c.non_blank) << label;
  }
  // The mutable forms give the member itself.
  Value w = m;
  // On a non-const Value, FirstMember points into it. Here the null "n" is skipped and "o" gains
  // b=2 in w, and then "t" is overwritten.
  FirstMember(w, {"n", "o"})->as_object()["b"] = 2;
  *FirstMember(w.as_object(), {"missing", "t"}) = Value("xy");
  EXPECT_EQ(MarshalJSON(*w.find("o")), R"({"a":1,"b":2})");
  EXPECT_EQ(w.find("t")->as_string(), "xy");
  // A text or a list has no members, so each form gives null.
  EXPECT_EQ(Taken(FirstMember(Value("text"), {"a"}, kPresentMember)), "none");
  EXPECT_EQ(Taken(FirstMap(Value("text"), {"a"})), "none");
  EXPECT_EQ(Taken(FirstMember(Value(List{}), {"a"})), "none");
}

// A generic list, a list of maps and a list of texts are all lists to
// kAnyListMember; kListMember takes the generic one only.
TEST(ReplyMember, ListsOfEveryKind) {
  // ObjectList and StringList are typed lists beside the generic List. kAnyListMember skips the
  // text "t" and takes the first typed list. kListMember passes over both typed lists to reach the
  // empty generic one.
  Object m{{"maps", ObjectList{Object{{"a", 1}}}}, {"texts", StringList{"s"}}, {"any", List{}}, {"t", "x"}};
  EXPECT_EQ(Taken(FirstMember(m, {"t", "maps", "any"}, kAnyListMember)), R"([{"a":1}])");
  EXPECT_EQ(Taken(FirstMember(m, {"texts", "any"}, kAnyListMember)), R"(["s"])");
  EXPECT_EQ(Taken(FirstMember(m, {"maps", "texts", "any"}, kListMember)), "[]");
  EXPECT_EQ(Taken(FirstMember(m, {"t", "missing"}, kAnyListMember)), "none");
}

}  // namespace
}  // namespace core
