// Comments, replies, likes, post deletion and notice references.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/feed/body.h"
#include "commands/feed/handlers.h"
#include "commands/feed/media.h"
#include "effects/effects.h"
#include "support/fake_clock.h"
#include "support/scripted_caller.h"
#include "support/temp_home.h"

namespace commands::feed {
namespace {

using testsupport::CallerScope;
using testsupport::Dump;
using testsupport::J;

// Fixed clock (comment create times) and a stand-in picture upload.
class Writes : public ::testing::Test {
 protected:
  // Installs the fixed clock through the effects override, so every new comment sends create_time
  // "1700000000", and swaps in these media operations for the handlers.
  void SetUp() override {
    fx_.clock(clock_);
    MediaOps ops;
    ops.upload_image = [](const std::string&, const std::string&, const std::string&, int64_t,
                          int64_t) -> core::Result<channel::upload::UploadedFile> {
      return core::Error::Plain("unused");
    };
    // Each comment or reply upload is logged as path@guild/channel before it answers; missing.jpg
    // fails with a not-found error, and any other path returns a 640 by 480 picture record whose
    // picUrl ends in the path.
    ops.upload_comment_image = [this](const std::string& path, const std::string& guild,
                                      const std::string& channel) -> core::Result<core::Object> {
      uploads.push_back(path + "@" + guild + "/" + channel);
      if (path == "missing.jpg") return core::Error::Plain("文件不存在: missing.jpg");
      return core::Object{{"picUrl", "https://img/" + path}, {"width", 640}, {"height", 480}};
    };
    SetMediaForTest(ops);
  }
  // Restores the default media operations so this replacement does not reach other tests.
  void TearDown() override { SetMediaForTest({}); }
  testsupport::FakeClock clock_{1700000000};
  effects::Override fx_;

