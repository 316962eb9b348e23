// The guild and user read commands of "manage" run as the built program
// against the loopback MCP stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/build_config.h"
#include "core/json.h"
#include "e2e/e2e_helpers.h"
#include "fakes/mcp_server.h"
#include "support/missing_tool.h"
#include "support/tmux.h"

namespace {

// Avatar and share hosts come from the build configuration, so expected JSON is assembled around
// them instead of hard-coding them.
const std::string kAvatar = std::string("https://") + build::kAvatarHost;
const std::string kShare = build::kShareHost;

struct Scripted {
  std::string tool;
  fakes::McpReply reply;
};

struct ExpectedCall {
  std::string tool;
  std::string args;  // compact JSON, keys sorted
};

// A table row: run args with optional standard input, script replies, then require the exact exit
// status, the exact stdout and the exact sequence of tool calls.
struct Case {
  std::string name;
  std::vector<std::string> args;
  std::vector<Scripted> replies;
  std::vector<ExpectedCall> calls;
  // Exit statuses in these rows: 0 success, 1 a service error reported as api_error, 2 input
  // refused as validation before any call, 5 an internal error.
  int status;
  // Expected stdout without its trailing newline; Check appends it.
  std::string out;
  std::string stdin_text = {};  // piped JSON, none when empty
};

class ManageE2E : public e2e::ServiceTest {
 protected:
  e2e::RunResult RunCase(const Case& c) {
    // Reset drops earlier scripts and recorded calls, so each row sees only its own replies and
    // its call list starts empty.
    mcp_.Reset();
    for (const auto& s : c.replies) mcp_.On(s.tool, s.reply);
    return RunSignedIn(c.args, c.stdin_text);
  }

  void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    auto r = RunCase(c);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out + "\n") << r.err;
    auto seen = mcp_.Calls();
    // ASSERT stops before the loop when the counts differ, so seen[i] and c.calls[i] both exist
    // inside it.
    ASSERT_EQ(seen.size(), c.calls.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].tool, c.calls[i].tool);
      // Arguments are compared as compact JSON with sorted keys, so the program's key order does
      // not matter but every value and every level of nesting does.
      EXPECT_EQ(core::MarshalJSON(seen[i].arguments), c.calls[i].args);
      // Every call of every row must carry the bearer token tok-e2e.
      EXPECT_EQ(seen[i].Header("Authorization"), "Bearer tok-e2e");
    }
  }
};

using R = fakes::McpReply;

// The exact get_guild_info request for guild 123: a filter of fields each set to 1, including the
// visitor switch, and one requested guild id.
const std::string kInfoArgs = R"({"filter":{"info":{"uint32CreateTime":1,"uint32FaceSeq":1,"uint32GuildName":1,)"
                              R"("uint32GuildNumber":1,"uint32MemberNum":1,"uint32Profile":1,)"
                              R"("uint32VistorInteractionAllSwitch":1}},"reqGuildInfos":[{"guildId":"123"}]})";
// The share request for guild 123, asking for a short link.
const std::string kShareArgs = R"({"guildId":"123","isShortLink":true})";
// One refusal text for a zero guild id, shared by several commands; the " .0 " row shows a spaced
// decimal zero is read as zero too.
const std::string kZeroId = R"({"error":{"message":"参数 guild_id 必须大于 0","type":"validation"},"success":false})";

TEST_F(ManageE2E, GetGuildInfo) {
  // Typical: info then share URL; the avatar URL is built from guild id and uint32FaceSeq (7 gives
  // "/123/100?t=7"), 1700000000 becomes "2023-11-15 06:13:20", switch value 32 yields the public
  // type label, the share reply's "url" becomes share_url. Empty replies still build the avatar
  // with t=0 and drop every absent field. Error 10004 stops before the share call with exit 1. Bad
  // or missing ids exit 2 with no call.
  const Case cases[] = {
      {"typical",
       {"manage", "get-guild-info", "--guild-id", "123", "--json"},
       {{"get_guild_info", R::Structured(R"({"rspGuildInfo":[{"msgGuildInfo":{"bytesGuildName":"6aKR6YGTQQ==",)"
                                         R"("uint32MemberNum":42,"uint64CreateTime":1700000000,"uint32FaceSeq":7,)"
                                         R"("uint32VistorInteractionAllSwitch":32}}]})")},
        {"get_share_url", R::Structured(R"({"url":"https://)" + kShare + R"(/s/G1"})")}},
       {{"get_guild_info", kInfoArgs}, {"get_share_url", kShareArgs}},
       0,
       R"({"data":{"avatar_url":")" + kAvatar +
           R"(/123/100?t=7","create_time":1700000000,)"
           R"("create_time_human":"2023-11-15 06:13:20","guild_id":"123","guild_type":"公开Brivant频道",)"
           R"("member_count":42,"name":"频道A","share_url":"https://)" +
           kShare + R"(/s/G1"},"success":true})"},
      {"empty reply",
       {"manage", "get-guild-info", "--guild-id", "123", "--json"},
       {{"get_guild_info", R::Structured("{}")}, {"get_share_url", R::Structured("{}")}},
       {{"get_guild_info", kInfoArgs}, {"get_share_url", kShareArgs}},
       0,
       R"({"data":{"avatar_url":")" + kAvatar + R"(/123/100?t=0","guild_id":"123"},"success":true})"},
      {"service error code passes through (no remapping on this row)",
       {"manage", "get-guild-info", "--guild-id", "123", "--json"},
       {{"get_guild_info", R::RetCode(10004, "guild not found")}},
       {{"get_guild_info", kInfoArgs}},
       1,
       R"({"error":{"code":10004,"message":"调用失败 (retCode=10004): guild not found",)"
       R"("type":"api_error"},"success":false})"},
      {"bad id", {"manage", "get-guild-info", "--guild-id", "0", "--json"}, {}, {}, 2, kZeroId},
      {"missing id",
       {"manage", "get-guild-info", "--json"},
       {},
       {},
       2,
       R"({"error":{"message":"缺少必填参数 --guild-id（Brivant频道 ID），请通过 --guild-id 提供","type":"validation"},"success":false})"},
      // A seven-digit id sent as a JSON number arrives as 1.234567e+06 and
      // is refused before anything is sent.
      {"numeric id from standard input",
       {"manage", "get-guild-info"},
       {},
       {},
       2,
       R"({"error":{"message":"参数 guild_id 必须是十进制数字 ID，收到 1.234567e+06（数字 ID 请以字符串传入）",)"
       R"("type":"validation"},"success":false})",
       R"({"guild_id":1234567})"},
  };
  for (const auto& c : cases) Check(c);
}

