// The guild and user read commands of "manage" run as the built program
// against the loopback MCP stand-in.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/build_config.h"
#include "core/json.h"
#include "e2e/e2e_helpers.h"
#include "fakes/mcp_server.h"

namespace {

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

struct Case {
  std::string name;
  std::vector<std::string> args;
  std::vector<Scripted> replies;
  std::vector<ExpectedCall> calls;
  int status;
  std::string out;
  std::string stdin_text = {};  // piped JSON, none when empty
};

class ManageE2E : public ::testing::Test {
 protected:
  e2e::RunResult RunCase(const Case& c) {
    mcp_.Reset();
    for (const auto& s : c.replies) mcp_.On(s.tool, s.reply);
    e2e::RunOptions o;
    o.args = c.args;
    o.home = home_.path();
    o.env["MIVO_ORBIX_MCP_URL"] = mcp_.URL();
    o.env["MIVO_ORBIX_DOTENV"] = dotenv_;
    if (!c.stdin_text.empty()) o.stdin_text = c.stdin_text;
    return e2e::Run(o);
  }

  void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    auto r = RunCase(c);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out + "\n") << r.err;
    auto seen = mcp_.Calls();
    ASSERT_EQ(seen.size(), c.calls.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].tool, c.calls[i].tool);
      EXPECT_EQ(core::MarshalJSON(seen[i].arguments), c.calls[i].args);
      EXPECT_EQ(seen[i].Header("Authorization"), "Bearer tok-e2e");
    }
  }

  fakes::McpServer mcp_;
  e2e::TempDir home_;
  std::string dotenv_ = home_.WriteFile("creds.env", "MIVO_ORBIX_TOKEN=tok-e2e\n");
};

using R = fakes::McpReply;

const std::string kInfoArgs =
    R"({"filter":{"info":{"uint32CreateTime":1,"uint32FaceSeq":1,"uint32GuildName":1,)"
    R"("uint32GuildNumber":1,"uint32MemberNum":1,"uint32Profile":1,)"
    R"("uint32VistorInteractionAllSwitch":1}},"reqGuildInfos":[{"guildId":"123"}]})";
const std::string kShareArgs = R"({"guildId":"123","isShortLink":true})";
const std::string kZeroId =
    R"({"error":{"message":"参数 guild_id 必须大于 0","type":"validation"},"success":false})";

