#include <gtest/gtest.h>

#include "commands/manage/handlers.h"
#include "core/base64.h"
#include "support/scripted_caller.h"

namespace commands::manage {
namespace {

using testsupport::CallerScope;
using testsupport::Dump;
using testsupport::ErrText;

TEST(GetGuildMemberList, BucketsRowsAndDedupe) {
  CallerScope mcp;
  // Names are base64 ("QQ==" is A). The robot keeps its owner role but is
  // listed as a robot; an AI administrator stays an administrator; the
  // repeated member and the two identical id-less records count once.
  mcp->OnStructured("get_guild_member_list", R"({
      "roleMemberList":[{"rptMemberList":[
        {"uint64Tinyid":"1","uint32Role":"ROLE_OWNER","bytesMemberName":"QQ==","uint32Gender":"1",
         "uint64JoinTime":946684800,"uint64Uin":"99"},
        {"uint64Tinyid":"2","uint32Role":"1","isAi":true,"uint32Gender":"0"}]}],
      "rptMsgRobotList":[{"uint64Tinyid":"3","uint32Role":"2","uint32Type":"1"}],
      "rptMsgNormalMemberList":[{"uint64Tinyid":"1","uint32Role":"ROLE_OWNER"},
        {"uint64Tinyid":"4","uint32Type":"2"},{"uint64Tinyid":"5","uint32Role":"9"},
        {"x":"same"},{"x":"same"}]})");
  auto r = GetGuildMemberList({{"guild_id", "7"}});
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(
      Dump(r.data),
      R"({"admins":[{"is_ai":true,"role":"管理员","tinyid":"2"}],)"
      R"("ai_members":[{"role":"成员","tinyid":"4"}],"has_more":false,)"
      R"("members":[{"role":"成员","tinyid":"5"},{"role":"成员"}],)"
      R"("owners":[{"role":"Brivant频道主","tinyid":"1","加入时间":"2000-01-01 08:00:00","性别":"男","昵称":"A"}],)"
      R"("robots":[{"role":"Brivant频道主","tinyid":"3"}],"total_fetched":6,)"
      R"("total_fetched_note":"本页返回的去重成员数,非Brivant频道总人数。Brivant频道总人数以Brivant频道资料的为准"})");
  ASSERT_EQ(mcp->calls.size(), 1u);
  EXPECT_EQ(Dump(mcp->calls[0].args),
            R"({"msg_member_info_filter":{"uint32_need_gender":1,"uint32_need_join_time":1,)"
            R"("uint32_need_location":1,"uint32_need_member_name":1,"uint32_need_nick_name":1,)"
            R"("uint32_need_role":1,"uint32_need_shutup_expire_time":1,"uint32_need_type":1},)"
            R"("role_id_index":"2","uint32_get_num":50,"uint32_get_type":"GET_ALL","uint64_guild_id":"7"})");
  ASSERT_TRUE(r.hint);
  EXPECT_EQ(r.hint->layout, "sections");
  EXPECT_EQ(r.hint->summary, "本页 6 人");
  ASSERT_EQ(r.hint->sections.size(), 5u);
  EXPECT_EQ(r.hint->sections[2].key, "members");
}

TEST(GetGuildMemberList, EmptyGuildAnswersNullBuckets) {
  CallerScope mcp;
  mcp->OnStructured("get_guild_member_list", "{}");
  auto r = GetGuildMemberList({{"guild_id", "7"}});
  ASSERT_FALSE(r.err);
  EXPECT_TRUE(Dump(r.data).starts_with(
      R"({"admins":null,"ai_members":null,"has_more":false,"members":null,"owners":null,"robots":null,"total_fetched":0,)"))
      << Dump(r.data);
}

TEST(GetGuildMemberList, RepeatedContinuationStopsAndTokenRoundTrips) {
  CallerScope mcp;
  // The continuation bytes are not base64, so they are carried encoded;
  // the second page repeats them, which ends the run without a token.
  mcp->OnStructured("get_guild_member_list",
                    R"({"bytesTransBuf":"raw!","nextRoleIdIndex":3,"rptMsgNormalMemberList":[{"uint64Tinyid":"1"}]})");
  auto r = GetGuildMemberList({{"guild_id", "7"}});
  ASSERT_FALSE(r.err);
  ASSERT_EQ(mcp->calls.size(), 2u);
  EXPECT_EQ(Dump(mcp->calls[1].args["bytes_trans_buf"]), "\"cmF3IQ==\"");
  EXPECT_EQ(mcp->calls[1].args.count("uint64_start_index"), 0u);
  EXPECT_EQ(Dump(*r.data.find("has_more")), "false");
  EXPECT_EQ(r.data.find("next_page_token"), nullptr);

  // A token given by the caller is sent on the first request.
  const std::string token = core::Base64Encode(R"({"start_index":"1000000","trans_buf":"cmF3IQ=="})", core::B64::URL);
  mcp->calls.clear();
  mcp->OnStructured("get_guild_member_list",
                    R"({"bytesTransBuf":"cmF3IQ==","uint64NextIndex":1000050,"rptMsgNormalMemberList":[]})");
  r = GetGuildMemberList({{"guild_id", "7"}, {"next_page_token", token}});
  ASSERT_FALSE(r.err);
  // Page 1 moves the index forward (sent back as plain digits, not
  // 1.00005e+06); page 2 repeats it, so the run stops there.
  ASSERT_EQ(mcp->calls.size(), 2u);
  EXPECT_EQ(Dump(mcp->calls[0].args["uint64_start_index"]), "\"1000000\"");
  EXPECT_EQ(Dump(mcp->calls[1].args["uint64_start_index"]), "\"1000050\"");
  EXPECT_EQ(Dump(*r.data.find("has_more")), "false");

  // Whole indexes past 2^53 are digits too (2^55 here).
  mcp->calls.clear();
  mcp->OnStructured("get_guild_member_list",
                    R"({"bytesTransBuf":"cmF3IQ==","uint64NextIndex":36028797018963968,"rptMsgNormalMemberList":[]})");
  r = GetGuildMemberList({{"guild_id", "7"}, {"next_page_token", token}});
  ASSERT_FALSE(r.err);
  ASSERT_EQ(mcp->calls.size(), 2u);
  EXPECT_EQ(Dump(mcp->calls[1].args["uint64_start_index"]), "\"36028797018963968\"");
}

TEST(GetGuildMemberList, TokenChecks) {
  CallerScope mcp;
  mcp->OnStructured("get_guild_member_list", "{}");
  for (const char* bad : {"%%%", "bm90IGpzb24=" /* "not json" */, "WzFd" /* [1] */}) {
    auto r = GetGuildMemberList({{"guild_id", "7"}, {"next_page_token", bad}});
    EXPECT_EQ(ErrText(r), "validation: next_page_token 无效，请使用上一次返回的 next_page_token 原样传入") << bad;
  }
  EXPECT_TRUE(mcp->calls.empty());
  auto r = GetGuildMemberList({{"guild_id", "7"}, {"next_page_token", "bnVsbA=="}});  // null
  ASSERT_FALSE(r.err);
  EXPECT_EQ(mcp->calls.size(), 1u);
}

}  // namespace
}  // namespace commands::manage
