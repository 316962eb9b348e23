// The feed read commands and post actions run as the built program against
// the loopback MCP stand-in, in JSON mode; plus the domain's help pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "e2e/e2e_helpers.h"
#include "fakes/mcp_server.h"
#include "fakes/slice_server.h"

namespace {

using R = fakes::McpReply;

// One run: the scripted replies, the command line (and piped input), and
// what is expected as text: "exit N", one "call <tool> <arguments>" line per
// tool call seen (arguments as sent, keys sorted), then the envelope.
struct Step {
  // Tool name and reply pairs, each registered with On. An empty list means the step expects no
  // tool call at all, which is the case for input the program rejects before it calls the service.
  std::vector<std::pair<std::string, R>> replies;
  // Arguments after the domain word; Outcome adds the leading "feed" itself.
  std::vector<std::string> args;
  // The whole expected text. For example, "exit 2\n" followed directly by an error envelope means
  // a step that made no calls.
  std::string want;
  // When this is not empty it reaches the program as standard input. Several steps use it to pass
  // arguments as a JSON object instead of flags.
  std::string stdin_text = {};
};

// Fixture for the feed domain. It builds on ServiceTest, so each test gets its own fake MCP
// server, home folder and token file, and every step goes through Outcome.
class FeedE2E : public e2e::ServiceTest {
 protected:
  // Clears the fake server first, because every step of one Expect call shares the same server;
  // otherwise the replies and the call log of the previous step would leak into this one. Then it
  // registers the step's replies, puts "feed" in front of the arguments, runs the program signed
  // in, and joins exit status, call lines and standard output. Standard error is left out of the
  // comparison.
  std::string Outcome(const Step& s) {
    mcp_.Reset();
    for (const auto& [tool, reply] : s.replies) mcp_.On(tool, reply);
    std::vector<std::string> args = s.args;
    args.insert(args.begin(), "feed");
    auto r = RunSignedIn(std::move(args), s.stdin_text);
    // Every call the server logged must carry the token from the dotenv file as a bearer header.
    // For steps that make no call, this check passes without checking anything.
    for (const auto& call : mcp_.Calls()) EXPECT_EQ(call.Header("Authorization"), "Bearer tok-e2e");
    // Example result: "exit 0\ncall get_guild_feeds {...}\n" followed by the JSON envelope line
    // that the program printed.
    return "exit " + std::to_string(r.status) + "\n" + CallLines() + r.out;
  }

  // Runs the steps in order, each against a freshly reset server. A mismatch is reported with the
  // step's arguments, so the failing step can be found in the list.
  void Expect(const std::vector<Step>& steps) {
    for (const auto& s : steps) {
      std::string line;
      // The joined arguments, with a trailing space, are used only in the failure message.
      for (const auto& a : s.args) line += a + " ";
      EXPECT_EQ(Outcome(s), s.want) << line;
    }
  }
};

// A service-shaped page: rich-text title and body, one @mention in the body, one image, paging
// token "page-2", isFinish false, and 31 in total.
const char kFeedsReply[] = R"({"isFinish":false,"feedAttachInfo":"page-2","totalFeedsCount":31,"feeds":[
    {"id":"B_1","title":{"contents":[{"type":1,"textContent":{"text":"标题"}}]},"nickName":"Ann","tinyId":"77",
     "createTime":1700000000,"commentCount":2,"totalPrefer":{"count":5},
     "contents":{"contents":[{"type":1,"textContent":{"text":"正文 "}},{"type":2,"atContent":{"user":{"id":"9","nick":"Bo"}}}]},
     "images":[{"picUrl":"https://i/1"}],"channelInfo":{"name":"帖子广场","guildName":"G","channelId":"22"}}]})";

// The row the program is expected to make from kFeedsReply. Rich text is flattened ("正文 " plus the
// mention gives "正文 @Bo"), the raw timestamp is kept next to its formatted form, and prefer_count
// comes from totalPrefer.count. The expected channel_name is not the name given in the reply's
// channelInfo.
const char kFeedRow[] =
    R"({"author":"Ann","author_id":"77","channel_id":"22","channel_name":"Brivant频道主页","comment_count":2,)"
    R"("content_snippet":"正文 @Bo","create_time":"2023-11-15 06:13:20","create_time_raw":1700000000,"feed_id":"B_1",)"
    R"("guild_name":"G","images":["https://i/1"],"prefer_count":5,"title":"标题"})";

// The envelope expected whenever a tool answers with RetCode(10004, "busy"). It goes with exit
// status 1, and both the guild-feeds and move-feed steps share it.
const char kApiError[] =
    R"({"error":{"code":10004,"message":"调用失败 (retCode=10004): busy","type":"api_error"},"success":false})"
    "\n";

