/*
 * Tests the read handlers for posts: a guild's post list, a channel's timeline, search, one post's
 * detail and its share link. Each test scripts a reply for the tool the handler calls. It then
 * checks either the arguments that reached the tool, where defaults are added, text numbers
 * converted and empty values dropped, or how the reply is reshaped into the handler's data and
 * display hint. The replies mix camelCase and snake_case member names with nulls and stray
 * entries. The rows therefore show which spelling each field is read from and what a missing field
 * becomes.
 */
#include <gtest/gtest.h>

#include "commands/feed/handlers.h"
#include "support/scripted_caller.h"

namespace commands::feed {
namespace {

using testsupport::CallerScope;
using testsupport::Dump;
using testsupport::ErrText;
using testsupport::J;

// The number between the two posts is skipped, so the output has two rows. The first author comes
// from nickName, the second from poster.nick and poster.id, and a missing createTime gives an
// empty create_time and a raw value of 0.
const char* kTwoPosts = R"({"feeds":[{"id":"B_1","nickName":"A","createTime":946684800},5,
    {"id":"B_2","poster":{"nick":"B","id":"8"}}]})";

// When nothing is given, count is 20 and get_type is 2. sort_option is 1 only with get_type 2 and
// no sort_option key; a null sort_option is dropped, not defaulted. Text values such as "500" are
// sent as numbers, and guild_number and feed_attach_info go out as given. A count of zero or less
// is refused, and the message echoes the value.
TEST(GetGuildFeeds, ArgumentsByGetTypeAndCount) {
  struct Case {
    std::string params, args, error;
  } cases[] = {
      {R"({"guild_id":"1"})", R"({"count":20,"get_type":2,"guild_id":"1","sort_option":1})", ""},
      {R"({"guild_id":"1","get_type":"1","count":"500"})", R"({"count":500,"get_type":1,"guild_id":"1"})", ""},
      {R"({"get_type":1,"sort_option":"3","guild_number":"abc","feed_attach_info":"tok"})",
       R"({"count":20,"feed_attach_info":"tok","get_type":1,"guild_number":"abc","sort_option":3})", ""},
      {R"({"get_type":2,"sort_option":null})", R"({"count":20,"get_type":2})", ""},
      {R"({"guild_id":"1","count":0})", "", "validation: count 必须大于 0，当前值为 0"},
      {R"({"guild_id":"1","count":-4})", "", "validation: count 必须大于 0，当前值为 -4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    CallerScope mcp;
    mcp->OnStructured("get_guild_feeds", "{}");
    auto r = GetGuildFeeds(J(c.params).as_object());
    EXPECT_EQ(ErrText(r), c.error);
    // A refused count makes no call, so calls[0] is read only when no error is expected.
    ASSERT_EQ(mcp->calls.size(), c.error.empty() ? 1u : 0u);
    if (c.error.empty()) {
      EXPECT_EQ(Dump(mcp->calls[0].args), c.args);
    }
  }
}

// has_more is false only when isFinish is the boolean true. In this handler the cursor is read
// only from feedAttachInfo: a feed_attach_info member on its own gives no cursor, and an empty
// feedAttachInfo is left out. A null totalFeedsCount stays null, while a missing one gives no
// total. Example: 946684800 is midnight UTC on 2000-01-01 and is shown as 08:00:00, eight hours
// later.
TEST(GetGuildFeeds, ReplyShapes) {
  struct Case {
    std::string reply, want;
  } cases[] = {
      {std::string(kTwoPosts).insert(1, R"("isFinish":false,"feedAttachInfo":"next","totalFeedsCount":null,)"),
       R"({"feed_attach_info":"next","feeds":[{"author":"A","author_id":"","comment_count":0,)"
       R"("create_time":"2000-01-01 08:00:00","create_time_raw":946684800,"feed_id":"B_1","prefer_count":0,"title":""},)"
       R"({"author":"B","author_id":"8","comment_count":0,"create_time":"","create_time_raw":0,"feed_id":"B_2",)"
       R"("prefer_count":0,"title":""}],"has_more":true,"total":null})"},
      {R"({"isFinish":true,"feed_attach_info":"t","totalFeedsCount":3})", R"({"has_more":false,"total":3})"},
      // Only a true truth value finishes the list.
      {R"({"isFinish":"true","feedAttachInfo":"","feed_attach_info":"t"})", R"({"has_more":true})"},
      {"{}", R"({"has_more":true})"},
  };
  // Each reply gets its own scope. The list always uses the table layout with five columns,
  // whatever shape the reply has.
  for (const auto& c : cases) {
    CallerScope mcp;
    mcp->OnStructured("get_guild_feeds", c.reply);
    auto r = GetGuildFeeds({{"guild_id", "1"}});
    ASSERT_FALSE(r.err);
    EXPECT_EQ(Dump(r.data), c.want) << c.reply;
    ASSERT_TRUE(r.hint);
    EXPECT_EQ(r.hint->layout, "table");
    EXPECT_EQ(r.hint->columns.size(), 5u);
  }
  // The summary counts the posts kept after the stray number is dropped: 2, not the 3 entries in
  // the reply's feeds.
  CallerScope mcp;
  mcp->OnStructured("get_guild_feeds", kTwoPosts);
  EXPECT_EQ(GetGuildFeeds({{"guild_id", "1"}}).hint->summary, "共 2 条帖子");
}

// A guild_id of "0" or no guild_id is refused, and channel_id " 0 " is refused after trimming. The
// ids are nested in channel_sign, from and render_sticker are always set, and sort_option defaults
// to 1. A count of 0 is dropped here rather than refused. The cursor goes out under the spelling
// feed_attch_info, and a caller's feed_attch_info wins over feed_attach_info.
TEST(GetChannelTimelineFeeds, ChecksArgumentsAndReply) {
  struct Case {
    std::string params, want;
  } cases[] = {
      {R"({"guild_id":"0","channel_id":"2"})", "validation: 缺少 guild_id：请提供有效的Brivant频道 ID（非零）"},
      {R"({"channel_id":"2"})", "validation: 缺少 guild_id：请提供有效的Brivant频道 ID（非零）"},
      {R"({"guild_id":"1","channel_id":" 0 "})", "validation: 缺少 channel_id：请提供有效的版块 ID（非零）"},
      {R"({"guild_id":"1","channel_id":"2"})",
       R"({"channel_sign":{"channel_id":"2","guild_id":"1"},"from":1,"render_sticker":true,"sort_option":1})"},
      {R"({"guild_id":"1","channel_id":"2","count":"5","sort_option":2,"feed_attach_info":"a"})",
       R"({"channel_sign":{"channel_id":"2","guild_id":"1"},"count":5,"feed_attch_info":"a","from":1,)"
       R"("render_sticker":true,"sort_option":2})"},
      {R"({"guild_id":"1","channel_id":"2","count":0,"feed_attch_info":"b","feed_attach_info":"a"})",
       R"({"channel_sign":{"channel_id":"2","guild_id":"1"},"feed_attch_info":"b","from":1,)"
       R"("render_sticker":true,"sort_option":1})"},
  };
  for (const auto& c : cases) {
    CallerScope mcp;
    mcp->OnStructured("get_channel_timeline_feeds", "{}");
    auto r = GetChannelTimelineFeeds(J(c.params).as_object());
    std::string got = r.err ? ErrText(r) : Dump(mcp->calls.at(0).args);
    EXPECT_EQ(got, c.want) << c.params;
  }

  // Reading the reply: the cursor comes from feed_attach_info when feedAttchInfo is empty. total
  // comes only from totalFeedsCount, so totalCount and total_count give nothing.
  CallerScope mcp;
  mcp->OnStructured("get_channel_timeline_feeds",
                    R"({"feedAttchInfo":"","feed_attach_info":"n2","totalCount":0,"total_count":9})");
  auto r = GetChannelTimelineFeeds({{"guild_id", "1"}, {"channel_id", "2"}});
  EXPECT_EQ(Dump(r.data), R"({"feed_attach_info":"n2","has_more":true})");
  // Scripting the same tool again changes the reply for the next call. With isFinish true the
  // cursor "x" is left out, so a finished timeline has no cursor.
  mcp->OnStructured("get_channel_timeline_feeds", R"({"totalFeedsCount":4,"isFinish":true,"feedAttchInfo":"x"})");
  r = GetChannelTimelineFeeds({{"guild_id", "1"}, {"channel_id", "2"}});
  EXPECT_EQ(Dump(r.data), R"({"has_more":false,"total":4})");
}

// Both refusals, a "0" guild_id and a blank query, happen before any call, which the empty call
// list confirms.
TEST(SearchGuildFeeds, ChecksArgumentsAndReply) {
  {
    CallerScope mcp;
    EXPECT_EQ(ErrText(SearchGuildFeeds({{"guild_id", "0"}, {"query", "q"}})),
              "validation: 缺少 guild_id：请提供有效的Brivant频道 ID");
    EXPECT_EQ(ErrText(SearchGuildFeeds({{"guild_id", "1"}, {"query", " "}})),
              "validation: 参数 query 或 keyword 必须填写其中一个");
    EXPECT_TRUE(mcp->calls.empty());
  }
  // The block is read from unionResult. next_page_cookie comes from feed_cookie because feedCookie
  // is empty, has_more is the negation of feedIsEnd, and total comes from totalCount.
  CallerScope mcp;
  mcp->OnStructured("get_search_guild_feed",
                    R"({"unionResult":{"totalCount":57,"feedIsEnd":false,"feedCookie":"","feed_cookie":"ck",
                        "guild_feeds":[{"id":"B_9","nick_name":"Z"}]},"highlight_words":["k"]})");
  // keyword stands in for query, and next_page_cookie goes out as cookie. Without a search_type
  // the handler sends {"feed_type":0,"type":2}.
  auto r = SearchGuildFeeds({{"guild_id", "1"}, {"keyword", "k"}, {"next_page_cookie", "c0"}});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(Dump(mcp->calls[0].args),
            R"({"cookie":"c0","guild_id":"1","query":"k","search_type":{"feed_type":0,"type":2}})");
  EXPECT_EQ(Dump(r.data),
            R"({"guild_feeds":[{"author":"Z","author_id":"","comment_count":0,"create_time":"","create_time_raw":0,)"
            R"("feed_id":"B_9","prefer_count":0,"title":""}],"has_more":true,"highlight_words":["k"],)"
            R"("next_page_cookie":"ck","total":57})");
  // The summary quotes the query text and the total. The search table has four columns, one fewer
  // than the guild list.
  EXPECT_EQ(r.hint->summary, "搜索 \"k\"：共 57 条结果");
  EXPECT_EQ(r.hint->columns.size(), 4u);

  // A search type from the caller goes out as given; an ended or empty
  // block has no rows and no cookie.
  mcp->OnStructured("get_search_guild_feed",
                    R"({"union_result":{"feedIsEnd":true,"feedCookie":"x"},"highlightWords":[]})");
  // The snake_case union_result is also read. feedIsEnd true gives has_more false and drops the
  // cookie, an empty highlightWords is left out, and a missing totalCount gives 0.
  r = SearchGuildFeeds({{"guild_id", "1"}, {"query", "q"}, {"search_type", "all"}});
  EXPECT_EQ(mcp->calls[1].args["search_type"], core::Value("all"));
  EXPECT_EQ(Dump(r.data), R"({"has_more":false,"total":0})");
  EXPECT_EQ(r.hint->summary, "搜索 \"q\"：共 0 条结果");
}

