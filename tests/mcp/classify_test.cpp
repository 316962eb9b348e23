#include "mcp/classify.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/json.h"
#include "core/registry.h"

namespace {

const std::string kRelogin = "登录可能已过期，请执行 `brivant-channel-cli login` 重新登录";
const std::string kAuthHint = "鉴权失败，请执行 `brivant-channel-cli login` 重新登录。";
const std::string kAgentHint = "这是业务限制，不是 skill 调用链路问题。请改测非 agent 成员。";

class ClassifyTest : public ::testing::Test {
 protected:
  void SetUp() override { core::SetBinaryName("brivant-channel-cli"); }
};

struct Want {
  std::string type, message, hint;
  int64_t code;
};

void Expect(const core::CLIError& e, const Want& w, const std::string& what) {
  EXPECT_EQ(e.type, w.type) << what;
  EXPECT_EQ(e.message, w.message) << what;
  EXPECT_EQ(e.hint, w.hint) << what;
  EXPECT_EQ(e.code, w.code) << what;
}

core::Value J(const std::string& json) {
  auto v = core::ParseJSON(json);
  EXPECT_TRUE(v.ok()) << json;
  return v.ok() ? *v : core::Value();
}

TEST_F(ClassifyTest, HTTPStatus) {
  struct Case {
    int64_t status;
    std::string body;
    Want want;
  } cases[] = {
      {401, "expired", {"auth", "HTTP 401: expired", kRelogin, 401}},
      {403, "no", {"auth", "HTTP 403: no", kRelogin, 403}},
      {404, "not here", {"api_error", "HTTP 404: not here", "", 404}},
      {204, "", {"api_error", "HTTP 204: ", "", 204}},
      {302, "moved", {"api_error", "HTTP 302: moved", "", 302}},
      {429, "slow down secret", {"network", "HTTP 429: 请求过于频繁", "请稍后重试", 429}},
      {500, "trace", {"network", "HTTP 500: 服务端错误", "服务端异常，请稍后重试", 500}},
      {502, "bad", {"network", "HTTP 502: 服务端错误", "服务端异常，请稍后重试", 502}},
  };
  for (const auto& c : cases) Expect(mcp::ClassifyHTTPError(c.status, c.body), c.want, std::to_string(c.status));
}

TEST_F(ClassifyTest, JSONRPCErrors) {
  struct Case {
    std::string message;
    core::Value code;
    Want want;
  } cases[] = {
      {"invalid ticket", -32001.0, {"auth", "鉴权失败 (-32001): invalid ticket", kAuthHint, 0}},
      {"nothing known", -32602.0, {"api_error", "服务端错误 (-32602): nothing known", "", 0}},
      {"x", 8011.0, {"auth", "鉴权失败 (8011): x", kAuthHint, 0}},
      {"<nil>", core::Value(), {"api_error", "服务端错误 (<nil>): <nil>", "", 0}},
      {"m", 1e6, {"api_error", "服务端错误 (1e+06): m", "", 0}},
      {"Can Not Kick Agent", 1.0, {"api_error", "服务端错误 (1): Can Not Kick Agent", kAgentHint, 0}},
      {"retCode=100007 oops", core::Value(), {"auth", "鉴权失败 (<nil>): retCode=100007 oops", kAuthHint, 0}},
  };
  for (const auto& c : cases) Expect(mcp::ClassifyMCPError(c.message, c.code), c.want, c.message);
}

TEST_F(ClassifyTest, ReturnCodes) {
  struct Case {
    int64_t code;
    std::string message;
    Want want;
  } cases[] = {
      {155, "whatever", {"api_error", "调用失败 (retCode=155): 操作的帖子/评论不存在或已被删除", "", 155}},
      {8011, "raw text", {"auth", "调用失败 (retCode=8011): raw text", kRelogin, 8011}},
      {9999, "Token Expired", {"auth", "调用失败 (retCode=9999): Token Expired", kRelogin, 9999}},
      {8010,
       "validate failed: parse abc to int64 fail",
       {"api_error", "调用失败 (retCode=8010): 参数格式错误：\"abc\" 不是有效的 ID（应为纯数字）", "", 8010}},
      {8010,
       "validate failed: Error at \"/req/guild_id\": bad",
       {"api_error", "调用失败 (retCode=8010): 参数校验失败：字段 guild_id 格式不正确", "", 8010}},
      {8010, "validate failed", {"api_error", "调用失败 (retCode=8010): 请求参数校验失败，请检查参数格式", "", 8010}},
      {8010, "other", {"api_error", "调用失败 (retCode=8010): other", "", 8010}},
      {1,
       "请求发送给后端Server失败 x",
       {"api_error", "调用失败 (retCode=1): 请求发送给后端服务失败，请稍后重试", "", 1}},
      {2, "agent不能被禁言", {"api_error", "调用失败 (retCode=2): agent不能被禁言", kAgentHint, 2}},
  };
  for (const auto& c : cases) Expect(mcp::ClassifyRetCodeError(c.code, c.message), c.want, c.message);
}

TEST_F(ClassifyTest, BusinessErrors) {
  struct Case {
    std::string result;
    Want want;
  } cases[] = {
      {R"({"isError":true,"content":[{"type":"image","text":"no"},{"type":"text","text":"first text"}]})",
       {"api_error", "业务错误 (retCode=0): first text", "", 0}},
      {R"({"isError":true,"_meta":{"AdditionalFields":{"retCode":"8001"}},"content":[]})",
       {"auth", "业务错误 (retCode=8001): ", kRelogin, 8001}},
      {R"({"isError":true,"_meta":{"AdditionalFields":{"retCode":155,"errMsg":"gone"}}})",
       {"api_error", "业务错误 (retCode=155): 操作的帖子/评论不存在或已被删除", "", 155}},
      // The rewrite comes before the sign-in test on this path.
      {R"({"isError":true,"_meta":{"AdditionalFields":{"retCode":8010,"errMsg":"validate failed unauthorized"}}})",
       {"api_error", "业务错误 (retCode=8010): 请求参数校验失败，请检查参数格式", "", 8010}},
      {R"({"isError":true,"_meta":{"AdditionalFields":{"retCode":3,"errMsg":"can not kick agent"}}})",
       {"api_error", "业务错误 (retCode=3): can not kick agent", kAgentHint, 3}},
      {R"({"isError":true,"_meta":"x","content":"y"})", {"api_error", "业务错误 (retCode=0): ", "", 0}},
  };
  for (const auto& c : cases) Expect(mcp::ParseMCPBusinessError(J(c.result)), c.want, c.result);
}

TEST_F(ClassifyTest, ToIntOrZero) {
  struct Case {
    core::Value in;
    int64_t want;
  } cases[] = {
      {core::Value(), 0},
      {int64_t{42}, 42},
      {-3.9, -3},
      {1e30, std::numeric_limits<int64_t>::max()},
      {-1e30, std::numeric_limits<int64_t>::min()},
      {" 8001 ", 8001},
      {"+7", 7},
      {"-9223372036854775809", std::numeric_limits<int64_t>::min()},
      {"99999999999999999999", std::numeric_limits<int64_t>::max()},
      {"5abc", 0},
      {"", 0},
      {true, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(mcp::ToIntOrZero(c.in), c.want) << core::MarshalJSON(c.in);
}

TEST_F(ClassifyTest, SignInFailureTests) {
  EXPECT_TRUE(mcp::IsLikelyTokenAuthFailure("retCode=100007"));
  EXPECT_TRUE(mcp::IsLikelyTokenAuthFailure("RETCODE : 8011 end"));
  EXPECT_FALSE(mcp::IsLikelyTokenAuthFailure("retcode: 80110"));
  EXPECT_TRUE(mcp::IsLikelyTokenAuthFailure("ok", "401"));
  EXPECT_TRUE(mcp::IsLikelyTokenAuthFailure("ORBIX AUTH FAILED"));
  EXPECT_FALSE(mcp::IsLikelyTokenAuthFailure("everything fine", 1.0));
  // A sign-in failure wins over the agent hint.
  EXPECT_EQ(mcp::BuildKnownIssueHint("can not kick agent: invalid ticket"), kAuthHint);
  EXPECT_EQ(mcp::BuildKnownIssueHint("AGENT不能被禁言"), "");
}

}  // namespace
