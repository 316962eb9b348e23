/*
 * Checks the feed readers that turn loosely typed response values into fixed rows:
 * number-to-string conversion, rich text decoding, topic and line helpers, post summary rows, and
 * share link lookup. Each case parses JSON with J and compares either the Dump text of the result
 * or a single field of it. The share link cases run inside a CallerScope whose scripted caller
 * records every outgoing call. That lets a test check the arguments sent and also confirm when no
 * call is made at all.
 */
#include <gtest/gtest.h>

#include "commands/feed/readers.h"
#include "support/scripted_caller.h"

namespace commands::feed {
namespace {

using testsupport::CallerScope;
using testsupport::Dump;
using testsupport::J;

// Strings are trimmed, and doubles are cut toward zero: -3.9 gives -3, and -0.5 gives 0 with no
// sign. A null value gives an empty string.
TEST(FeedReaders, NumericString) {
  struct Case {
    core::Value in;
    std::string want;
  } cases[] = {
      {core::Value(), ""},
      {core::Value(" 42 "), "42"},
      {core::Value(int64_t{-7}), "-7"},
      {core::Value(1234567.0), "1234567"},
      {core::Value(-3.9), "-3"},
      {core::Value(-0.5), "0"},
      // Ids beyond 2^53 keep every digit of the double they arrived as.
      {core::Value(1234567890123456789.0), "1234567890123456768"},
      {core::Value(true), "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumericString(c.in), c.want) << Dump(c.in);
}

// A bare number or null still yields the full shape with empty lists and a null sticker. A type 2
// item appends @nick to the text and adds the user to at_users, and images with an empty picUrl
// are dropped.
TEST(FeedReaders, RichTextMapsAndCommentBodies) {
  EXPECT_EQ(Dump(DecodeRichtext(core::Value(5.0))), R"({"at_users":[],"images":[],"sticker":null,"text":"5"})");
  EXPECT_EQ(Dump(DecodeRichtext(core::Value())), R"({"at_users":[],"images":[],"sticker":null,"text":""})");
  const core::Value doc = J(R"({"contents":[{"type":1,"textContent":{"text":"hi "}},
      {"type":2,"atContent":{"user":{"id":"9","nick":"Bo"}}}],"images":[{"picUrl":"p1"},{"picUrl":""}]})");
  EXPECT_EQ(Dump(DecodeRichtext(doc)),
            R"({"at_users":[{"id":"9","nick":"Bo"}],"images":["p1"],"sticker":null,"text":"hi @Bo"})");

  // The rich body wins over the plain one; a non-map rich body falls through.
  EXPECT_EQ(DecodeCommentContent(J(R"({"rich_contents":{"contents":[{"type":1,"textContent":{"text":"rich"}}]},
                                       "content":"plain!"})"))["text"],
            core::Value("rich"));
  // A snake_case rich_contents map is accepted as well. Here richContents is a string, so the
  // plain content is used instead.
  EXPECT_EQ(DecodeCommentContent(J(R"({"richContents":"x","content":"plain!"})"))["text"], core::Value("plain!"));
  // An empty plain body still decodes to the full empty shape.
  EXPECT_EQ(Dump(DecodeCommentContent(J(R"({"content":""})"))),
            R"({"at_users":[],"images":[],"sticker":null,"text":""})");
}

TEST(FeedReaders, TopicNamesAndLines) {
  // Names are read from topic_name, topicName or name. Empty names and items that are not maps are
  // skipped, and a map given instead of a list yields no names.
  EXPECT_EQ(ExtractTopicNames(J(R"([{"topic_name":"a"},{"topicName":"b"},{"name":""},"x",{"name":"c"}])")),
            (core::StringList{"a", "b", "c"}));
  EXPECT_TRUE(ExtractTopicNames(J("{}")).empty());
  // Both CRLF and LF become a single space each.
  EXPECT_EQ(FlattenLines("a\r\nb\nc"), "a b c");
  const std::string fifty(50, 'x');
  // TruncateRunes counts characters, not bytes. A string exactly at the limit is kept whole, while
  // three CJK characters cut to two gain an ellipsis.
  EXPECT_EQ(TruncateRunes(fifty, 50), fifty);
  EXPECT_EQ(TruncateRunes("一二三", 2), "一二…");
}

TEST(FeedReaders, SummaryRowFullAndSparse) {
  const core::Value post = J(R"({"id":"B_1","title":{"contents":[{"type":1,"textContent":{"text":"T\r\nline"}}]},
      "nickName":"Ann","tinyId":77,"createTime":946684800,"commentCount":"4 more","totalPrefer":{"count":3},
      "contents":{"contents":[{"type":1,"textContent":{"text":"body\nnext"}}]},
      "images":[{"picUrl":"i1"},{"picUrl":""},"bad"],"cover":{"picUrl":"cv"},
      "videos":[{"playUrl":"v1","duration":12,"x":1},{"y":2}],
      "channelInfo":{"name":"帖子广场","guildName":"G","channel_id":"55"}})");
  // A count given as "4 more" yields 4, and tinyId becomes a string author id. Images lose empty
  // and non-map items; videos keep only playUrl and duration, and entries without playUrl are
  // dropped. This channel name is replaced by a fixed label, and the raw seconds are kept beside
  // the formatted time.
  EXPECT_EQ(Dump(CleanFeedSummary(post)),
            R"({"author":"Ann","author_id":"77","channel_id":"55","channel_name":"Brivant频道主页",)"
            R"("comment_count":4,"content_snippet":"body next","cover":"cv","create_time":"2000-01-01 08:00:00",)"
            R"("create_time_raw":946684800,"feed_id":"B_1","guild_name":"G","images":["i1"],"prefer_count":3,)"
            R"("title":"T line","videos":[{"duration":12,"playUrl":"v1"}]})");