// Checks the guild feed list and the channel timeline. It covers how defaults and flags become
// tool arguments, how isFinish and the totals map to has_more and total, and which bad ids and
// counts stop the program with exit 2 before any call.
TEST_F(FeedE2E, GuildFeedsAndTimeline) {
  // The first two steps show that with the default get type 2 the program sends sortOption 1, and
  // with --get-type 1 it does not. A count of 500 goes out unchanged. A null totalFeedsCount stays
  // null, isFinish true gives has_more false, and a reply without feeds gives no feeds key. The
  // piped step shows a JSON number reaching the id check already turned into text, so it fails.
  Expect({
      {{{"get_guild_feeds", R::Structured(kFeedsReply)}},
       {"get-guild-feeds", "--guild-id", "123", "--json"},
       "exit 0\n"
       R"(call get_guild_feeds {"count":20,"getType":2,"guildId":"123","sortOption":1})"
       "\n"
       R"({"data":{"feed_attach_info":"page-2","feeds":[)" +
           std::string(kFeedRow) + R"(],"has_more":true,"total":31},"success":true})" + "\n"},
      {{{"get_guild_feeds", R::Structured(R"({"isFinish":true,"totalFeedsCount":null})")}},
       {"get-guild-feeds", "--guild-id", "123", "--get-type", "1", "--count", "500", "--feed-attach-info", "page-2",
        "-j"},
       "exit 0\n"
       R"(call get_guild_feeds {"count":500,"feedAttachInfo":"page-2","getType":1,"guildId":"123"})"
       "\n"
       R"({"data":{"has_more":false,"total":null},"success":true})"
       "\n"},
      {{},
       {"get-guild-feeds", "--guild-id", "123", "--count", "0", "-j"},
       "exit 2\n"
       R"({"error":{"message":"count 必须大于 0，当前值为 0","type":"validation"},"success":false})"
       "\n"},
      {{},
       {"get-guild-feeds", "--guild-id", "abc", "-j"},
       "exit 2\n"
       R"({"error":{"message":"参数 --guild-id 格式错误，应为纯数字 ID，当前值: \"abc\"","type":"validation"},"success":false})"
       "\n"},
      // A seven-digit id piped as a JSON number reaches the id check in
      // exponent form.
      {{},
       {"get-guild-feeds", "-j"},
       "exit 2\n"
       R"({"error":{"message":"参数 --guild-id 格式错误，应为纯数字 ID，当前值: \"1.234567e+06\"","type":"validation"},"success":false})"
       "\n",
       R"({"guild_id":1234567})"},
      {{{"get_guild_feeds", R::RetCode(10004, "busy")}},
       {"get-guild-feeds", "--guild-id", "123", "-j"},
       "exit 1\n"
       R"(call get_guild_feeds {"count":20,"getType":2,"guildId":"123","sortOption":1})"
       "\n" +
           std::string(kApiError)},
      // The timeline sends no count unless one is set; the paging token goes
      // out under the service's own spelling.
      {{{"get_channel_timeline_feeds", R::Structured(R"({"feeds":[],"feedAttchInfo":"t2","totalCount":0})")}},
       {"get-channel-timeline-feeds", "--guild-id", "1", "--channel-id", "2", "-j"},
       "exit 0\n"
       R"(call get_channel_timeline_feeds {"channelSign":{"channelId":"2","guildId":"1"},"feedAttchInfo":"t1","from":1,)"
       R"("renderSticker":true,"sortOption":1})"
       "\n"
       R"({"data":{"feed_attach_info":"t2","has_more":true},"success":true})"
       "\n",
       R"({"feed_attach_info":"t1"})"},
      {{{"get_channel_timeline_feeds", R::Structured(R"({"isFinish":true,"totalCount":7})")}},
       {"get-channel-timeline-feeds", "--guild-id", "1", "--channel-id", "2", "--count", "5", "-j"},
       "exit 0\n"
       R"(call get_channel_timeline_feeds {"channelSign":{"channelId":"2","guildId":"1"},"count":5,"from":1,)"
       R"("renderSticker":true,"sortOption":1})"
       "\n"
       R"({"data":{"has_more":false,"total":7},"success":true})"
       "\n"},
      {{},
       {"get-channel-timeline-feeds", "--guild-id", "0", "--channel-id", "2", "-j"},
       "exit 2\n"
       R"({"error":{"message":"缺少 guild_id：请提供有效的Brivant频道 ID（非零）","type":"validation"},"success":false})"
       "\n"},
  });
}

// Checks keyword search, post detail (which also fetches a share link) and the share-link command,
// including an empty detail reply treated as not found.
TEST_F(FeedE2E, SearchDetailAndShareLink) {
  // The same post id is used for the detail and share-link steps, so one share_args string fits
  // both.
  const std::string feed = "B_01000000ffffffff123456";
  // Compared as sent. Its guildId 11 and channelId 22 come from the detail reply's
  // channelInfo.sign and not from --guild-id 5. This shows that the detail command takes the
  // share-link location from the post it fetched.
  const std::string share_args =
      R"({"businessParam":"CAISIAoYQl8wMTAwMDAwMGZmZmZmZmZmMTIzNDU2EAEYwMQH","channelId":"22","guildId":"11","isShortLink":true})";
  // Search sends the cookie as "cookie", the keyword as "query", and a default searchType. An
  // empty search reply gives has_more true and total 0. Note that in the guild-feed steps a null
  // total stayed null. The last step expects exit 0, an empty share_url and no call for an id the
  // program does not accept as a post id.
  Expect({
      {{{"get_search_guild_feed",
         R::Structured(
             R"({"unionResult":{"totalCount":88,"feedIsEnd":false,"feedCookie":"ck2","guildFeeds":[{"id":"B_1"}]},)"
             R"("highlightWords":["攻略"]})")}},
       {"search-guild-feeds", "--guild-id", "123", "--keyword", "攻略", "--next-page-cookie", "ck1", "-j"},
       "exit 0\n"
       R"(call get_search_guild_feed {"cookie":"ck1","guildId":"123","query":"攻略","searchType":{"feedType":0,"type":2}})"
       "\n"
       R"({"data":{"guild_feeds":[{"author":"-","author_id":"","comment_count":0,"create_time":"","create_time_raw":0,)"
       R"("feed_id":"B_1","prefer_count":0,"title":""}],"has_more":true,"highlight_words":["攻略"],)"
       R"("next_page_cookie":"ck2","total":88},"success":true})"
       "\n"},
      {{{"get_search_guild_feed", R::Structured("{}")}},
       {"search-guild-feeds", "--guild-id", "123", "-j"},
       "exit 0\n"
       R"(call get_search_guild_feed {"guildId":"123","query":"q","searchType":{"all":true}})"
       "\n"
       R"({"data":{"has_more":true,"total":0},"success":true})"
       "\n",
       R"({"query":"q","search_type":{"all":true}})"},
      {{{"get_feed_detail",
         R::Structured(R"({"feed":{"id":")" + feed +
                       R"(","contents":{"isMarkdown":true,"source_markdown":"# 标题\n正文"},)"
                       R"("poster":{"nick":"Ann","id":"77"},"createTime":1700000000,"commentCount":1,"preferCount":3,)"
                       R"("channelInfo":{"name":"公告","sign":{"guild_id":"11","channel_id":"22"}}}})")},
        {"get_share_url", R::Structured(R"({"url":"https://s/f"})")}},
       {"get-feed-detail", "--feed-id", feed, "--guild-id", "5", "-j"},
       "exit 0\n"
       R"(call get_feed_detail {"feedId":")" +
           feed + R"(","guildId":"5"})" + "\n" + "call get_share_url " + share_args + "\n" +
           R"({"data":{"feed":{"author":"Ann","author_id":"77","channel_id":"22","channel_name":"公告","comment_count":1,)"
           R"("content":"# 标题\n正文","content_richtext":{"at_users":[],"images":[],"is_markdown":true,)"
           R"("source_markdown":"# 标题\n正文","sticker":null,"text":"# 标题\n正文"},"create_time":"2023-11-15 06:13:20",)"
           R"("create_time_raw":1700000000,"feed_id":")" +
           feed +
           R"(","feed_type":0,"guild_id":"11",)"
           R"("is_markdown":true,"prefer_count":3,"share_url":"https://s/f","title":"","title_richtext":null}},"success":true})" +
           "\n"},
      {{{"get_feed_detail", R::Structured(R"({"feed":{}})")}},
       {"get-feed-detail", "--feed-id", "B_gone", "-j"},
       "exit 1\n"
       R"(call get_feed_detail {"feedId":"B_gone"})"
       "\n"
       R"({"error":{"message":"帖子不存在或已删除：B_gone","type":"not_found"},"success":false})"
       "\n"},
      {{{"get_share_url", R::Structured(R"({"url":"https://s/f"})")}},
       {"get-feed-share-url", "--feed-id", feed, "--guild-id", "11", "--channel-id", "22", "-j"},
       "exit 0\ncall get_share_url " + share_args + "\n" + R"({"data":{"feed_id":")" + feed +
           R"(","share_url":"https://s/f"},"success":true})" + "\n"},
      {{},
       {"get-feed-share-url", "--feed-id", "not-a-feed", "--guild-id", "11", "-j"},
       "exit 0\n"
       R"({"data":{"feed_id":"not-a-feed","share_url":""},"success":true})"
       "\n"},
  });
}