  // The error, or the tool calls (arguments as built) and the answer.
  std::string Outcome(const core::HandlerFunc& h, const std::string& params, const std::string& reply = "{}") {
    CallerScope mcp;
    // Every write tool returns the same reply, so a case sees the same server answer whichever
    // tool the handler picks.
    for (const char* tool : {"del_feed", "do_comment", "do_reply", "do_like"}) mcp->OnStructured(tool, reply);
    mcp->OnStructured("get_share_url", R"({"url":"https://s/f"})");
    // Read from the member so a test can set the comment list that a --ref lookup receives.
    mcp->OnStructured("get_feed_comments", comments_reply);
    auto r = h(J(params).as_object());
    std::string text;
    // Recorded calls come first, one line each, so an error text also shows whether any call ran
    // before the failure.
    for (const auto& call : mcp->calls) text += call.tool + " " + Dump(call.args) + "\n";
    if (r.err) {
      auto c = core::AsCLIError(r.err);
      // Errors read as type: message, with the hint in brackets when it is not empty.
      return text + c->type + ": " + c->message + (c->hint.empty() ? "" : " [" + c->hint + "]");
    }
    return text + "-> " + Dump(r.data) + " | " + r.hint->summary;
  }

  // Kept across every Outcome call within one test, so a test can check all uploads at its end.
  std::vector<std::string> uploads;
  std::string comments_reply = "{}";
};

// The share-link request for this id carries the business_param string shown in the first comment
// case.
const std::string kFeed = "B_01000000ffffffff123456";

// like_type defaults to 3 and a string "4" is read as a number; among these cases only 3 and 5
// send status 1 with the like summary, while 4, 6 and 9 send status 0 with the unlike summary.
// Types 5 and 6 add a reply object and point like.id at the reply; counts come from
// comment_like_count or reply_like_count, else 0. Unlike DelFeed, the like sign holds only the ids
// actually given.
TEST_F(Writes, DelFeedAndLikes) {
  struct Case {
    core::HandlerFunc h;
    std::string params, want;
  } cases[] = {
      // The sign always holds both ids, empty or not.
      {DelFeed, R"({"feed_id":"F","create_time":"9","guild_id":"1"})",
       R"(del_feed {"feed":{"channel_info":{"sign":{"channel_id":"","guild_id":"1"}},"create_time":"9","id":"F","poster":{"id":""}}})"
       "\n-> {\"ok\":1} | 帖子已删除"},
      {DoLike,
       R"({"feed_id":"F","comment_id":"c","feed_author_id":"a","feed_create_time":"9","comment_author_id":"ca"})",
       R"(do_like {"comment":{"id":"c","like_info":{"count":0,"id":"c","status":1},"post_user":{"id":"ca"}},)"
       R"("feed":{"create_time":"9","id":"F","poster":{"id":"a"}},"like":{"id":"c","status":1},"like_type":3})"
       "\n-> {\"ok\":1} | 点赞成功"},
      {DoLike, R"({"like_type":"4","comment_id":"c","guild_id":"1","comment_like_count":5})",
       R"(do_like {"comment":{"id":"c","like_info":{"count":5,"id":"c","status":0},"post_user":{"id":""}},)"
       R"("feed":{"channel_info":{"sign":{"guild_id":"1"}},"create_time":"","id":"","poster":{"id":""}},)"
       R"("like":{"id":"c","status":0},"like_type":4})"
       "\n-> {\"ok\":1} | 取消点赞成功"},
      {DoLike,
       R"({"like_type":5,"comment_id":"c","reply_id":"r","reply_author_id":"ra","reply_like_count":2,"channel_id":"2"})",
       R"(do_like {"comment":{"id":"c","like_info":{"count":0,"id":"c","status":0},"post_user":{"id":""}},)"
       R"("feed":{"channel_info":{"sign":{"channel_id":"2"}},"create_time":"","id":"","poster":{"id":""}},)"
       R"("like":{"id":"r","status":1},"like_type":5,)"
       R"("reply":{"id":"r","like_info":{"count":2,"id":"r","status":1},"post_user":{"id":"ra"}}})"
       "\n-> {\"ok\":1} | 点赞成功"},
      {DoLike, R"({"like_type":6,"comment_id":"c","reply_id":"r","reply_author_id":"ra"})",
       R"(do_like {"comment":{"id":"c","like_info":{"count":0,"id":"c","status":0},"post_user":{"id":""}},)"
       R"("feed":{"create_time":"","id":"","poster":{"id":""}},"like":{"id":"r","status":0},"like_type":6,)"
       R"("reply":{"id":"r","like_info":{"count":0,"id":"r","status":0},"post_user":{"id":"ra"}}})"
       "\n-> {\"ok\":1} | 取消点赞成功"},
      {DoLike, R"({"like_type":9,"comment_id":"c"})",
       R"(do_like {"comment":{"id":"c","like_info":{"count":0,"id":"c","status":0},"post_user":{"id":""}},)"
       R"("feed":{"create_time":"","id":"","poster":{"id":""}},"like":{"id":"c","status":0},"like_type":9})"
       "\n-> {\"ok\":1} | 取消点赞成功"},
      {DoLike, R"({"like_type":5,"comment_id":"c"})", "validation: 点赞回复时 reply_id 不能为空"},
      {DoLike, R"({"like_type":6,"comment_id":"c","reply_id":"r"})",
       "validation: 点赞/取消回复时 reply_author_id 不能为空"},
  };
  // Every tool answers {"ok":1}, and these handlers return that reply as their data.
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.h, c.params, R"({"ok":1})"), c.want) << c.params;
}

TEST_F(Writes, Comments) {
  // The feed part for the first case: the poster id stays empty because no author is given.
  const std::string feed = R"("feed":{"create_time":"9","id":")" + kFeed + R"(","poster":{"id":""}})";
  struct Case {
    std::string params, reply, want;
  } cases[] = {
      {R"({"feed_id":")" + kFeed +
           R"(","feed_create_time":"9","content":"hi @[N](144115218677563000) <b>",)"
           R"("at_users":[{"id":"1234567890","nick":"A"}],"at_user":["12345678901:B:C"],"link":["https://u|看"]})",
       R"({"comment":{"id":"c9","createTime":"1700000100"}})",
       R"(do_comment {"comment":{"content":"hi @[N](144115218677563000) <b>","create_time":"1700000000","post_user":{"id":""}},)"
       R"("comment_type":1,)" +
           feed +
           R"(,"json_comment":"{\"contents\":[)"
           R"({\"at_content\":{\"type\":1,\"user\":{\"id\":\"1234567890\",\"nick\":\"A\"}},\"type\":2},)"
           R"({\"at_content\":{\"type\":1,\"user\":{\"id\":\"12345678901\",\"nick\":\"B:C\"}},\"type\":2},)"
           R"({\"pattern_id\":\"\",\"text_content\":{\"text\":\" hi \"},\"type\":1},)"
           R"({\"at_content\":{\"type\":1,\"user\":{\"id\":\"144115218677563000\",\"nick\":\"N\"}},\"type\":2},)"
           R"({\"pattern_id\":\"\",\"text_content\":{\"text\":\" \\u003cb\\u003e\"},\"type\":1},)"
           R"({\"pattern_id\":\"1\",\"type\":3,\"url_content\":{\"displayText\":\"看\",\"type\":0,\"url\":\"https://u\"}}]}"})"
           "\n"
           R"(get_share_url {"business_param":"CAISIAoYQl8wMTAwMDAwMGZmZmZmZmZmMTIzNDU2EAEYwMQH","guild_id":"0","is_short_link":true})"
           "\n"
           R"(-> {"at_users":[{"id":"1234567890","nick":"A"}],"comment_id":"c9","content":"hi @[N](144115218677563000) <b>",)"
           R"("帖子链接":"https://s/f","评论时间":"2023-11-15 06:15:00"} | 评论发布成功)"},
      // A picture alone: contents null; the input's first record wins over a path.
      {R"({"feed_id":"F","image_path":"a.jpg","guild_id":"1"})", "{}",
       R"(do_comment {"comment":{"content":"","create_time":"1700000000","post_user":{"id":""}},"comment_type":1,)"
       R"("feed":{"channel_info":{"sign":{"guild_id":"1"}},"create_time":"","id":"F","poster":{"id":""}},)"
       R"("json_comment":"{\"contents\":null,\"images\":[{\"height\":480,\"picUrl\":\"https://img/a.jpg\",\"width\":640}]}"})"
       "\n-> {\"评论时间\":\"\"} | 评论发布成功"},
      {R"({"feed_id":"F","image_path":"a.jpg","images":[1,{"picUrl":"p1"},{"picUrl":"p2"}]})", "{}",
       R"(do_comment {"comment":{"content":"","create_time":"1700000000","post_user":{"id":""}},"comment_type":1,)"
       R"("feed":{"create_time":"","id":"F","poster":{"id":""}},)"
       R"("json_comment":"{\"contents\":null,\"images\":[{\"picUrl\":\"p1\"}]}"})"
       "\n-> {\"评论时间\":\"\"} | 评论发布成功"},
      {R"({"feed_id":"F","image_path":"missing.jpg"})", "{}", "validation: 评论图片上传失败: 文件不存在: missing.jpg"},
      {R"({"feed_id":"F","content":"x","at_user":["123:n"]})", "{}",
       "validation: at-user ID \"123\" 看起来是 MIVO 号（长度 ≤ 10 位），请使用 tinyid（通常为 10 位以上的内部用户 "
       "ID）。"
       "可通过 get-feed-detail 或 get-feed-comments 返回的 author_id 字段获取 tinyid"},
      {R"({"feed_id":"F","content":" "})", "{}", "validation: 发表评论时 content 和 image_path 不能同时为空"},
      {R"({"content":"x","ref":-1})", "{}", "validation: 参数 feed-id 不能为空（请通过 --feed-id 或 --ref 提供）"},
      // Deleting: --yes first, then the ids.
      {R"({"feed_id":"F","comment_type":0})", "{}",
       "validation: 删除评论是不可逆操作，需要 --yes 确认 [请添加 --yes 参数确认执行删除]"},
      {R"({"feed_id":"F","comment_type":0,"__yes":true})", "{}", "validation: 删除评论时 comment_id 不能为空"},
      {R"({"feed_id":"F","comment_type":2,"__yes":true,"comment_id":"c"})", "{}",
       "validation: 删除评论时 comment_author_id 不能为空"},
      {R"({"feed_id":"F","comment_type":2,"__yes":true,"comment_id":"c<1>","comment_author_id":"a"})", R"({"ok":1})",
       R"(do_comment {"comment":{"id":"c<1>","post_user":{"id":"a"}},"comment_type":2,)"
       R"("feed":{"create_time":"","id":"F","poster":{"id":""}},"json_comment":"{\"id\":\"c\\u003c1\\u003e\"}"})"
       "\n-> {\"ok\":1} | 评论已删除"},
  };
  // Only the first case, whose reply carries a comment id and time, adds the share-link call and
  // returns comment_id and the link. A picture-only comment sends contents null; an images list
  // drops its non-object entry and skips the upload; an upload failure stops before do_comment.
  // The at_user id 123 is rejected for its length, while the ten-digit id in at_users passes.
  // Whitespace-only content counts as empty, and a ref of -1 without feed_id still asks for a feed
  // id.
  for (const auto& c : cases) EXPECT_EQ(Outcome(DoComment, c.params, c.reply), c.want) << c.params;
  // Only two uploads ran: the images list in the third case replaced its image_path, and the
  // failing case had no guild or channel, so both parts are empty.
  EXPECT_EQ(uploads, (std::vector<std::string>{"a.jpg@1/", "missing.jpg@/"}));
}

