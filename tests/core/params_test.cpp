/*
 * Covers how a command's parameters are put together. ParseInput reads the stdin JSON into an
 * Object, and MergeParams and ResolveParams lay explicitly set flags over it, turning dashes in
 * flag names into underscores in keys. The Get* helpers then read typed values back out of that
 * Object with their own conversion rules. ResetRegistryForTest surrounds the code that depends on
 * the binary name, so the name set here does not leak into other tests.
 */
#include <gtest/gtest.h>

#include "core/cli.h"
#include "core/params.h"
#include "core/registry.h"

using namespace core;

namespace {

// Records a test failure for text that does not parse but still returns an empty Object, so the
// caller can go on.
Object Parse(const std::string& text) {
  auto r = ParseInput(text);
  EXPECT_TRUE(r.ok()) << text << ": " << r.error().message();
  return r.ok() ? *r : Object{};
}

}  // namespace

// Empty input, blank input and a bare null all give an empty Object instead of an error.
TEST(ParseInput, EmptyNullAndObjects) {
  EXPECT_TRUE(Parse("").empty());
  EXPECT_TRUE(Parse(" \n\t \r\n").empty());
  EXPECT_TRUE(Parse(" null\n").empty());
  Object o = Parse(R"({"guild_id":"1","n":1234567,"Token":"x"})");
  EXPECT_EQ(o.at("guild_id"), Value("1"));
  EXPECT_TRUE(o.at("n").is_double());  // every JSON number is a double
  EXPECT_TRUE(o.count("Token"));       // only the exact key "token" is refused
}