  // No poster anywhere, a text body gives no snippet.
  EXPECT_EQ(Dump(CleanFeedSummary(J(R"({"feedId":"F","contents":"abc"})"))),
            R"({"author":"-","author_id":"","comment_count":0,"create_time":"","create_time_raw":0,)"
            R"("feed_id":"F","prefer_count":0,"title":""})");
}

// prefer_count takes totalPrefer when it is a positive number or a map with count or total_count.
// A zero, a zero count, or a string falls through to preferCount, likeCount or like_count. A
// double such as 9.8 is cut to 9, and the snake_case total_prefer key is read too.
TEST(FeedReaders, SummaryLikeCountAndSnippetLength) {
  struct Case {
    std::string post;
    int64_t want;
  } cases[] = {
      {R"({"totalPrefer":0,"preferCount":7})", 7},
      {R"({"totalPrefer":{"count":0},"likeCount":3})", 3},
      {R"({"totalPrefer":{"total_count":5},"preferCount":7})", 5},
      {R"({"total_prefer":9.8,"preferCount":7})", 9},
      {R"({"totalPrefer":"12","like_count":2})", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanFeedSummary(J(c.post))["prefer_count"], core::Value(c.want)) << c.post;

  // The snippet holds at most 100 characters. A 101st character becomes a trailing ellipsis, and
  // an empty body leaves the key out.
  auto snippet = [](const std::string& text) {
    core::Object row =
        CleanFeedSummary(J(R"({"contents":{"contents":[{"type":1,"textContent":{"text":")" + text + R"("}}]}})"));
    return row.count("content_snippet") ? row["content_snippet"].as_string() : std::string("<none>");
  };
  std::string hundred;
  for (int i = 0; i < 100; i++) hundred += "字";
  EXPECT_EQ(snippet(hundred), hundred);
  EXPECT_EQ(snippet(hundred + "x"), hundred + "…");
  EXPECT_EQ(snippet(""), "<none>");
}

// The feed id has the B_ form that QueryFeedShareURL needs before it calls get_share_url.
TEST(FeedReaders, ShareURL) {
  const std::string feed = "B_01000000ffffffff123456";
  {
    CallerScope mcp;
    mcp->OnStructured("get_share_url", R"({"url":"https://s/1"})");
    EXPECT_EQ(QueryFeedShareURL("", "", feed), "https://s/1");
    EXPECT_EQ(QueryFeedShareURL("5", "6", feed), "https://s/1");
    ASSERT_EQ(mcp->calls.size(), 2u);
    // Empty guild and channel ids send guild_id "0" and no channel_id. The encoded business_param
    // is compared exactly as sent.
    EXPECT_EQ(
        Dump(mcp->calls[0].args),
        R"({"business_param":"CAISIAoYQl8wMTAwMDAwMGZmZmZmZmZmMTIzNDU2EAEYwMQH","guild_id":"0","is_short_link":true})");
    // When a channel id is given, it is passed through as channel_id.
    EXPECT_EQ(mcp->calls[1].args["channel_id"], core::Value("6"));
    EXPECT_FALSE(mcp->calls[0].raw);
    // Not of the "B_" form: no call at all.
    EXPECT_EQ(QueryFeedShareURL("5", "", "12345"), "");
    EXPECT_EQ(mcp->calls.size(), 2u);
  }
  {
    CallerScope mcp;  // a failed call gives no link
    EXPECT_EQ(QueryFeedShareURL("5", "", feed), "");
  }
  // The URL may only be found inside a text item of the content list.
  EXPECT_EQ(ExtractURLFromResult(J(R"({"structuredContent":{"url":""},"content":[5,{"text":"none"},
      {"text":"{\"code\":0, \"url\" : \"https://s/2\"}"},{"text":"{\"url\":\"https://s/3\"}"}]})")),
            "https://s/2");
  // An empty url in the only text item gives an empty result.
  EXPECT_EQ(ExtractURLFromResult(J(R"({"content":[{"text":"{\"url\":\"\"}"}]})")), "");
}

}  // namespace
}  // namespace commands::feed
