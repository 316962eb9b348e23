/*
 * Checks the JSON writer, the reader's number and error handling, the plain-text formatting
 * helpers, the error chain with its exit codes, and the success and error envelopes. Writer cases
 * go through WriteJSON, with JsonOptions for HTML escaping and indentation. Reader cases go
 * through ParseJSON and round-trip through MarshalJSON. The envelope test sends output to a string
 * stream through an effects override and reads that stream only after the override is released.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/envelope.h"
#include "core/format.h"
#include "core/io.h"
#include "core/json.h"
#include "effects/effects.h"

using namespace core;

// Whole doubles print with no fraction. Plain decimal form covers 1e-6 up to 1e20, and past either
// end the exponent form takes over, as with 1e21 and 1e-7. 123456789012345678 has no exact double,
// so the nearest one prints as ...680.
TEST(JsonWriter, Numbers) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {12.0, "12"},       {1234567, "1234567"},
      {0.5, "0.5"},       {-3.25, "-3.25"},
      {1e21, "1e+21"},    {1e20, "100000000000000000000"},
      {1e-6, "0.000001"}, {1e-7, "1e-07"},
      {0, "0"},           {123456789012345678.0, "123456789012345680"},
  };
  for (const auto& c : cases) EXPECT_EQ(*WriteJSON(Value(c.in)), c.want) << c.in;
  EXPECT_EQ(*WriteJSON(Value(int64_t{-42})), "-42");
  // NaN has no JSON form, so the writer returns an error instead of text.
  EXPECT_FALSE(WriteJSON(Value(std::nan(""))).ok());
}

// Object keys come out sorted, so a goes before b although b was given first. A Record keeps
// insertion order, so z stays ahead of a.
TEST(JsonWriter, OrderAndKinds) {
  Object o{{"b", 1}, {"a", List{Value(), true, "x"}}, {"c", Object{}}};
  EXPECT_EQ(*WriteJSON(Value(o)), R"({"a":[null,true,"x"],"b":1,"c":{}})");
  Record r{{"z", 1}, {"a", StringList{"p", "q"}}};
  EXPECT_EQ(*WriteJSON(Value(r)), R"({"z":1,"a":["p","q"]})");
  EXPECT_EQ(*WriteJSON(Value(ObjectList{Object{{"k", "v"}}})), R"([{"k":"v"}])");
  EXPECT_EQ(*WriteJSON(Value(List{})), "[]");
}

TEST(JsonWriter, Escaping) {
  std::string s =
      "<a&b>\"\\\n\t\x01\xe2\x80\xa8\xff"
      "é";
  EXPECT_EQ(*WriteJSON(Value(s)), "\"<a&b>\\\"\\\\\\n\\t\\u0001\\u2028\\ufffdé\"");
  JsonOptions html;
  html.escape_html = true;
  EXPECT_EQ(*WriteJSON(Value("<&>"), html), R"("\u003c\u0026\u003e")");
}

TEST(JsonWriter, Indented) {
  JsonOptions o;
  o.indent = 2;
  Object v{{"a", List{1, 2}}, {"b", Object{}}, {"c", List{}}};
  // With indent 2, each level adds two spaces and a colon is followed by one space. Empty
  // containers stay on one line as {} and [].
  EXPECT_EQ(*WriteJSON(Value(v), o), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {},\n  \"c\": []\n}");
  EXPECT_EQ(*WriteJSON(Value(Object{}), o), "{}");
}

// Every JSON number comes back as a double, even an integer such as 1234567. An unclosed object, a
// trailing comma and two top-level values are all rejected.
TEST(JsonReader, NumbersAreDoublesAndErrors) {
  auto v = ParseJSON(R"({"a": 1234567, "b": [1, "x", null], "a2": true})");
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(v->find("a")->is_double());
  EXPECT_EQ(v->find("a")->as_double(), 1234567.0);
  EXPECT_EQ(v->find("b")->as_list().size(), 3u);
  EXPECT_FALSE(ParseJSON("{").ok());
  EXPECT_FALSE(ParseJSON("[1,]").ok());
  EXPECT_FALSE(ParseJSON("1 2").ok());
  // Invalid UTF-8 inside a string reads as U+FFFD.
  auto bad = ParseJSON("\"a\xff\"");
  ASSERT_TRUE(bad.ok());
  EXPECT_EQ(bad->as_string(), "a\xef\xbf\xbd");
  // Round trip through the writer.
  EXPECT_EQ(MarshalJSON(*ParseJSON(R"({"x":[1.5,{"y":null}]})")), R"({"x":[1.5,{"y":null}]})");
}

// Doubles switch to exponent form when the decimal exponent is below -4 or at least 6. So 123456
// and 0.0001 stay plain, while 1234567 becomes 1.234567e+06 and 0.00001 becomes 1e-05. Objects
// print as map[...] with sorted keys, and a Record prints only its values, in order, inside
// braces.
TEST(TextForms, FormatV) {
  struct Case {
    Value in;
    const char* want;
  } cases[] = {
      {123456.0, "123456"},
      {1234567.0, "1.234567e+06"},
      {1e6, "1e+06"},
      {0.00001, "1e-05"},
      {0.5, "0.5"},
      {0.0001, "0.0001"},
      {-2.0, "-2"},
      {Value(), "<nil>"},
      {true, "true"},
      {int64_t{7}, "7"},
      {"txt", "txt"},
      {List{Value("a"), Value(), Value(2.0)}, "[a <nil> 2]"},
      {Object{{"b", 1}, {"a", "x"}}, "map[a:x b:1]"},
      {StringList{}, "[]"},
      {StringList{"a", "b c"}, "[a b c]"},
      {ObjectList{Object{{"k", List{1.0}}}, Object{}}, "[map[k:[1]] map[]]"},
      {Record{{"z", 1}, {"a", List{}}}, "{1 []}"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatV(c.in), c.want);

  // Deep nesting: the text is built in one pass (no copy per level).
  const size_t depth = 3000;
  // Builds 3000 nested lists from the inside out, moving each level into its wrapper so the tree
  // is never copied while it is built.
  Value deep = List{};
  for (size_t i = 1; i < depth; ++i) {
    List wrap;
    wrap.push_back(std::move(deep));
    deep = Value(std::move(wrap));
  }
  EXPECT_EQ(FormatV(deep), std::string(depth, '[') + std::string(depth, ']'));
}

TEST(TextForms, QuoteAndFormat) {
  // Quote escapes the quote, backslash and newline, writes the control byte and the invalid byte
  // as \x escapes, and keeps the valid 中.
  EXPECT_EQ(Quote("a\"b\\c\n\x1b\xff中"), "\"a\\\"b\\\\c\\n\\x1b\\xff中\"");
  // %v of 1234567.0 takes the same exponent form as FormatV, and %% prints a single percent sign.
  EXPECT_EQ(Format("%s=%d (%q) %v%%", {"k", 42, "v", 1234567.0}), "k=42 (\"v\") 1.234567e+06%");
  // 2.25 is exact as a double, yet %.1f gives 2.2, so a tie does not round up.
  EXPECT_EQ(Format("%-4s|%3d|%.1f", {"ab", 5, 2.25}), "ab  |  5|2.2");
  EXPECT_EQ(Format("%s %d", {"x"}), "x %!d(MISSING)");
  EXPECT_EQ(TrimSpace("  \t中 文\n "), "中 文");
}

// Wrapping with %w keeps the CLIError reachable, so AsCLIError recovers its message and hint
// through the outer error, and an auth error maps to exit code 3. A plain error is read back as
// type internal.
TEST(Errors, ChainAndSentinels) {
  CLIError a = AuthError("expired").WithHint("login");
  Error wrapped = Wrapf("outer: %w", Error(a));
  EXPECT_EQ(wrapped.message(), "outer: expired");
  auto rec = AsCLIError(wrapped);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->message, "expired");
  EXPECT_EQ(rec->hint, "login");
  EXPECT_EQ(rec->ExitCode(), 3);
  EXPECT_EQ(AsCLIError(Error::Plain("boom"))->type, "internal");
  // ExitCodeFromError gives 0 for an empty error or a wrapped exit-0 sentinel, the carried code
  // for exit errors, and -1 for errors that carry no exit code.
  EXPECT_EQ(ExitCodeFromError(Error()), 0);
  EXPECT_EQ(ExitCodeFromError(Wrapf("x %w", ErrExit0())), 0);
  EXPECT_EQ(ExitCodeFromError(ErrExit1()), 1);
  EXPECT_EQ(ExitCodeFromError(NewExitError(4)), 4);
  EXPECT_EQ(ExitCodeFromError(Error(Validation("v"))), -1);
  // "exit:1" text alone is not the sentinel.
  EXPECT_EQ(ExitCodeFromError(Error::Plain("exit:1")), -1);
  EXPECT_EQ(ExitCodeForType("weird"), 1);
}

// Each WriteOk or WriteError call writes one line and returns an error whose exit code is checked:
// 0 for success, 1 for the API error, and 5 for the plain error and for the NaN that cannot be
// encoded.
TEST(Envelopes, OkAndError) {
  std::ostringstream out;
  auto fx = std::make_unique<effects::Override>();
  fx->out(out);
  EXPECT_EQ(ExitCodeFromError(WriteOk(Value(Object{{"t", "<&>"}}))), 0);
  EXPECT_EQ(ExitCodeFromError(WriteOk(Value())), 0);
  EXPECT_EQ(ExitCodeFromError(WriteError(Error(APIError("bad").WithCode(155)))), 1);
  EXPECT_EQ(ExitCodeFromError(WriteError(Error::Plain("plain"))), 5);
  EXPECT_EQ(ExitCodeFromError(WriteOk(Value(std::nan("")))), 5);
  // Releasing the override before reading out restores the previous stream, so all five lines are
  // already in the string stream.
  fx.reset();
  // The envelope for an encode failure puts its keys in a fixed order (success first) rather than
  // sorted. HTML characters in data stay unescaped.
  EXPECT_EQ(out.str(),
            "{\"data\":{\"t\":\"<&>\"},\"success\":true}\n"
            "{\"data\":null,\"success\":true}\n"
            "{\"error\":{\"code\":155,\"message\":\"bad\",\"type\":\"api_error\"},\"success\":false}\n"
            "{\"error\":{\"message\":\"plain\",\"type\":\"internal\"},\"success\":false}\n"
            "{\"success\":false,\"error\":{\"type\":\"internal\",\"message\":\"JSON encode error: json: "
            "unsupported value: NaN\"}}\n");
}