// Checks the write actions on a post. Defaults such as prefer action 1 and topType 1 go out with
// each call. Reply fields are either replaced by fixed labels (top-feed ignores the reply's "raw")
// or filtered (push-essence keeps only the countInfo numbers and drops "x"). Moving a post to the
// channel it is already in is refused without a call.
TEST_F(FeedE2E, PostActions) {
  Expect({
      {{{"do_feed_prefer", R::Structured(R"({"ok":true})")}},
       {"do-feed-prefer", "--feed-id", "F", "-j"},
       "exit 0\n"
       R"(call do_feed_prefer {"action":1,"feedId":"F"})"
       "\n"
       R"({"data":{"ok":true},"success":true})"
       "\n"},
      {{},
       {"do-feed-prefer", "--feed-id", "F", "--action", "0", "-j"},
       "exit 2\n"
       R"({"error":{"message":"参数 action 的值 \"0\" 不合法，允许的值: 1, 3","type":"validation"},"success":false})"
       "\n"},
      {{{"top_feed_action", R::Structured(R"({"action":"raw"})")}},
       {"top-feed", "--feed-id", "F", "--user-id", "u", "--create-time", "9", "--guild-id", "1", "--action", "2", "-j"},
       "exit 0\n"
       R"(call top_feed_action {"action":2,"createTime":"9","feedId":"F","guildId":"1","topType":1,"userId":"u"})"
       "\n"
       R"({"data":{"action":"取消置顶","feed_id":"F"},"success":true})"
       "\n"},
      {{{"batch_essence", R::Structured("{}")}},
       {"set-feed-essence", "--feed-id", "F", "-j"},
       "exit 0\n"
       R"(call batch_essence {"action":1,"feedIds":["F"]})"
       "\n"
       R"({"data":{"action":"设置精华","feed_id":"F"},"success":true})"
       "\n"},
      {{{"push_essence_feed", R::Structured(R"({"countInfo":{"remainingCount":2,"maxCount":3},"x":1})")}},
       {"push-essence-feed", "--feed-id", "F", "-j"},
       "exit 0\n"
       R"(call push_essence_feed {"feedId":"F"})"
       "\n"
       R"({"data":{"feed_id":"F","max_count":3,"remaining_count":2},"success":true})"
       "\n"},
      {{{"move_feed", R::Structured("{}")}},
       {"move-feed", "--guild-id", "1", "--channel-id", "3", "--original-channel-id", "2", "--feed-id", "F", "-j"},
       "exit 0\n"
       R"(call move_feed {"channelId":"3","feedId":"F","guildId":"1","originalChannelId":"2"})"
       "\n"
       R"({"data":{"feed_id":"F","target_channel_id":"3"},"success":true})"
       "\n"},
      {{},
       {"move-feed", "--guild-id", "1", "--channel-id", "2", "--original-channel-id", "2", "--feed-id", "F", "-j"},
       "exit 2\n"
       R"({"error":{"message":"目标版块与当前版块相同，无需移动","type":"validation"},"success":false})"
       "\n"},
      {{{"move_feed", R::RetCode(10004, "busy")}},
       {"move-feed", "--guild-id", "1", "--channel-id", "3", "--original-channel-id", "2", "--feed-id", "F", "-j"},
       "exit 1\n"
       R"(call move_feed {"channelId":"3","feedId":"F","guildId":"1","originalChannelId":"2"})"
       "\n" +
           std::string(kApiError)},
  });
}

