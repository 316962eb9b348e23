#include <gtest/gtest.h>

#include "commands/manage/handlers.h"
#include "core/build_config.h"
#include "support/scripted_caller.h"

namespace commands::manage {
namespace {

using testsupport::CallerScope;
using testsupport::Dump;

const std::string kAvatar = std::string("https://") + build::kAvatarHost;
const std::string kShare = build::kShareHost;

std::string ErrMessage(const core::HandlerResult& r) {
  auto c = core::AsCLIError(r.err);
  return c ? c->type + ": " + c->message : "";
}

TEST(GetGuildInfo, FlatRecordWithAvatarTypeShareAndTimes) {
  CallerScope mcp;
  // Name is base64 of "频道A"; the seven-digit face sequence keeps its
  // exponent text in the avatar version.
  mcp->OnStructured("get_guild_info", R"({"rspGuildInfo":[{"msgGuildInfo":{
      "bytesGuildName":"6aKR6YGTQQ==","bytesProfile":"","bytes_profile":"p",
      "uint32MemberNum":42,"uint64CreateTime":946684800,"bytesGuildNumber":"abc",
      "uint32FaceSeq":1234567,"uint32VistorInteractionAllSwitch":33}}]})");
  mcp->OnStructured("get_share_url", R"({"url":"https://s/x"})");
  auto r = GetGuildInfo({{"guild_id", " 77.0 "}});
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(Dump(r.data), R"({"avatar_url":")" + kAvatar +
                              R"(/77/100?t=1.234567e+06","create_time":946684800,)"
                              R"("create_time_human":"2000-01-01 08:00:00","guild_id":"77","guild_number":"abc",)"
                              R"("guild_type":"公开Brivant频道","member_count":42,"name":"频道A","profile":"p",)"
                              R"("share_url":"https://s/x"})");
  ASSERT_TRUE(r.hint);
  EXPECT_EQ(r.hint->layout, "detail");
  EXPECT_EQ(r.hint->summary, "Brivant频道 77 的资料");
  ASSERT_EQ(mcp->calls.size(), 2u);
  EXPECT_EQ(mcp->calls[0].tool, "get_guild_info");
  EXPECT_EQ(Dump(mcp->calls[0].args["req_guild_infos"]), R"([{"guild_id":"77"}])");
  EXPECT_EQ(mcp->calls[1].tool, "get_share_url");
}

TEST(GetGuildInfo, GuildTypeFromSwitch) {
  struct Case {
    std::string sw, want;
  } cases[] = {
      {R"("uint32VistorInteractionAllSwitch":32)", "公开Brivant频道"},
      {R"("uint32VistorInteractionAllSwitch":1)", "私密Brivant频道"},
      {R"("uint32VistorInteractionAllSwitch":"32")", "私密Brivant频道"},
      {R"("uint32VistorInteractionAllSwitch":32,"vistorInteractionAllSwitch":null)", "私密Brivant频道"},
      {R"("x":0)", "私密Brivant频道"},
  };
  for (const auto& c : cases) {
    CallerScope mcp;
    mcp->OnStructured("get_guild_info", R"({"rspGuildInfo":[{"msgGuildInfo":{)" + c.sw + "}}]}");
    auto r = GetGuildInfo({{"guild_id", "1"}});
    ASSERT_FALSE(r.err);
    EXPECT_EQ(Dump(*r.data.find("guild_type")), "\"" + c.want + "\"") << c.sw;
  }
}

TEST(GetGuildInfo, SnakeSpellingAndEmptyReply) {
  CallerScope mcp;
  // The snake spelling gets an avatar but no guild type; a null face
  // sequence after a real one leaves the version at 0.
  mcp->OnStructured("get_guild_info", R"({"rsp_guild_info":[{"msg_guild_info":{
      "bytes_guild_name":"bmFtZQ==","face_seq":5,"uint32_face_seq":null,
      "uint32_vistor_interaction_all_switch":32}}]})");
  auto r = GetGuildInfo({{"guild_id", "8"}});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(Dump(r.data), R"({"avatar_url":")" + kAvatar + R"(/8/100?t=0","guild_id":"8","name":"name"})");

  mcp->OnStructured("get_guild_info", "{}");
  r = GetGuildInfo({{"guild_id", "8"}});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(Dump(r.data), R"({"avatar_url":")" + kAvatar + R"(/8/100?t=0","guild_id":"8"})");
}

TEST(GetGuildInfo, BadIdAndToolFailure) {
  CallerScope mcp;
  auto r = GetGuildInfo({{"guild_id", "0"}});
  EXPECT_EQ(ErrMessage(r), "validation: 参数 guild_id 必须大于 0");
  r = GetGuildInfo({});
  EXPECT_EQ(ErrMessage(r), "validation: 参数 guild_id 不能为空");
  EXPECT_TRUE(mcp->calls.empty());
  mcp->OnError("get_guild_info", core::APIError("gone").WithCode(10004));
  r = GetGuildInfo({{"guild_id", "3"}});
  auto c = core::AsCLIError(r.err);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->code, 10004);
  EXPECT_EQ(mcp->calls.size(), 1u);  // no share-link call after a failure
}

