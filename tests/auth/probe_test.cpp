// The token probe: one harmless tool call tells whether the sign-in works.
#include <gtest/gtest.h>

#include <fstream>

#include "auth/auth_fixture.h"
#include "auth/probe.h"
#include "core/registry.h"
#include "mcp/client.h"

namespace {

using ProbeTest = authtest::SignInTest;

// With no token in either source, the probe makes no tool call and reports a login hint.
TEST_F(ProbeTest, NoTokenMakesNoCall) {
  core::Object p = auth::ProbeTokenMCP().ToJSON();
  EXPECT_EQ(p, (core::Object{{"valid", false}, {"message", "未登录"}, {"diagnosis", "请执行 `mivocli login` 登录"}}));
  EXPECT_TRUE(caller_->calls.empty());
}

// The credential store's Set and Delete return a falsy error on success. A keychain token leads to
// one get_user_info call that asks only for the nickname.
TEST_F(ProbeTest, WorkingTokenFromEitherSource) {
  ASSERT_FALSE(store_->Set("mivo-cli", "token", "kc-token"));
  core::Object p = auth::ProbeTokenMCP().ToJSON();
  EXPECT_EQ(p, (core::Object{{"valid", true}, {"tokenSource", "keychain"}, {"message", "已登录，服务连通正常。"}}));
  ASSERT_EQ(caller_->calls.size(), 1u);
  EXPECT_EQ(caller_->calls[0].tool, "get_user_info");
  EXPECT_FALSE(caller_->calls[0].raw);  // keys go out camel-cased
  EXPECT_EQ(caller_->calls[0].args, (core::Object{{"msg_filter", core::Object{{"uint32_nick_name", 1}}}}));

  // Once the keychain entry is gone, the .env file in the data folder supplies the token, and the
  // source reads "dotenv".
  ASSERT_FALSE(store_->Delete("mivo-cli", "token"));
  std::filesystem::create_directories(home_ + "/.mivocli");
  std::ofstream(home_ + "/.mivocli/.env") << "MIVO_ORBIX_TOKEN=env-token\n";
  EXPECT_EQ(auth::ProbeTokenMCP().token_source, "dotenv");
}

// Only an AuthError earns the re-login diagnosis. After a NetworkError, ToJSON leaves the
// diagnosis key out.
TEST_F(ProbeTest, FailedCallCarriesADiagnosisOnlyForExpiredSignIns) {
  ASSERT_FALSE(store_->Set("mivo-cli", "token", "old"));
  caller_->fail = core::AuthError("HTTP 401: token expired");
  auth::TokenProbe expired = auth::ProbeTokenMCP();
  EXPECT_FALSE(expired.valid);
  EXPECT_EQ(expired.message, "HTTP 401: token expired");
  EXPECT_EQ(expired.diagnosis, "登录可能已过期，请执行 `mivocli login` 重新登录");

  caller_->fail = core::NetworkError("connection refused");
  core::Object down = auth::ProbeTokenMCP().ToJSON();
  EXPECT_EQ(down, (core::Object{{"valid", false}, {"tokenSource", "keychain"}, {"message", "connection refused"}}));
}

// Although zeta is registered first, alpha is the one chosen.
TEST_F(ProbeTest, CallGoesToTheFirstServiceUnlessACommandAimedIt) {
  core::ResetRegistryForTest();
  core::RegisterService({"zeta", "", "", "https://z.example.com/mcp"});
  core::RegisterService({"alpha", "", "", "https://a.example.com/mcp"});
  ASSERT_FALSE(store_->Set("mivo-cli", "token", "kc-token"));
  {
    // Outside every command the call goes to the first service, and nothing
    // stays set after the probe.
    mcp::EndpointScope none(mcp::EndpointContext{"", "manage", "", "", "rid"});
    auth::ProbeTokenMCP();
    ASSERT_EQ(caller_->calls.size(), 1u);
    const mcp::EndpointContext& seen = caller_->calls[0].endpoint;
    EXPECT_EQ(seen.service, "alpha");
    EXPECT_EQ(seen.domain, "");
    EXPECT_EQ(seen.request_id, "");
    EXPECT_EQ(mcp::GetEndpointContext().service, "");
    EXPECT_EQ(mcp::GetEndpointContext().domain, "manage");
  }
  {
    // A context a command set is used as it is.
    mcp::EndpointScope command(mcp::EndpointContext{"", "feed", "https://cmd.example.com", "", "rid"});
    auth::ProbeTokenMCP();
    ASSERT_EQ(caller_->calls.size(), 2u);
    EXPECT_EQ(caller_->calls[1].endpoint.command_url, "https://cmd.example.com");
    EXPECT_EQ(caller_->calls[1].endpoint.service, "");
    EXPECT_EQ(caller_->calls[1].endpoint.request_id, "rid");
  }
  // The registry is cleared again so these two services do not leak into other tests.
  core::ResetRegistryForTest();
}

}  // namespace