TEST_F(ManageE2E, GetGuildChannelList) {
  // The channel-list request wraps the single guild id in a list.
  const std::string args = R"({"guildIds":["123"]})";
  // The numeric channelId 1234567 comes out as the string "1.234567e+06", while "88" passes
  // through unchanged; each channel is tagged with guild_id and count is the number of channels.
  // An empty reply yields channels null and count 0; a retCode exits 1.
  const Case cases[] = {
      {"typical",
       {"manage", "get-guild-channel-list", "--guild-id", "123", "-j"},
       {{"get_guild_channel_list",
         R::Structured(R"({"guildInfoList":[{"channelList":[{"channelName":"6K665Z2b","channelId":1234567},)"
                       R"({"channelName":"b","channelId":"88"}]}]})")}},
       {{"get_guild_channel_list", args}},
       0,
       R"({"data":{"channels":[{"channel_id":"1.234567e+06","channel_name":"论坛","guild_id":"123"},)"
       R"({"channel_id":"88","channel_name":"b","guild_id":"123"}],"count":2,"guild_id":"123"},"success":true})"},
      {"empty reply",
       {"manage", "get-guild-channel-list", "--guild-id", "123", "-j"},
       {{"get_guild_channel_list", R::Structured("{}")}},
       {{"get_guild_channel_list", args}},
       0,
       R"({"data":{"channels":null,"count":0,"guild_id":"123"},"success":true})"},
      {"service error code",
       {"manage", "get-guild-channel-list", "--guild-id", "123", "-j"},
       {{"get_guild_channel_list", R::RetCode(10005, "no access")}},
       {{"get_guild_channel_list", args}},
       1,
       R"({"error":{"code":10005,"message":"调用失败 (retCode=10005): no access","type":"api_error"},"success":false})"},
      {"bad id", {"manage", "get-guild-channel-list", "--guild-id", " .0 ", "-j"}, {}, {}, 2, kZeroId},
  };
  for (const auto& c : cases) Check(c);
}

