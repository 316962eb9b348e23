// The feed shortcuts run as the built program against the loopback MCP
// stand-in: JSON sessions walked from the first call to "done", their
// refusals and bad picks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "e2e/e2e_helpers.h"
#include "fakes/mcp_server.h"
#include "support/missing_tool.h"
#include "support/tmux.h"

namespace {

using R = fakes::McpReply;

// One run's outcome: "exit N", one "call <tool> <arguments>" line per tool
// call, then standard output, with the session id of the run written as
// "<ID>".
struct Outcome {
  std::string text;
  std::string id;
};

class FeedShortcutsE2E : public e2e::ServiceTest {
 protected:
  // Builds one Outcome per run. The call lines are read before mcp_.Reset(), so each Outcome shows
  // only its own run's calls. The next run then starts with no scripted replies, which is why
  // tests script their tools again before each run that needs them.
  Outcome Run(std::vector<std::string> args, const std::string& stdin_text = "") {
    args.insert(args.begin(), "feed");
    auto r = RunSignedIn(std::move(args), stdin_text);
    std::string text = "exit " + std::to_string(r.status) + "\n" + CallLines();
    mcp_.Reset();
    Outcome out;
    // Only JSON standard output with a string data.id yields an id. Non-JSON output, error
    // envelopes and done envelopes leave out.id empty.
    if (auto v = core::ParseJSON(r.out); v.ok()) {
      if (const core::Value* id = v->find("data") ? v->find("data")->find("id") : nullptr; id && id->is_string())
        out.id = id->as_string();
    }
    std::string body = r.out;
    // The current id is masked first, then the previous one. A later run that only echoes the old
    // id in a message, with no data.id of its own, still compares against "<ID>". The emptiness
    // checks matter because Replace never stops on an empty pattern.
    if (!out.id.empty()) body = Replace(body, out.id, "<ID>");
    if (!last_id_.empty()) body = Replace(body, last_id_, "<ID>");
    // last_id_ is updated only after masking, so this run still masks the previous id too.
    if (!out.id.empty()) last_id_ = out.id;
    out.text = text + body;
    return out;
  }

  // Replaces every occurrence. The search resumes after the inserted text, so a replacement that
  // contains the pattern is not rescanned. For example, "a-s1-s1" with s1 → <ID> gives
  // "a-<ID>-<ID>". An empty from would match again after every insertion, without end.
  static std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
    return s;
  }

  // Path of a shortcut session file, .mivocli/shortcuts/<id>.json, below the test home.
  std::string SessionPath(const std::string& id) const { return home_.Join(".mivocli/shortcuts/" + id + ".json"); }
  bool SessionExists(const std::string& id) const { return std::filesystem::exists(SessionPath(id)); }
  // Reads the whole file as text for substring checks on fields such as command and step. A file
  // that fails to open yields an empty string.
  std::string SessionText(const std::string& id) const {
    std::ifstream f(SessionPath(id));
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  // Scripts the guild list and makes every share-link lookup fail, so the guild pick is still
  // built. kGuildCalls expects one get_share_url call per guild.
  void ScriptGuilds() {
    mcp_.OnStructured("get_my_join_guild_info", kGuilds);
    mcp_.OnError("get_share_url", -32000, "no link");
  }

  // Two guilds: 11 with role 2 and a member count, and 22 with role 0 and no member count. That is
  // why the second row of kGuildOptions has no member_count.
  static constexpr const char* kGuilds =
      R"({"msgRspSortGuilds":{"rptMsgGuildInfos":[)"
      R"({"uint64GuildId":"11","guildUserInfo":{"uint32Role":2},"msgGuildInfo":{"bytesGuildName":"YQ==","uint32MemberNum":5}},)"
      R"({"uint64GuildId":"22","guildUserInfo":{"uint32Role":0},"msgGuildInfo":{"bytesGuildName":"Yg=="}}]}})";

  std::string last_id_;
};

// Exact call lines of the guild pick step: the listing with its fixed filter, then one share-link
// request per guild in list order.
const std::string kGuildCalls =
    R"(call get_my_join_guild_info {"bytesCookie":"","filter":{"filter":{"uint32CreateTime":1,"uint32FaceSeq":1,)"
    R"("uint32GuildName":1,"uint32GuildNumber":1,"uint32MemberNum":1,"uint32Profile":1},"userFilter":{"uint32Role":1}}})"
    "\n"
    R"(call get_share_url {"guildId":"11","isShortLink":true})"
    "\n"
    R"(call get_share_url {"guildId":"22","isShortLink":true})"
    "\n";

// Pick rows for kGuilds. _index is the 0-based value passed to --pick, roles 2 and 0 map to the
// two role labels, and member_count appears only where the reply had one.
const std::string kGuildOptions = R"([{"_index":0,"guild_id":"11","member_count":5,"name":"a","role":"Brivant频道主"},)"
                                  R"({"_index":1,"guild_id":"22","name":"b","role":"成员"}])";

// Expected envelope of a paused session. step is "current/total" and the id is already masked as
// <ID>.
std::string Waiting(const std::string& step, const std::string& pending) {
  return R"({"data":{"status":"waiting","id":"<ID>","step":")" + step + R"(","pending":)" + pending +
         R"(},"success":true})"
         "\n";
}

// Expected error envelope; callers check the exit line separately.
std::string Failure(const std::string& type, const std::string& message) {
  return R"({"error":{"message":")" + message + R"(","type":")" + type +
         R"("},"success":false})"
         "\n";
}