// Checks comment listing, reply paging and interaction notices. It covers caps on page sizes,
// defaults for missing ids, and has_more derived from replies that lack isFinish.
TEST_F(FeedE2E, CommentsRepliesAndNotices) {
  // A --reply-list-num of 20 goes out as 10 and the default is 1. Without --guild-id and
  // --channel-id the channelSign carries "0" for both. A replyCount of 2 with one preview reply
  // gives has_more_replies true. The comment's attach_info "rc" is the value the replies step then
  // passes as --attach-info. A --count of 80 goes out as pageSize 50. The notice type string
  // becomes the label "评论", and --page-num 0 leaves pageNum out.
  Expect({
      {{{"get_feed_comments",
         R::Structured(
             R"({"vecComment":[{"id":"c1","postUser":{"id":"7","nick":"A"},"content":"沙发!",)"
             R"("createTime":1700000000,"replyCount":2,"vecReply":[{"id":"r1","content":"同意!"}],"attachInfo":"rc"}],)"
             R"("isFinish":false,"attachInfo":"p2","totalCommentCount":9})")}},
       {"get-feed-comments", "--feed-id", "F", "--guild-id", "1", "--channel-id", "2", "--reply-list-num", "20", "-j"},
       "exit 0\n"
       R"(call get_feed_comments {"channelSign":{"channel_id":"2","guild_id":"1"},"feedId":"F","listNum":20,)"
       R"("rankingType":0,"render_sticker":true,"replyListNum":10})"
       "\n"
       R"({"data":{"attach_info":"p2","channel_id":"2","comments":[{"attach_info":"rc","author":"A","author_id":"7",)"
       R"("comment_id":"c1","comment_index":1,"content":{"at_users":[],"images":[],"sticker":null,"text":"沙发!"},)"
       R"("content_text":"沙发!","create_time":"2023-11-15 06:13:20","create_time_raw":1700000000,"has_more_replies":true,)"
       R"("like_count":0,"replies_preview":[{"author":"","author_id":"","content":{"at_users":[],"images":[],)"
       R"("sticker":null,"text":"同意!"},"create_time":"","create_time_raw":0,"reply_id":"r1","target_reply_id":"",)"
       R"("target_user":"","target_user_id":""}],"reply_count":2}],"guild_id":"1","has_more":true,"total":9},"success":true})"
       "\n"},
      {{{"get_feed_comments", R::Structured("{}")}},
       {"get-feed-comments", "--feed-id", "F", "-j"},
       "exit 0\n"
       R"(call get_feed_comments {"channelSign":{"channel_id":"0","guild_id":"0"},"feedId":"F","listNum":20,)"
       R"("rankingType":0,"render_sticker":true,"replyListNum":1})"
       "\n"
       R"({"data":{"has_more":true},"success":true})"
       "\n"},
      {{},
       {"get-feed-comments", "--feed-id", "F", "--count", "21", "-j"},
       "exit 2\n"
       R"({"error":{"message":"count 超出上限：21（最大 20）","type":"validation"},"success":false})"
       "\n"},
      {{{"get_next_page_replies",
         R::Structured(
             R"({"replies":[{"id":"r2","content":"好!","likeInfo":{"count":1}}],"totalReplyCount":5,"hasMore":true,"attachInfo":"rc2"})")}},
       {"get-next-page-replies", "--feed-id", "F", "--comment-id", "c1", "--guild-id", "1", "--channel-id", "2",
        "--attach-info", "rc", "--count", "80", "-j"},
       "exit 0\n"
       R"(call get_next_page_replies {"attachInfo":"rc","channelSign":{"channelId":"2","guildId":"1"},"commentId":"c1",)"
       R"("feedId":"F","pageSize":50,"renderSticker":true})"
       "\n"
       R"({"data":{"attach_info":"rc2","has_more":true,"replies":[{"author":"","author_id":"","content":{"at_users":[],)"
       R"("images":[],"sticker":null,"text":"好!"},"content_text":"好!","create_time":"","create_time_raw":0,"like_count":1,)"
       R"("reply_id":"r2","target_reply_id":"","target_user":"","target_user_id":""}],"total_reply_count":5},"success":true})"
       "\n"},
      {{},
       {"get-next-page-replies", "--feed-id", "F", "--comment-id", "c1", "--guild-id", "1", "--channel-id", "2", "-j"},
       "exit 2\n"
       R"({"error":{"message":"attach_info 不能为空：首次翻页请从 get-feed-comments 返回的评论对象中取 attach_info 字段","type":"validation"},"success":false})"
       "\n"},
      {{{"get_interact_notice",
         R::Structured(
             R"({"notices":[{"type":"NOTICE_TYPE_PSV_DOCOMMENT","originFeed":{"id":"B_1",)"
             R"("channelInfo":{"guildName":"G","guildId":"5"},"title":"帖子标题"},"createTime":1700000000}],"attachInfo":"n2"})")}},
       {"get-notices", "-j"},
       "exit 0\n"
       R"(call get_interact_notice {"guildId":"0","pageNum":20})"
       "\n"
       R"({"data":{"attach_info":"n2","has_more":true,"notices":[{"create_time":"2023-11-15 06:13:20","feed_id":"B_1",)"
       R"("guild_id":"5","guild_name":"G","summary":"帖子标题","type":"评论"}]},"success":true})"
       "\n"},
      {{{"get_interact_notice", R::Structured(R"({"attachInfo":"n2"})")}},
       {"get-notices", "--page-num", "0", "--guild-id", "5", "-j"},
       "exit 0\n"
       R"(call get_interact_notice {"guildId":"5"})"
       "\n"
       R"({"data":{"has_more":false},"success":true})"
       "\n"},
  });
}

