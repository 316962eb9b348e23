// Where the shortcut steps send their tool calls: each step to its own
// domain's server, and nothing stays aimed after a step or a shortcut.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "commands/shortcuts/commands.h"
#include "commands/shortcuts/frame.h"
#include "commands/shortcuts/register.h"
#include "core/identity.h"
#include "core/registry.h"
#include "effects/effects.h"
#include "fakes/mcp_server.h"
#include "mcp/client.h"
#include "platform/config.h"
#include "support/temp_home.h"

namespace commands::shortcuts {
namespace {

// The feed and manage domains of the channel service, each on a server of
// its own; the calls run inside an outer endpoint that aims nowhere.
class ShortcutEndpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetRegistryForTest();
    core::SetBinaryName("brivant-channel-cli");
    core::RegisterService({"kiv", "", "", ""});
    core::Domain manage = ManageDomain();
    manage.mcp_server_url = manage_.URL();
    core::Register(std::move(manage));
    core::Domain feed = FeedDomain();
    feed.mcp_server_url = feed_.URL();
    core::Register(std::move(feed));
    std::ofstream(home_.path() + "/creds.env") << "MIVO_ORBIX_TOKEN=tok\n";
    fx_.out(out_).err(err_).stdin_text("");
    fx_.config(&platform::Config::mcp_url, "").config(&platform::Config::mcp_env, "");
    fx_.config(&platform::Config::dotenv, home_.path() + "/creds.env");
  }
  void TearDown() override { core::ResetRegistryForTest(); }

  // Runs `feed <args> --json` from the feed domain's own subtree and
  // answers the session id of its answer ("" when it has none).
  std::string RunFeed(std::vector<std::string> args) {
    auto feed = core::BuildCommand(*core::Get("feed"), nullptr);
    auto& pf = feed->PersistentFlags();
    pf.Bool("json", "j", false, "");
    pf.Bool("dry-run", "d", false, "");
    pf.Bool("yes", "y", false, "");
    args.push_back("--json");
    out_.str("");
    EXPECT_EQ(core::ExitCodeFromError(feed->Execute(args)), 0) << out_.str();
    std::smatch m;
    const std::string text = out_.str();
    return std::regex_search(text, m, std::regex(R"re("id":"(s-[0-9a-f]+)")re")) ? m[1].str() : "";
  }

  // The first call, then each resume of its session ("<use> --resume-id
  // <id> <rest>"), the outer endpoint in force after every run; the last
  // answer is "done".
  void Walk(const std::vector<std::string>& first, const std::vector<std::vector<std::string>>& resumes) {
    const std::string id = RunFeed(first);
    ASSERT_FALSE(id.empty()) << out_.str();
    ExpectOuter();
    for (const auto& rest : resumes) {
      std::vector<std::string> args = {first[0], "--resume-id", id};
      args.insert(args.end(), rest.begin(), rest.end());
      RunFeed(args);
      ExpectOuter();
    }
    EXPECT_NE(out_.str().find(R"("status":"done")"), std::string::npos) << out_.str();
  }

  static std::string Tools(const fakes::McpServer& s) {
    std::string out;
    for (const auto& c : s.Calls()) out += c.tool + " ";
    return out;
  }

  // The outer endpoint every check compares with.
  static void ExpectOuter() {
    const mcp::EndpointContext now = mcp::GetEndpointContext();
    EXPECT_EQ(now.domain, "outer");
    EXPECT_EQ(now.command_url, kNowhere);
    EXPECT_EQ(now.request_id, "rid-outer");
  }

  static constexpr const char* kNowhere = "http://127.0.0.1:1/mcp";
  fakes::McpServer feed_, manage_;
  testsupport::TempHome home_;
  std::ostringstream out_, err_;
  effects::Override fx_;
  mcp::EndpointScope outer_{mcp::EndpointContext{"kiv", "outer", kNowhere, "", "rid-outer"}};
};

TEST_F(ShortcutEndpoints, AStepAimsAtItsDomainAndPutsTheEndpointBack) {
  feed_.OnStructured("get_feed_detail", R"({"feed":{"id":"B_1"}})");
  manage_.OnStructured("get_guild_channel_list", R"({"guildInfoList":[]})");
  mcp::EndpointContext seen;
  core::HandlerResult r = CallStep("manage",
                                   [&](const core::Params&) {
                                     seen = mcp::GetEndpointContext();
                                     return core::HandlerResult{};
                                   },
                                   {});
  EXPECT_FALSE(r.err);
  EXPECT_EQ(seen.service, "kiv");
  EXPECT_EQ(seen.domain, "manage");
  EXPECT_EQ(seen.command_url, "");
  EXPECT_EQ(seen.domain_url, manage_.URL());
  EXPECT_EQ(seen.request_id, "");
  ExpectOuter();

  EXPECT_EQ(EnrichFeedDetails(core::List{core::Object{{"feed_id", "B_1"}}}).size(), 1u);
  ExpectOuter();
  EXPECT_EQ(Tools(feed_), "get_feed_detail ");
  EXPECT_EQ(Tools(manage_), "");
}

TEST_F(ShortcutEndpoints, DeleteAndMuteSendsEachStepToItsDomain) {
  feed_.OnStructured("get_search_guild_feed",
                     R"({"unionResult":{"feedIsEnd":true,"guildFeeds":[{"id":"B_1","tinyId":"77",)"
                     R"("createTime":1700000000,"channelInfo":{"channelId":"22"}}]}})");
  feed_.OnStructured("del_feed", "{}");
  manage_.OnStructured("modify_member_shut_up", "{}");

  Walk({"delete-and-mute", "--guild-id", "1", "--query", "q"}, {{"--pick", "0", "--yes"}, {"--set", "time_stamp=60"}});
  EXPECT_EQ(Tools(feed_), "get_search_guild_feed del_feed ");
  EXPECT_EQ(Tools(manage_), "modify_member_shut_up ");
}

TEST_F(ShortcutEndpoints, QuickPublishSendsEachStepToItsDomain) {
  manage_.OnStructured("get_my_join_guild_info",
                       R"({"msgRspSortGuilds":{"rptMsgGuildInfos":[{"uint64GuildId":"11","msgGuildInfo":{}}]}})");
  manage_.OnError("get_share_url", -32000, "no link");
  manage_.OnStructured("get_guild_channel_list",
                       R"({"guildInfoList":[{"channelList":[{"channelName":"YQ==","channelId":"5"}]}]})");
  feed_.OnStructured("publish_feed", R"({"feed":{"id":"B_9"}})");

  Walk({"quick-publish", "--content", "hi"}, {{"--pick", "0"}, {"--pick", "0"}});
  EXPECT_EQ(Tools(manage_), "get_my_join_guild_info get_share_url get_guild_channel_list ");
  EXPECT_EQ(Tools(feed_), "publish_feed ");
}

}  // namespace
}  // namespace commands::shortcuts