// Walks latest-feeds-detail through the guild pick, refused picks and a resume to done, then
// reuses the spent id.
TEST_F(FeedShortcutsE2E, LatestFeedsDetailWalkedToDone) {
  ScriptGuilds();
  auto first = Run({"latest-feeds-detail", "--count", "2", "--json"});
  EXPECT_EQ(
      first.text,
      "exit 0\n" + kGuildCalls +
          Waiting("1/3",
                  R"({"type":"pick","hint":"选择要查看的频道","options":)" + kGuildOptions +
                      R"(,"show":["name","member_count","role"],"resume_command":)"
                      R"("brivant-channel-cli feed latest-feeds-detail --resume-id <ID> --pick <INDEX> --json"})"));
  const std::string id = first.id;
  ASSERT_TRUE(SessionExists(id));
  // The session stores an internal command name that differs from the command-line verb.
  EXPECT_NE(SessionText(id).find(R"("command":"feeds-detail-latest")"), std::string::npos) << SessionText(id);

  // Bad picks leave the session as it was.
  struct Bad {
    std::vector<std::string> pick;
    std::string message;
  } bad[] = {
      {{"--pick", "abc"}, "--pick 值必须是数字: abc"},
      {{}, "--pick 值必须是数字: "},
      {{"--pick", "2"}, "pick 索引 2 超出范围 (共 2 项)"},
      {{"--pick", "-1"}, "pick 索引 -1 超出范围 (共 2 项)"},
  };
  // Each bad pick exits 5 with an internal error and neither advances nor deletes the session. The
  // valid range is [0, 2) for the two guilds. With no --pick at all, the value reads as empty and
  // gets the not-a-number message.
  for (const auto& b : bad) {
    std::vector<std::string> args = {"latest-feeds-detail", "--resume-id", id, "--json"};
    args.insert(args.end(), b.pick.begin(), b.pick.end());
    EXPECT_EQ(Run(args).text, "exit 5\n" + Failure("internal", b.message)) << b.message;
    EXPECT_TRUE(SessionExists(id));
  }

  // The pick "1st" reads as 1; the first call's count carries over; a post
  // whose detail fails is left out.
  mcp_.OnStructured("get_guild_feeds", R"({"feeds":[{"id":"B_1"},{"id":"B_2"}],"isFinish":true})");
  // The queued reply answers the first detail call (B_1) and the error script answers the second
  // (B_2). B_2 is dropped from the result, so count is 1.
  mcp_.Queue("get_feed_detail", R::Structured(R"({"feed":{"id":"B_1","poster":{"nick":"Ann","id":"77"}}})"));
  mcp_.OnError("get_feed_detail", -32000, "gone");
  mcp_.OnError("get_share_url", -32000, "no link");
  // "1st" parses as index 1, which is guild 22. The count of 2 comes from the first call, since
  // this resume gives none.
  auto done = Run({"latest-feeds-detail", "--resume-id", id, "--pick", "1st", "--json"});
  // The call lines end where standard output's JSON begins, at the first "\n{".
  EXPECT_EQ(done.text.substr(0, done.text.find("\n{")),
            "exit 0\n"
            R"(call get_guild_feeds {"count":2,"getType":2,"guildId":"22","sortOption":1})"
            "\n"
            R"(call get_feed_detail {"feedId":"B_1"})"
            "\n"
            R"(call get_feed_detail {"feedId":"B_2"})");
  auto v = core::ParseJSON(done.text.substr(done.text.find("\n{") + 1));
  ASSERT_TRUE(v.ok()) << done.text;
  const core::Value& data = *v->find("data");
  EXPECT_EQ(core::MarshalJSON(*data.find("status")), R"("done")");
  const core::Value& result = *data.find("result");
  EXPECT_EQ(core::MarshalJSON(*result.find("guild_id")), R"("22")");
  EXPECT_EQ(core::MarshalJSON(*result.find("count")), "1");
  ASSERT_EQ(result.find("feeds")->list_size(), 1u);
  // author is taken from the detail's poster nick.
  EXPECT_EQ(core::MarshalJSON(*result.find("feeds")->to_list()[0].find("feed")->find("author")), R"("Ann")");
  // A finished walk deletes its session file, so the next resume of the same id reports a missing
  // session, with the id masked through last_id_.
  EXPECT_FALSE(SessionExists(id));

  // The same resume command again finds no session.
  EXPECT_EQ(Run({"latest-feeds-detail", "--resume-id", id, "--pick", "1", "--json"}).text,
            "exit 5\n" + Failure("internal", "shortcut session \\\"<ID>\\\" 不存在或已过期"));
}