// replier_id is checked before content; for a delete the yes flag comes first, then reply_id, then
// replier_id, and the flag is also accepted as the string "true". A delete sends json_reply "{}"
// and returns the server reply whole, while a posted reply returns content plus reply_id taken
// from reply.id.
TEST_F(Writes, Replies) {
  const std::string base =
      R"("comment":{"create_time":"","id":"c","post_user":{"id":""}},"feed":{"create_time":"","id":"F","poster":{"id":""}},)";
  struct Case {
    std::string params, want;
  } cases[] = {
      // Target user and nick without a target reply: no target, but the
      // body opens with a mention of that user.
      {R"({"feed_id":"F","comment_id":"c","replier_id":"me","content":"ok","target_user_id":"77777777777","target_user_nick":"T"})",
       R"(do_reply {)" + base +
           R"("json_reply":"{\"contents\":[{\"at_content\":{\"type\":1,\"user\":{\"id\":\"77777777777\",\"nick\":\"T\"}},\"type\":2},)"
           R"({\"pattern_id\":\"\",\"text_content\":{\"text\":\" ok\"},\"type\":1}]}","reply":{"post_user":{"id":"me"}},"reply_type":1})"
           "\n-> {\"content\":\"ok\",\"reply_id\":\"r1\",\"回复时间\":\"\"} | 回复发布成功"},
      // A target reply with a user but no nick: "target_user" has the id only
      // and nobody is mentioned.
      {R"({"feed_id":"F","comment_id":"c","replier_id":"me","content":"ok","target_reply_id":"tr","target_user_id":"u"})",
       R"(do_reply {)" + base +
           R"("json_reply":"{\"contents\":[{\"pattern_id\":\"\",\"text_content\":{\"text\":\"ok\"},\"type\":1}]}",)"
           R"("reply":{"post_user":{"id":"me"},"target_reply_id":"tr","target_user":{"id":"u"}},"reply_type":1})"
           "\n-> {\"content\":\"ok\",\"reply_id\":\"r1\",\"回复时间\":\"\"} | 回复发布成功"},
      {R"({"feed_id":"F","content":"ok"})", "validation: 发表回复时 replier_id 不能为空"},
      {R"({"feed_id":"F","replier_id":"me"})", "validation: 发表回复时 content 和 image_path 不能同时为空"},
      {R"({"feed_id":"F","replier_id":"me","image_path":"missing.jpg"})",
       "validation: 回复图片上传失败: 文件不存在: missing.jpg"},
      {R"({"feed_id":"F","reply_type":0,"reply_id":"r"})",
       "validation: 删除回复是不可逆操作，需要 --yes 确认 [请添加 --yes 参数确认执行删除]"},
      {R"({"feed_id":"F","reply_type":2,"__yes":true})", "validation: 删除回复时 reply_id 不能为空"},
      {R"({"feed_id":"F","reply_type":2,"__yes":"true","reply_id":"r"})",
       "validation: 删除回复时 replier_id 不能为空 (回复人用户 ID)"},
      {R"({"feed_id":"F","comment_id":"c","reply_type":0,"__yes":true,"reply_id":"r","replier_id":"me"})",
       R"(do_reply {)" + base +
           R"("json_reply":"{}","reply":{"id":"r","post_user":{"id":"me"}},"reply_type":0})"
           "\n-> {\"reply\":{\"id\":\"r1\"}} | 回复已删除"},
  };
  // Every tool answers with reply id r1, which a posted reply reports as reply_id.
  for (const auto& c : cases) EXPECT_EQ(Outcome(DoReply, c.params, R"({"reply":{"id":"r1"}})"), c.want) << c.params;
}