TEST(ParseInput, Errors) {
  // Arrays, strings, numbers and broken text fail, and every message begins with the same fixed
  // prefix. rfind(prefix, 0) == 0 is a starts-with check.
  for (const char* bad : {"[1,2]", "\"text\"", "12", "{\"a\":", "not json"}) {
    auto r = ParseInput(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message().rfind("输入不是合法 JSON: ", 0), 0u) << r.error().message();
    EXPECT_EQ(r.error().cli(), nullptr);  // plain error; the runner makes it a validation
  }
  ResetRegistryForTest();
  // The message refusing a credential names the binary, so the name is set before parsing.
  SetBinaryName("brivant-channel-cli");
  auto r = ParseInput(R"({"token":"secret"})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "禁止在 stdin JSON 中传入凭证。请执行 `brivant-channel-cli login` 登录");
  ResetRegistryForTest();
}

TEST(ParseInput, InternalKeysAreDropped) {
  // Keys that start with a double underscore are dropped. A single leading underscore or a
  // trailing double underscore is kept.
  Object o = Parse(R"({"__yes":true,"__worker__":true,"_x":1,"a__":2})");
  EXPECT_FALSE(o.count("__yes"));
  EXPECT_FALSE(o.count("__worker__"));
  EXPECT_TRUE(o.count("_x"));
  EXPECT_TRUE(o.count("a__"));
}

TEST(MergeParams, FlagsOverlayInputInNameOrder) {
  Object input = Parse(R"({"guild_id":"1","keep":true})");
  // guild-id becomes guild_id and overrides the input's "1", and values stay strings such as
  // "true". Array values are kept as given, so "a,b" is not split. Global flags such as json,
  // dry-run, log-level, yes and verbose are never copied, while confirm is.
  std::vector<SetFlag> flags = {
      {"guild-id", false, "2", {}},      {"json", false, "true", {}},    {"dry-run", false, "true", {}},
      {"log-level", false, "debug", {}}, {"yes", false, "true", {}},     {"verbose", false, "true", {}},
      {"ids", true, "", {"a,b", "c"}},   {"confirm", false, "true", {}},
  };
  Object out = MergeParams(input, flags);
  EXPECT_EQ(out.at("guild_id"), Value("2"));
  EXPECT_EQ(out.at("keep"), Value(true));
  EXPECT_EQ(out.at("confirm"), Value("true"));
  EXPECT_EQ(out.at("ids"), Value(StringList{"a,b", "c"}));
  for (const char* reserved : {"json", "dry_run", "log_level", "yes", "verbose", "interactive"})
    EXPECT_FALSE(out.count(reserved)) << reserved;
}

// Only flags whose Set was called reach the result, so sort, which has only a default, is absent,
// and the persistent json flag is left out too. Scalar values stay strings, as with count "7", yet
// GetBool still reads "true" as true. Repeated sets of the array flag accumulate without splitting
// on commas.
TEST(ResolveParams, OnlySetFlagsOfTheCommand) {
  cli::Command root("app", "");
  root.PersistentFlags().Bool("json", "j", false, "");
  auto* c = root.AddCommand(std::make_unique<cli::Command>("get", ""));
  c->Flags().String("guild-id", "", "", "");
  c->Flags().String("sort", "", "hot", "");  // default only: never a parameter
  c->Flags().Bool("confirm", "", false, "");
  c->Flags().Int("count", "", 20, "");
  c->Flags().StringArray("tag", "", "");
  ASSERT_FALSE(c->LookupFlag("guild-id")->Set("2"));
  ASSERT_FALSE(c->LookupFlag("confirm")->Set("true"));
  ASSERT_FALSE(c->LookupFlag("count")->Set("7"));
  ASSERT_FALSE(c->LookupFlag("tag")->Set("x,y"));
  ASSERT_FALSE(c->LookupFlag("tag")->Set("z"));
  ASSERT_FALSE(c->LookupFlag("json")->Set("true"));
  Object out = ResolveParams(*c, Parse(R"({"guild_id":"1"})"));
  EXPECT_EQ(out.at("guild_id"), Value("2"));
  EXPECT_EQ(out.at("confirm"), Value("true"));
  EXPECT_TRUE(GetBool(out, "confirm", false));
  EXPECT_EQ(out.at("count"), Value("7"));
  EXPECT_EQ(out.at("tag"), Value(StringList{"x,y", "z"}));
  EXPECT_FALSE(out.count("sort"));
  EXPECT_FALSE(out.count("json"));
}

TEST(Getters, StrAndInt) {
  Object m = Parse(R"({"id":1234567,"small":123456,"half":0.5,"tiny":0.00001,"s":"  x  ",
    "n":null,"c":"20","cs":" 20 ","cx":"20x","ce":"1e3","big":"99999999999999999999",
    "neg":-3.7,"b":true,"l":[1,"a"],"plus":"+5","minus":"-12","pm":"+-5"})");
  // GetStr uses the FormatV text form, so 1234567 becomes exponent form, strings are trimmed and
  // lists print as [1 a].
  EXPECT_EQ(GetStr(m, "id"), "1.234567e+06");
  EXPECT_EQ(GetStr(m, "small"), "123456");
  EXPECT_EQ(GetStr(m, "half"), "0.5");
  EXPECT_EQ(GetStr(m, "tiny"), "1e-05");
  EXPECT_EQ(GetStr(m, "s"), "x");
  EXPECT_EQ(GetStr(m, "l"), "[1 a]");
  EXPECT_EQ(OptionalStr(m, "n", "def"), "def");
  EXPECT_EQ(OptionalStr(m, "missing", "def"), "def");

  struct Case {
    const char* key;
    int64_t want;
  } cases[] = {
      {"id", 1234567}, {"c", 20}, {"cs", 20}, {"cx", -1},      {"ce", -1},  {"big", -1},    {"neg", -3},
      {"b", -1},       {"l", -1}, {"n", -1},  {"missing", -1}, {"plus", 5}, {"minus", -12}, {"pm", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(GetInt(m, c.key, -1), c.want) << c.key;
  Object ints{{"i", int64_t{42}}};
  EXPECT_EQ(GetInt(ints, "i", 0), 42);
}

TEST(Getters, Bool) {
  // Strings are compared after trimming and without regard to case, so "YES", " True " and "1" are
  // true. A double is true when it is nonzero.
  Object m = Parse(R"({"Y":"YES","no":"no","two":2,"zero":0,"t":" True ","one":"1","b":false,
    "l":[true],"o":{}})");
  m["int"] = Value(int64_t{2});
  struct Case {
    const char* key;
    bool def;
    bool want;
  } cases[] = {
      {"Y", false, true},    {"no", true, false}, {"two", false, true},    {"zero", true, false}, {"t", false, true},
      {"one", false, true},  {"b", true, false},  {"l", true, true},       {"l", false, false},   {"o", true, true},
      {"int", false, false}, {"int", true, true}, {"missing", true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(GetBool(m, c.key, c.def), c.want) << c.key << " def " << c.def;
}

TEST(Getters, Slices) {
  // GetStringSlice accepts only lists: a lone string gives nothing, and mixed elements are turned
  // into text, with null as <nil>. GetMapSlice skips entries that are not objects, so "x" is
  // dropped and two remain, and it gives nothing for an object or a string.
  Object m = Parse(R"({"one":"1","mixed":["1",2,null,true],"objs":[{"a":1},"x",{"b":2}],"o":{}})");
  m["texts"] = Value(StringList{"a", "b"});
  EXPECT_FALSE(GetStringSlice(m, "one"));
  EXPECT_FALSE(GetStringSlice(m, "missing"));
  EXPECT_EQ(*GetStringSlice(m, "mixed"), (std::vector<std::string>{"1", "2", "<nil>", "true"}));
  EXPECT_EQ(*GetStringSlice(m, "texts"), (std::vector<std::string>{"a", "b"}));
  auto objs = GetMapSlice(m, "objs");
  ASSERT_TRUE(objs);
  ASSERT_EQ(objs->size(), 2u);
  EXPECT_TRUE((*objs)[1].count("b"));
  EXPECT_FALSE(GetMapSlice(m, "o"));
  EXPECT_FALSE(GetMapSlice(m, "one"));
}