// A hot session keeps its kind. Resumed through latest-feeds-detail, it still lists with getType 1
// and no sortOption, and count falls back to 10 when never given.
TEST_F(FeedShortcutsE2E, HotSessionKeepsItsKindAndCountRules) {
  ScriptGuilds();
  auto first = Run({"hot-feeds-detail", "--json"});
  EXPECT_NE(
      first.text.find(
          R"("resume_command":"brivant-channel-cli feed hot-feeds-detail --resume-id <ID> --pick <INDEX> --json")"),
      std::string::npos)
      << first.text;
  EXPECT_NE(SessionText(first.id).find(R"("command":"feeds-detail-hot")"), std::string::npos);

  // Resumed through the other command, the session still lists hot posts;
  // no posts at all: "feeds" null and count 0.
  mcp_.OnStructured("get_guild_feeds", R"({"feeds":[],"isFinish":true})");
  // Pick 0 is guild 11. An empty feeds list yields feeds null rather than an empty array, and
  // count 0.
  EXPECT_EQ(Run({"latest-feeds-detail", "--resume-id", first.id, "--pick", "0", "--json"}).text,
            "exit 0\n"
            R"(call get_guild_feeds {"count":10,"getType":1,"guildId":"11"})"
            "\n"
            R"({"data":{"status":"done","result":{"count":0,"feeds":null,"guild_id":"11"}},"success":true})"
            "\n");

  // A count of 0 fails at the listing, and the session is gone.
  ScriptGuilds();
  // A count of 0 is accepted on the first call and saved. It is refused only at the listing, with
  // exit 2 validation, and that refusal deletes the session.
  auto zero = Run({"hot-feeds-detail", "--count", "0", "--json"});
  EXPECT_EQ(Run({"hot-feeds-detail", "--resume-id", zero.id, "--pick", "0", "--json"}).text,
            "exit 2\n" + Failure("validation", "count 必须大于 0，当前值为 0"));
  EXPECT_FALSE(SessionExists(zero.id));
}

