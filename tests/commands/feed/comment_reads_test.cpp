/*
 * Drives the feed read handlers against scripted tool replies: GetFeedComments, GetNextPageReplies
 * and GetNotices turn loose parameters into tool arguments, make one call through the scripted
 * caller and reshape the reply into rows plus a display hint, while CleanNotice flattens one raw
 * notice. Each test queues a reply per tool name with OnStructured, calls a handler, then checks
 * the recorded calls and the Dump of the result, whose keys come out sorted. A failed check must
 * return before any call is recorded.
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

// Defaults and clamps: with only feed_id both channel ids become "0", listNum 20 and replyListNum
// 1; a non-numeric count such as "abc" falls back to 20; reply_list_num 25 is capped at 10 while
// -3 passes unchanged; a null ext_info is dropped and an empty guild_id stays "". Range errors
// need no feed_id, and with count 0 and rank_type 9 together the count error wins.
TEST(GetFeedComments, ChecksAndRawArguments) {
  struct Case {
    std::string params, want;
  } cases[] = {
      {R"({"feed_id":"F"})",
       R"({"channelSign":{"channel_id":"0","guild_id":"0"},"feedId":"F","listNum":20,"rankingType":0,)"
       R"("render_sticker":true,"replyListNum":1})"},
      {R"({"feed_id":"F","guild_id":"1","channel_id":"2","count":"abc","rank_type":2,"reply_list_num":25,)"
       R"("attach_info":"t","ext_info":{"k":[1]}})",
       R"({"attach_info":"t","channelSign":{"channel_id":"2","guild_id":"1"},"ext_info":{"k":[1]},"feedId":"F",)"
       R"("listNum":20,"rankingType":2,"render_sticker":true,"replyListNum":10})"},
      {R"({"feed_id":"F","reply_list_num":-3,"ext_info":null,"guild_id":""})",
       R"({"channelSign":{"channel_id":"0","guild_id":""},"feedId":"F","listNum":20,"rankingType":0,)"
       R"("render_sticker":true,"replyListNum":-3})"},
      {R"({"count":0,"rank_type":9})", "validation: count 必须大于 0"},
      {R"({"count":21})", "validation: count 超出上限：21（最大 20）"},
      {R"({"rank_type":-1})", "validation: rank_type 无效：-1，合法值为 0（默认）、1（时间正序）或 2（时间倒序）"},
  };
  for (const auto& c : cases) {
    CallerScope mcp;
    mcp->OnStructured("get_feed_comments", "{}");
    auto r = GetFeedComments(J(c.params).as_object());
    if (r.err) {
      EXPECT_EQ(ErrText(r), c.want);
      EXPECT_TRUE(mcp->calls.empty());
      continue;
    }
    ASSERT_EQ(mcp->calls.size(), 1u);
    // GetFeedComments sends its arguments raw; GetNextPageReplies below does not.
    EXPECT_TRUE(mcp->calls[0].raw);
    EXPECT_EQ(Dump(mcp->calls[0].args), c.want) << c.params;
  }
}

// With count "3" only the first three entries are read: "skip" yields no row and c4 is never
// reached, yet comment_index keeps the raw 1-based position, so c3 is 3. has_more_replies holds
// when reply_count exceeds the previews, 3 against 1 for c1 but 1 against 1 for c3, and only then
// is the comment's attach_info kept. Mentions render as @nick, a blank nick giving a bare @, and
// only non-empty nicks reach the top-level at_users.
TEST(GetFeedComments, RowsPreviewsAndPaging) {
  CallerScope mcp;
  mcp->OnStructured("get_feed_comments", R"({"vecComment":[
      {"id":"c1","postUser":{"tinyId":"7","nick":"A"},"createTime":946684800,"replyCount":3,"likeInfo":{"count":4},
       "richContents":{"contents":[{"type":1,"textContent":{"text":"hi "}},{"type":2,"atContent":{"user":{"id":"9","nick":"Bo"}}},
                                   {"type":2,"atContent":{"user":{"id":"8","nick":""}}}],"images":[{"picUrl":"p"}]},
       "vecReply":[{"id":"r1","post_user":{"id":"8","nick":"B"},"content":"re!","create_time":946684800,
                    "targetUser":{"tinyId":"7","nick":"A"},"target_reply_id":"r0"},3],
       "attachInfo":"more-c1"},
      "skip",
      {"id":"c3","create_time":946684800,"reply_count":1,"vec_reply":[{"id":"r2"}],"attach_info":"never"},
      {"id":"c4"}],
    "isFinish":true,"is_finish":false,"attchInfo":"page2","total_comment_count":40,"ext_info":{"s":1}})");
  auto r = GetFeedComments({{"feed_id", "F"}, {"guild_id", "1"}, {"count", "3"}});
  ASSERT_FALSE(r.err) << ErrText(r);
  // At page level is_finish false overrides isFinish true, so has_more is true, and the token is
  // read from attchInfo as spelled. In a reply preview the formatted create_time stays empty while
  // create_time_raw holds the number.
  EXPECT_EQ(
      Dump(r.data),
      R"({"attach_info":"page2","comments":[)"
      R"({"at_users":["Bo"],"attach_info":"more-c1","author":"A","author_id":"7","comment_id":"c1","comment_index":1,)"
      R"("content":{"at_users":[{"id":"9","nick":"Bo"},{"id":"8","nick":""}],"images":["p"],"sticker":null,"text":"hi @Bo@"},)"
      R"("content_text":"hi @Bo@","create_time":"2000-01-01 08:00:00","create_time_raw":946684800,)"
      R"("has_more_replies":true,"images":[{"picUrl":"p"}],"like_count":4,"replies_preview":[)"
      R"({"author":"B","author_id":"8","content":{"at_users":[],"images":[],"sticker":null,"text":"re!"},)"
      R"("create_time":"","create_time_raw":946684800,"reply_id":"r1","target_reply_id":"r0","target_user":"A",)"
      R"("target_user_id":"7"}],"reply_count":3},)"
      R"({"author":"","author_id":"","comment_id":"c3","comment_index":3,)"
      R"("content":{"at_users":[],"images":[],"sticker":null,"text":""},"content_text":"",)"
      R"("create_time":"2000-01-01 08:00:00","create_time_raw":946684800,"has_more_replies":false,"like_count":0,)"
      R"("replies_preview":[{"author":"","author_id":"","content":{"at_users":[],"images":[],"sticker":null,"text":""},)"
      R"("create_time":"","create_time_raw":0,"reply_id":"r2","target_reply_id":"","target_user":"",)"
      R"("target_user_id":""}],"reply_count":1}],)"
      R"("ext_info":{"s":1},"guild_id":"1","has_more":true,"total":40})");
  EXPECT_EQ(r.hint->summary, "共 2 条评论");
  EXPECT_EQ(r.hint->columns.size(), 5u);

  // With isFinish true and no comments only the echoed channel_id and has_more false remain;
  // comments, attach_info and total are left out.
  mcp->OnStructured("get_feed_comments", R"({"vecComment":[],"isFinish":true,"attachInfo":"x"})");
  r = GetFeedComments({{"feed_id", "F"}, {"channel_id", "2"}});
  EXPECT_EQ(Dump(r.data), R"({"channel_id":"2","has_more":false})");
  EXPECT_EQ(r.hint->summary, "共 0 条评论");
}

// attach_info is checked before any call and is the only parameter required, as the bare second
// request below shows.
TEST(GetNextPageReplies, PageRows) {
  CallerScope mcp;
  EXPECT_EQ(ErrText(GetNextPageReplies({{"feed_id", "F"}})),
            "validation: attach_info 不能为空：首次翻页请从 get-feed-comments 返回的评论对象中取 attach_info 字段");
  EXPECT_TRUE(mcp->calls.empty());

  // has_more false overrides hasMore true, so the token t2 is not returned; the trailing 7 yields
  // no row.
  mcp->OnStructured("get_next_page_replies", R"({"replies":[{"id":"r1","postUser":{"id":"8","nick":"B"},
      "content":"ok!","createTime":946684800,"likeInfo":{"count":2}},7],"totalReplyCount":12,"hasMore":true,
      "has_more":false,"attachInfo":"t2"})");
  auto r = GetNextPageReplies({{"feed_id", "F"},
                               {"comment_id", "C"},
                               {"guild_id", "1"},
                               {"channel_id", "2"},
                               {"attach_info", "t1"},
                               {"count", 80}});
  ASSERT_FALSE(r.err);
  // count 80 is capped to page_size 50 and both ids go under channel_sign.
  EXPECT_FALSE(mcp->calls[0].raw);
  EXPECT_EQ(Dump(mcp->calls[0].args),
            R"({"attach_info":"t1","channel_sign":{"channel_id":"2","guild_id":"1"},"comment_id":"C","feed_id":"F",)"
            R"("page_size":50,"render_sticker":true})");
  EXPECT_EQ(Dump(r.data),
            R"({"has_more":false,"replies":[{"author":"B","author_id":"8","content":{"at_users":[],"images":[],)"
            R"("sticker":null,"text":"ok!"},"content_text":"ok!","create_time":"2000-01-01 08:00:00",)"
            R"("create_time_raw":946684800,"like_count":2,"reply_id":"r1","target_reply_id":"","target_user":"",)"
            R"("target_user_id":""}],"total_reply_count":12})");
  EXPECT_EQ(r.hint->summary, "共 1 条回复");

  // With has_more true the token is returned, total_reply_count defaults to 0 and no replies key
  // appears.
  mcp->OnStructured("get_next_page_replies", R"({"has_more":true,"attach_info":"t3"})");
  r = GetNextPageReplies({{"attach_info", "t2"}});
  EXPECT_EQ(Dump(r.data), R"({"attach_info":"t3","has_more":true,"total_reply_count":0})");
}

// page_num "0" is left out of the arguments, an explicit 5 passes through and no page_num at all
// sends 20; guild_id defaults to "0". A non-object notice yields no row, and a token with rows
// gives has_more true and a table layout.
TEST(GetNotices, ArgumentsRowsAndEmptyPage) {
  CallerScope mcp;
  mcp->OnStructured("get_interact_notice", R"({"notices":[{"type":"NOTICE_TYPE_PSV_DOLIKE_REPLY",
      "psvFeed":{"id":"F1","guildId":"5","createTime":946684800}},"x"],"attachInfo":"nx"})");
  auto r = GetNotices({{"page_num", "0"}});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(Dump(mcp->calls[0].args), R"({"guild_id":"0"})");
  EXPECT_EQ(Dump(r.data),
            R"({"attach_info":"nx","has_more":true,"notices":[{"create_time":"2000-01-01 08:00:00","feed_id":"F1",)"
            R"("guild_id":"5","guild_name":"","summary":"","type":"回复点赞"}]})");
  EXPECT_EQ(r.hint->layout, "table");
  EXPECT_EQ(r.hint->summary, "共 1 条互动消息");

  r = GetNotices({{"page_num", 5}, {"guild_id", "9"}, {"attach_info", "nx"}});
  EXPECT_EQ(Dump(mcp->calls[1].args), R"({"attach_info":"nx","guild_id":"9","page_num":5})");

  // A token with an empty list is no further page.
  mcp->OnStructured("get_interact_notice", R"({"notices":[],"attach_info":"nx"})");
  r = GetNotices({});
  EXPECT_EQ(Dump(mcp->calls[2].args), R"({"guild_id":"0","page_num":20})");
  EXPECT_EQ(Dump(r.data), R"({"has_more":false})");
  EXPECT_EQ(r.hint->layout, "message");
  EXPECT_EQ(r.hint->summary, "暂无新的互动消息");
}

// Full NOTICE_TYPE names map to their own labels; other types match by part, LIKE ahead of REPLY
// ahead of COMMENT, and an unmatched type is kept as given. Feed fields come from origin_feed
// ahead of psvFeed ahead of the notice's own keys. The summary joins the text parts of
// pattonInfo.plainTxt, skipping non-objects, then falls back to pattonInfo.plain_txt or the
// originFeed title; desc is not used.
TEST(CleanNotice, LabelsIdsSummaryAndTime) {
  struct Case {
    std::string notice, want;
  } cases[] = {
      {R"({"type":"NOTICE_TYPE_PSV_DOAT"})",
       R"({"create_time":"","feed_id":"","guild_id":"","guild_name":"","summary":"","type":"@我"})"},
      {R"({"type":"X_LIKE_REPLY"})",
       R"({"create_time":"","feed_id":"","guild_id":"","guild_name":"","summary":"","type":"点赞"})"},
      {R"({"type":"NEW_THING"})",
       R"({"create_time":"","feed_id":"","guild_id":"","guild_name":"","summary":"","type":"NEW_THING"})"},
      {R"({"type":"A_REPLY_COMMENT","origin_feed":{"feedId":"O","guild_id":"g0","channelInfo":{"guild_name":"GN"},
          "title":"ignored: snake spelling"},"psvFeed":{"id":"P","guildId":"g1","channelInfo":{"guildName":"x"},
          "create_time":"946684800"},"feedId":"R","createTime":5,"summary":"","desc":"d"})",
       R"({"create_time":"2000-01-01 08:00:00","feed_id":"O","guild_id":"g0","guild_name":"GN","summary":"",)"
       R"("type":"回复"})"},
      {R"({"type":"COMMENT","feed_id":"R","guild_id":"g","pattonInfo":{"plainTxt":{"txtInfo":{"content":{"contents":[
          {"textContent":{"text":"评"}},3,{"textContent":{"text":"论"}}]}}}},"createTime":946684800})",
       R"({"create_time":"2000-01-01 08:00:00","feed_id":"R","guild_id":"g","guild_name":"","summary":"评论",)"
       R"("type":"评论"})"},
      {R"({"pattonInfo":{"plainTxt":{"txtInfo":{}},"plain_txt":"plain"}})",
       R"({"create_time":"","feed_id":"","guild_id":"","guild_name":"","summary":"plain","type":""})"},
      {R"({"originFeed":{"title":{"contents":[{"type":1,"textContent":{"text":"源帖"}}]}},"origineFeed":5})",
       R"({"create_time":"","feed_id":"","guild_id":"","guild_name":"","summary":"源帖","type":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dump(CleanNotice(J(c.notice))), c.want) << c.notice;

  // The summary is cut by characters, not bytes: sixty multi-byte characters keep the first fifty
  // plus an ellipsis, while exactly fifty are kept whole.
  std::string sixty, fifty;
  for (int i = 0; i < 60; i++) sixty += "字";
  for (int i = 0; i < 50; i++) fifty += "字";
  EXPECT_EQ(CleanNotice(J(R"({"description":")" + sixty + R"("})"))["summary"], core::Value(fifty + "…"));
  EXPECT_EQ(CleanNotice(J(R"({"description":")" + fifty + R"("})"))["summary"], core::Value(fifty));
}

}  // namespace
}  // namespace commands::feed