// Checks the destructive and reply actions. Post and comment deletion need the --yes flag. The
// step's tool arguments show the nested feed, comment, reply and like objects that the program
// builds from flat flags.
TEST_F(FeedE2E, DeleteCommentReplyAndLike) {
  // Not valid JSON by itself. It is the shared opening of the "feed" object, and each step appends
  // the rest, such as its poster object and the closing braces.
  const std::string feed_sign =
      R"("feed":{"channelInfo":{"sign":{"channel_id":"2","guild_id":"1"}},"createTime":"9","id":"F",)";
  Expect({
      {{},
       {"del-feed", "--feed-id", "F", "--guild-id", "1", "--channel-id", "2", "--create-time", "9", "-j"},
       "exit 2\n"
       R"({"error":{"hint":"请添加 --yes 参数确认执行: brivant-channel-cli feed del-feed --yes","message":"此操作为高风险写操作，需要 --yes 确认",)"
       R"("type":"validation"},"success":false})"
       "\n"},
      {{{"del_feed", R::Structured(R"({"ok":true})")}},
       {"del-feed", "--feed-id", "F", "--guild-id", "1", "--channel-id", "2", "--create-time", "9", "-j", "--yes"},
       "exit 0\n"
       R"(call del_feed {)" +
           feed_sign +
           R"("poster":{"id":""}}})"
           "\n"
           R"({"data":{"ok":true},"success":true})"
           "\n"},
      // Deleting a comment needs the flag; standard input cannot supply it.
      {{},
       {"do-comment", "-j"},
       "exit 2\n"
       R"({"error":{"hint":"请添加 --yes 参数确认执行删除","message":"删除评论是不可逆操作，需要 --yes 确认","type":"validation"},"success":false})"
       "\n",
       R"({"feed_id":"F","comment_type":0,"comment_id":"c","comment_author_id":"a","__yes":true})"},
      {{{"do_comment", R::Structured(R"({"ok":true})")}},
       {"do-comment", "--feed-id", "F", "--comment-type", "2", "--comment-id", "c", "--comment-author-id", "a", "--yes",
        "-j"},
       "exit 0\n"
       R"(call do_comment {"comment":{"id":"c","postUser":{"id":"a"}},"commentType":2,"feed":{"createTime":"","id":"F",)"
       R"("poster":{"id":""}},"jsonComment":"{\"id\":\"c\"}"})"
       "\n"
       R"({"data":{"ok":true},"success":true})"
       "\n"},
      {{{"do_reply", R::Structured(R"({"reply":{"replyId":"r7","createTime":"1700000000"}})")}},
       {"do-reply",
        "--feed-id",
        "F",
        "--guild-id",
        "1",
        "--channel-id",
        "2",
        "--feed-create-time",
        "9",
        "--comment-id",
        "c",
        "--replier-id",
        "me",
        "--content",
        "好 [链](https://l)",
        "--target-reply-id",
        "r1",
        "--target-user-id",
        "144115218677563000",
        "--target-user-nick",
        "Ann",
        "-j"},
       "exit 0\n"
       R"(call do_reply {"comment":{"createTime":"","id":"c","postUser":{"id":""}},)" +
           feed_sign +
           R"("poster":{"id":""}},"jsonReply":"{\"contents\":[{\"at_content\":{\"type\":1,\"user\":{\"id\":\"144115218677563000\",)"
           R"(\"nick\":\"Ann\"}},\"type\":2},{\"pattern_id\":\"\",\"text_content\":{\"text\":\" 好 \"},\"type\":1},)"
           R"({\"pattern_id\":\"1\",\"type\":3,\"url_content\":{\"displayText\":\"链\",\"type\":0,\"url\":\"https://l\"}}]}",)"
           R"("reply":{"postUser":{"id":"me"},"targetReplyId":"r1","targetUser":{"id":"144115218677563000","nick":"Ann"}},"replyType":1})"
           "\n"
           R"j({"data":{"content":"好 [链](https://l)","reply_id":"r7","回复时间":"2023-11-15 06:13:20"},"success":true})j"
           "\n"},
      {{{"do_like", R::Structured(R"({"ok":true})")}},
       {"do-like", "--like-type",        "6", "--feed-id",
        "F",       "--comment-id",       "c", "--feed-author-id",
        "fa",      "--feed-create-time", "9", "--comment-author-id",
        "ca",      "--reply-id",         "r", "--reply-author-id",
        "ra",      "--reply-like-count", "3", "-j"},
       "exit 0\n"
       R"(call do_like {"comment":{"id":"c","likeInfo":{"count":0,"id":"c","status":0},"postUser":{"id":"ca"}},)"
       R"("feed":{"createTime":"9","id":"F","poster":{"id":"fa"}},"like":{"id":"r","status":0},"likeType":6,)"
       R"("reply":{"id":"r","likeInfo":{"count":3,"id":"r","status":0},"postUser":{"id":"ra"}}})"
       "\n"
       R"({"data":{"ok":true},"success":true})"
       "\n"},
  });
}

