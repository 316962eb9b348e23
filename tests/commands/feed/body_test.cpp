// Inline body syntax, "contents" lists, layouts and comment bodies.
#include <gtest/gtest.h>

#include <cctype>

#include "commands/feed/body.h"
#include "core/json.h"
#include "effects/effects.h"
#include "support/fake_clock.h"
#include "support/scripted_caller.h"

namespace commands::feed {
namespace {

using testsupport::Dump;
using testsupport::J;

// Parses a JSON array and keeps each element as an object, for the mention, link and topic entry
// arguments.
core::ObjectList Objects(const std::string& json) {
  core::ObjectList out;
  for (const core::Value& v : J(json).to_list()) out.push_back(v.as_object());
  return out;
}

// 8-4-4-4-12 upper-case hex, version 4, variant 8/9/A/B.
bool UUIDShaped(const std::string& s) {
  // Lower-case hex fails these checks, so GenBlockUUID must produce upper case.
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (s[i] == '-')) return false;
    if (!dash && !std::isdigit(static_cast<unsigned char>(s[i])) && (s[i] < 'A' || s[i] > 'F')) return false;
  }
  return s[14] == '4' && std::string("89AB").find(s[19]) != std::string::npos;
}

// Segments as "kind:fields" joined by " | ".
std::string Segments(const std::string& text) {
  std::string out;
  for (const ContentSegment& s : ParseInlineContent(text)) {
    if (!out.empty()) out += " | ";
    if (!s.at_id.empty()) {
      out += "at:" + s.at_id + "," + s.at_nick;
    } else if (!s.topic_name.empty()) {
      out += "topic:" + s.topic_name + "," + s.topic_id;
    } else if (!s.url.empty()) {
      out += "link:" + s.url + "," + s.display_text;
    } else if (!s.text.empty()) {
      out += "text:" + s.text;
    } else {
      out += "none";
    }
  }
  return out;
}

TEST(InlineSyntax, Segments) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", ""},
      {"plain\ntext", "text:plain\ntext"},
      {"@[nick1](123) hi", "at:123,nick1 | text: hi"},
      {"##[a]()", "text:# | topic:a,"},
      {"[doc](ftp://x)", "text:[doc](ftp://x)"},
      {"@[x](https://y)", "text:@ | link:https://y,x"},
      {"#[](5)", "none"},
      {"@[](123)[](https://x)", "at:123, | link:https://x,"},
      {"@[a](12b) [t](HTTP://x)", "text:@[a](12b) [t](HTTP://x)"},
      {"a #[话\n题](7) b", "text:a  | topic:话\n题,7 | text: b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Segments(c.text), c.want) << c.text;
}

// Headings need one to six "#" and a space, list and quote markers need a space, and emphasis
// markers must not be followed by a space; markers on later lines count too.
TEST(InlineSyntax, MarkdownDetectionAndSmallHelpers) {
  for (const char* yes : {"## 标题", "- item", "> 引用", "x\n```go", "**粗体**", "__x__", "a\n  * b"})
    EXPECT_TRUE(LooksLikeMarkdown(yes)) << yes;
  for (const char* no : {"#话题", "-item", "2*3*4", "** x**", ">引用", "####### seven"})
    EXPECT_FALSE(LooksLikeMarkdown(no)) << no;
  // Only the two-character sequence backslash-n becomes a newline: in "b\\n" the last backslash-n
  // turns into a newline and the backslash before it stays.
  EXPECT_EQ(NormalizeNewlines(R"(a\nb\\n)"), "a\nb\\\n");
  EXPECT_TRUE(ContainsInlineTopics("x #[t]()"));
  // Neither a nameless topic with an id nor a bare "#t" counts; a named topic with an empty id
  // does.
  EXPECT_FALSE(ContainsInlineTopics("x #[](1) #t"));
  // The extension is lower-cased and taken only after the last "/" or "\\", so a dot in a folder
  // name gives no extension.
  EXPECT_EQ(PathExt("a/B.MP4"), ".mp4");
  EXPECT_EQ(PathExt("dir.mp4/photo"), "");
  EXPECT_EQ(PathExt(R"(c:\x.y\photo)"), "");
  EXPECT_TRUE(IsVideoExt(".rmvb"));
  EXPECT_FALSE(IsVideoExt(".jpg"));
  // Keys come out sorted and "<&>" stays raw.
  EXPECT_EQ(*MarshalJSONNoEscape(J(R"({"b":"<&>","a":1})")), R"({"a":1,"b":"<&>"})");
}

