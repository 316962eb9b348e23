#include <gtest/gtest.h>

#include <string>

#include "commands/manage/handlers.h"
#include "platform/fs.h"
#include "support/scripted_caller.h"
#include "support/temp_home.h"

namespace commands::manage {
namespace {

using testsupport::CallerScope;
using testsupport::Dump;
using testsupport::ErrText;

// A subscription folder under a temporary HOME with the given state and
// baseline files ("" leaves a file out).
class DMFixture {
 public:
  DMFixture(const std::string& state, const std::string& baseline) {
    const std::string dir = home_.path() + "/.mivocli/subscription";
    EXPECT_FALSE(platform::MkdirAll(dir));
    if (!state.empty()) {
      EXPECT_FALSE(platform::WriteFile(dir + "/state.json", state));
    }
    if (!baseline.empty()) {
      EXPECT_FALSE(platform::WriteFile(dir + "/baseline.json", baseline));
    }
  }

 private:
  testsupport::TempHome home_;
};

const char* kState = R"({"active":true,"my_tiny_id":"100"})";
// #1 interaction, #2 a direct message whose conversation has a stored
// sequence, #3 a direct message without conversation ids.
const char* kBaseline = R"({"sources":{
    "interact":{"recent_notices":[{"ref":1,"source":"interact","guild_id":"5","channel_id":"6"}]},
    "dm":{"recent_notices":[{"ref":2,"source":"dm","guild_id":"900","channel_id":"901"},
                            {"ref":3,"source":"dm","guild_id":""}]}},
  "dm":{"channels":[{"guild_id":"800","channel_id":"1","last_seq":"3"},
                    {"guild_id":"900","channel_id":"other","last_seq":"42"}]}})";

const char* kHistory = R"({"guildChannelMsg":{"msgs":[
    "skip",{"extInfo":"skip"},
    {"extInfo":{"directMessageMembers":[{"tinyid":"100","sourceGuildId":"77"},{"tinyId":"200"},{"tiny_id":"100"}]}},
    {"extInfo":{"sourceGuildId":"88","directMessageMembers":[{"tinyid":"300"}]}}]}})";

TEST(PushGroupDmMsg, DirectAndValidation) {
  CallerScope mcp;
  mcp->OnStructured("push_group_normal_dm_msg", R"({"msgId":"m"})");
  // Ref is not looked at when both ids are given (no subscription here).
  DMFixture none("", "");
  auto r = PushGroupDmMsg({{"peer_tiny_id", "2"}, {"source_guild_id", "3"}, {"text", "  hi  "}, {"ref", "4"}});
  ASSERT_FALSE(r.err) << ErrText(r);
  EXPECT_EQ(Dump(mcp->calls[0].args), R"({"peerTinyId":"2","sourceGuildId":"3","text":"hi"})");
  EXPECT_EQ(Dump(r.data), R"({"structuredContent":{"msgId":"m"}})");
  EXPECT_EQ(r.hint->summary, "消息已发送");

  std::string long_text;
  for (int i = 0; i < 1900; ++i) long_text += "字";
  mcp->calls.clear();
  ASSERT_FALSE(PushGroupDmMsg({{"peer_tiny_id", "2"}, {"source_guild_id", "3"}, {"text", long_text}}).err);
  const struct {
    core::Params p;
    std::string err;
  } bad[] = {
      {{{"peer_tiny_id", "2"}, {"source_guild_id", "3"}, {"text", long_text + "字"}}, "输入过长，不能超过1900个字符"},
      {{{"peer_tiny_id", "2"}, {"text", " "}}, "参数 text 不能为空"},
      {{{"text", "x"}, {"ref", "-1"}}, "参数 peer_tiny_id 不能为空（请通过 --peer-tiny-id 或 --ref 提供）"},
      {{{"text", "x"}, {"peer_tiny_id", "2"}},
       "参数 source_guild_id 不能为空（请通过 --source-guild-id 或 --ref 提供）"},
      {{{"text", "x"}, {"ref", "2"}}, "频道消息通知未开启，无法通过 --ref 查找私信"},
  };
  for (const auto& b : bad) EXPECT_EQ(ErrText(PushGroupDmMsg(b.p)), "validation: " + b.err);
  EXPECT_EQ(mcp->calls.size(), 1u);
}

