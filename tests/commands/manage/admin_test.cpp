#include <gtest/gtest.h>

#include "commands/manage/handlers.h"
#include "support/scripted_caller.h"

namespace commands::manage {
namespace {

using testsupport::CallerScope;
using testsupport::Dump;
using testsupport::ErrText;
using testsupport::J;

TEST(Admin, RequestsAndSummaries) {
  struct Case {
    const char* name;
    core::HandlerFunc handler;
    std::string params;  // JSON
    std::string tool, args, summary;
  } cases[] = {
      {"add-admin", AddAdmin, R"({"guild_id":"1","tiny_ids":[" 11 ","22"]})", "change_role_member",
       R"({"change_details":[{"add_tinyids":["11","22"],"role_id":"2"}],"guild_id":"1"})",
       "已将 2 名成员设为超级管理员"},
      {"remove-admin", RemoveAdmin, R"({"guild_id":"1","tiny_ids":["11"]})", "change_role_member",
       R"({"change_details":[{"remove_tinyids":["11"],"role_id":"2"}],"guild_id":"1"})", "已移除 1 名超级管理员"},
      {"add-role-members numbers", AddRoleMembers, R"({"guild_id":"1","role_id":"8.0","tiny_ids":[5]})",
       "change_role_member", R"({"change_details":[{"add_tinyids":["5"],"role_id":"8"}],"guild_id":"1"})",
       "已向身份组 8 添加 1 名成员"},
      {"remove-role-members", RemoveRoleMembers, R"({"guild_id":"1","role_id":"8","tiny_ids":["5"]})",
       "change_role_member", R"({"change_details":[{"remove_tinyids":["5"],"role_id":"8"}],"guild_id":"1"})",
       "已从身份组 8 移除 1 名成员"},
      {"kick one with options", KickGuildMember,
       R"({"guild_id":"1","tiny_id":"456","blacklist":true,"revoke_msgs":"7d"})", "kick_guild_member",
       R"({"revoke_options":{"msg_revoke_type":"MSG_REVOKE_TYPE_SEVEN_DAYS"},"rpt_member_tinyid":["456"],)"
       R"("uint32_is_blacklist":1,"uint64_guild_id":"1"})",
       "已踢出 1 名成员"},
      {"kick list wins, options omitted", KickGuildMember,
       R"({"guild_id":"1","tiny_id":"456","member_tinyids":["7","8"]})", "kick_guild_member",
       R"({"rpt_member_tinyid":["7","8"],"uint64_guild_id":"1"})", "已踢出 2 名成员"},
      {"mute prefers tiny_id", ModifyMemberShutUp,
       R"({"guild_id":"1","member_tinyid":"9","tiny_id":"3","time_stamp":"1893456000"})", "modify_member_shut_up",
       R"({"guild_id":"1","modify_member_shut_up":{"time_stamp":"1893456000","tiny_id":"3"}})", "已禁言成员"},
      {"unmute", ModifyMemberShutUp, R"({"guild_id":"1","tinyid":"3","time_stamp":"0"})", "modify_member_shut_up",
       R"({"guild_id":"1","modify_member_shut_up":{"time_stamp":"0","tiny_id":"3"}})", "已解除禁言"},
      {"delete-channel ids untrimmed", DeleteChannel, R"({"guild_id":"1","channel_ids":[" 4","5","6"]})",
       "delete_channel", R"({"uint64_channel_id":[" 4","5","6"],"uint64_guild_id":"1"})", "已删除 3 个版块"},
      {"modify-channel", ModifyChannel, R"({"guild_id":"1","channel_id":"4","channel_name":"新"})", "modify_channel",
       R"({"msg_channel":{"bytes_name":"5paw","uint64_channel_id":"4"},"msg_channel_filter":{"uint32_is_need_name":1},)"
       R"("uint64_guild_id":"1"})",
       "版块 4 名称已修改为 \"新\""},
      {"create-role-group", CreateGuildRoleGroup, R"({"guild_id":"1","name":"组\"A"})", "create_guild_role_group",
       R"({"filter":{"name":1},"guild_id":"1","info":{"name":"57uEIkE="}})", "身份组 \"组\\\"A\" 创建成功"},
      {"modify-role-group", ModifyGuildRoleGroup, R"({"guild_id":"1","role_id":"8","name":"B"})",
       "modify_guild_role_group", R"({"filter":{"name":1},"guild_id":"1","info":{"name":"Qg=="},"role_id":"8"})",
       "身份组 8 已更新为 \"B\""},
  };
  for (const auto& c : cases) {
    CallerScope mcp;
    mcp->OnStructured(c.tool, R"({"ok":1})");
    auto r = c.handler(J(c.params).as_object());
    ASSERT_FALSE(r.err) << c.name << ": " << ErrText(r);
    ASSERT_EQ(mcp->calls.size(), 1u) << c.name;
    EXPECT_EQ(mcp->calls[0].tool, c.tool) << c.name;
    EXPECT_EQ(Dump(mcp->calls[0].args), c.args) << c.name;
    EXPECT_EQ(r.hint->summary, c.summary) << c.name;
    EXPECT_EQ(Dump(r.data), R"({"ok":1})") << c.name;
  }
}