TEST_F(ManageE2E, GetGuildShareURL) {
  // Here the share link is read from the reply's "shareUrl" field. A service error does not fail
  // the command: it exits 0 with an empty share_url, the same answer an empty reply gets.
  const Case cases[] = {
      {"typical",
       {"manage", "get-guild-share-url", "--guild-id", "123", "--json"},
       {{"get_share_url", R::Structured(R"({"shareUrl":"https://)" + kShare + R"(/s/Z"})")}},
       {{"get_share_url", kShareArgs}},
       0,
       R"({"data":{"guild_id":"123","share_url":"https://)" + kShare + R"(/s/Z"},"success":true})"},
      {"empty reply and failure both answer an empty link",
       {"manage", "get-guild-share-url", "--guild-id", "123", "--json"},
       {{"get_share_url", R::RetCode(10006, "busy")}},
       {{"get_share_url", kShareArgs}},
       0,
       R"({"data":{"guild_id":"123","share_url":""},"success":true})"},
      {"bad id", {"manage", "get-guild-share-url", "--guild-id", "0", "--json"}, {}, {}, 2, kZeroId},
  };
  for (const auto& c : cases) Check(c);
}

TEST_F(ManageE2E, GetShareInfo) {
  // A short link on the configured share host, sent whole as shortUrl.
  const std::string short_link = "https://" + kShare + "/s/AbC";
  // Reply fields are flattened to snake_case, with the guildName byte field shown as text. A long
  // link's inviteCode and contentID query values go out as inviteCode and contentId; its empty
  // reply gives empty data. A link on any other host is refused with exit 2 before a call.
  const Case cases[] = {
      {"short link, keys sent as built",
       {"manage", "get-share-info", "--url", short_link, "--json"},
       {{"get_share_info", R::Structured(R"({"shareGuildInfo":{"guildId":"5","guildName":"bmFtZQ==","memberCount":3},)"
                                         R"("shareFeedInfo":{"feedId":"F1","title":"T","channelId":"9"}})")}},
       {{"get_share_info", R"({"shortUrl":")" + short_link + R"("})"}},
       0,
       R"({"data":{"channel_id":"9","feed_id":"F1","feed_title":"T","guild_id":"5","guild_name":"name",)"
       R"("member_count":3},"success":true})"},
      {"long link, empty reply",
       {"manage", "get-share-info", "--url", "https://" + kShare + "/j?inviteCode=K1&contentID=C2", "--json"},
       {{"get_share_info", R::Structured("{}")}},
       {{"get_share_info", R"({"contentId":"C2","inviteCode":"K1"})"}},
       0,
       R"({"data":{},"success":true})"},
      {"service error code",
       {"manage", "get-share-info", "--url", short_link, "--json"},
       {{"get_share_info", R::RetCode(10007, "expired")}},
       {{"get_share_info", R"({"shortUrl":")" + short_link + R"("})"}},
       1,
       R"({"error":{"code":10007,"message":"调用失败 (retCode=10007): expired","type":"api_error"},"success":false})"},
      {"foreign host",
       {"manage", "get-share-info", "--url", "https://elsewhere.example.org/s/AbC", "--json"},
       {},
       {},
       2,
       R"({"error":{"message":"仅支持 )" + kShare + R"( 域名的分享链接","type":"validation"},"success":false})"},
  };
  for (const auto& c : cases) Check(c);
}

TEST_F(ManageE2E, GetUserInfo) {
  // The default user filter, sent when no guild id is given.
  const std::string filter = R"("uint32City":1,"uint32Country":1,"uint32Gender":1,"uint32IsGuildAuthor":1,)"
                             R"("uint32NickName":1,"uint32Province":1)";
  // With --guild-id the filter also asks uint32MemberName and the tiny id goes out as
  // uint64MemberTinyid; nickname then takes the member name while global_nickname keeps the
  // account-wide one, gender 1 shows as "男" and uint32IsGuildAuthor 1 becomes true. Standard input
  // member_tinyid "99" wins over --tiny-id 1.
  const Case cases[] = {
      {"member in a guild",
       {"manage", "get-user-info", "--guild-id", "123", "--tiny-id", "456", "--json"},
       {{"get_user_info", R::Structured(R"({"guildId":"123","msgUserInfo":{"bytesNickName":"Z2xvYmFs",)"
                                        R"("bytesMemberName":"bWVtYmVy","uint32Gender":1,"bytesCity":"5YyX5Lqs",)"
                                        R"("uint32IsGuildAuthor":1}})")}},
       {{"get_user_info", R"({"guildId":"123","msgFilter":{"uint32City":1,"uint32Country":1,"uint32Gender":1,)"
                          R"("uint32IsGuildAuthor":1,"uint32MemberName":1,"uint32NickName":1,"uint32Province":1},)"
                          R"("uint64MemberTinyid":"456"})"}},
       0,
       R"({"data":{"city":"北京","gender":"男","global_nickname":"global","guild_id":"123",)"
       R"("is_guild_author":true,"member_name":"member","nickname":"member"},"success":true})"},
      {"no flags, empty reply",
       {"manage", "get-user-info", "--json"},
       {{"get_user_info", R::Structured("{}")}},
       {{"get_user_info", R"({"msgFilter":{)" + filter + "}}"}},
       0,
       R"({"data":{},"success":true})"},
      {"member_tinyid from standard input",
       {"manage", "get-user-info", "--tiny-id", "1", "--json"},
       {{"get_user_info", R::Structured("{}")}},
       {{"get_user_info", R"({"msgFilter":{)" + filter + R"(},"uint64MemberTinyid":"99"})"}},
       0,
       R"({"data":{},"success":true})",
       R"({"member_tinyid":"99"})"},
      {"service error code",
       {"manage", "get-user-info", "--json"},
       {{"get_user_info", R::RetCode(10008, "no user")}},
       {{"get_user_info", R"({"msgFilter":{)" + filter + "}}"}},
       1,
       R"({"error":{"code":10008,"message":"调用失败 (retCode=10008): no user","type":"api_error"},"success":false})"},
  };
  for (const auto& c : cases) Check(c);
}

TEST_F(ManageE2E, GetMyJoinGuildInfo) {
  // The joined-guilds request always sends an empty bytesCookie plus guild and user filters.
  const std::string args = R"({"bytesCookie":"","filter":{"filter":{"uint32CreateTime":1,"uint32FaceSeq":1,)"
                           R"("uint32GuildName":1,"uint32GuildNumber":1,"uint32MemberNum":1,"uint32Profile":1},)"
                           R"("userFilter":{"uint32Role":1}}})";
  // Role 2 places guild 11 in created_guilds with the owner label, role 0 places guild 22 in
  // joined_guilds as "成员"; one share call per guild follows in listed order and the single
  // scripted reply serves both. Fields the reply lacks, such as member_count for guild 22, are
  // omitted. Empty groups come out null and total_count counts all guilds.
  const Case cases[] = {
      {"typical",
       {"manage", "get-my-join-guild-info", "--json"},
       {{"get_my_join_guild_info",
         R::Structured(
             R"({"msgRspSortGuilds":{"rptMsgGuildInfos":[)"
             R"({"uint64GuildId":"11","guildUserInfo":{"uint32Role":2},"msgGuildInfo":{"bytesGuildName":"YQ==","uint32MemberNum":5}},)"
             R"({"uint64GuildId":"22","guildUserInfo":{"uint32Role":0},"msgGuildInfo":{"bytesGuildName":"Yg=="}}]}})")},
        {"get_share_url", R::Structured(R"({"url":"L"})")}},
       {{"get_my_join_guild_info", args},
        {"get_share_url", R"({"guildId":"11","isShortLink":true})"},
        {"get_share_url", R"({"guildId":"22","isShortLink":true})"}},
       0,
       R"({"data":{"created_guilds":[{"guild_id":"11","member_count":5,"name":"a","role":"Brivant频道主",)"
       R"("share_url":"L"}],"joined_guilds":[{"guild_id":"22","name":"b","role":"成员","share_url":"L"}],)"
       R"("managed_guilds":null,"total_count":2},"success":true})"},
      {"empty reply",
       {"manage", "get-my-join-guild-info", "--json"},
       {{"get_my_join_guild_info", R::Structured("{}")}},
       {{"get_my_join_guild_info", args}},
       0,
       R"({"data":{"created_guilds":null,"joined_guilds":null,"managed_guilds":null,"total_count":0},"success":true})"},
      {"service error code",
       {"manage", "get-my-join-guild-info", "--json"},
       {{"get_my_join_guild_info", R::RetCode(10009, "later")}},
       {{"get_my_join_guild_info", args}},
       1,
       R"({"error":{"code":10009,"message":"调用失败 (retCode=10009): later","type":"api_error"},"success":false})"},
  };
  for (const auto& c : cases) Check(c);
}

TEST_F(ManageE2E, MemberListPagesAcrossCalls) {
  // Builds n comma-separated member objects with tinyids from to from+n-1; members(3, 1) gives one
  // member with tinyid "3".
  auto members = [](int from, int n) {
    std::string s;
    for (int i = from; i < from + n; ++i)
      s += (i > from ? "," : "") + std::string(R"({"uint64Tinyid":")") + std::to_string(i) + R"("})";
    return s;
  };
  // Three pages of 2, 1 and 1 members; the index moves 100 → 200, then the
  // service stops answering a continuation.
  mcp_.Queue("get_guild_member_list",
             R::Structured(R"({"uint64NextIndex":"100","bytesTransBuf":"dA==","rptMsgNormalMemberList":[)" +
                           members(1, 2) + "]}"));
  // The two queued replies serve the first two calls and the standing reply serves the third,
  // which has no next index, so paging stops with has_more false.
  mcp_.Queue("get_guild_member_list",
             R::Structured(R"({"uint64NextIndex":"200","bytesTransBuf":"dQ==","rptMsgNormalMemberList":[)" +
                           members(3, 1) + "]}"));
  mcp_.On("get_guild_member_list", R::Structured(R"({"rptMsgNormalMemberList":[)" + members(4, 1) + "]}"));
  // Options builds a signed-in run that is reused below with only its args changed.
  e2e::RunOptions o = Options({"manage", "get-guild-member-list", "--guild-id", "123", "--json"});
  auto r = e2e::Run(o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            R"({"data":{"admins":null,"ai_members":null,"has_more":false,"members":[{"role":"成员","tinyid":"1"},)"
            R"({"role":"成员","tinyid":"2"},{"role":"成员","tinyid":"3"},{"role":"成员","tinyid":"4"}],"owners":null,)"
            R"("robots":null,"total_fetched":4,"total_fetched_note":"本页返回的去重成员数,非Brivant频道总人数。)"
            R"(Brivant频道总人数以Brivant频道资料的为准"},"success":true})"
            "\n");
  auto calls = mcp_.Calls();
  ASSERT_EQ(calls.size(), 3u);
  // The first request has no start index; each later one carries the previous page's
  // uint64NextIndex and bytesTransBuf.
  EXPECT_EQ(calls[0].Arg("uint64StartIndex"), "");
  EXPECT_EQ(calls[1].Arg("uint64StartIndex"), "100");
  EXPECT_EQ(calls[1].Arg("bytesTransBuf"), "dA==");
  EXPECT_EQ(calls[2].Arg("uint64StartIndex"), "200");
  EXPECT_EQ(calls[2].Arg("bytesTransBuf"), "dQ==");

  // A full first page ends the run with a token; the token brings the
  // continuation back on the next run's first request.
  mcp_.Reset();
  // A first page of 50 members ends the run after one call even though a next index is given,
  // leaving has_more true and a next_page_token.
  mcp_.On("get_guild_member_list",
          R::Structured(R"({"uint64NextIndex":"50","bytesTransBuf":"dA==","rptMsgNormalMemberList":[)" +
                        members(1, 50) + "]}"));
  r = e2e::Run(o);
  ASSERT_EQ(r.status, 0) << r.err;
  auto v = core::ParseJSON(r.out);
  ASSERT_TRUE(v.ok()) << r.out;
  const core::Value& data = *v->find("data");
  EXPECT_EQ(core::MarshalJSON(*data.find("has_more")), "true");
  EXPECT_EQ(data.find("total_fetched")->number(), 50);
  const std::string token = data.find("next_page_token")->as_string();
  EXPECT_EQ(token, "eyJzdGFydF9pbmRleCI6IjUwIiwidHJhbnNfYnVmIjoiZEE9PSJ9");  // {"start_index":"50","trans_buf":"dA=="}
  EXPECT_EQ(mcp_.CallCount(), 1u);
  // Handing the token back through --next-page-token makes the first request of the new run start
  // at index 50 with the same trans buffer.
  o.args = {"manage", "get-guild-member-list", "--guild-id", "123", "--next-page-token", token, "--json"};
  mcp_.Reset();
  mcp_.On("get_guild_member_list", R::Structured("{}"));
  r = e2e::Run(o);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(mcp_.CallCount(), 1u);
  EXPECT_EQ(mcp_.LastCall().Arg("uint64StartIndex"), "50");
  EXPECT_EQ(mcp_.LastCall().Arg("bytesTransBuf"), "dA==");
}

TEST_F(ManageE2E, SearchAndJoinSettings) {
  // The enrichment request for a search hit, unlike kInfoArgs without the visitor-switch field.
  const std::string info =
      R"({"filter":{"info":{"uint32CreateTime":1,"uint32FaceSeq":1,"uint32GuildName":1,"uint32GuildNumber":1,)"
      R"("uint32MemberNum":1,"uint32Profile":1}},"reqGuildInfos":[{"guildId":"55"}]})";
  const std::string share55 = R"({"guildId":"55","isShortLink":true})";
  // Member search caps --num 80 to 50, starts at pos "0", keeps only each member's nickname and
  // reports memberNum 7 as match_count. Content search enriches each hit with info and share URL;
  // sessionInfo "N" becomes next_page_token with has_more true. Join remaps 22005 to a blacklist
  // message; a successful join fetches the share URL; admin audit without a comment stops before
  // join_guild and succeeds with need_verification.
  const Case cases[] = {
      {"member search",
       {"manage", "guild-member-search", "--guild-id", "123", "--keyword", "猫", "--num", "80", "--json"},
       {{"guild_member_search", R::Structured(R"({"rptMemberList":[{"nickname":"n","uin":"1"}],"memberNum":7})")}},
       {{"guild_member_search",
         R"({"fillOption":{"avatar":false},"guildId":"123","keyword":"猫","num":50,"pos":"0","sourceId":"ALL_MEMBER_LIST"})"}},
       0,
       R"({"data":{"has_more":false,"match_count":7,"members":[{"nickname":"n"}]},"success":true})"},
      {"content search enriches one guild",
       {"manage", "search-guild-content", "--keyword", "猫", "--json"},
       {{"search_guild_content",
         R::Structured(R"({"tabContentResult":{"resultItems":[{"id":"55","name":"x"}]},"sessionInfo":"N"})")},
        {"get_guild_info",
         R::Structured(R"({"rspGuildInfo":[{"msgGuildInfo":{"bytesGuildName":"6aKR6YGTQQ==","uint32MemberNum":3}}]})")},
        {"get_share_url", R::Structured(R"({"url":"https://s/55"})")}},
       {{"search_guild_content",
         R"({"channelConditionFilter":{"rankType":"CHANNEL_RANK_TYPE_SMART"},"disableCorrectionQuery":false,)"
         R"("keyWord":"猫","sessionInfo":"","tab":{"tabMask":"3"}})"},
        {"get_guild_info", info},
        {"get_share_url", share55}},
       0,
       R"({"data":{"channels":[{"guild_id":"55","member_count":3,"name":"频道A","share_url":"https://s/55"}],)"
       R"("has_more":true,"next_page_token":"N"},"success":true})"},
      {"scope outside the allowed words",
       {"manage", "search-guild-content", "--keyword", "猫", "--scope", "FEED", "--json"},
       {},
       {},
       2,
       ""},
      {"join remaps the blacklist code",
       {"manage", "join-guild", "--guild-id", "55", "--json"},
       {{"get_join_guild_setting", R::Structured(R"({"setting":{"joinType":"JOIN_GUILD_TYPE_DIRECT"}})")},
        {"join_guild", R::RetCode(22005, "blacklisted")}},
       {{"get_join_guild_setting", R"({"guildId":"55"})"}, {"join_guild", R"({"uint64GuildId":"55"})"}},
       1,
       R"({"error":{"code":22005,"message":"加入失败。当前账号可能已被该频道管理员列入黑名单。","type":"api_error"},"success":false})"},
      {"join with a comment from standard input",
       {"manage", "join-guild", "--json"},
       {{"get_join_guild_setting", R::Structured(R"({"setting":{"joinType":2}})")},
        {"join_guild", R::Structured(R"({"ok":true})")},
        {"get_share_url", R::Structured("{}")}},
       {{"get_join_guild_setting", R"({"guildId":"55"})"},
        {"join_guild", R"({"joinGuildComment":"你好","uint64GuildId":"55"})"},
        {"get_share_url", share55}},
       0,
       R"({"data":{"ok":true},"success":true})",
       R"({"guild_id":"55","join_guild_comment":"你好"})"},
      {"verification needed is a success",
       {"manage", "join-guild", "--guild-id", "55", "--json"},
       {{"get_join_guild_setting", R::Structured(R"({"setting":{"joinType":"JOIN_GUILD_TYPE_ADMIN_AUDIT"}})")}},
       {{"get_join_guild_setting", R"({"guildId":"55"})"}},
       0,
       R"({"data":{"action":"need_verification","join_type":"JOIN_GUILD_TYPE_ADMIN_AUDIT","message":"该Brivant频道设置了管理员审核，)"
       R"(请让用户提供一段加入附言，填入 join_guild_comment 后重新调用。"},"success":true})"},
      {"quiz setting needs an object",
       {"manage", "update-join-guild-setting", "--guild-id", "55", "--join-type", "JOIN_GUILD_TYPE_QUIZ", "--json"},
       {},
       {},
       2,
       R"({"error":{"message":"JOIN_GUILD_TYPE_QUIZ 类型需要通过 stdin JSON 传入完整 setting 对象，请参考 --help 中的场景 5/6/7 示例",)"
       R"("type":"validation"},"success":false})"},
      {"direct setting",
       {"manage", "update-join-guild-setting", "--guild-id", "55", "--join-type", "JOIN_GUILD_TYPE_DIRECT", "--json"},
       {{"update_join_guild_setting", R::Structured("{}")}},
       {{"update_join_guild_setting", R"({"guildId":"55","setting":{"joinType":"JOIN_GUILD_TYPE_DIRECT"}})"}},
       0,
       R"({"data":{},"success":true})"},
  };
  for (const auto& c : cases) {
    // An empty expected output with status 2 marks a row refused by flag checking whose message is
    // not pinned; only the exit status and the absence of calls are checked.
    if (c.status == 2 && c.out.empty()) {  // refused by the flag check: any message
      auto r = RunCase(c);
      EXPECT_EQ(r.status, 2) << c.name;
      EXPECT_EQ(mcp_.CallCount(), 0u) << c.name;
      continue;
    }
    Check(c);
  }
}

TEST_F(ManageE2E, AdministrationAndGuildEdits) {
  // The image file holds just the eight-byte PNG signature; the text file holds plain text and
  // must be refused as an avatar.
  const std::string png = home_.WriteFile("a.png", std::string("\x89PNG\r\n\x1a\n", 8));
  const std::string txt = home_.WriteFile("notes.txt", "secret");
  // Kick without --yes exits 2 with a hint and no call; with it, repeated --member-tinyids collect
  // in order, --blacklist sends 1 and --revoke-msgs all sends MSG_REVOKE_TYPE_ALL_TIME. An empty
  // tiny_ids list is refused. A create-channel retCode becomes an internal error, exit 5. Creating
  // a guild uploads the avatar first and passes its seq to create_guild, with "私密" resolved to
  // type 2, "private".
  const Case cases[] = {
      {"kick needs --yes",
       {"manage", "kick-guild-member", "--guild-id", "1", "--tiny-id", "2", "--json"},
       {},
       {},
       2,
       R"({"error":{"hint":"请添加 --yes 参数确认执行: brivant-channel-cli manage kick-guild-member --yes",)"
       R"("message":"此操作为高风险写操作，需要 --yes 确认","type":"validation"},"success":false})"},
      {"kick",
       {"manage", "kick-guild-member", "--guild-id", "1", "--member-tinyids", "2", "--member-tinyids", "3",
        "--blacklist", "--revoke-msgs", "all", "--yes", "--json"},
       {{"kick_guild_member", R::Structured("{}")}},
       {{"kick_guild_member",
         R"({"revokeOptions":{"msgRevokeType":"MSG_REVOKE_TYPE_ALL_TIME"},"rptMemberTinyid":["2","3"],)"
         R"("uint32IsBlacklist":1,"uint64GuildId":"1"})"}},
       0,
       R"({"data":{},"success":true})"},
      {"mute",
       {"manage", "modify-member-shut-up", "--guild-id", "1", "--tiny-id", "2", "--time-stamp", "0", "--json"},
       {{"modify_member_shut_up", R::Structured(R"({"ok":1})")}},
       {{"modify_member_shut_up", R"({"guildId":"1","modifyMemberShutUp":{"timeStamp":"0","tinyId":"2"}})"}},
       0,
       R"({"data":{"ok":1},"success":true})"},
      {"admins from an empty list",
       {"manage", "add-admin", "--guild-id", "1", "--json"},
       {},
       {},
       2,
       R"({"error":{"message":"至少需要提供 add_tinyids 或 remove_tinyids 其中一个","type":"validation"},"success":false})",
       R"({"tiny_ids":[]})"},
      {"role group",
       {"manage", "create-guild-role-group", "--guild-id", "1", "--name", "摄影师", "--json"},
       {{"create_guild_role_group", R::Structured(R"({"roleId":"9"})")}},
       {{"create_guild_role_group", R"({"filter":{"name":1},"guildId":"1","info":{"name":"5pGE5b2x5biI"}})"}},
       0,
       R"({"data":{"roleId":"9"},"success":true})"},
      {"create channel failure is internal",
       {"manage", "create-channel", "--guild-id", "1", "--channel-name", "x", "--json"},
       {{"create_channel", R::RetCode(10001, "nope")}},
       {{"create_channel",
         R"({"addCategoryOp":"EXTEND_OP_CREATE_CATEGORY","msgChannel":[{"bytesName":"eA==","uint32ChannelType":7}],)"
         R"("msgNoClassifyCategoryInfo":{},"uint64GuildId":"1"})"}},
       5,
       R"({"error":{"message":"创建版块失败: 调用失败 (retCode=10001): nope","type":"internal"},"success":false})"},
      {"create guild",
       {"manage", "create-theme-private-guild", "--image-path", png, "--theme", "猫", "--community-type", "私密",
        "--json"},
       {{"upload_guild_avatar_pre", R::Structured(R"({"seq":"5"})")},
        {"create_guild", R::Structured(R"({"guildId":"77"})")},
        {"get_share_url", R::Structured("{}")}},
       {{"upload_guild_avatar_pre", R"({"img":"iVBORw0KGgo="})"},
        {"create_guild",
         R"({"avatarSeq":"5","guildName":"54yr5pif55CD","guildProfile":")" +
             std::string("5Lul54yr5Li65qC45b+D55qE56eB5a+GQnJpdmFudOmikemBk++8jOasoui/"
                         "juS4gOi1t+S6pOa1geingeino+OAgeWIhuS6q+WGheWuueWSjOiupOivhuaWsOaci+WPi+OAgg==") +
             R"(","source":{"createSrc":"kiv-mcp"},"uint32GuildCommunityType":2})"},
        {"get_share_url", R"({"guildId":"77","isShortLink":true})"}},
       0,
       R"({"data":{"avatarSeq":"5","guildId":"77","resolvedCommunityType":"private","resolvedCommunityTypeValue":2,)"
       R"("resolvedGuildName":"猫星球","resolvedGuildProfile":"以猫为核心的私密Brivant频道，欢迎一起交流见解、分享内容和认识新朋友。"},"success":true})"},
      {"avatar that is no image",
       {"manage", "upload-guild-avatar", "--guild-id", "1", "--image-path", txt, "--json"},
       {},
       {},
       2,
       R"({"error":{"message":"头像文件必须是 PNG、JPEG 或 GIF 图片: )" + txt +
           R"(","type":"validation"},"success":false})"},
      {"guild number",
       {"manage", "modify-guild-number", "--guild-id", "1", "--guild-number", "abcde12345", "--json"},
       {{"modify_guild_number", R::Structured("{}")}},
       {{"modify_guild_number", R"({"guildId":"1","guildNum":"YWJjZGUxMjM0NQ=="})"}},
       0,
       R"({"data":{},"success":true})"},
      {"leave",
       {"manage", "leave-guild", "--guild-id", "1", "--yes", "--json"},
       {{"leave_guild", R::Structured("{}")}},
       {{"leave_guild", R"({"guildId":"1"})"}},
       0,
       R"({"data":{},"success":true})"},
  };
  for (const auto& c : cases) Check(c);
}