TEST_F(FeedShortcutsE2E, FeedsDetailRefusals) {
  // No guild at all; a failing guild list; an id that is no session id.
  mcp_.OnStructured("get_my_join_guild_info", "{}");
  // An empty guild reply exits 5. starts_with and ends_with skip the call lines in between.
  auto none = Run({"latest-feeds-detail", "--json"});
  EXPECT_TRUE(none.text.starts_with("exit 5\n")) << none.text;
  EXPECT_TRUE(none.text.ends_with(Failure("internal", "未找到已加入的频道"))) << none.text;

  // A nonzero retCode becomes an api_error that carries the code and the message.
  mcp_.On("get_my_join_guild_info", R::RetCode(10009, "later"));
  auto failed = Run({"hot-feeds-detail", "--json"});
  EXPECT_TRUE(failed.text.ends_with(
      R"({"error":{"code":10009,"message":"调用失败 (retCode=10009): later","type":"api_error"},"success":false})"
      "\n"))
      << failed.text;

  // An id that names no session file is reported as missing. It is echoed unmasked because no
  // earlier run in this test produced an id.
  EXPECT_EQ(Run({"hot-feeds-detail", "--resume-id", "../x", "--pick", "0", "--json"}).text,
            "exit 5\n" + Failure("internal", R"(shortcut session \"../x\" 不存在或已过期)"));

  // A session at a step this shortcut does not have is removed.
  home_.WriteFile(".mivocli/shortcuts/s-0000abcd.json",
                  R"({"id":"s-0000abcd","command":"feeds-detail-latest","step":3,"context":{}})");
  // Stored steps count from 0 while the shown step counts from 1, so step 3 is past the three
  // steps shown as "1/3". The refusal also deletes the file.
  EXPECT_EQ(Run({"latest-feeds-detail", "--resume-id", "s-0000abcd", "--pick", "0", "--json"}).text,
            "exit 5\n" + Failure("internal", "无效的 session 步骤: 3"));
  EXPECT_FALSE(SessionExists("s-0000abcd"));
}

// Two posts found by a search; the second has no channel.
const char kSearchReply[] =
    R"({"unionResult":{"totalCount":2,"feedIsEnd":true,"guildFeeds":[)"
    R"({"id":"B_1","title":{"contents":[{"type":1,"textContent":{"text":"一"}}]},"nickName":"Ann","tinyId":"77",)"
    R"("createTime":1700000000,"channelInfo":{"channelId":"22"}},)"
    R"({"id":"B_2","nickName":"Bo","tinyId":"88","createTime":1700000500}]}})";

// Pick rows for kSearchReply. B_2 has no channel, so it has no channel_id. Missing counts become 0
// and a missing title becomes "". create_time is a formatted copy of create_time_raw.
const std::string kPostOptions =
    R"([{"_index":0,"author":"Ann","author_id":"77","channel_id":"22","comment_count":0,"create_time":"2023-11-15 06:13:20",)"
    R"("create_time_raw":1700000000,"feed_id":"B_1","prefer_count":0,"title":"一"},{"_index":1,"author":"Bo","author_id":"88",)"
    R"("comment_count":0,"create_time":"2023-11-15 06:21:40","create_time_raw":1700000500,"feed_id":"B_2","prefer_count":0,"title":""}])";

// The search call for guild 123 and query q. feedType 0 and type 2 are fixed in the request.
const std::string kSearchCall =
    R"(call get_search_guild_feed {"guildId":"123","query":"q","searchType":{"feedType":0,"type":2}})"
    "\n";

// Waiting envelope for a post pick over kPostOptions, shown by title, author and create_time.
std::string PostPick(const std::string& step, const std::string& hint, const std::string& resume) {
  return Waiting(step, R"({"type":"pick","hint":")" + hint + R"(","options":)" + kPostOptions +
                           R"(,"show":["title","author","create_time"],"resume_command":")" + resume + R"("})");
}