// --ref numbers read the subscription folder under a temporary HOME.
class Refs : public Writes {
 protected:
  // Writes one file into the subscription folder under the temporary HOME, creating the folder
  // first; a later Put with the same name overwrites it.
  void Put(const std::string& name, const std::string& text) {
    const std::string dir = home_.path() + "/.mivocli/subscription";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/" + name) << text;
  }
  void SetUp() override {
    Writes::SetUp();
    // The store is read only while this file says active, as the Failures test shows.
    Put("state.json", R"({"active":true})");
    // Ref 4 is held by two sources after wrapping: "interact" wins, and
    // within it the newest (first) notice.
    Put("baseline.json", R"({"sources":{
      "dm":{"recent_notices":[{"ref":4,"feed_id":"","type":"私信"},{"ref":6,"feed_id":""}]},
      "system":{"recent_notices":[{"ref":4,"feed_id":"B_sys"}]},
      "interact":{"recent_notices":[
        {"ref":4,"feed_id":"B_new","guild_id":"1","channel_id":"2","feed_create_time":"100","feed_author_id":"fa",
         "poster_nick":"Ann","poster_id":"pa","comment_id":"c1","comment_author_id":"ca","comment_create_time":"150",
         "reply_id":"r9","type":"回复"},
        {"ref":4,"feed_id":"B_old"},
        {"ref":5,"feed_id":"B_5","guild_id":"1","poster_nick":"Bo","comment_id":"c2","type":"评论"},
        {"ref":7,"feed_id":"B_7","poster_nick":"Cy","type":"评论"}]}}})");
  }
  testsupport::TempHome home_;
};