TEST_F(ManageE2E, DirectMessages) {
  // Seeds the subscription state with the user's own tiny id 100, and a baseline holding notice #4
  // from guild 900, channel 901.
  home_.WriteFile(".mivocli/subscription/state.json", R"({"active":true,"my_tiny_id":"100"})");
  home_.WriteFile(
      ".mivocli/subscription/baseline.json",
      R"({"sources":{"dm":{"recent_notices":[{"ref":4,"source":"dm","guild_id":"900","channel_id":"901"}]}}})");
  // Code 100707 is remapped with a wait-for-reply hint. With --ref 4 the notice's channel is
  // queried for message seq 1 in direct-message mode; the peer becomes the member other than the
  // own id 100 (here 200) and sourceGuildId comes from extInfo. Data is the tool result as
  // returned. Ref 5 is absent from the baseline, so it is refused with no call.
  const Case cases[] = {
      {"first message only",
       {"manage", "push-group-dm-msg", "--peer-tiny-id", "2", "--source-guild-id", "3", "--text", "hi", "--json"},
       {{"push_group_normal_dm_msg", R::RetCode(100707, "limit")}},
       {{"push_group_normal_dm_msg", R"({"peerTinyId":"2","sourceGuildId":"3","text":"hi"})"}},
       1,
       R"({"error":{"code":100707,"hint":"请等待对方回复后再发送新消息","message":"对方未回复之前只能发送1条消息",)"
       R"("type":"api_error"},"success":false})"},
      {"by notice number",
       {"manage", "push-group-dm-msg", "--ref", "4", "--text", "收到", "--json"},
       {{"query_guild_channel_msg",
         R::Structured(R"({"guildChannelMsg":{"msgs":[{"extInfo":{"sourceGuildId":"66",)"
                       R"("directMessageMembers":[{"tinyid":"100"},{"tinyid":"200"}]}}]}})")},
        {"push_group_normal_dm_msg", R::Structured(R"({"ok":true})")}},
       {{"query_guild_channel_msg",
         R"({"directMessageFlag":1,"guildChannelParam":{"beginSeq":"1","channelId":"901","endSeq":"1","guildId":"900"}})"},
        {"push_group_normal_dm_msg", R"({"peerTinyId":"200","sourceGuildId":"66","text":"收到"})"}},
       0,
       R"({"data":{"content":[{"text":"{\"ok\":true}","type":"text"}],"structuredContent":{"ok":true}},"success":true})"},
      {"not a direct message",
       {"manage", "push-group-dm-msg", "--ref", "5", "--text", "x", "--json"},
       {},
       {},
       2,
       R"({"error":{"message":"未找到编号 #5 的通知记录","type":"validation"},"success":false})"},
  };
  for (const auto& c : cases) Check(c);
}