TEST_F(FeedShortcutsE2E, SearchAndCommentWalkedToDone) {
  mcp_.OnStructured("get_search_guild_feed", kSearchReply);
  // The first call's --content 你好 is saved in the session but replaced at resume.
  auto first = Run({"search-and-comment", "--guild-id", "123", "--query", "q", "--content", "你好", "--json"});
  EXPECT_EQ(first.text,
            "exit 0\n" + kSearchCall +
                PostPick("1/3", "选择要评论的帖子",
                         "brivant-channel-cli feed search-and-comment --resume-id <ID> --pick <INDEX> --json"));
  const std::string id = first.id;

  // The resume's own --content replaces the saved one; the creation time
  // read back from the session goes out as exact digits.
  mcp_.OnStructured("do_comment", R"({"comment":{"id":"C_9","createTime":1700000600}})");
  // Pick 1 is B_2, and its createTime 1700000500 is sent as the string "1700000500". In the
  // result, the reply's createTime 1700000600 is printed in floating form as 1.7000006e+09.
  auto done = Run({"search-and-comment", "--resume-id", id, "--pick", "1", "--content", "再见", "--json"});
  // (the comment's own time is the clock's)
  EXPECT_EQ(
      std::regex_replace(done.text, std::regex(R"("createTime":"[0-9]+","postUser")"),
                         R"("createTime":"<NOW>","postUser")"),
      "exit 0\n"
      R"(call do_comment {"comment":{"content":"再见","createTime":"<NOW>","postUser":{"id":""}},"commentType":1,)"
      R"("feed":{"channelInfo":{"sign":{"guild_id":"123"}},"createTime":"1700000500","id":"B_2","poster":{"id":""}},)"
      R"("jsonComment":"{\"contents\":[{\"pattern_id\":\"\",\"text_content\":{\"text\":\"再见\"},\"type\":1}]}"})"
      "\n"
      R"({"data":{"status":"done","result":{"comment_id":"C_9","content":"再见","评论时间":"1.7000006e+09"}},"success":true})"
      "\n");
  EXPECT_FALSE(SessionExists(id));

  // No guild: the search's own refusal, and no session is made.
  EXPECT_EQ(Run({"search-and-comment", "--query", "q", "--json"}).text,
            "exit 2\n" + Failure("validation", "缺少 guild_id：请提供有效的Brivant频道 ID"));
  // Passes when the sessions directory is absent or empty, meaning the refused call wrote no
  // session file.
  EXPECT_FALSE(std::filesystem::exists(home_.Join(".mivocli/shortcuts")) &&
               !std::filesystem::is_empty(home_.Join(".mivocli/shortcuts")));

  // Nothing found.
  mcp_.OnStructured("get_search_guild_feed", R"({"unionResult":{"feedIsEnd":true}})");
  // An empty unionResult ends with exit 5 right after the search call, and no pick is offered.
  EXPECT_EQ(Run({"search-and-comment", "--guild-id", "123", "--query", "q", "--json"}).text,
            "exit 5\n"
            R"(call get_search_guild_feed {"guildId":"123","query":"q","searchType":{"feedType":0,"type":2}})"
            "\n" +
                Failure("internal", "未搜索到帖子"));

  // A comment that fails (no content anywhere) ends the session.
  mcp_.OnStructured("get_search_guild_feed", kSearchReply);
  // No --content is given here or at the resume below.
  auto bare = Run({"search-and-comment", "--guild-id", "123", "--query", "q", "--json"});
  // The comment check fails with exit 2 only after the pick, and that failure deletes the session.
  EXPECT_EQ(Run({"search-and-comment", "--resume-id", bare.id, "--pick", "0", "--json"}).text,
            "exit 2\n" + Failure("validation", "发表评论时 content 和 image_path 不能同时为空"));
  EXPECT_FALSE(SessionExists(bare.id));
}