// do-reply by a notice number read from the subscription folder.
TEST_F(FeedE2E, ReplyByNoticeReference) {
  // Files are written under the test's home folder, which is the child's HOME, so the program
  // finds the subscription state there.
  home_.WriteFile(".mivocli/subscription/state.json", R"({"active":true})");
  // One recent notice numbered 3 holds the feed, guild, channel, creation time, author and comment
  // id that a --ref 3 reply needs.
  home_.WriteFile(
      ".mivocli/subscription/baseline.json",
      R"({"sources":{"interact":{"recent_notices":[{"ref":3,"feed_id":"F","guild_id":"1","channel_id":"2",)"
      R"("feed_create_time":"9","feed_author_id":"fa","poster_nick":"Bo","comment_id":"c2","type":"评论"}]}}})");
  // --ref 3 first makes the program fetch comments to find comment c2. From that comment it takes
  // the author "ca" and createTime 8, which goes out as the string "8", and then it replies. The
  // reply {} gives an empty time and no reply_id. Ref 4 matches no stored notice, so the program
  // stops with exit 2 and makes no call.
  Expect({
      {{{"get_feed_comments",
         R::Structured(R"({"vecComment":[{"id":"c1"},{"id":"c2","postUser":{"id":"ca"},"createTime":8}]})")},
        {"do_reply", R::Structured("{}")}},
       {"do-reply", "--ref", "3", "--content", "x", "-j"},
       "exit 0\n"
       R"(call get_feed_comments {"channelSign":{"channelId":"2","guildId":"1"},"feedId":"F","listNum":20,"rankingType":2,"replyListNum":0})"
       "\n"
       R"(call do_reply {"comment":{"createTime":"8","id":"c2","postUser":{"id":"ca"}},)"
       R"("feed":{"channelInfo":{"sign":{"channel_id":"2","guild_id":"1"}},"createTime":"9","id":"F","poster":{"id":"fa"}},)"
       R"("jsonReply":"{\"contents\":[{\"pattern_id\":\"\",\"text_content\":{\"text\":\"x\"},\"type\":1}]}","reply":{},"replyType":1})"
       "\n"
       R"({"data":{"content":"x","回复时间":""},"success":true})"
       "\n"},
      {{},
       {"do-reply", "--ref", "4", "--content", "x", "-j"},
       "exit 2\n"
       R"({"error":{"message":"未找到编号 #4 的通知记录","type":"validation"},"success":false})"
       "\n"},
  });
}