TEST_F(ManageE2E, SearchAndJoinWaitsResumesAndJoins) {
  auto run = [&](std::vector<std::string> args) { return RunSignedIn(std::move(args)); };
  // Three hits, each enriched by the same info reply, so all options show the same name and member
  // count.
  mcp_.On("search_guild_content",
          R::Structured(R"({"tabContentResult":{"resultItems":[{"id":"11"},{"id":"22"},{"id":"33"}]}})"));
  mcp_.On(
      "get_guild_info",
      R::Structured(R"({"rspGuildInfo":[{"msgGuildInfo":{"bytesGuildName":"6aKR6YGTQQ==","uint32MemberNum":12}}]})"));
  mcp_.On("get_share_url", R::Structured("{}"));
  auto first = run({"manage", "search-and-join", "--keyword", "猫", "--json"});
  ASSERT_EQ(first.status, 0) << first.err;
  auto v = core::ParseJSON(first.out);
  ASSERT_TRUE(v.ok()) << first.out;
  const std::string id = v->find("data")->find("id")->as_string();
  // A session id is "s-" plus eight characters.
  ASSERT_TRUE(id.size() == 10 && id.starts_with("s-")) << id;
  EXPECT_EQ(
      first.out,
      R"({"data":{"status":"waiting","id":")" + id +
          R"(","step":"1/3","pending":{"type":"pick",)"
          R"("hint":"选择要加入的频道","options":[{"_index":0,"guild_id":"11","member_count":12,"name":"频道A"},)"
          R"({"_index":1,"guild_id":"22","member_count":12,"name":"频道A"},)"
          R"({"_index":2,"guild_id":"33","member_count":12,"name":"频道A"}],)"
          R"("show":["name","member_count","profile"],"resume_command":"brivant-channel-cli manage search-and-join )"
          R"(--resume-id )" +
          id +
          R"( --pick <INDEX> --json"}},"success":true})"
          "\n");
  // The waiting step saves the session under .mivocli/shortcuts as <id>.json; resume runs read it
  // back.
  const std::string session = home_.Join(".mivocli/shortcuts/" + id + ".json");
  ASSERT_TRUE(std::filesystem::exists(session));
  EXPECT_EQ(mcp_.CallCount("search_guild_content"), 1u);
  EXPECT_EQ(mcp_.Calls("search_guild_content")[0].Arg("keyWord"), "猫");

  // A pick that is no number, or out of range, keeps the session.
  auto bad = run({"manage", "search-and-join", "--resume-id", id, "--pick", "x", "--json"});
  // A pick that is not a number fails with exit 5, type internal.
  EXPECT_EQ(bad.status, 5);
  EXPECT_EQ(bad.out, R"({"error":{"message":"--pick 值必须是数字: x","type":"internal"},"success":false})"
                     "\n");
  // Pick 3 is past the last index, 2, of the three options.
  bad = run({"manage", "search-and-join", "--resume-id", id, "--pick", "3", "--json"});
  EXPECT_EQ(bad.status, 5) << bad.out;
  EXPECT_TRUE(std::filesystem::exists(session));

  // Reset drops the search replies, so the resume run can only succeed on join-related calls.
  mcp_.Reset();
  mcp_.On("get_join_guild_setting", R::Structured(R"({"setting":{"joinType":1}})"));
  mcp_.On("join_guild", R::Structured(R"({"ok":true})"));
  mcp_.On("get_share_url", R::Structured("{}"));
  // "1x" is accepted as index 1, which is guild 22, while "x" alone was refused, so the pick is
  // read from its leading digits.
  auto done = run({"manage", "search-and-join", "--resume-id", id, "--pick", "1x", "--json"});
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out, R"({"data":{"status":"done","result":{"ok":true}},"success":true})"
                      "\n");
  ASSERT_EQ(mcp_.CallCount("join_guild"), 1u);
  EXPECT_EQ(core::MarshalJSON(mcp_.Calls("join_guild")[0].arguments), R"({"uint64GuildId":"22"})");
  // Finishing deletes the session; reusing its id reports it missing or expired.
  EXPECT_FALSE(std::filesystem::exists(session));
  auto again = run({"manage", "search-and-join", "--resume-id", id, "--pick", "1", "--json"});
  EXPECT_EQ(again.status, 5);
  EXPECT_NE(again.out.find("不存在或已过期"), std::string::npos) << again.out;
}