// delete-and-mute has four steps: a post pick confirmed with --yes, the deletion, a prompt for a
// mute duration, and the mute.
TEST_F(FeedShortcutsE2E, DeleteAndMuteNeedsYesThenMutes) {
  mcp_.OnStructured("get_search_guild_feed", kSearchReply);
  auto first = Run({"delete-and-mute", "--guild-id", "123", "--query", "q", "--json"});
  EXPECT_EQ(first.text,
            "exit 0\n" + kSearchCall +
                PostPick("1/4", "选择要删除的帖子",
                         "brivant-channel-cli feed delete-and-mute --resume-id <ID> --pick <INDEX> --yes --json"));
  const std::string id = first.id;

  // Without --yes nothing is deleted and the session stays at step 0.
  EXPECT_EQ(
      Run({"delete-and-mute", "--resume-id", id, "--pick", "1", "--json"}).text,
      "exit 2\n"
      R"({"error":{"hint":"请添加 --yes 参数确认执行: brivant-channel-cli feed delete-and-mute --resume-id <ID> --pick 1 --yes --json",)"
      R"("message":"此操作为高风险写操作，需要 --yes 确认","type":"validation"},"success":false})"
      "\n");
  // The refusal makes no MCP call and leaves step 0 in the file, so the same pick can be sent
  // again with --yes. The hint repeats the resume command with the pick that was given.
  EXPECT_NE(SessionText(id).find(R"("step":0)"), std::string::npos);

  // With it the post goes in the first call's guild (not the resume's).
  mcp_.OnStructured("del_feed", "{}");
  // The --guild-id 999 on the resume is ignored: del_feed goes to guild 123, saved by the first
  // call. B_2 has no channel, so channel_id goes out as "0".
  auto deleted = Run({"delete-and-mute", "--resume-id", id, "--pick", "1", "--yes", "--guild-id", "999", "--json"});
  EXPECT_EQ(
      deleted.text,
      "exit 0\n"
      R"(call del_feed {"feed":{"channelInfo":{"sign":{"channel_id":"0","guild_id":"123"}},"createTime":"1700000500",)"
      R"("id":"B_2","poster":{"id":""}}})"
      "\n" +
          Waiting(
              "2/4",
              R"({"type":"prompt","message":"帖子已删除。是否要禁言该成员？如需禁言请提供时长（秒）",)"
              R"("need":["time_stamp"],)"
              R"("resume_command":"brivant-channel-cli feed delete-and-mute --resume-id <ID> --set time_stamp=<SECONDS> --json"})"));

  // --set beats --time-stamp.
  mcp_.OnStructured("modify_member_shut_up", "{}");
  // Both durations are given. --set time_stamp wins over --time-stamp, and the mute targets B_2's
  // author, id 88, in guild 123.
  auto muted = Run({"delete-and-mute", "--resume-id", id, "--set", "time_stamp=86400", "--time-stamp", "60", "--json"});
  EXPECT_EQ(muted.text,
            "exit 0\n"
            R"(call modify_member_shut_up {"guildId":"123","modifyMemberShutUp":{"timeStamp":"86400","tinyId":"88"}})"
            "\n"
            R"({"data":{"status":"done","result":{}},"success":true})"
            "\n");
  EXPECT_FALSE(SessionExists(id));
}

TEST_F(FeedShortcutsE2E, DeleteAndMuteSkipsOrCarriesTheDuration) {
  // A duration given with the first call is used at step 1; an empty one
  // given there skips the mute.
  for (const std::string last : {"", "time_stamp="}) {
    // Both rounds pick B_1 (author 77) and pass --time-stamp 0 on the first call.
    mcp_.OnStructured("get_search_guild_feed", kSearchReply);
    auto first = Run({"delete-and-mute", "--guild-id", "123", "--query", "q", "--time-stamp", "0", "--json"});
    mcp_.OnStructured("del_feed", "{}");
    // This is the deletion run; its output is not checked here.
    Run({"delete-and-mute", "--resume-id", first.id, "--pick", "0", "--yes", "--json"});
    mcp_.OnStructured("modify_member_shut_up", "{}");
    std::vector<std::string> args = {"delete-and-mute", "--resume-id", first.id, "--json"};
    // Without --set, the saved 0 is sent as "0". With --set time_stamp= (an empty value), the mute
    // is skipped and the skip is reported instead.
    if (!last.empty()) args.insert(args.end(), {"--set", last});
    EXPECT_EQ(
        Run(args).text,
        last.empty()
            ? "exit 0\n"
              R"(call modify_member_shut_up {"guildId":"123","modifyMemberShutUp":{"timeStamp":"0","tinyId":"77"}})"
              "\n"
              R"({"data":{"status":"done","result":{}},"success":true})"
              "\n"
            : "exit 0\n"
              R"({"data":{"status":"done","result":{"message":"帖子已删除，跳过禁言"}},"success":true})"
              "\n")
        << last;
    // Either way, the run that ends the walk deletes the session.
    EXPECT_FALSE(SessionExists(first.id));
  }

  // A failed deletion ends the session.
  mcp_.OnStructured("get_search_guild_feed", kSearchReply);
  auto first = Run({"delete-and-mute", "--guild-id", "123", "--query", "q", "--json"});
  // retCode 10004 on del_feed exits 1 with an api_error. B_1 keeps channel_id 22 from its
  // channelInfo.
  mcp_.On("del_feed", R::RetCode(10004, "busy"));
  EXPECT_EQ(
      Run({"delete-and-mute", "--resume-id", first.id, "--pick", "0", "--yes", "--json"}).text,
      "exit 1\n"
      R"(call del_feed {"feed":{"channelInfo":{"sign":{"channel_id":"22","guild_id":"123"}},"createTime":"1700000000",)"
      R"("id":"B_1","poster":{"id":""}}})"
      "\n"
      R"({"error":{"code":10004,"message":"调用失败 (retCode=10004): busy","type":"api_error"},"success":false})"
      "\n");
  // A failed deletion deletes the session, unlike the missing --yes case, which kept it at step 0.
  EXPECT_FALSE(SessionExists(first.id));
}

