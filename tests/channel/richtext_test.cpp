/*
 * Tests the rich-text decoder in both input forms. Decode takes base64 text, standard, URL-safe or
 * unpadded, of a wire message: top-level field 1 holds content nodes, field 2 images and field 3 a
 * sticker. Each node carries one kind field (3 text, 4 mention, 5 link, 6 emoji, 9 icon, 10 topic)
 * that becomes a piece of text. DecodeDict reads the same content from a parsed document with
 * camelCase or snake_case keys. Both fill one Result of text, image URLs, mentioned users and an
 * optional sticker.
 */
#include <gtest/gtest.h>

#include "channel/proto/wire.h"
#include "channel/richtext/richtext.h"
#include "core/base64.h"
#include "core/json.h"

using core::B64;
using core::Base64Encode;
using core::List;
using core::Object;
using core::ObjectList;
using core::StringList;
using core::Value;
using namespace channel::richtext;
using channel::proto::EncodeFieldBytes;
using channel::proto::EncodeFieldVarint;
using namespace std::string_literals;

namespace {

// Message builders for the encoded form.
std::string B(uint64_t field, const std::string& inner) { return EncodeFieldBytes(field, inner); }
// Puts the content in field kind and that in top-level field 1, making one node.
std::string Node(uint64_t kind, const std::string& content) { return B(1, B(kind, content)); }
std::string TextNode(const std::string& t) { return Node(3, B(1, t)); }
// The mention's user sits in field 4, with the id in field 1 and the nick in field 2.
std::string Mention(const std::string& id, const std::string& nick) { return Node(4, B(4, B(1, id) + B(2, nick))); }
// Images are top-level field 2 with the URL in field 3, outside any node.
std::string Image(const std::string& url) { return B(2, B(3, url)); }

std::string Std64(const std::string& bytes) { return Base64Encode(bytes); }

Value JSON(const char* text) {
  auto v = core::ParseJSON(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : Value();
}

// Flattens mentions to "[id|nick]" so a whole list compares as one string.
std::string AtUsers(const Result& r) {
  std::string out;
  for (const auto& u : r.at_users) out += "[" + u.id + "|" + u.nick + "]";
  return out;
}

}  // namespace

// A mention shows as "@" plus the nick and a topic as "#" plus its name. The image URL goes only
// to images, never into the text.
TEST(RichTextEncoded, ExampleMessage) {
  std::string msg = TextNode("你好 ") + Mention("42", "Ann") + Node(10, B(2, "news")) + Image("u");
  for (B64 form : {B64::Std, B64::URL, B64::RawStd}) {
    Result r = Decode(Base64Encode(msg, form));
    EXPECT_EQ(r.text, "你好 @Ann#news");
    EXPECT_EQ(r.images, std::vector<std::string>{"u"});
    EXPECT_EQ(AtUsers(r), "[42|Ann]");
    EXPECT_FALSE(r.sticker);
  }
}

// Within a node the first field of a known kind decides it; varint and unknown fields before it
// are passed over. A repeated text field keeps the first value, while a link keeps its last URL
// and display text and shows the URL when the display text is empty. A mention records a user only
// when a user message is present, even with an empty id or nick. Missing names fall back to fixed
// labels, and a topic always gets a "#" prefix, even on "#news".
TEST(RichTextEncoded, NodeKindsAndLabels) {
  struct Case {
    const char* name;
    std::string msg;
    const char* text;
    const char* ats;
  } cases[] = {
      {"text", TextNode("hi"), "hi", ""},
      {"first of repeated text fields", Node(3, B(1, "a") + B(1, "b")), "a", ""},
      {"mention without nick", Mention("7", ""), "@", "[7|]"},
      {"mention without user", Node(4, ""s) + Node(4, B(9, "x")), "@", ""},
      {"link shows display text", Node(5, B(1, "http://u") + B(2, "site")), "site", ""},
      {"link takes last occurrences", Node(5, B(1, "a") + B(2, "x") + B(1, "b") + "\x12\x00"s), "b", ""},
      {"emoji", Node(6, B(3, "smile")), "[smile]", ""},
      {"emoji without name", Node(6, B(1, "zzz")), "[表情]", ""},
      {"icon", Node(9, B(1, "i.png")), "[图片:i.png]", ""},
      {"icon without url", Node(9, B(2, "x")), "[图片]", ""},
      {"topic keeps its own #", Node(10, B(2, "#news")), "##news", ""},
      {"topic without name", Node(10, B(1, "x")), "#话题", ""},
      {"first decisive field wins", B(1, B(4, B(4, B(2, "Bo"))) + B(3, B(1, "text"))), "@Bo", "[|Bo]"},
      {"undecisive fields passed over", B(1, EncodeFieldVarint(3, 5) + B(7, "x") + B(3, B(1, "t"))), "t", ""},
      {"node without a known kind", B(1, B(7, "x")), "", ""},
      {"varint top-level fields ignored", EncodeFieldVarint(1, 9) + TextNode("ok"), "ok", ""},
  };
  for (const auto& c : cases) {
    Result r = Decode(Std64(c.msg));
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(AtUsers(r), c.ats) << c.name;
  }
}

// Traced over-long case: 0a 7f claims 127 bytes but only 7 follow, so it is cut to "1a 7f 0a 7f
// abc". Inside, 1a 7f is cut to "0a 7f abc" and then 0a 7f to "abc", which becomes the text.
TEST(RichTextEncoded, DamagedBytesDecodeWhatTheyForm) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* text;
  } cases[] = {
      // Group keys (wire types 3/4) are passed over, fixed widths skipped.
      {"group keys", "\x0b\x0c"s + TextNode("a") + "\x0f", "a"},
      {"fixed64 before", "\x19"s + "12345678" + TextNode("b"), "b"},
      {"short fixed32 ends the walk", TextNode("c") + "\x1d\x01", "c"},
      // A length past the end is cut: the node and its text are shortened.
      {"over-long lengths",
       "\x0a\x7f\x1a\x7f\x0a\x7f"
       "abc"s,
       "abc"},
      // Hand-written node: 0a 05 | 1a 03 | 0a 01 'A'.
      {"hand-written",
       "\x0a\x05\x1a\x03\x0a\x01"
       "A"s,
       "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(Std64(c.bytes)).text, c.text) << c.name;
}

// The sticker has three parts. Field 2 is a market face with its name in field 1. Field 3 is a
// custom face with name 4, URL 14, width 6 and height 7. A varint field 1 picks custom for 2 and
// market otherwise. A later part sets the type and overwrites only the fields it carries, so
// "market then custom" keeps the name M. A second top-level field 3 replaces the whole sticker.
TEST(RichTextEncoded, ImagesAndStickers) {
  struct Case {
    const char* name;
    std::string msg;
    Sticker want;
  } cases[] = {
      {"market face", B(3, B(2, B(1, "Cat"))), {"market_face", "", "Cat", 0, 0}},
      {"market face without name", B(3, B(2, B(5, "x"))), {"market_face", "", "[商城表情]", 0, 0}},
      {"custom face",
       B(3, B(3, B(4, "f.gif") + B(14, "http://f") + EncodeFieldVarint(6, 64) + EncodeFieldVarint(7, 32))),
       {"custom_face", "http://f", "f.gif", 64, 32}},
      {"market then custom", B(3, B(2, B(1, "M")) + B(3, B(14, "http://c"))), {"custom_face", "http://c", "M", 0, 0}},
      {"custom then market",
       B(3, B(3, B(4, "C") + B(14, "http://c")) + B(2, B(1, "M"))),
       {"market_face", "http://c", "M", 0, 0}},
      {"kind 2 alone", B(3, EncodeFieldVarint(1, 2)), {"custom_face", "", "[表情包]", 0, 0}},
      {"kind other", B(3, EncodeFieldVarint(1, 5)), {"market_face", "", "[表情包]", 0, 0}},
      {"empty sticker message", "\x1a\x00"s, {"market_face", "", "[表情包]", 0, 0}},
      {"later sticker replaces",
       B(3, B(2, B(1, "A"))) + B(3, EncodeFieldVarint(1, 2)),
       {"custom_face", "", "[表情包]", 0, 0}},
  };
  for (const auto& c : cases) {
    Result r = Decode(Std64(c.msg));
    ASSERT_TRUE(r.sticker) << c.name;
    EXPECT_EQ(r.sticker->ToMap(), c.want.ToMap()) << c.name;
  }
  // The middle image has no URL field 3 and is dropped; the others keep their order.
  Result r = Decode(Std64(Image("a") + B(2, B(1, "no url")) + Image("b")));
  EXPECT_EQ(r.images, (std::vector<std::string>{"a", "b"}));
}

// Text that is not base64 comes back as the text. "test" is valid base64 whose bytes form no node,
// so its text is empty. Standard, URL-safe and unpadded encodings of the same bytes decode alike.
TEST(RichTextEncoded, Base64Fallbacks) {
  EXPECT_EQ(Decode("hello world").text, "hello world");
  EXPECT_EQ(Decode("test").text, "");
  EXPECT_TRUE(Decode("hello world").images.empty());
  const std::string msg = TextNode("\xfb\xff?");  // gives "+" and "/" in the standard alphabet
  const std::string std_text = Base64Encode(msg, B64::Std), url_text = Base64Encode(msg, B64::URL);
  ASSERT_NE(std_text, url_text);
  EXPECT_EQ(Decode(std_text).text, "\xfb\xff?");
  EXPECT_EQ(Decode(url_text).text, "\xfb\xff?");
  EXPECT_EQ(Decode(Base64Encode(msg, B64::RawStd)).text, "\xfb\xff?");
  // An empty input gives the empty shape: empty text, empty lists and a null sticker.
  Result empty = Decode("");
  EXPECT_EQ(empty.ToMap(),
            (Object{{"text", ""}, {"images", StringList{}}, {"sticker", Value()}, {"at_users", ObjectList{}}}));
}

// Each element of contents is an object with a numeric type; 1.9 counts as 1, while the string "1"
// counts as no type. Text, at, url, emoji, icon and topic are types 1, 2, 3, 4, 7 and 8, each read
// from the camelCase key or else the snake_case one when the first is not an object. A user is
// recorded only with a string id. An empty display text falls back to the URL. Unlike the encoded
// form, a topic name already starting with "#" gets no second one. Non-object elements and
// non-list contents are skipped.
TEST(RichTextDict, Elements) {
  struct Case {
    const char* json;
    const char* text;
    const char* ats;
  } cases[] = {
      {R"({"contents":[{"type":1,"textContent":{"text":"hi "}},{"type":1,"text_content":{"text":"there"}}]})",
       "hi there", ""},
      {R"({"contents":[{"type":1,"textContent":"nope","text_content":{"text":"snake"}}]})", "snake", ""},
      {R"({"contents":[{"type":2,"atContent":{"user":{"id":"42","nick":"Ann"}}}]})", "@Ann", "[42|Ann]"},
      {R"({"contents":[{"type":2,"atContent":{}}]})", "@", ""},
      {R"({"contents":[{"type":2,"atContent":{"user":{"id":42,"nick":""}}}]})", "@", ""},
      {R"({"contents":[{"type":2,"at_content":{"user":{"id":"7"}}}]})", "@", "[7|]"},
      {R"({"contents":[{"type":3,"urlContent":{"displayText":"","url":"u"}}]})", "u", ""},
      {R"({"contents":[{"type":3,"urlContent":{"displayText":"site","url":"u"}}]})", "site", ""},
      {R"({"contents":[{"type":4,"emojiContent":{"name":"ok"}},{"type":4,"emoji_content":{}}]})", "[ok][表情]", ""},
      {R"({"contents":[{"type":7,"iconContent":{"url":"i"}},{"type":7,"iconContent":{"url":5}}]})", "[图片:i][图片]",
       ""},
      {R"({"contents":[{"type":8,"topicContent":{"topicName":"#news"}}]})", "#news", ""},
      {R"({"contents":[{"type":8,"topicContent":{"topicName":"","topic_name":"x"}}]})", "#话题", ""},
      {R"({"contents":[{"type":8,"topicContent":{"topicName":5,"topic_name":"x"}}]})", "#x", ""},
      {R"({"contents":[{"type":1.9,"textContent":{"text":"t"}}]})", "t", ""},
      {R"({"contents":[{"type":"1","textContent":{"text":"t"}},{"type":5},{"type":6,"textContent":{"text":"t"}}]})", "",
       ""},
      {R"({"contents":[{"type":1},"junk",3,{"type":1,"textContent":{"text":"k"}}]})", "k", ""},
      {R"({"contents":"not a list"})", "", ""},
  };
  for (const auto& c : cases) {
    Result r = DecodeDict(JSON(c.json));
    EXPECT_EQ(r.text, c.text) << c.json;
    EXPECT_EQ(AtUsers(r), c.ats) << c.json;
  }
  // Integers that handlers put in a document count as types.
  Value built = Object{{"contents", ObjectList{Object{{"type", int64_t{1}}, {"textContent", Object{{"text", "x"}}}}}}};
  EXPECT_EQ(DecodeDict(built).text, "x");
}

// Only non-empty picUrl values in objects become images; pic_url and plain strings are skipped.
TEST(RichTextDict, ImagesAndStickers) {
  Result r = DecodeDict(JSON(R"({"images":[{"picUrl":"a"},{"picUrl":""},{"pic_url":"x"},"s",{"picUrl":"b"}]})"));
  EXPECT_EQ(r.images, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(r.sticker);

  // A custom face wins over a market face when both are present, and a non-object value under one
  // spelling passes to the next. Each sticker field is taken from one of several spellings. A
  // width or height given as a string counts as 0, and a fractional one is cut toward zero. An
  // unknown key gives type "unknown" with the "[表情包]" name.
  struct Case {
    const char* sticker;
    Sticker want;
  } cases[] = {
      {R"({"custom_face":{"originImageUrl":"u","fileUuid":"id","picWidth":10.7,"pic_height":"20"},"market_face":{}})",
       {"custom_face", "u", "id", 10, 0}},
      {R"({"customFace":{"origin_image_url":"","originImageUrl":"v","file_name":"","fileName":"n"}})",
       {"custom_face", "v", "n", 0, 0}},
      {R"({"custom_face":"x","customFace":{}})", {"custom_face", "", "[表情包]", 0, 0}},
      {R"({"marketFace":{"bytesFaceName":"Cat","uint32_image_width":3,"height":4}})", {"market_face", "", "Cat", 3, 4}},
      {R"({"market_face":{"width":"9"}})", {"market_face", "", "[商城表情]", 0, 0}},
      {R"({"other":{}})", {"unknown", "", "[表情包]", 0, 0}},
  };
  for (const auto& c : cases) {
    std::string doc = std::string(R"({"sticker":)") + c.sticker + "}";
    Result s = DecodeDict(JSON(doc.c_str()));
    ASSERT_TRUE(s.sticker) << c.sticker;
    EXPECT_EQ(s.sticker->ToMap(), c.want.ToMap()) << c.sticker;
  }
  // A sticker that is not an object gives no sticker at all.
  EXPECT_FALSE(DecodeDict(JSON(R"({"sticker":"x"})")).sticker);
}

// Null decodes like empty text, a string is treated as the encoded form, and other scalars are
// rendered as text.
TEST(RichTextDict, OtherInputs) {
  EXPECT_EQ(DecodeDict(Value()).ToMap(), Decode("").ToMap());
  EXPECT_EQ(DecodeDict(Value(Std64(TextNode("w")))).text, "w");
  EXPECT_EQ(DecodeDict(Value(12.5)).text, "12.5");
  EXPECT_TRUE(DecodeDict(Value(12.5)).images.empty());

  Result r = DecodeDict(JSON(R"({"contents":[{"type":2,"atContent":{"user":{"id":"1","nick":"A"}}}],
                                "images":[{"picUrl":"p"}],"sticker":{"other":1}})"));
  // The sticker map always carries all five fields, and the marshaled keys come out sorted.
  EXPECT_EQ(
      core::MarshalJSON(Value(r.ToMap())),
      R"({"at_users":[{"id":"1","nick":"A"}],"images":["p"],"sticker":{"height":0,"name":"[表情包]","type":"unknown","url":"","width":0},"text":"@A"})");
}

// Only text elements count. They are joined and the whole is trimmed, so "  left " and " right  "
// give "left  right" with the topic left out. A string input is decoded and returned untrimmed.
TEST(RichTextDict, BodyText) {
  Value doc = JSON(R"({"contents":[{"type":1,"textContent":{"text":"  left "}},
                                  {"type":8,"topicContent":{"topicName":"t"}},
                                  {"type":1,"textContent":{"text":" right  "}}],
                      "images":[{"picUrl":"p"}]})");
  EXPECT_EQ(DecodeDictBodyText(doc), "left  right");
  EXPECT_EQ(DecodeDictBodyText(Value(Std64(TextNode(" x ")))), " x ");
  EXPECT_EQ(DecodeDictBodyText(Value()), "");
  EXPECT_EQ(DecodeDictBodyText(Value(true)), "true");
}