TEST_F(ManageE2E, SearchAndJoinOtherOutcomes) {
  // A search with no hits fails with exit 5; a dry run echoes the command and its params and makes
  // no call.
  const Case cases[] = {
      {"nothing found",
       {"manage", "search-and-join", "--keyword", "猫", "--json"},
       {{"search_guild_content", R::Structured("{}")}},
       {{"search_guild_content",
         R"({"channelConditionFilter":{"rankType":"CHANNEL_RANK_TYPE_SMART"},"disableCorrectionQuery":false,)"
         R"("keyWord":"猫","sessionInfo":"","tab":{"tabMask":"3"}})"}},
       5,
       R"({"error":{"message":"未搜索到频道","type":"internal"},"success":false})"},
      {"dry run joins nothing",
       {"manage", "search-and-join", "--keyword", "猫", "--dry-run", "--json"},
       {},
       {},
       0,
       R"({"data":{"command":"brivant-channel-cli manage search-and-join","dry_run":true,"params":{"keyword":"猫"}},"success":true})"},
  };
  for (const auto& c : cases) Check(c);

  // The join's failure keeps the service's own message (no remapping here)
  // and ends the session.
  home_.WriteFile(
      ".mivocli/shortcuts/s-0000abcd.json",
      R"({"id":"s-0000abcd","command":"search-and-join","step":0,"context":{"channels":[{"guild_id":"9"}]}})");
  // A hand-written step-0 session with one channel, guild 9; pick 0 resumes straight at the
  // join-setting lookup and the join.
  const Case join_fails{
      "join fails",
      {"manage", "search-and-join", "--resume-id", "s-0000abcd", "--pick", "0", "--json"},
      {{"get_join_guild_setting", R::Structured("{}")}, {"join_guild", R::RetCode(22005, "black")}},
      {{"get_join_guild_setting", R"({"guildId":"9"})"}, {"join_guild", R"({"uint64GuildId":"9"})"}},
      1,
      R"({"error":{"code":22005,"message":"调用失败 (retCode=22005): black","type":"api_error"},"success":false})"};
  Check(join_fails);
  // A failed join also deletes the session.
  EXPECT_FALSE(std::filesystem::exists(home_.Join(".mivocli/shortcuts/s-0000abcd.json")));

  home_.WriteFile(".mivocli/shortcuts/s-0000abce.json",
                  R"({"id":"s-0000abce","command":"search-and-join","step":1,"context":{}})");
  // A session at step 1 is refused as an invalid step, and its file is deleted as well.
  const Case wrong_step{"wrong step",
                        {"manage", "search-and-join", "--resume-id", "s-0000abce", "--pick", "0", "--json"},
                        {},
                        {},
                        5,
                        R"({"error":{"message":"无效的 session 步骤: 1","type":"internal"},"success":false})"};
  Check(wrong_step);
  EXPECT_FALSE(std::filesystem::exists(home_.Join(".mivocli/shortcuts/s-0000abce.json")));
}