// Posts with this id get a share link call; the short id "F" used below does not. The reply
// includes values the handler must drop or change: a picUrl of null, a video without fields, a
// text createTime, a numeric channelId and a prefer count of 0 next to like_count.
const char* kDetailPost = R"({"feed":{"id":"B_01000000ffffffff123456","feedType":2,
    "title":{"contents":[{"type":1,"textContent":{"text":"标题"}}]},
    "contents":{"contents":[{"type":1,"textContent":{"text":"hi "}},{"type":2,"atContent":{"user":{"id":"9","nick":"Bo"}}}]},
    "poster":{"nick":"Ann","tinyId":"77"},"createTime":"946684800","commentCount":2,
    "totalPrefer":{"count":0},"like_count":6,
    "images":[{"picUrl":"i1","picId":"p","width":10,"extra":1},{"picUrl":null}],
    "cover":{"picUrl":"cv"},
    "videos":[{"playUrl":"v","duration":3,"cover":{"picUrl":"vc"}},{"none":1}],
    "topicContents":[{"topicName":"话题"}],
    "channelInfo":{"name":"帖子","guildName":"G","sign":{"guild_id":"11","channelId":22}}}})";

// For the detail call, the blank create_time is dropped while guild_id and author_id go out as
// given. The share call takes its ids from channelInfo.sign, and the numeric channelId 22 becomes
// the text "22".
TEST(GetFeedDetail, FullRecord) {
  CallerScope mcp;
  mcp->OnStructured("get_feed_detail", kDetailPost);
  mcp->OnStructured("get_share_url", R"({"url":"https://s/f"})");
  auto r = GetFeedDetail(
      {{"feed_id", "B_01000000ffffffff123456"}, {"guild_id", "5"}, {"create_time", "  "}, {"author_id", "77"}});
  ASSERT_FALSE(r.err) << ErrText(r);
  ASSERT_EQ(mcp->calls.size(), 2u);
  EXPECT_EQ(Dump(mcp->calls[0].args), R"({"author_id":"77","feed_id":"B_01000000ffffffff123456","guild_id":"5"})");
  // The channel sign's ids win over the parameter.
  EXPECT_EQ(mcp->calls[1].args["guild_id"], core::Value("11"));
  EXPECT_EQ(mcp->calls[1].args["channel_id"], core::Value("22"));
  // The body text joins text parts and mentions into "hi @Bo". prefer_count takes like_count 6
  // because totalPrefer.count is 0. Images keep only picId, picUrl and width, and the one with a
  // null picUrl is dropped. Videos keep playUrl, duration and cover, so the empty one becomes {}.
  // The text createTime is parsed into create_time_raw.
  EXPECT_EQ(Dump(r.data),
            R"({"feed":{"at_users":[{"id":"9","nick":"Bo"}],"author":"Ann","author_id":"77","channel_id":"22",)"
            R"("channel_name":"Brivant频道主页","comment_count":2,"content":"hi @Bo",)"
            R"("content_richtext":{"at_users":[{"id":"9","nick":"Bo"}],"images":[],"sticker":null,"text":"hi @Bo"},)"
            R"("cover":"cv","create_time":"2000-01-01 08:00:00","create_time_raw":946684800,)"
            R"("feed_id":"B_01000000ffffffff123456","feed_type":2,"guild_id":"11","guild_name":"G",)"
            R"("images":[{"picId":"p","picUrl":"i1","width":10}],"prefer_count":6,"share_url":"https://s/f",)"
            R"("title":"标题","title_richtext":{"at_users":[],"images":[],"sticker":null,"text":"标题"},)"
            R"("topic_names":["话题"],"videos":[{"cover":{"picUrl":"vc"},"duration":3,"playUrl":"v"},{}]}})");
  // The detail uses the feed layout, with no columns and no summary.
  EXPECT_EQ(r.hint->layout, "feed");
  EXPECT_TRUE(r.hint->columns.empty() && r.hint->summary.empty());
}

// Row 1: the non-empty sourceMarkdown wins over an empty source_markdown, and content is the
// source. Row 2: snake_case is_markdown also counts, the body comes from its parts, and a topic
// with an empty name makes topic_names null. Rows 3 and 4: a text "true" is not Markdown, a
// numeric title gives an empty title with null rich text, and a numeric contents gives null
// content_richtext.
TEST(GetFeedDetail, MarkdownBodiesAndFallbacks) {
  struct Case {
    std::string post, want;
  } cases[] = {
      {R"({"id":"F","contents":{"isMarkdown":true,"source_markdown":"","sourceMarkdown":"# md"}})",
       R"({"author":"","author_id":"","comment_count":0,"content":"# md","content_richtext":{"at_users":[],)"
       R"("images":[],"is_markdown":true,"source_markdown":"# md","sticker":null,"text":"# md"},"create_time":"",)"
       R"("create_time_raw":0,"feed_id":"F","feed_type":0,"guild_id":"5","is_markdown":true,"prefer_count":0,)"
       R"("title":"","title_richtext":null})"},
      {R"({"id":"F","contents":{"is_markdown":true,"contents":[{"type":1,"textContent":{"text":"x"}}]},"topic_contents":[{"name":""}]})",
       R"({"author":"","author_id":"","comment_count":0,"content":"x","content_richtext":{"at_users":[],"images":[],)"
       R"("is_markdown":true,"sticker":null,"text":"x"},"create_time":"","create_time_raw":0,"feed_id":"F","feed_type":0,)"
       R"("guild_id":"5","is_markdown":true,"prefer_count":0,"title":"","title_richtext":null,"topic_names":null})"},
      // "true" as text is no truth value; a numeric body is no rich text.
      {R"({"id":"F","contents":{"isMarkdown":"true"},"title":7})",
       R"({"author":"","author_id":"","comment_count":0,"content":"","content_richtext":{"at_users":[],"images":[],)"
       R"("sticker":null,"text":""},"create_time":"","create_time_raw":0,"feed_id":"F","feed_type":0,"guild_id":"5",)"
       R"("prefer_count":0,"title":"","title_richtext":null})"},
      {R"({"id":"F","contents":3})",
       R"({"author":"","author_id":"","comment_count":0,"content":"","content_richtext":null,"create_time":"",)"
       R"("create_time_raw":0,"feed_id":"F","feed_type":0,"guild_id":"5","prefer_count":0,"title":"","title_richtext":null})"},
  };
  for (const auto& c : cases) {
    CallerScope mcp;
    mcp->OnStructured("get_feed_detail", R"({"feed":)" + c.post + "}");
    auto r = GetFeedDetail({{"feed_id", "F"}, {"guild_id", "5"}});
    ASSERT_FALSE(r.err) << ErrText(r);
    EXPECT_EQ(Dump(*r.data.find("feed")), c.want) << c.post;
    EXPECT_EQ(mcp->calls.size(), 1u);  // "F" cannot make a share link
  }
}

// A missing feed, an empty or null id, and a feed that is a string rather than a map all give
// not_found with exit code 1, and the message names the requested id.
TEST(GetFeedDetail, MissingPostIsNotFound) {
  for (const char* reply : {"{}", R"({"feed":{"id":""}})", R"({"feed":"B_1"})", R"({"feed":{"id":null}})"}) {
    CallerScope mcp;
    mcp->OnStructured("get_feed_detail", reply);
    auto r = GetFeedDetail({{"feed_id", "B_1"}});
    EXPECT_EQ(ErrText(r), "not_found: 帖子不存在或已删除：B_1") << reply;
    EXPECT_EQ(core::AsCLIError(r.err)->ExitCode(), 1);
  }
  // No reply is scripted here, so the caller's own api_error comes back unchanged rather than as
  // not_found.
  CallerScope mcp;  // a failed call passes its error on
  EXPECT_EQ(ErrText(GetFeedDetail({{"feed_id", "B_1"}})), "api_error: unknown tool: get_feed_detail");
}

// guild_id is checked before anything else. With feed_id "X" no call is made, yet the handler
// still succeeds with an empty share_url in the detail layout.
TEST(GetFeedShareURL, NeedsGuildAndNeverFailsOnLink) {
  CallerScope mcp;
  EXPECT_EQ(ErrText(GetFeedShareURL({{"feed_id", "B_1"}})),
            "validation: 缺少必填参数 guild-id：请先调用 get-feed-detail --feed-id <id> 获取 guild_id，再传入本命令");
  auto r = GetFeedShareURL({{"feed_id", "X"}, {"guild_id", "1"}});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(Dump(r.data), R"({"feed_id":"X","share_url":""})");
  EXPECT_EQ(r.hint->layout, "detail");
  EXPECT_TRUE(mcp->calls.empty());
}

}  // namespace
}  // namespace commands::feed