// From a notice, do_comment leaves the poster id empty while do_reply fills it from
// feed_author_id, and the posted reply carries no post_user.
TEST_F(Refs, CommentAndReplyFromNotices) {
  // Given values win over the notice's.
  EXPECT_EQ(
      Outcome(DoComment, R"({"ref":4,"content":"x","channel_id":"22"})"),
      R"(do_comment {"comment":{"content":"x","create_time":"1700000000","post_user":{"id":""}},"comment_type":1,)"
      R"("feed":{"channel_info":{"sign":{"channel_id":"22","guild_id":"1"}},"create_time":"100","id":"B_new",)"
      R"("poster":{"id":""}},"json_comment":"{\"contents\":[{\"pattern_id\":\"\",\"text_content\":{\"text\":\"x\"},\"type\":1}]}"})"
      "\n-> {\"content\":\"x\",\"评论时间\":\"\"} | 评论发布成功");
  // A reply notice names everything: no comment list, the stored reply is
  // answered and its poster mentioned; no replier id is needed with a ref.
  EXPECT_EQ(
      Outcome(DoReply, R"({"ref":4,"content":"y"})"),
      R"(do_reply {"comment":{"create_time":"150","id":"c1","post_user":{"id":"ca"}},)"
      R"("feed":{"channel_info":{"sign":{"channel_id":"2","guild_id":"1"}},"create_time":"100","id":"B_new","poster":{"id":"fa"}},)"
      R"("json_reply":"{\"contents\":[{\"at_content\":{\"type\":1,\"user\":{\"id\":\"pa\",\"nick\":\"Ann\"}},\"type\":2},)"
      R"({\"pattern_id\":\"\",\"text_content\":{\"text\":\" y\"},\"type\":1}]}",)"
      R"("reply":{"target_reply_id":"r9","target_user":{"id":"pa","nick":"Ann"}},"reply_type":1})"
      "\n-> {\"content\":\"y\",\"回复时间\":\"\"} | 回复发布成功");

  // A comment notice without author and time: the list supplies them from
  // the comment with the stored id.
  comments_reply = R"({"vecComment":[{"id":"c0","postUser":{"id":"u0","nick":"Bo"}},
      {"id":"c2","post_user":{"tinyId":"u2"},"createTime":"160"}]})";
  // Ref 5 names comment c2 but no author or time, so the comment list is fetched first: 20
  // comments, rankingType 2, no replies, the notice's guild and an empty channel.
  std::string out = Outcome(DoReply, R"({"ref":5,"content":"z","replier_id":"me"})");
  EXPECT_EQ(out.substr(0, out.find('\n')),
            R"(get_feed_comments {"channelSign":{"channel_id":"","guild_id":"1"},"feedId":"B_5","listNum":20,)"
            R"("rankingType":2,"replyListNum":0})");
  // The author comes from post_user's tinyId and the time from createTime of the entry whose id is
  // c2.
  EXPECT_NE(out.find(R"("comment":{"create_time":"160","id":"c2","post_user":{"id":"u2"}})"), std::string::npos) << out;

  // A stored id missing from the list is not paired with another comment's
  // author and time.
  comments_reply = R"({"vecComment":[{"id":"c0","postUser":{"id":"u0","nick":"Bo"},"createTime":"1"}]})";
  out = Outcome(DoReply, R"({"ref":5,"content":"z","replier_id":"me"})");
  EXPECT_NE(out.find(R"("comment":{"create_time":"","id":"c2","post_user":{"id":""}})"), std::string::npos) << out;

  // No comment id: by the poster's nick, else the newest comment.
  comments_reply =
      R"({"vecComment":[{"id":"c0","postUser":{"id":"u0","nick":"X"}},{"id":"c3","postUser":{"id":"u3","nick":"Cy"}}]})";
  // Ref 7 has no comment id: Cy matches c3's nick, so c3 is answered although c0 comes first.
  out = Outcome(DoReply, R"({"ref":7,"content":"z","replier_id":"me"})");
  EXPECT_NE(out.find(R"("comment":{"create_time":"","id":"c3","post_user":{"id":"u3"}})"), std::string::npos) << out;
  comments_reply = "{}";
  // An empty list leaves no comment to answer, so the error follows the list call and do_reply
  // never runs.
  EXPECT_EQ(
      Outcome(DoReply, R"({"ref":7,"content":"z","replier_id":"me"})"),
      R"(get_feed_comments {"channelSign":{"channel_id":"","guild_id":""},"feedId":"B_7","listNum":20,"rankingType":2,"replyListNum":0})"
      "\nvalidation: 未找到可回复的评论，请尝试使用 do-comment 评论帖子");
}