TEST(Admin, ValidationBeforeAnyCall) {
  struct Case {
    core::HandlerFunc handler;
    std::string params, err;
  } cases[] = {
      {AddAdmin, R"({"guild_id":"1","tiny_ids":[]})", "至少需要提供 add_tinyids 或 remove_tinyids 其中一个"},
      {AddAdmin, R"({"guild_id":"1","tiny_ids":"11"})", "至少需要提供 add_tinyids 或 remove_tinyids 其中一个"},
      {AddAdmin, R"({"guild_id":"1","tiny_ids":["1"," ","3"]})", "tiny_ids[1] 不能为空"},
      {AddRoleMembers, R"({"guild_id":"1","role_id":"0","tiny_ids":["1"]})", "参数 role_id 必须大于 0"},
      {KickGuildMember, R"({"guild_id":"1"})", "参数 member_tinyids 或 member_tinyid/tiny_id/tinyid 不能为空"},
      {KickGuildMember, R"({"guild_id":"1","member_tinyids":["1",""]})", "member_tinyid[1] 不能为空"},
      {ModifyMemberShutUp, R"({"guild_id":"1","time_stamp":"0"})", "参数 tiny_id 不能为空"},
      {ModifyChannel, R"({"guild_id":"1","channel_name":"x"})", "参数 channel_id 不能为空"},
      {ModifyChannel, R"({"guild_id":"1","channel_id":"2"})", "参数 channel_name 不能为空"},
      {DeleteChannel, R"({"guild_id":"1","channel_ids":[]})", "参数 channel_ids 不能为空"},
      {CreateGuildRoleGroup, R"({"guild_id":"1","name":"一二三四五六七八九十一二三四五六"})",
       "身份组名称最多 30 个字符（中文 2 / 英文数字 1），当前 32 个"},
  };
  CallerScope mcp;
  for (const auto& c : cases) {
    EXPECT_EQ(ErrText(c.handler(J(c.params).as_object())), "validation: " + c.err) << c.params;
  }
  EXPECT_TRUE(mcp->calls.empty());
}

TEST(Admin, ChannelsWrapFailuresAndReadNewId) {
  CallerScope mcp;
  mcp->OnStructured("create_channel",
                    R"({"msgChannel":[{"uint64ChannelId":"0","uint64_channel_id":"777","bytesName":"5paw"}]})");
  auto r = CreateChannel({{"guild_id", "1"}, {"channel_name", "新"}});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(
      Dump(mcp->calls[0].args),
      R"({"add_category_op":"EXTEND_OP_CREATE_CATEGORY","msg_channel":[{"bytes_name":"5paw","uint32_channel_type":7}],)"
      R"("msg_no_classify_category_info":{},"uint64_guild_id":"1"})");
  EXPECT_EQ(Dump(*r.data.find("channel_id")), "\"777\"");
  EXPECT_EQ(r.hint->summary, "版块 \"新\" 创建成功 (channel_id: 777)");

  mcp->OnStructured("create_channel", R"({"sec_rets":[1]})");
  EXPECT_EQ(ErrText(CreateChannel({{"guild_id", "1"}, {"channel_name", "x"}})), "validation: 安全审核未通过: [1]");
  const core::CLIError busy = core::APIError("busy").WithCode(7).WithHint("h");
  mcp->OnError("create_channel", busy);
  mcp->OnError("delete_channel", busy);
  mcp->OnError("modify_member_shut_up", busy);
  EXPECT_EQ(ErrText(CreateChannel({{"guild_id", "1"}})), "internal: 创建版块失败: busy");
  EXPECT_EQ(ErrText(DeleteChannel({{"guild_id", "1"}, {"channel_ids", core::StringList{"2"}}})),
            "internal: 删除版块失败: busy");
  // Other tools keep the service's record, hint included.
  auto mute = ModifyMemberShutUp({{"guild_id", "1"}, {"tiny_id", "2"}});
  auto c = core::AsCLIError(mute.err);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->hint, "h");
  EXPECT_EQ(c->code, 7);
}

}  // namespace
}  // namespace commands::manage