// The post document as the service receives it (the client task id is
// random per run).
TEST_F(FeedE2E, PublishTextPost) {
  // Reset here because this test calls RunSignedIn directly instead of going through Outcome.
  mcp_.Reset();
  mcp_.On("publish_feed", R::Structured(R"({"feed":{"id":"B_01000000ffffffff123456","createTime":1700000000}})"));
  mcp_.On("get_share_url", R::Structured(R"({"url":"https://s/f"})"));
  // The content mixes plain text, an @[name](id) mention, a #[topic](id) topic and a [text](url)
  // link whose text and URL contain characters JSON may escape.
  auto r = RunSignedIn({"feed", "publish-feed", "--guild-id", "1", "--channel-id", "2", "--content",
                        "看 @[Ann](144115218677563000) #[话题](7) [a&b](https://x.y/?q=<1>)", "-j"});
  // The output and standard error are shown on failure, since the checks after this depend on a
  // successful run.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(
      r.out,
      R"({"data":{"create_time_raw":1700000000,"feed_id":"B_01000000ffffffff123456","share_url":"https://s/f"},"success":true})"
      "\n");
  auto calls = mcp_.Calls("publish_feed");
  ASSERT_EQ(calls.size(), 1u);
  // The first of the publish_feed calls, filtered by tool name; the assertion above requires
  // exactly one.
  const core::Value& args = calls[0].arguments;
  // The outer feed argument carries only the channel sign and an empty poster; the full post
  // travels as text in jsonFeed.
  EXPECT_EQ(core::MarshalJSON(*args.find("feed")),
            R"({"channelInfo":{"sign":{"channel_id":"2","guild_id":"1"}},"poster":{"id":""}})");
  EXPECT_EQ(core::MarshalJSON(*args.find("client_content")), "{}");
  // jsonFeed is a JSON document sent as a string, so the test compares it as text.
  std::string doc = args.find("jsonFeed")->as_string();
  // Replaces the random client_task_id so the comparison is fixed. The value starts 18 characters
  // after the start of the key pattern, which is the length of "client_task_id":" with its quotes
  // and colon.
  const size_t at = doc.find(R"("client_task_id":")");
  ASSERT_NE(at, std::string::npos) << doc;
  // Assumes the id is exactly 36 characters long. A different length would leave id characters
  // behind or eat into the closing quote.
  doc.replace(at + 18, 36, "TASK");
  const std::string layout = R"([{"nodes":[{"type":1}],"type":1},{"nodes":[{"content":"看 ","type":1},)"
                             R"({"content":"@Ann","id":"144115218677563000","type":3},{"content":" ","type":1},)"
                             R"({"content":"#话题","id":"7","topicName":"话题","type":8},{"content":" ","type":1},)"
                             R"({"content":"a\u0026b","type":1},{"type":11}],"type":1}])";
  // Keys come out sorted. The mention becomes an at_content with pattern_id "1", the topic is also
  // listed in topic_contents, and the link's url_content has type 10. The link in do-reply had
  // type 0. The layout text is embedded through QuoteJSON because patternInfo is itself a string.
  EXPECT_EQ(
      doc,
      R"({"at_users":null,"channelInfo":{"is_square":true,"name":"","sign":{"channel_id":"2","channel_type":0,"guild_id":"1"}},)"
      R"("client_task_id":"TASK","contents":{"contents":[{"pattern_id":"","text_content":{"text":"看 "},"type":1},)"
      R"({"at_content":{"type":1,"user":{"id":"144115218677563000","nick":"Ann"}},"pattern_id":"1","type":2},)"
      R"({"pattern_id":"","text_content":{"text":" "},"type":1},)"
      R"({"pattern_id":"1","topic_content":{"show_status":1,"topic_id":"7","topic_name":"#话题"},"type":8},)"
      R"({"pattern_id":"","text_content":{"text":" "},"type":1},)"
      R"({"pattern_id":"1","type":3,"url_content":{"displayText":"a&b","type":10,"url":"https://x.y/?q=<1>"}}]},)"
      R"("createTime":0,"createTimeNs":0,"feed_risk_info":{"declaration_type":0,"iconUrl":"","risk_content":""},)"
      R"("feed_source_type":0,"feed_type":1,"files":[],"id":"","images":null,"media_lock_count":0,"patternInfo":)" +
          core::QuoteJSON(layout) +
          R"(,"poi":{"ad_info":{"adcode":0,"city":"","district":"","province":""},"address":"","location":{"lat":0,"lng":0},)"
          R"("poi_id":"","title":""},"poster":{"icon":{"iconUrl":""},"id":"","nick":""},"recommend_channels":[],"tagInfos":[],)"
          R"("third_bar":{"button_scheme":"","content_scheme":"","id":""},"title":{"contents":null},)"
          R"("topic_contents":[{"show_status":1,"topic_id":"7","topic_name":"#话题"}],"videos":null})");
}

// Protocol Buffers pieces for the stored-media descriptions the slice
// stand-in hands back.
std::string Varint(uint64_t v) {
  // Base-128 encoding: seven bits per byte, lowest group first, with the high bit set on every
  // byte except the last. For example, 300 gives 0xAC then 0x02, and 0 gives a single zero byte.
  std::string out;
  for (; v >= 0x80; v >>= 7) out += static_cast<char>((v & 0x7F) | 0x80);
  return out + static_cast<char>(v);
}
// A length-delimited field (wire type 2): key, length, bytes. For example, Bytes(1, "vid-1")
// starts with key byte 0x0A and then length 5.
std::string Bytes(uint64_t field, const std::string& b) { return Varint(field << 3 | 2) + Varint(b.size()) + b; }
// A varint field (wire type 0). For example, Number(4, 640) is key 0x20 followed by 0x80 0x05.
std::string Number(uint64_t field, uint64_t v) { return Varint(field << 3) + Varint(v); }

// A long post with a picture and a real video (FFmpeg probes it and cuts
// its cover), uploaded through the slice stand-in.
TEST_F(FeedE2E, PublishWithImageAndVideo) {
  // Both media files live in the test's home folder. When no working folder is given, the helper
  // uses HOME, so the bare names "a.png" and "v.mp4" in the command line are expected to resolve
  // there.
  const std::string video = home_.Join("v.mp4");
  // A one-second test pattern at 64x48 and 10 frames per second. It accounts for width 64, height
  // 48 and duration 1000 in the expected video and cover.
  const std::string make =
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -t 1 -pix_fmt yuv420p '" + video + "'";
  // Needs ffmpeg on PATH; without it the test fails here and does not skip.
  ASSERT_EQ(std::system(make.c_str()), 0);
  // These 13 bytes are the orig_size of 13 expected in clientImageContents.
  home_.WriteFile("a.png", "picture bytes");
  const std::string img_url = "https://image.example.com/a.jpg";
  fakes::SliceServer slices(1 << 16, 4096);
  // The video upload key gets a description holding the video id and a play URL. Every other key
  // (image and cover) gets a nested message whose fields 4 and 5 give the 640x480 seen in the
  // image entry, plus img_url. The cover still ends up 64x48, taken from the video itself.
  slices.SetScript([&](const fakes::SliceRequest& r) {
    fakes::SliceReply a;
    a.extend_info = r.ukey == "uk-video" ? Bytes(1, "vid-1") + Bytes(4, "https://v/play")
                                         : Bytes(2, Number(2, 2) + Number(4, 640) + Number(5, 480) + Bytes(8, img_url));
    return a;
  });
  // Builds an upload grant for one upload key. It carries the slice server's port, so the uploads
  // go to that server.
  auto grant = [&](const std::string& ukey) {
    return R::Structured(R"({"uploadRsp":{"ukey":")" + ukey + R"(","msgInfo":{"msgInfoBody":[{"info":"uuid-)" + ukey +
                         R"("}]},)"
                         R"("ipv4":[{"outIp":"16777343","outPort":)" +
                         std::to_string(slices.Port()) + R"(}],"uploadCtrl":{"partDataSize":524288}}})");
  };
  mcp_.Reset();
  // One reply is queued per apply_media_upload call. The expected ids and sizes only hold if the
  // program applies for the image, the video and the cover in this order.
  mcp_.Queue("apply_media_upload", grant("uk-img"));
  mcp_.Queue("apply_media_upload", grant("uk-video"));
  mcp_.Queue("apply_media_upload", grant("uk-cover"));
  mcp_.On("apply_media_upload_status_sync", R::Structured("{}"));
  // create_time comes back as a string and is expected as the number create_time_raw.
  mcp_.On("publish_feed", R::Structured(R"({"feed":{"id":"B_x","create_time":"1700000000"}})"));
  auto r = RunSignedIn({"feed", "publish-feed", "--guild-id", "1", "--channel-id", "2", "--title", "T", "--content",
                        "c", "--image", "a.png", "--video", "v.mp4", "-j"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            R"({"data":{"create_time_raw":1700000000,"feed_id":"B_x","image_count":1,"video_count":1},"success":true})"
            "\n");
  // Exactly three uploads were applied for: image, video and cover.
  ASSERT_EQ(mcp_.CallCount("apply_media_upload"), 3u);
  auto calls = mcp_.Calls("publish_feed");
  ASSERT_EQ(calls.size(), 1u);
  const core::Value& args = calls[0].arguments;
  auto doc = core::ParseJSON(args.find("jsonFeed")->as_string());
  ASSERT_TRUE(doc.ok());
  // Both task ids are random per run, so they are read back from the sent document and masked
  // before comparing.
  const std::string task = doc->find("client_task_id")->as_string();
  const core::Value& client = *args.find("client_content");
  const std::string video_task = client.find("clientVideoContents")->to_list()[0].find("task_id")->as_string();
  // Replaces every occurrence of the two random ids with TASK and VTASK, including those inside
  // paths such as the cover URL.
  auto masked = [&](std::string text) {
    for (const auto& [from, to] : {std::pair{task, std::string("TASK")}, std::pair{video_task, std::string("VTASK")}}) {
      for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    }
    return text;
  };
  // The image id is read back instead of masked; the expectations then require it in task_id,
  // picId, pattern_id, fileId, id and taskId alike.
  const std::string image_id = doc->find("images")->to_list()[0].find("picId")->as_string();
  EXPECT_EQ(masked(core::MarshalJSON(client)),
            R"({"clientImageContents":[{"md5":"37c13a379c47c97b9847a7882b175c5a","orig_size":13,"task_id":")" +
                image_id + R"(","url":")" + img_url + R"("}],"clientVideoContents":[{"cover_url":")" + img_url +
                R"(","task_id":"VTASK","video_id":"vid-1"}]})");
  // The 640x480 and img_url come from the slice server's description; display_index is 0 because
  // the image comes first.
  EXPECT_EQ(masked(core::MarshalJSON(*doc->find("images"))),
            R"([{"display_index":0,"height":480,"imageMD5":"","isFromGameShare":false,"is_gif":false,"is_orig":false,)"
            R"("layerPicUrl":"","orig_size":0,"pattern_id":")" +
                image_id + R"(","picId":")" + image_id + R"(","picUrl":")" + img_url +
                R"(","vecImageUrl":[],"width":640}])");
  std::string videos = masked(core::MarshalJSON(*doc->find("videos")));
  // The cover file name holds eight further varying characters after "/thumb_" (7 characters), and
  // they are masked by position.
  const size_t thumb = videos.find("/thumb_");
  ASSERT_NE(thumb, std::string::npos) << videos;
  videos.replace(thumb + 7, 8, "XXXXXXXX");
  // The video uses VTASK as both fileId and cover picId, and the cover path joins both task ids.
  // playUrl stays empty here; the play URL appears only in the layout block checked below.
  EXPECT_EQ(
      videos,
      R"([{"approvalStatus":0,"cover":{"display_index":1,"height":48,"imageMD5":"","isFromGameShare":false,"is_gif":false,)"
      R"("is_orig":false,"layerPicUrl":"","orig_size":0,"pattern_id":"2","picId":"VTASK",)"
      R"("picUrl":"/guildFeedPublish/localMedia/TASK/VTASK/thumb_XXXXXXXX.jpg","vecImageUrl":[],"width":64},)"
      R"("display_index":1,"duration":1000,"fileId":"VTASK","height":48,"mediaQualityScore":0,"pattern_id":"2",)"
      R"("playUrl":"","transStatus":0,"videoMD5":"","videoPrior":0,"videoRate":0,"videoSource":0,"width":64}])");
  // patternInfo is a JSON text of blocks; the last block's data holds the body text, the image
  // (type 6) and the video (type 7) in that order.
  auto blocks = core::ParseJSON(doc->find("patternInfo")->as_string());
  ASSERT_TRUE(blocks.ok());
  auto last = blocks->to_list().back();
  EXPECT_EQ(masked(core::MarshalJSON(*last.find("data"))),
            R"([{"props":{"fontWeight":400,"italic":false,"underline":false},"text":"c","type":1},)"
            R"({"duration":0,"fileId":")" +
                image_id + R"(","height":480,"id":")" + image_id + R"(","isInline":true,"status":0,"taskId":")" +
                image_id + R"(","type":6,"url":")" + img_url +
                R"(","width":640,"widthPercentage":100},)"
                R"({"duration":1000,"fileId":"VTASK","height":48,"id":"2","status":0,"taskId":"VTASK","type":7,)"
                R"("url":"https://v/play","videoId":"VTASK","width":64,"widthPercent":100}])");
}