TEST_F(FeedShortcutsE2E, QuickPublishWalkedToDone) {
  ScriptGuilds();
  // Ids given on standard input do not skip the guild pick.
  auto first = Run({"quick-publish", "--json"}, R"({"guild_id":"5","channel_id":"6"})");
  const std::string resume = "brivant-channel-cli feed quick-publish --resume-id <ID> --pick <INDEX> --json";
  EXPECT_EQ(first.text,
            "exit 0\n" + kGuildCalls +
                Waiting("1/5", R"({"type":"pick","hint":"选择要发帖的频道","options":)" + kGuildOptions +
                                   R"(,"show":["name","member_count","role"],"resume_command":")" + resume + R"("})"));
  const std::string id = first.id;

  // A failing channel list keeps the session at step 0; then the guild.
  mcp_.On("get_guild_channel_list", R::RetCode(10004, "busy"));
  // A failing channel list exits 1 but keeps the session at step 0, so the same pick can be
  // retried.
  EXPECT_EQ(Run({"quick-publish", "--resume-id", id, "--pick", "1", "--json"}).text,
            "exit 1\n"
            R"(call get_guild_channel_list {"guildIds":["22"]})"
            "\n"
            R"({"error":{"code":10004,"message":"调用失败 (retCode=10004): busy","type":"api_error"},"success":false})"
            "\n");
  EXPECT_NE(SessionText(id).find(R"("step":0)"), std::string::npos);
  mcp_.OnStructured("get_guild_channel_list",
                    R"({"guildInfoList":[{"channelList":[{"channelId":"301","channelName":"闲聊"}]}]})");
  // Each channel option carries the picked guild's id next to the channel.
  auto guild = Run({"quick-publish", "--resume-id", id, "--pick", "1", "--json"});
  EXPECT_EQ(guild.text,
            "exit 0\n"
            R"(call get_guild_channel_list {"guildIds":["22"]})"
            "\n" +
                Waiting("2/5", R"({"type":"pick","hint":"选择要发帖的版块","options":)"
                               R"([{"_index":0,"channel_id":"301","channel_name":"闲聊","guild_id":"22"}],)"
                               R"("show":["channel_name"],"resume_command":")" +
                                   resume + R"("})"));

  // The picks replace the ids given on standard input; the content comes
  // with the last call.
  mcp_.OnStructured("publish_feed", R"({"feed":{"id":"B_new","createTime":1700000000}})");
  // Pick 0 is channel 301. publish_feed's sign uses 301 and 22, not 6 and 5 from standard input.
  // --content arrives only with this last call.
  auto done = Run({"quick-publish", "--resume-id", id, "--pick", "0", "--content", "大家好", "--json"});
  // Only the start of the publish call and the final result are compared.
  EXPECT_TRUE(done.text.starts_with(
      "exit 0\n"
      R"(call publish_feed {"client_content":{},"feed":{"channelInfo":{"sign":{"channel_id":"301","guild_id":"22"}})"))
      << done.text;
  EXPECT_TRUE(done.text.ends_with(
      R"({"data":{"status":"done","result":{"create_time_raw":1700000000,"feed_id":"B_new"}},"success":true})"
      "\n"))
      << done.text;
  EXPECT_FALSE(SessionExists(id));
}

TEST_F(FeedShortcutsE2E, QuickPublishRefusals) {
  // A guild without channels ends the session.
  ScriptGuilds();
  auto first = Run({"quick-publish", "--json"});
  // An empty guildInfoList after picking guild 11 exits 5 and deletes the session.
  mcp_.OnStructured("get_guild_channel_list", R"({"guildInfoList":[]})");
  EXPECT_EQ(Run({"quick-publish", "--resume-id", first.id, "--pick", "0", "--json"}).text,
            "exit 5\n"
            R"(call get_guild_channel_list {"guildIds":["11"]})"
            "\n" +
                Failure("internal", "该频道没有可用版块"));
  EXPECT_FALSE(SessionExists(first.id));

  // Without content both waits happen; publishing refuses at the end.
  ScriptGuilds();
  auto again = Run({"quick-publish", "--json"});
  mcp_.OnStructured("get_guild_channel_list",
                    R"({"guildInfoList":[{"channelList":[{"channelId":"301","channelName":"闲聊"}]}]})");
  // This channel pick's output is unchecked; it only has to bring the session to the publish step.
  Run({"quick-publish", "--resume-id", again.id, "--pick", "0", "--json"});
  // Publishing with no content given in any call exits 2 and ends the session.
  EXPECT_EQ(Run({"quick-publish", "--resume-id", again.id, "--pick", "0", "--json"}).text,
            "exit 2\n" + Failure("validation", "内容不能为空，请提供正文内容或图片/视频"));
  EXPECT_FALSE(SessionExists(again.id));
}

