/*
 * Tests the readers and conversions applied to tool replies. They pick the structured part of a
 * reply, read the first usable string or integer among alternative keys, format Unix seconds as
 * readable times, add readable copies of time fields and base64-decode fields named as bytes. The
 * process zone is first set far from UTC+8, so the expected times show that formatting uses a
 * fixed UTC+8 offset rather than the local zone. The conversions return new values and leave their
 * input unchanged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "channel/convert.h"
#include "core/base64.h"
#include "core/json.h"

using namespace core;
using namespace channel;

namespace {

// Readable times must not depend on the machine's zone.
class ForeignZone : public ::testing::Environment {
 public:
  // setenv alone only changes the environment; tzset makes the C library reread TZ so later
  // local-time calls see the new zone.
  void SetUp() override {
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();
  }
};
// Registering during static initialization makes the environment's SetUp run before any test in
// the binary.
const auto* const kZone = ::testing::AddGlobalTestEnvironment(new ForeignZone);

// A parse failure is recorded as a test failure and yields a null Value, so the caller still
// reports its own mismatch.
Value JSON(const char* text) {
  auto v = ParseJSON(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : Value();
}

}  // namespace

// A structuredContent object is returned as is. A string, null or list there falls back to the
// whole reply object, a reply without the key is returned whole, and a non-object reply gives an
// empty object.
TEST(Readers, GetStructuredContent) {
  Object inner{{"a", 1.0}};
  Value with_map = Object{{"structuredContent", inner}, {"content", List{}}};
  EXPECT_EQ(GetStructuredContent(with_map), inner);
  for (Value sc : {Value("text"), Value(), Value(List{})}) {
    Value r = Object{{"structuredContent", sc}, {"x", 1.0}};
    EXPECT_EQ(GetStructuredContent(r), r.as_object());
  }
  EXPECT_EQ(GetStructuredContent(Value(Object{{"x", 1.0}})), (Object{{"x", 1.0}}));
  EXPECT_EQ(GetStructuredContent(Value("oops")), Object{});
}

// Keys are tried in order. Null is passed over, but any other value ends the search, even an empty
// string. Non-strings are rendered: the double 1234567 as 1.234567e+06 while 123456 prints whole,
// lists as "[1 a]", and objects with sorted keys as "map[a:1 b:2]".
TEST(Readers, GetStr) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({"guild_id":null,"guildId":"9"})", "9"},
      {R"({"guild_id":1234567})", "1.234567e+06"},
      {R"({"guild_id":123456})", "123456"},
      {R"({"guild_id":"","guildId":"9"})", ""},  // an empty text is present
      {R"({"guildId":true})", "true"},
      {R"({"guildId":[1,"a"]})", "[1 a]"},
      {R"({"guildId":{"b":2,"a":1}})", "map[a:1 b:2]"},
      {R"({})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstStr(JSON(c.json), {"guild_id", "guildId"}), c.want) << c.json;
  EXPECT_EQ(FirstStr(Value(Object{{"id", int64_t{42}}}), {"id"}), "42");
  EXPECT_EQ(FirstStr(Value("not a map"), {"id"}), "");
}

// Strings take leading spaces, an optional sign and the leading digits, so "42abc" gives 42. A
// string with no digit right after the sign, or one outside int64, passes to the next key. Doubles
// are cut toward zero (-3.7 gives -3) and saturate (1e30 gives the int64 maximum). A bool gives 0,
// and 0 is also the result when no key yields a number.
TEST(Readers, GetInt) {
  struct Case {
    const char* json;
    int64_t want;
  } cases[] = {
      {R"({"count":"n/a","total":7})", 7},
      {R"({"count":12.9})", 12},
      {R"({"count":-3.7})", -3},
      {R"({"count":true})", 0},
      {R"({"count":"42abc"})", 42},
      {R"({"count":"  -17 apples"})", -17},
      {R"({"count":"+5"})", 5},
      {R"({"count":"- 5","total":"8"})", 8},
      {R"({"count":"","total":"x"})", 0},
      {R"({"count":"9223372036854775807"})", std::numeric_limits<int64_t>::max()},
      {R"({"count":"-9223372036854775808"})", std::numeric_limits<int64_t>::min()},
      {R"({"count":"9223372036854775808","total":3})", 3},  // out of range: next key
      {R"({"count":null,"total":"4"})", 4},
      {R"({"count":1e30})", std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstInt(JSON(c.json), {"count", "total"}), c.want) << c.json;
  // An int64 put in by code rather than parsed from JSON is read directly.
  EXPECT_EQ(FirstInt(Value(Object{{"count", int64_t{1} << 60}}), {"count"}), int64_t{1} << 60);
}

// Expected values are UTC+8: 1 gives 1970-01-01 08:00:01 and 1700000000 gives 2023-11-15 06:13:20.
// Numeric strings are trimmed before parsing and fractions are dropped. Zero, negatives, empty
// text and null give "". A non-numeric string comes back as given, and other values are rendered
// as FirstStr renders them. Years past 9999 print with more digits.
TEST(Convert, FormatTimestamp) {
  struct Case {
    Value in;
    const char* want;
  } cases[] = {
      {1.0, "1970-01-01 08:00:01"},
      {int64_t{946684800}, "2000-01-01 08:00:00"},
      {"1700000000", "2023-11-15 06:13:20"},
      {" 1700000000 ", "2023-11-15 06:13:20"},
      {1700000000.9, "2023-11-15 06:13:20"},
      {"abc", "abc"},
      {" abc ", " abc "},  // returned untrimmed
      {"0", ""},
      {"", ""},
      {-5.0, ""},
      {"-5", ""},
      {Value(), ""},
      {true, "true"},
      {Value(List{1.0}), "[1]"},
      {int64_t{4102444801}, "2100-01-01 08:00:01"},  // no upper bound here
      {int64_t{253402271999}, "9999-12-31 23:59:59"},
      {int64_t{253402300800}, "10000-01-01 08:00:00"},
      {std::numeric_limits<int64_t>::max(), "292277026596-12-04 23:30:07"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTimestamp(c.in), c.want) << MarshalJSON(c.in);
}

// A number or numeric string gets a "<key>_human" sibling only from 946684800 to 4102444800
// inclusive; one second outside either end gives none, and the key spelling JoinTime gets none.
// Zero gives "无禁言" for the shutup and time_stamp keys but nothing for join_time. Objects are
// walked, also inside lists, while a list or object under a time key gets no readable copy.
TEST(Convert, HumanizeTimestamps) {
  Value in = JSON(R"({
    "shutup_expire_time": 0, "join_time": 0, "time_stamp": 0, "timeStamp": "0",
    "joinTime": "1700000000", "JoinTime": 1700000000,
    "create_time": 946684800, "uint64_create_time": 946684799,
    "uint32CreateTime": 4102444800, "uint32_create_time": 4102444801,
    "uint64JoinTime": -1, "createTime": {"create_time": 1700000000}, "uint64_join_time": [1700000000],
    "uint32ShutupExpireTime": "soon",
    "members": [{"shutupExpireTime": 1700000000}, "1700000000"]
  })");
  Value want = JSON(R"({
    "shutup_expire_time": 0, "shutup_expire_time_human": "无禁言", "join_time": 0,
    "time_stamp": 0, "time_stamp_human": "无禁言", "timeStamp": "0", "timeStamp_human": "无禁言",
    "joinTime": "1700000000", "joinTime_human": "2023-11-15 06:13:20", "JoinTime": 1700000000,
    "create_time": 946684800, "create_time_human": "2000-01-01 08:00:00", "uint64_create_time": 946684799,
    "uint32CreateTime": 4102444800, "uint32CreateTime_human": "2100-01-01 08:00:00",
    "uint32_create_time": 4102444801,
    "uint64JoinTime": -1,
    "createTime": {"create_time": 1700000000, "create_time_human": "2023-11-15 06:13:20"},
    "uint64_join_time": [1700000000],
    "uint32ShutupExpireTime": "soon",
    "members": [{"shutupExpireTime": 1700000000, "shutupExpireTime_human": "2023-11-15 06:13:20"},
                "1700000000"]
  })");
  Value copy = in;
  EXPECT_EQ(MarshalJSON(HumanizeTimestamps(in)), MarshalJSON(want));
  EXPECT_EQ(in, copy);  // the input is left alone

  // Integers that handlers put in maps count like JSON numbers; typed lists are leaves.
  Value built =
      Object{{"join_time", int64_t{1700000000}}, {"rows", ObjectList{Object{{"join_time", int64_t{1700000000}}}}}};
  // The typed ObjectList under rows is not walked, so its entry keeps one key, while the top-level
  // int64 is humanized like a JSON number.
  Value out = HumanizeTimestamps(built);
  EXPECT_EQ(FirstStr(out, {"join_time_human"}), "2023-11-15 06:13:20");
  EXPECT_EQ(out.find("rows")->as_object_list()[0].size(), 1u);
}

// Names holding "bytes" in any case are decoded, as are keys such as guild_name, nick_name,
// NICKNAME, channel_name and province, but title is not. Line breaks inside the text are ignored.
// A result holding NUL keeps the original text, yet bytes that are not UTF-8 are kept. Strings
// directly in lists, typed lists, numbers and empty strings stay as they are, while objects are
// walked, also inside generic lists.
TEST(Convert, DecodeBytesFields) {
  const std::string hello = Base64Encode("hello");
  Value in = Object{
      {"guild_name", hello},
      {"nick_name", Base64Encode(std::string(1, '\0'))},
      {"NICKNAME", Base64Encode("ann")},
      {"profile", "abc"},
      {"xx_BYTES_yy", hello},
      {"bytesAnything", Base64Encode("你好")},
      {"city", "1234"},
      {"channel_name", "aGVs\r\nbG8="},
      {"title", hello},
      {"member_name", ""},
      {"guildName", List{Value(hello), Value(Object{{"guild_name", hello}})}},
      {"country", 5.0},
      {"inner", Object{{"province", hello}}},
      {"typed", StringList{hello}},
      {"nested_objects", ObjectList{Object{{"guild_name", hello}}}},
  };
  Value copy = in;
  Value out = DecodeBytesFields(in);
  EXPECT_EQ(in, copy);
  const auto& o = out.as_object();
  EXPECT_EQ(o.at("guild_name"), Value("hello"));
  EXPECT_EQ(o.at("nick_name"), copy.find("nick_name")->as_string());  // holds a NUL: unchanged
  EXPECT_EQ(o.at("NICKNAME"), Value("ann"));
  EXPECT_EQ(o.at("profile"), Value("abc"));
  EXPECT_EQ(o.at("xx_BYTES_yy"), Value("hello"));
  EXPECT_EQ(o.at("bytesAnything"), Value("你好"));
  EXPECT_EQ(o.at("city"), Value("\xd7\x6d\xf8"));  // valid base64 by accident: raw bytes kept
  EXPECT_EQ(o.at("channel_name"), Value("hello"));
  EXPECT_EQ(o.at("title"), Value(hello));
  EXPECT_EQ(o.at("member_name"), Value(""));
  EXPECT_EQ(o.at("guildName"), Value(List{Value(hello), Value(Object{{"guild_name", "hello"}})}));
  EXPECT_EQ(o.at("country"), Value(5.0));
  EXPECT_EQ(o.at("inner"), Value(Object{{"province", "hello"}}));
  EXPECT_EQ(o.at("typed"), *copy.find("typed"));
  EXPECT_EQ(o.at("nested_objects"), *copy.find("nested_objects"));
  // A bare string, or strings in a top-level list, have no key naming them and are returned
  // unchanged.
  EXPECT_EQ(DecodeBytesFields(Value(hello)), Value(hello));
  EXPECT_EQ(DecodeBytesFields(Value(List{Value(hello)})), Value(List{Value(hello)}));
}
