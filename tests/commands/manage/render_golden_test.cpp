// Human output of guild reads compared with stored golden texts (colour
// sequences removed). Set BCLI_UPDATE_GOLDEN=1 to rewrite the files.
#include <gtest/gtest.h>

#include "commands/manage/handlers.h"
#include "support/golden.h"
#include "support/scripted_caller.h"

namespace commands::manage {
namespace {

using testsupport::CallerScope;
using testsupport::CompareGolden;
using testsupport::RenderHuman;

// Golden file names passed to CompareGolden below are looked up under this directory.
constexpr const char* kGoldenDir = "tests/commands/manage/golden";

TEST(HumanGolden, GetGuildInfo) {
  CallerScope mcp;
  // The reply uses bytes-prefixed encoded fields, a numeric member count and a Unix creation time.
  // The golden text pins how each of them is rendered for a person.
  mcp->OnStructured("get_guild_info", R"({"rspGuildInfo":[{"msgGuildInfo":{
      "bytesGuildName":"6aKR6YGTQQ==","bytesProfile":"5LiA5Liq5Lqk5rWB55qE5Zyw5pa5",
      "bytesGuildNumber":"YWJjZGUxMjM0NQ==","uint32MemberNum":42,"uint64CreateTime":1700000000,
      "uint32FaceSeq":7,"uint32VistorInteractionAllSwitch":0}}]})");
  mcp->OnStructured("get_share_url", R"({"url":"https://s.example.com/s/G1"})");
  auto r = GetGuildInfo({{"guild_id", "123"}});
  ASSERT_FALSE(r.err);
  CompareGolden(kGoldenDir, "get-guild-info.txt", RenderHuman(r));
}

TEST(HumanGolden, GetGuildChannelList) {
  CallerScope mcp;
  // One channel has an encoded name and a string id, the other a plain long name and a numeric id,
  // so both forms of each field appear in the rendering.
  mcp->OnStructured("get_guild_channel_list", R"({"guildInfoList":[{"channelList":[
      {"channelName":"6K665Z2b","channelId":"1001"},
      {"channelName":"an extraordinarily long channel name that is cut at fifty","channelId":1234567}]}]})");
  auto r = GetGuildChannelList({{"guild_id", "123"}});
  ASSERT_FALSE(r.err);
  CompareGolden(kGoldenDir, "get-guild-channel-list.txt", RenderHuman(r));

  // An empty reply covers the rendering of a guild with no channels, kept in its own golden file.
  mcp->OnStructured("get_guild_channel_list", "{}");
  r = GetGuildChannelList({{"guild_id", "123"}});
  ASSERT_FALSE(r.err);
  CompareGolden(kGoldenDir, "get-guild-channel-list-empty.txt", RenderHuman(r));
}

TEST(HumanGolden, GetGuildMemberList) {
  CallerScope mcp;
  // One role-list member with role 2 and a join time, plus two normal members: one with a name and
  // gender, and one marked as AI. The rendering of three buckets is fixed by a single golden.
  mcp->OnStructured("get_guild_member_list", R"({"roleMemberList":[{"rptMemberList":[
      {"uint64Tinyid":"1001","uint32Role":"2","bytesMemberName":"5bCP5piO","uint64JoinTime":1700000000}]}],
      "rptMsgNormalMemberList":[{"uint64Tinyid":"1002","bytesMemberName":"QWxpY2U=","uint32Gender":"2"},
        {"uint64Tinyid":"1003","isAi":true}]})");
  auto r = GetGuildMemberList({{"guild_id", "123"}});
  ASSERT_FALSE(r.err);
  CompareGolden(kGoldenDir, "get-guild-member-list.txt", RenderHuman(r));
}

TEST(HumanGolden, SearchGuildContentMixedChannels) {
  CallerScope mcp;
  // An item without id stays as it came, so the rows are a mixed list.
  mcp->OnStructured("search_guild_content",
                    R"({"tabContentResult":{"resultItems":[{"id":"55"},{"name":"no id"},"odd"]}})");
  mcp->OnStructured("get_guild_info",
                    R"({"rspGuildInfo":[{"msgGuildInfo":{"bytesGuildName":"6aKR6YGTQQ==","uint32MemberNum":3}}]})");
  mcp->OnStructured("get_share_url", R"({"url":"https://s.example.com/s/G5"})");
  // No scope is given. The summaries in the search tests show that channel scope is the default,
  // which is why guild info and a share URL are scripted for the item with an id.
  auto r = SearchGuildContent({{"keyword", "猫"}});
  ASSERT_FALSE(r.err);
  CompareGolden(kGoldenDir, "search-guild-content.txt", RenderHuman(r));
}

}  // namespace
}  // namespace commands::manage