TEST(GetGuildChannelList, RowsFromBothSpellings) {
  CallerScope mcp;
  mcp->OnStructured("get_guild_channel_list", R"({
      "guildInfoList":[{"channelList":[{"channelName":"6K665Z2b","channelId":1234567},"skip"],
                        "channel_list":[{"channel_name":"b","channel_id":"9"}]}],
      "guild_info_list":[{"channelList":[{"channelName":"c","guildId":"other"}]}]})");
  auto r = GetGuildChannelList({{"guild_id", "5"}});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(Dump(r.data), R"({"channels":[{"channel_id":"1.234567e+06","channel_name":"论坛","guild_id":"5"},)"
                          R"({"channel_id":"9","channel_name":"b","guild_id":"5"},)"
                          R"({"channel_name":"c","guild_id":"5"}],"count":3,"guild_id":"5"})");
  EXPECT_EQ(r.data.find("channels")->kind(), core::Kind::ObjectList);
  EXPECT_EQ(Dump(mcp->calls[0].args), R"({"guild_ids":["5"]})");
  ASSERT_TRUE(r.hint);
  EXPECT_EQ(r.hint->layout, "table");
  EXPECT_EQ(r.hint->summary, "Brivant频道 5 共 3 个版块");
  ASSERT_EQ(r.hint->columns.size(), 2u);
  EXPECT_EQ(r.hint->columns[1].field, "channel_id");
  EXPECT_EQ(r.hint->columns[1].width, 14);

  mcp->OnStructured("get_guild_channel_list", R"({"guildInfoList":[{"channelList":[]}]})");
  r = GetGuildChannelList({{"guild_id", "5"}});
  EXPECT_EQ(Dump(r.data), R"({"channels":null,"count":0,"guild_id":"5"})");
}

TEST(GetGuildShareURL, EmptyOnFailure) {
  CallerScope mcp;
  mcp->OnError("get_share_url", core::APIError("x"));
  auto r = GetGuildShareURL({{"guild_id", "6"}});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(Dump(r.data), R"({"guild_id":"6","share_url":""})");
  EXPECT_EQ(r.hint->summary, "Brivant频道 6 的分享链接");
}

TEST(GetShareInfo, ArgumentsFromLink) {
  CallerScope mcp;
  mcp->OnStructured("get_share_info",
                    R"({"shareGuildInfo":{"guildId":"1","guildName":"bmFtZQ==","memberCount":3,"guildNumber":null},)"
                    R"("shareFeedInfo":{"feedId":"f","title":"t"}})");
  const std::string short_link = "https://" + kShare + "/s/AbC";
  auto r = GetShareInfo({{"url", " " + short_link + " "}});
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(Dump(r.data), R"({"feed_id":"f","feed_title":"t","guild_id":"1","guild_name":"name","member_count":3})");
  EXPECT_TRUE(mcp->calls.back().raw);
  EXPECT_EQ(Dump(mcp->calls.back().args), R"({"shortUrl":")" + short_link + R"("})");

  r = GetShareInfo({{"url", "https://" + kShare + "/g?inviteCode=I%2B1&contentID=C"}});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(Dump(mcp->calls.back().args), R"({"contentId":"C","inviteCode":"I+1"})");
  r = GetShareInfo({{"url", "https://" + kShare + "/g?inviteCode=I&contentID="}});
  EXPECT_EQ(Dump(mcp->calls.back().args), R"({"inviteCode":"I"})");

  // Neither section: the whole decoded reply.
  mcp->OnStructured("get_share_info", R"({"other":{"nickName":"bmFtZQ=="}})");
  r = GetShareInfo({{"url", short_link}});
  EXPECT_EQ(Dump(r.data), R"({"other":{"nickName":"name"}})");
  EXPECT_EQ(r.hint->layout, "detail");
}

TEST(GetShareInfo, RefusedLinks) {
  CallerScope mcp;
  const std::string host_msg = "validation: 仅支持 " + kShare + " 域名的分享链接";
  std::string upper = kShare;
  for (auto& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  struct Case {
    std::string url, err;
  } cases[] = {
      {kShare + "/s/x", host_msg},
      {"https://" + upper + "/s/x", host_msg},
      {"https://" + kShare + ":443/s/x", host_msg},
      {"https://" + kShare + "/g?contentID=1", "validation: URL 格式不支持：非短链且无 inviteCode 参数"},
      {"https://" + kShare + "/%zz",
       "validation: URL 解析失败: parse \"https://" + kShare + "/%zz\": invalid URL escape \"%zz\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrMessage(GetShareInfo({{"url", c.url}})), c.err) << c.url;
  }
  EXPECT_TRUE(mcp->calls.empty());
}

TEST(FetchGuildInfoBrief, FirstRecordFound) {
  CallerScope mcp;
  mcp->OnStructured("get_guild_info",
                    R"({"rspGuildInfo":[],"guild_infos":[{"guildInfo":{"bytesGuildName":"bmFtZQ=="}}]})");
  auto b = FetchGuildInfoBrief("4");
  ASSERT_TRUE(b);
  EXPECT_EQ(Dump(*b), R"({"bytesGuildName":"name"})");
  EXPECT_EQ(Dump(mcp->calls[0].args["filter"]),
            R"({"info":{"uint32_create_time":1,"uint32_face_seq":1,"uint32_guild_name":1,)"
            R"("uint32_guild_number":1,"uint32_member_num":1,"uint32_profile":1}})");
  mcp->OnStructured("get_guild_info", R"({"guildInfos":[{"x":1}]})");
  EXPECT_EQ(Dump(*FetchGuildInfoBrief("4")), R"({"x":1})");
  mcp->OnStructured("get_guild_info", R"({"guildInfos":["a"]})");
  EXPECT_FALSE(FetchGuildInfoBrief("4"));
  mcp->OnError("get_guild_info", core::APIError("x"));
  EXPECT_FALSE(FetchGuildInfoBrief("4"));
}

}  // namespace
}  // namespace commands::manage
