// Human output of guild reads compared with stored golden texts (colour
// sequences removed). Set BCLI_UPDATE_GOLDEN=1 to rewrite the files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/build_config.h"
#include "core/io.h"
#include "kiv/manage/handlers.h"
#include "manage_test_helpers.h"
#include "ui/image.h"
#include "ui/render.h"

namespace kiv::manage {
namespace {

using manage_test::CallerScope;

// Standard error, then what went to standard output (the JSON fallback)
// after a marker line.
std::string RenderHuman(const core::HandlerResult& r) {
  std::ostringstream err, out;
  // Picture links are never fetched here.
  ui::SetImageFetcher([](const std::string&) -> core::Result<std::string> {
    return core::Error::Plain("offline");
  });
  core::SetStderr(&err);
  core::SetStdout(&out);
  ui::RunContext ctx;
  ctx.mode = ui::OutputMode::Human;
  ui::RenderResult(ctx, r.data, r.hint);
  core::SetStderr(nullptr);
  core::SetStdout(nullptr);
  ui::SetImageFetcher(nullptr);
  static const std::regex ansi("\x1b\\[[0-9;]*[A-Za-z]");
  std::string text = std::regex_replace(err.str(), ansi, "");
  if (!out.str().empty()) text += "--- stdout ---\n" + out.str();
  // The avatar host is a build setting; the stored texts name it AVATAR_HOST.
  const std::string host = build::kAvatarHost;
  for (size_t at; (at = text.find(host)) != std::string::npos;) text.replace(at, host.size(), "AVATAR_HOST");
  return text;
}

void CompareGolden(const std::string& name, const std::string& got) {
  const std::string path = std::string(BCLI_SOURCE_DIR) + "/tests/kiv/manage/golden/" + name;
  if (const char* up = std::getenv("BCLI_UPDATE_GOLDEN"); up && std::string(up) == "1") {
    std::ofstream(path, std::ios::binary) << got;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << name;
}

TEST(HumanGolden, GetGuildInfo) {
  CallerScope mcp;
  mcp->OnStructured("get_guild_info", R"({"rspGuildInfo":[{"msgGuildInfo":{
      "bytesGuildName":"6aKR6YGTQQ==","bytesProfile":"5LiA5Liq5Lqk5rWB55qE5Zyw5pa5",
      "bytesGuildNumber":"YWJjZGUxMjM0NQ==","uint32MemberNum":42,"uint64CreateTime":1700000000,
      "uint32FaceSeq":7,"uint32VistorInteractionAllSwitch":0}}]})");
  mcp->OnStructured("get_share_url", R"({"url":"https://s.example.com/s/G1"})");
  auto r = GetGuildInfo({{"guild_id", "123"}});
  ASSERT_FALSE(r.err);
  CompareGolden("get-guild-info.txt", RenderHuman(r));
}

TEST(HumanGolden, GetGuildChannelList) {
  CallerScope mcp;
  mcp->OnStructured("get_guild_channel_list", R"({"guildInfoList":[{"channelList":[
      {"channelName":"6K665Z2b","channelId":"1001"},
      {"channelName":"an extraordinarily long channel name that is cut at fifty","channelId":1234567}]}]})");
  auto r = GetGuildChannelList({{"guild_id", "123"}});
  ASSERT_FALSE(r.err);
  CompareGolden("get-guild-channel-list.txt", RenderHuman(r));

  mcp->OnStructured("get_guild_channel_list", "{}");
  r = GetGuildChannelList({{"guild_id", "123"}});
  ASSERT_FALSE(r.err);
  CompareGolden("get-guild-channel-list-empty.txt", RenderHuman(r));
}

}  // namespace
}  // namespace kiv::manage