TEST(PushGroupDmMsg, RefLookup) {
  CallerScope mcp;
  DMFixture fx(kState, kBaseline);
  mcp->OnStructured("query_guild_channel_msg", kHistory);
  mcp->OnStructured("push_group_normal_dm_msg", "{}");
  auto r = PushGroupDmMsg({{"text", "x"}, {"ref", "2"}});
  ASSERT_FALSE(r.err) << ErrText(r);
  ASSERT_EQ(mcp->calls.size(), 2u);
  // The sequence of the first conversation of the same guild; the first
  // message naming someone other than the user gives the peer.
  EXPECT_EQ(
      Dump(mcp->calls[0].args),
      R"({"directMessageFlag":1,"guildChannelParam":{"beginSeq":"42","channelId":"901","endSeq":"42","guildId":"900"}})");
  EXPECT_EQ(Dump(mcp->calls[1].args), R"({"peerTinyId":"200","sourceGuildId":"77","text":"x"})");

  // A given peer is kept; the source guild still comes from the history.
  mcp->calls.clear();
  ASSERT_FALSE(PushGroupDmMsg({{"text", "x"}, {"ref", "2"}, {"peer_tiny_id", "9"}}).err);
  EXPECT_EQ(Dump(mcp->calls[1].args), R"({"peerTinyId":"9","sourceGuildId":"77","text":"x"})");

  const struct {
    const char* ref;
    std::string err;
  } bad[] = {
      {"1", "validation: #1 不是私信通知"},
      {"3", "validation: #3 缺少私信会话信息"},
      {"9", "validation: 未找到编号 #9 的通知记录"},
  };
  for (const auto& b : bad) EXPECT_EQ(ErrText(PushGroupDmMsg({{"text", "x"}, {"ref", b.ref}})), b.err);

  const struct {
    std::string history, err;
  } histories[] = {
      {R"({"guildChannelMsg":[]})", "internal: 私信消息漫游返回数据异常"},
      {R"({"guildChannelMsg":{"msgs":[]}})", "internal: 私信消息漫游无消息记录"},
      {R"({"guildChannelMsg":{"msgs":[{"extInfo":{"directMessageMembers":[{"tinyid":"100"}]}}]}})",
       "internal: 无法从私信消息中提取对方 tinyId"},
      {R"({"guildChannelMsg":{"msgs":[{"extInfo":{"directMessageMembers":[{"tinyid":"5"}]}}]}})",
       "internal: 无法从私信消息中提取 sourceGuildId（DM guild_id=900 不可直接用于发送私信）"},
  };
  for (const auto& h : histories) {
    mcp->OnStructured("query_guild_channel_msg", h.history);
    EXPECT_EQ(ErrText(PushGroupDmMsg({{"text", "x"}, {"ref", "2"}})), h.err);
  }
  mcp->OnError("query_guild_channel_msg", core::APIError("down"));
  EXPECT_EQ(ErrText(PushGroupDmMsg({{"text", "x"}, {"ref", "2"}})), "internal: 查询私信消息失败: down");
}

TEST(PushGroupDmMsg, UnknownOwnIdIsRefusedNotGuessed) {
  CallerScope mcp;
  DMFixture fx(R"({"active":true})", kBaseline);
  mcp->OnStructured("query_guild_channel_msg", kHistory);
  mcp->OnStructured("push_group_normal_dm_msg", "{}");
  EXPECT_EQ(ErrText(PushGroupDmMsg({{"text", "x"}, {"ref", "2"}})),
            "validation: 无法确定当前账号的 tinyId，不能从私信会话中区分对方；请通过 --peer-tiny-id 指定接收人");
  EXPECT_TRUE(mcp->calls.empty());
  // With the peer given only the source guild is looked up.
  ASSERT_FALSE(PushGroupDmMsg({{"text", "x"}, {"ref", "2"}, {"peer_tiny_id", "9"}}).err);
  EXPECT_EQ(Dump(mcp->calls[1].args), R"({"peerTinyId":"9","sourceGuildId":"77","text":"x"})");
}

}  // namespace
}  // namespace commands::manage