// ---- at a terminal: tmux runs the program, the test sends keys ------------

class FeedShortcutsTmux : public FeedShortcutsE2E {
 protected:
  // When tmux is missing, the test goes to SKIP_OR_FAIL_WITHOUT_TOOL and nothing is started.
  void SetUp() override {
    if (!testsupport::Tmux::Installed()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux not installed");
  }

  // Runs "feed <args>" in a fresh tmux server; the exit status goes to a
  // file when the program ends.
  void Start(const std::string& args) {
    // Each run gets its own status file (status-1, status-2, …), so a later Start in the same test
    // never reads an earlier run's exit code.
    status_ = home_.Join("status-" + std::to_string(++runs_));
    // echo $? runs only after the program exits, so the file appears once the program is done.
    term_.Start(ShellLine("feed " + args) + "; echo $? > '" + status_ + "'");
  }
  void Keys(const std::string& keys) { term_.Keys(keys); }
  std::string Screen() { return term_.Screen(); }
  bool Shows(const std::string& text) { return term_.Shows(text); }
  // Waits for the status file and keeps its first line, dropping the newline that echo adds.
  std::string ExitStatus() {
    std::string s = testsupport::Tmux::WaitFileText(status_);
    return s.substr(0, s.find('\n'));
  }

  testsupport::Tmux term_;
  std::string status_;
  // Counter behind the per-run status file names.
  int runs_ = 0;
};

TEST_F(FeedShortcutsTmux, LatestFeedsDetailPickerShowsCards) {
  ScriptGuilds();
  mcp_.OnStructured("get_guild_feeds", R"({"feeds":[{"id":"B_1"}],"isFinish":true})");
  mcp_.OnStructured("get_feed_detail",
                    R"({"feed":{"id":"B_1","title":{"contents":[{"type":1,"textContent":{"text":"周报标题"}}]},)"
                    R"("poster":{"nick":"Ann","id":"77"},"preferCount":3}})");
  Start("latest-feeds-detail --count 3");
  ASSERT_TRUE(Shows("选择频道")) << Screen();
  EXPECT_TRUE(Shows("a [Brivant频道主]")) << Screen();
  EXPECT_TRUE(Shows("b [成员]")) << Screen();
  // j moves to the second guild (22) and Enter picks it. The listing then runs with count 3 and
  // the latest ordering.
  Keys("j Enter");
  EXPECT_TRUE(Shows("周报标题")) << Screen();
  EXPECT_TRUE(Shows("Ann")) << Screen();
  EXPECT_EQ(ExitStatus(), "0") << Screen();
  // The calls are read from mcp_ directly, since this run bypasses Run and captures no call lines.
  auto listed = mcp_.Calls("get_guild_feeds");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(core::MarshalJSON(listed[0].arguments), R"({"count":3,"getType":2,"guildId":"22","sortOption":1})");

  // Cancelled, or left with a navigation key: nothing is listed.
  for (const char* key : {"q", "h"}) {
    // q cancels, and h leaves the picker as a navigation key. Both show the cancel text, exit 0
    // and make no listing call. Reset clears the previous run's calls, so CallCount sees only this
    // run.
    mcp_.Reset();
    ScriptGuilds();
    Start("hot-feeds-detail");
    ASSERT_TRUE(Shows("选择频道")) << Screen();
    Keys(key);
    EXPECT_TRUE(Shows("已取消")) << key << "\n" << Screen();
    EXPECT_EQ(ExitStatus(), "0") << Screen();
    EXPECT_EQ(mcp_.CallCount("get_guild_feeds"), 0u) << key;
  }
}

}  // namespace