TEST_F(ManageE2E, GetGuildInfo) {
  const Case cases[] = {
      {"typical",
       {"manage", "get-guild-info", "--guild-id", "123", "--json"},
       {{"get_guild_info",
         R::Structured(R"({"rspGuildInfo":[{"msgGuildInfo":{"bytesGuildName":"6aKR6YGTQQ==",)"
                       R"("uint32MemberNum":42,"uint64CreateTime":1700000000,"uint32FaceSeq":7,)"
                       R"("uint32VistorInteractionAllSwitch":32}}]})")},
        {"get_share_url", R::Structured(R"({"url":"https://)" + kShare + R"(/s/G1"})")}},
       {{"get_guild_info", kInfoArgs}, {"get_share_url", kShareArgs}},
       0,
       R"({"data":{"avatar_url":")" + kAvatar + R"(/123/100?t=7","create_time":1700000000,)"
       R"("create_time_human":"2023-11-15 06:13:20","guild_id":"123","guild_type":"公开Brivant频道",)"
       R"("member_count":42,"name":"频道A","share_url":"https://)" + kShare + R"(/s/G1"},"success":true})"},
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
  const std::string args = R"({"guildIds":["123"]})";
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
  const std::string short_link = "https://" + kShare + "/s/AbC";
  const Case cases[] = {
      {"short link, keys sent as built",
       {"manage", "get-share-info", "--url", short_link, "--json"},
       {{"get_share_info",
         R::Structured(R"({"shareGuildInfo":{"guildId":"5","guildName":"bmFtZQ==","memberCount":3},)"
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
  const std::string filter =
      R"("uint32City":1,"uint32Country":1,"uint32Gender":1,"uint32IsGuildAuthor":1,)"
      R"("uint32NickName":1,"uint32Province":1)";
  const Case cases[] = {
      {"member in a guild",
       {"manage", "get-user-info", "--guild-id", "123", "--tiny-id", "456", "--json"},
       {{"get_user_info",
         R::Structured(R"({"guildId":"123","msgUserInfo":{"bytesNickName":"Z2xvYmFs",)"
                       R"("bytesMemberName":"bWVtYmVy","uint32Gender":1,"bytesCity":"5YyX5Lqs",)"
                       R"("uint32IsGuildAuthor":1}})")}},
       {{"get_user_info",
         R"({"guildId":"123","msgFilter":{"uint32City":1,"uint32Country":1,"uint32Gender":1,)"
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
  const std::string args =
      R"({"bytesCookie":"","filter":{"filter":{"uint32CreateTime":1,"uint32FaceSeq":1,)"
      R"("uint32GuildName":1,"uint32GuildNumber":1,"uint32MemberNum":1,"uint32Profile":1},)"
      R"("userFilter":{"uint32Role":1}}})";
  const Case cases[] = {
      {"typical",
       {"manage", "get-my-join-guild-info", "--json"},
       {{"get_my_join_guild_info",
         R::Structured(R"({"msgRspSortGuilds":{"rptMsgGuildInfos":[)"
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

TEST_F(ManageE2E, HelpOfDomainAndCommand) {
  auto domain = e2e::Run({"manage", "--help"});
  ASSERT_EQ(domain.status, 0) << domain.err;
  EXPECT_TRUE(domain.err.starts_with("Brivant频道与成员管理\n\n")) << domain.err;
  for (const char* want : {"查询:", "\n    get-guild-info", "\n    get-share-info", "查看Brivant频道资料"}) {
    EXPECT_NE(domain.err.find(want), std::string::npos) << want << "\n" << domain.err;
  }
  EXPECT_EQ(domain.out, "");

  auto cmd = e2e::Run({"manage", "get-guild-info", "--help"});
  ASSERT_EQ(cmd.status, 0) << cmd.err;
  EXPECT_TRUE(cmd.err.starts_with("查看一个Brivant频道的资料。\n")) << cmd.err;
  EXPECT_NE(cmd.err.find("brivant-channel-cli manage get-guild-info --guild-id 100000000000001"),
            std::string::npos)
      << cmd.err;
  EXPECT_EQ(cmd.err.find("mivocli kiv"), std::string::npos) << cmd.err;
  EXPECT_NE(cmd.err.find("[必填] Brivant频道 ID"), std::string::npos) << cmd.err;
}

TEST_F(ManageE2E, SchemaListsRowsInTableOrder) {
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
    rows.push_back(c.find("use")->as_string() + " " + c.find("short")->as_string() + " " +
                   c.find("risk")->as_string());
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "get-guild-info 查看Brivant频道资料 read", "get-my-join-guild-info 查看我的Brivant频道列表 read",
                      "get-user-info 查看用户资料 read", "get-guild-channel-list 查看版块列表 read",
                      "get-guild-share-url 获取Brivant频道分享短链 read", "get-share-info 查看分享链接信息 read",
                      "notices-on 开启频道消息通知（有新互动时自动推送） write", "notices-off 关闭频道消息通知 write",
                      "notices-status 查看频道消息通知状态 read", "check-notices 检查新的频道通知（增量） read",
                      "subscribe-notices 开启频道消息通知 write", "unsubscribe-notices 关闭频道消息通知 write",
                      "check-new-notices 检查新的频道通知 read", "get-recent-notices 获取最近的通知记录（本地） read",
                      "deal-notice 处理系统通知（如同意/拒绝加入申请） write", "notify-daemon 启动后台通知检查服务 write"}));

  auto one = e2e::Run({"schema", "manage.get-guild-info"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find(R"("brivant-channel-cli manage get-guild-info --guild-id 100000000000001")"),
            std::string::npos)
      << one.out;
}

}  // namespace