// ref 6 sits in the dm source with an empty feed_id, so it has no post to answer; ref 99 is in no
// source.
TEST_F(Refs, Failures) {
  EXPECT_EQ(Outcome(DoComment, R"({"ref":6,"content":"x"})"), "validation: #6 的通知不支持评论/回复（无帖子关联）");
  EXPECT_EQ(Outcome(DoReply, R"({"ref":99,"content":"x"})"), "validation: 未找到编号 #99 的通知记录");
  // A given feed id never reads the store.
  Put("state.json", R"({"active":false})");
  EXPECT_EQ(Outcome(DoComment, R"({"ref":4,"content":"x"})"),
            "validation: 频道消息通知未开启，无法通过 --ref 查找通知");
  EXPECT_NE(Outcome(DoComment, R"({"ref":4,"feed_id":"F","content":"x"})").find("评论发布成功"), std::string::npos);
  Put("state.json", R"({"active":true})");
  // A directory in place of baseline.json makes reading it fail, which comes back as an internal
  // error, not a validation one.
  std::filesystem::remove(home_.path() + "/.mivocli/subscription/baseline.json");
  std::filesystem::create_directories(home_.path() + "/.mivocli/subscription/baseline.json");
  EXPECT_TRUE(Outcome(DoComment, R"({"ref":4,"content":"x"})").starts_with("internal: 读取通知基线失败: "));
  std::filesystem::remove_all(home_.path() + "/.mivocli/subscription/baseline.json");
  {
    // This scope is opened directly instead of through Outcome, so the list call meets the
    // scripted auth error, which comes back as internal with its message kept.
    CallerScope mcp;
    mcp->OnError("get_feed_comments", core::AuthError("未登录"));
    // Ref 1 holds only a feed id, so DoReply must fetch the comment list and hits that error.
    Put("baseline.json", R"({"sources":{"interact":{"recent_notices":[{"ref":1,"feed_id":"B"}]}}})");
    auto r = DoReply(J(R"({"ref":1,"content":"x"})").as_object());
    auto c = core::AsCLIError(r.err);
    EXPECT_EQ(c->type + ": " + c->message, "internal: 获取评论列表失败: 未登录");
  }
}

}  // namespace
}  // namespace commands::feed