TEST_F(FeedE2E, HelpOfDomainAndCommands) {
  // Runs with arguments only: a fresh HOME and no token, so help must not need a sign-in.
  auto domain = e2e::Run({"feed", "--help"});
  // Help exits 0, writes to standard error only, and leaves standard output empty.
  ASSERT_EQ(domain.status, 0) << domain.err;
  EXPECT_EQ(domain.out, "");
  EXPECT_TRUE(domain.err.starts_with("帖子与内容管理\n\n")) << domain.err;
  // Groups in table order, each with its rows.
  const size_t read = domain.err.find("读取:"), write = domain.err.find("写入:");
  ASSERT_NE(read, std::string::npos) << domain.err;
  ASSERT_NE(write, std::string::npos) << domain.err;
  // Together these three checks require the read group heading, then its rows up to
  // get-next-page-replies, then the write group heading and its rows, such as move-feed.
  EXPECT_LT(read, domain.err.find("get-guild-feeds"));
  EXPECT_LT(domain.err.find("get-next-page-replies"), write);
  EXPECT_LT(write, domain.err.find("move-feed"));
  EXPECT_NE(domain.err.find("帖子点赞/取消"), std::string::npos);

  auto cmd = e2e::Run({"feed", "get-guild-feeds", "--help"});
  ASSERT_EQ(cmd.status, 0) << cmd.err;
  EXPECT_TRUE(cmd.err.starts_with("获取一个Brivant频道主页的帖子列表。\n")) << cmd.err;
  // The command's help includes a worked example line with its flags.
  EXPECT_NE(cmd.err.find("brivant-channel-cli feed get-guild-feeds --guild-id 100000000000001 --get-type 1"),
            std::string::npos)
      << cmd.err;
  // The help must not mention the name that the program's home subscription folder uses.
  EXPECT_EQ(cmd.err.find("mivocli"), std::string::npos) << cmd.err;
  EXPECT_NE(cmd.err.find("[必填] Brivant频道 ID"), std::string::npos) << cmd.err;
  EXPECT_NE(cmd.err.find("获取类型: 1=热门 2=最新"), std::string::npos) << cmd.err;

  // Rows without a help file show their short text and flags only.
  auto top = e2e::Run({"feed", "top-feed", "--help"});
  // A row with no help file still answers --help with exit 0, its short text and its flags, but
  // has no Examples section.
  ASSERT_EQ(top.status, 0) << top.err;
  EXPECT_TRUE(top.err.starts_with("帖子置顶/取消置顶\n")) << top.err;
  EXPECT_EQ(top.err.find("Examples"), std::string::npos) << top.err;
}

}  // namespace