// The picker path of search-and-join on a real terminal (tmux).
class SearchAndJoinTmux : public ManageE2E {
 protected:
  void SetUp() override {
    // Without tmux the test is skipped or failed through the shared missing-tool policy.
    if (!testsupport::Tmux::Installed()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux not installed");
  }
  // The echo prints the command's exit status on screen as EXIT=<status>, which the checks wait
  // for.
  void Start() { term_.Start(ShellLine("manage search-and-join --keyword 猫") + "; echo EXIT=$?"); }
  void Keys(const std::string& keys) { term_.Keys(keys); }
  std::string Screen() { return term_.Screen(); }
  bool Shows(const std::string& text) { return term_.Shows(text); }

  testsupport::Tmux term_;
};

TEST_F(SearchAndJoinTmux, PicksJoinsOrCancels) {
  mcp_.On("search_guild_content", R::Structured(R"({"tabContentResult":{"resultItems":[{"id":"11"},{"id":"22"}]}})"));
  mcp_.On(
      "get_guild_info",
      R::Structured(R"({"rspGuildInfo":[{"msgGuildInfo":{"bytesGuildName":"6aKR6YGTQQ==","uint32MemberNum":12}}]})"));
  mcp_.On("get_share_url", R::Structured("{}"));
  mcp_.On("get_join_guild_setting", R::Structured("{}"));
  mcp_.On("join_guild", R::Structured(R"({"ok":true})"));
  Start();
  ASSERT_TRUE(Shows("选择要加入的频道")) << Screen();
  EXPECT_TRUE(Shows("频道A (12人)")) << Screen();
  // "j" moves the highlight to the second option and Enter picks it, so the join goes to guild 22.
  Keys("j");
  Keys("Enter");
  ASSERT_TRUE(Shows("EXIT=0")) << Screen();
  EXPECT_TRUE(Shows("已成功加入Brivant频道 22")) << Screen();
  ASSERT_EQ(mcp_.CallCount("join_guild"), 1u);
  EXPECT_EQ(core::MarshalJSON(mcp_.Calls("join_guild")[0].arguments), R"({"uint64GuildId":"22"})");

  // The picker's home keys and quit end the shortcut; nothing is joined.
  for (const char* key : {"h", "H", "r", "q"}) {
    Start();
    ASSERT_TRUE(Shows("选择要加入的频道")) << Screen();
    Keys(key);
    EXPECT_TRUE(Shows("已取消")) << key << "\n" << Screen();
    EXPECT_TRUE(Shows("EXIT=0")) << Screen();
  }
  EXPECT_EQ(mcp_.CallCount("join_guild"), 1u);
}

TEST_F(ManageE2E, HelpOfDomainAndCommand) {
  // Help goes to stderr with exit 0 and nothing on stdout: the domain help starts with its title
  // and lists commands indented under the query group.
  auto domain = e2e::Run({"manage", "--help"});
  ASSERT_EQ(domain.status, 0) << domain.err;
  EXPECT_TRUE(domain.err.starts_with("Brivant频道与成员管理\n\n")) << domain.err;
  for (const char* want : {"查询:", "\n    get-guild-info", "\n    get-share-info", "查看Brivant频道资料"}) {
    EXPECT_NE(domain.err.find(want), std::string::npos) << want << "\n" << domain.err;
  }
  EXPECT_EQ(domain.out, "");

  // Command help starts with its summary, gives an example with a guild id, marks the required
  // flag and must not contain the text "mivocli kiv".
  auto cmd = e2e::Run({"manage", "get-guild-info", "--help"});
  ASSERT_EQ(cmd.status, 0) << cmd.err;
  EXPECT_TRUE(cmd.err.starts_with("查看一个Brivant频道的资料。\n")) << cmd.err;
  EXPECT_NE(cmd.err.find("brivant-channel-cli manage get-guild-info --guild-id 100000000000001"), std::string::npos)
      << cmd.err;
  EXPECT_EQ(cmd.err.find("mivocli kiv"), std::string::npos) << cmd.err;
  EXPECT_NE(cmd.err.find("[必填] Brivant频道 ID"), std::string::npos) << cmd.err;
}

TEST_F(ManageE2E, SchemaListsRowsInTableOrder) {
  // The schema prints a JSON list of domains; the manage entry is found by its "domain" field.
  auto r = e2e::Run({"schema"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto v = core::ParseJSON(r.out);
  ASSERT_TRUE(v.ok()) << r.out;
  const core::Value* manage = nullptr;
  for (const auto& d : v->as_list()) {
    if (d.find("domain")->as_string() == "manage") manage = &d;
  }
  ASSERT_TRUE(manage);
  std::vector<std::string> rows;
  for (const auto& c : manage->find("commands")->as_list()) {
    const core::Value* risk = c.find("risk");
    // Each row is "<use> <risk>", with "-" when a command has no risk field.
    rows.push_back(c.find("use")->as_string() + " " + (risk ? risk->as_string() : "-"));
  }
  const std::vector<std::string> want = {"get-guild-info read",
                                         "get-my-join-guild-info read",
                                         "get-user-info read",
                                         "get-guild-member-list read",
                                         "guild-member-search read",
                                         "get-guild-channel-list read",
                                         "search-guild-content read",
                                         "get-join-guild-setting read",
                                         "get-guild-share-url read",
                                         "get-share-info read",
                                         "kick-guild-member high-risk-write",
                                         "modify-member-shut-up write",
                                         "update-guild-info write",
                                         "modify-guild-number write",
                                         "create-guild-role-group write",
                                         "modify-guild-role-group write",
                                         "add-role-members write",
                                         "remove-role-members high-risk-write",
                                         "join-guild write",
                                         "create-channel write",
                                         "delete-channel high-risk-write",
                                         "modify-channel write",
                                         "upload-guild-avatar write",
                                         "create-theme-private-guild write",
                                         "add-admin write",
                                         "remove-admin high-risk-write",
                                         "push-group-dm-msg write",
                                         "update-join-guild-setting write",
                                         "leave-guild high-risk-write",
                                         "notices-on write",
                                         "notices-off write",
                                         "notices-status read",
                                         "check-notices read",
                                         "subscribe-notices write",
                                         "unsubscribe-notices write",
                                         "check-new-notices read",
                                         "get-recent-notices read",
                                         "deal-notice write",
                                         "notify-daemon write"};
  // Only the first want.size() rows are compared, so commands after them may be added, but the
  // order and risk of these are fixed.
  ASSERT_GE(rows.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + want.size()), want);

  // Naming one command as domain.command prints just that command, including its example line.
  auto one = e2e::Run({"schema", "manage.get-guild-info"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find(R"("brivant-channel-cli manage get-guild-info --guild-id 100000000000001")"),
            std::string::npos)
      << one.out;
}

}  // namespace