// Empty text gives null, not an empty array; type 1 keeps a typed "\n" as a newline inside one
// text item, while type 2 splits paragraphs at a blank line.
TEST(InlineSyntax, Contents) {
  struct Case {
    std::string text, mentions, links, topics;
    int64_t type;
    std::string want;
  } cases[] = {
      {"", "[]", "[]", "[]", 1, "null"},
      {R"(a\nb)", "[]", "[]", "[]", 1, R"([{"pattern_id":"","text_content":{"text":"a\nb"},"type":1}])"},
      {R"(a\n\nb)", "[]", "[]", "[]", 2,
       R"([{"pattern_id":"","text_content":{"text":"a"},"type":1},{"pattern_id":"","text_content":{"text":"b"},"type":1}])"},
      // Mention numbers run on from inline mentions into the entries; links
      // default to type 10 in short posts and keep their own "type".
      {"@[A](11)@[B](22)[go](https://g)", R"([{"id":"33","nick":"C"}])",
       R"([{"url":"u1","displayText":"d","type":"5"},{"url":"u2","type":"abc"},{"url":"u3","type":null}])", "[]", 1,
       R"([{"at_content":{"type":1,"user":{"id":"11","nick":"A"}},"pattern_id":"1","type":2},)"
       R"({"at_content":{"type":1,"user":{"id":"22","nick":"B"}},"pattern_id":"2","type":2},)"
       R"({"pattern_id":"1","type":3,"url_content":{"displayText":"go","type":10,"url":"https://g"}},)"
       R"({"at_content":{"type":1,"user":{"id":"33","nick":"C"}},"pattern_id":"3","type":2},)"
       R"({"pattern_id":"2","type":3,"url_content":{"displayText":"d","type":5,"url":"u1"}},)"
       R"({"pattern_id":"3","type":3,"url_content":{"displayText":"","type":0,"url":"u2"}},)"
       R"({"pattern_id":"4","type":3,"url_content":{"displayText":"","type":0,"url":"u3"}}])"},
      {"[go](https://g)", "[]", R"([{"url":"u"}])", "[]", 2,
       R"([{"pattern_id":"1","type":3,"url_content":{"displayText":"go","type":0,"url":"https://g"}},)"
       R"({"pattern_id":"2","type":3,"url_content":{"displayText":"","type":0,"url":"u"}}])"},
      // "#" is stripped once from the segment and once more by the topic map.
      {"##[#b](7)#[](5)", "[]", "[]", R"([{"name":""},{"topicName":"##c","topicId":"9"}])", 1,
       R"([{"pattern_id":"","text_content":{"text":"#"},"type":1},)"
       R"({"pattern_id":"1","topic_content":{"show_status":1,"topic_id":"7","topic_name":"#b"},"type":8},)"
       R"({"pattern_id":"2","topic_content":{"show_status":1,"topic_name":"#"},"type":8},)"
       R"({"pattern_id":"3","topic_content":{"show_status":1,"topic_id":"9","topic_name":"#c"},"type":8}])"},
  };
  // Mentions and links are numbered separately from 1, inline forms first and entries after:
  // mentions run 1, 2, then 3 for the entry, links 1 to 4. Text items carry an empty pattern id.
  for (const auto& c : cases)
    EXPECT_EQ(Dump(MakeContents(c.text, Objects(c.mentions), c.type, Objects(c.links), Objects(c.topics))), c.want)
        << c.text;
}

// Repeated inline topics collapse to one, and an inline topic whose id matches an entry keeps its
// inline name.
TEST(InlineSyntax, TopicContents) {
  struct Case {
    std::string text, topics, want;
  } cases[] = {
      {"", "[]", "[]"},
      {"#[a]() #[a]()", "[]", R"([{"show_status":1,"topic_name":"#a"}])"},
      {"#[a](7)", R"([{"topic_name":"#b","topic_id":"7"}])", R"([{"show_status":1,"topic_id":"7","topic_name":"#a"}])"},
      {"#[##x]() #[](3)", R"([{"id":"3","name":""},{"name":"y"},{"name":"#x"}])",
       // Keys are the once-stripped names: "#x" inline and "x" as an entry.
       R"([{"show_status":1,"topic_name":"#x"},{"show_status":1,"topic_name":"#y"},{"show_status":1,"topic_name":"#x"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dump(BuildTopicContents(c.text, Objects(c.topics))), c.want) << c.text;
}

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pins the clock so millisecond block ids and media ids start at 1700000000123.
    clock_.SetUnixNanos(1700000000123456789);
    fx_.clock(clock_);
  }
  testsupport::FakeClock clock_;
  effects::Override fx_;
};

// Every layout opens with a block holding one type 1 node, and each content block ends in a type
// 11 node. Media follow the text in blocks of their own. Height 4.9 becomes 4, an image's md5
// fills id and taskId with type 6, and a video uses file_uuid with type 7.
TEST_F(Layout, ShortPost) {
  struct Case {
    std::string text, mentions, images, videos, links, topics, want;
  } cases[] = {
      {"", "[]", R"([{"md5":"m","width":3,"height":4.9}])", "[]", "[]", "[]",
       R"([{"nodes":[{"type":1}],"type":1},{"nodes":[{"height":4,"id":"m","taskId":"m","type":6,"width":3},{"type":11}],"type":1}])"},
      // Text nodes keep a typed "\n"; links show as text; topics keep their
      // "#"; "<" is escaped in the layout.
      {R"(a\n<@[N](12)[](https://u)#[#t](5))", R"([{"id":"9","nick":"M"}])", "[]",
       R"([{"task_id":"","file_uuid":"fu","width":1,"height":2}])", R"([{"url":"","displayText":""},{"url":"l"}])",
       R"([{"topic_name":"#x"}])",
       R"([{"nodes":[{"type":1}],"type":1},{"nodes":[{"content":"a\\n\u003c","type":1},{"content":"@N","id":"12","type":3},)"
       R"({"content":"https://u","type":1},{"content":"##t","id":"5","topicName":"#t","type":8},{"content":"@M","id":"9","type":3},)"
       R"({"content":"l","type":1},{"content":"#x","topicName":"x","type":8},{"type":11}],"type":1},)"
       R"({"nodes":[{"height":2,"id":"fu","taskId":"fu","type":7,"width":1},{"type":11}],"type":1}])"},
  };
  // In short posts mention entries follow the inline nodes, a link entry with an empty url is
  // dropped, and a topic entry keeps "#" in its content but not in topicName.
  for (const auto& c : cases)
    EXPECT_EQ(MakePatternInfo(1, c.text, Objects(c.mentions), J(c.images).to_list(), J(c.videos).to_list(),
                              Objects(c.links), Objects(c.topics)),
              c.want)
        << c.text;
}

TEST_F(Layout, LongPost) {
  // Block ids: the first from the generator, then T, T+1, ... in ms.
  std::string layout =
      MakePatternInfo(2, R"(a\n\n@[N](12)#[t](5)[d](https://u))", Objects(R"([{"id":"9","nick":"M"}])"),
                      J(R"([{"picUrl":"p","width":1,"height":2},{"task_id":"k","url":"q"}])").to_list(),
                      J(R"([{"video_id":"v","playUrl":"pu","duration":7}])").to_list(),
                      Objects(R"([{"url":"x","displayText":"X"}])"), Objects(R"([{"name":"#y"}])"));
  // One header block plus one block per line: "a", the empty line, and the last line.
  auto blocks = J(layout).to_list();
  ASSERT_EQ(blocks.size(), 4u) << layout;
  EXPECT_TRUE(UUIDShaped(blocks[0].find("id")->as_string())) << layout;
  EXPECT_EQ(blocks[0].find("props"), nullptr);
  EXPECT_EQ(Dump(*blocks[0].find("data")), R"([{"children":[],"text":"","type":1}])");
  // The first line's block takes the clock's millisecond, and each later line block adds one, so
  // the third line gets ...125.
  EXPECT_EQ(Dump(*blocks[1].find("id")), R"("1700000000123")");
  EXPECT_EQ(Dump(*blocks[1].find("data")),
            R"([{"props":{"fontWeight":400,"italic":false,"underline":false},"text":"a","type":1}])");
  EXPECT_EQ(Dump(*blocks[2].find("data")), "[]");
  EXPECT_EQ(Dump(*blocks[3].find("id")), R"("1700000000125")");
  // The last line holds two mention entries, the inline topic and link, two images, a video, the
  // link entry and the topic entry.
  auto data = blocks[3].find("data")->to_list();
  ASSERT_EQ(data.size(), 9u) << layout;
  // Mention entries come first on the last line, then its own nodes.
  EXPECT_EQ(Dump(data[0]), R"({"atType":1,"id":"9","type":3,"user":{"id":"9","nick":"M"}})");
  EXPECT_EQ(Dump(data[1]), R"({"atType":1,"id":"12","type":3,"user":{"id":"12","nick":"N"}})");
  EXPECT_EQ(Dump(data[2]), R"({"id":"5","topicName":"t","type":8})");
  EXPECT_EQ(data[3].find("href")->as_string(), "https://u");
  EXPECT_EQ(data[3].find("urlType")->number(), 10);
  // An image without a task id takes the clock's millisecond as fileId, id and taskId, while the
  // one with task_id "k" uses that.
  EXPECT_EQ(Dump(data[4]),
            R"({"duration":0,"fileId":"1700000000123","height":2,"id":"1700000000123","isInline":true,"status":0,)"
            R"("taskId":"1700000000123","type":6,"url":"p","width":1,"widthPercentage":100})");
  EXPECT_EQ(data[5].find("id")->as_string(), "k");
  EXPECT_EQ(Dump(data[6]),
            R"({"duration":7,"fileId":"v","height":0,"id":"3","status":0,"taskId":"v","type":7,"url":"pu",)"
            R"("videoId":"v","width":0,"widthPercent":100})");
  // A link entry puts its displayText in "desc" and gets an id distinct from the inline link's.
  EXPECT_EQ(data[7].find("desc")->as_string(), "X");
  EXPECT_NE(data[7].find("id")->as_string(), data[3].find("id")->as_string());
  EXPECT_EQ(Dump(data[8]), R"({"topicName":"y","type":8})");

  // An empty last line yields null data; a line of nothing but a nameless
  // topic too.
  auto sparse = J(MakePatternInfo(2, R"(#[](1)\n)", {}, {}, {}, {}, {})).to_list();
  ASSERT_EQ(sparse.size(), 3u);
  EXPECT_TRUE(sparse[1].find("data")->is_null());
  EXPECT_TRUE(sparse[2].find("data")->is_null());
}

TEST(LayoutMarkdown, VideoPlaceholdersAndPositions) {
  const core::List one = J(R"([{"file_uuid":"F"}])").to_list();
  // A video placeholder becomes an empty-text link carrying the uploaded video's file_uuid.
  EXPECT_EQ(*ReplaceVideoPlaceholders("a[video:0]b", one), "a[](mmivoapi://markdown/node?id=video&file_id=F)b");
  auto bad = ReplaceVideoPlaceholders("[video:0][video:1][video:99999999999999999999]", one);
  ASSERT_FALSE(bad.ok());
  // The first index out of range, 1 here, is reported, before the overflowing index is looked at.
  EXPECT_EQ(bad.error().message(), "Markdown 中引用了 [video:1]，但只上传了 1 个视频（索引从 0 开始）");

  // Positions count videos and images together in order of first appearance, with images keyed by
  // the tuple's second number: video 0 takes 0, image 1 takes 1, image 0 takes 2, and repeats are
  // skipped.
  DisplayIndex d = ComputeMarkdownDisplayIndex("[video:0] x [(0,1)](@img) [(0,0)](@img) [(0,1)](@img) [video:0]");
  EXPECT_EQ(d.videos, (std::map<int64_t, int64_t>{{0, 0}}));
  EXPECT_EQ(d.images, (std::map<int64_t, int64_t>{{1, 1}, {0, 2}}));
  EXPECT_TRUE(ComputeMarkdownDisplayIndex("none").images.empty());

  struct Case {
    int64_t type;
    std::string markdown;
    std::string want;
  } cases[] = {{2, "md", "vid vid 0"}, {2, "", "5 5 4"}, {1, "md", "vid vid 4"}};
  // Only a long post with markdown uses the given id for both pattern ids and takes its position
  // from the map, 0 here; without markdown both ids become 5 and a short post keeps position 4.
  for (const auto& c : cases) {
    VideoPatternIDs p = PickVideoPatternIDs("vid", 4, 1, c.type, c.markdown, {{1, 0}});
    EXPECT_EQ(p.cover_pattern_id + " " + p.video_pattern_id + " " + std::to_string(p.position), c.want);
  }
  // Twenty calls guard against an occasional badly shaped id.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(UUIDShaped(GenBlockUUID()));
}

// Comment bodies put mention entries first, with no pattern id on mentions; a numeric id prints as
// "1.234567890123e+12", and a missing id becomes "".
TEST(CommentBody, Contents) {
  struct Case {
    std::string text, mentions, links, want;
  } cases[] = {
      {"", "[]", "[]", "null"},
      {"hi", R"([{"id":1234567890123,"nick":"A"},{"nick":"B"}])", "[]",
       R"([{"at_content":{"type":1,"user":{"id":"1.234567890123e+12","nick":"A"}},"type":2},)"
       R"({"at_content":{"type":1,"user":{"id":"","nick":"B"}},"type":2},)"
       R"({"pattern_id":"","text_content":{"text":" hi"},"type":1}])"},
      {"a [l](https://l) b #[t](1)@[N](77)", "[]", R"([{"url":"u","displayText":"d"},{"url":"w","type":10}])",
       R"([{"pattern_id":"","text_content":{"text":"a "},"type":1},)"
       R"({"pattern_id":"1","type":3,"url_content":{"displayText":"l","type":0,"url":"https://l"}},)"
       R"({"pattern_id":"","text_content":{"text":" b "},"type":1},)"
       R"({"at_content":{"type":1,"user":{"id":"77","nick":"N"}},"type":2},)"
       R"({"pattern_id":"2","type":3,"url_content":{"displayText":"d","type":0,"url":"u"}},)"
       R"({"pattern_id":"3","type":3,"url_content":{"displayText":"","type":10,"url":"w"}}])"},
      {"#[only](1)", "[]", "[]", "null"},
  };
  // Inline topics are dropped, so "#[only](1)" alone yields null; an inline link gets type 0, and
  // an entry keeps type 10 only when it gives it.
  for (const auto& c : cases)
    EXPECT_EQ(Dump(BuildJSONContents(c.text, Objects(c.mentions), Objects(c.links))), c.want) << c.text;

  const core::Value image = J(R"({"picUrl":"https://p?a=1&b=<2>","width":3})");
  EXPECT_EQ(CommentBodyDocument(core::Value(), &image),
            R"({"contents":null,"images":[{"picUrl":"https://p?a=1\u0026b=\u003c2\u003e","width":3}]})");
  EXPECT_EQ(CommentBodyDocument(BuildJSONContents("x&y", {}, {}), nullptr),
            R"({"contents":[{"pattern_id":"","text_content":{"text":"x\u0026y"},"type":1}]})");
}

// An id is refused when all its characters are Unicode decimal digits and it is at most ten bytes
// long. Three fullwidth digits are nine bytes and refused, while four are twelve bytes and
// accepted; any letter, space or invalid byte lets the id through.
TEST(CommentBody, MentionIDs) {
  const std::string refused = "看起来是 MIVO 号";
  struct Case {
    std::string id;
    bool ok;
  } cases[] = {
      {"1234567890", false}, {"12345678901", true}, {"12a", true},  {"１２３", false},
      {"１２３４", true},    {" 123", true},        {"١٢٣", false}, {"\xff", true},
  };
  for (const auto& c : cases) {
    std::string msg = ValidateAtUserID(c.id);
    EXPECT_EQ(msg.empty(), c.ok) << c.id << ": " << msg;
    if (!c.ok) {
      EXPECT_NE(msg.find(refused), std::string::npos) << msg;
    }
  }
  EXPECT_EQ(ValidateAtUserID("123"),
            "at-user ID \"123\" 看起来是 MIVO 号（长度 ≤ 10 位），请使用 tinyid（通常为 10 位以上的内部用户 ID）。"
            "可通过 get-feed-detail 或 get-feed-comments 返回的 author_id 字段获取 tinyid");
  EXPECT_EQ(ValidateAtUserID(""), "at-user ID 不能为空");
  // Splits at the first colon only, so the rest may hold colons; with no colon the nick is empty.
  EXPECT_EQ(SplitAtUser("12:a:b"), (std::pair<std::string, std::string>{"12", "a:b"}));
  EXPECT_EQ(SplitAtUser("12"), (std::pair<std::string, std::string>{"12", ""}));
  EXPECT_EQ(SplitAtUser(":x"), (std::pair<std::string, std::string>{"", "x"}));
}

}  // namespace
}  // namespace commands::feed
