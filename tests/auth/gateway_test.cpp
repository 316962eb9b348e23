// Device-code requests and token polling against the loopback gateway.
#include <gtest/gtest.h>

#include <regex>

#include "auth/auth_fixture.h"
#include "auth/gateway.h"
#include "token/token.h"

namespace {

using authtest::SignInTest;
using fakes::PollStep;
using namespace std::chrono_literals;

using GatewayTest = SignInTest;

// kDev is handed straight to polling. kUUID accepts only version-4 UUIDs whose variant digit is 8,
// 9, a or b.
const std::string kDev = "0b6f1c2e-3d4a-4b5c-8d6e-7f8091a2b3c4";
const std::regex kUUID("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// Both calls must carry the same id: the first stores it under ("mivo-cli", "device-id"), and the
// second reads it back. The request body holds nothing but that id.
TEST_F(GatewayTest, RequestDeviceCodeSendsTheFixedRequestAndKeepsTheDeviceID) {
  auto first = auth::RequestDeviceCode();
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(first->device_code, "dc-1");
  EXPECT_EQ(first->verification_uri, "https://signin.example.com/device?user_code=WXYZ");
  EXPECT_EQ(first->qr_code, fakes::SignInGateway::kSamplePNGBase64);
  EXPECT_EQ(first->expires_in_s, 600u);
  EXPECT_EQ(first->interval, 1u);
  EXPECT_TRUE(std::regex_match(first->device_id, kUUID)) << first->device_id;
  // The id is kept in the credential store and reused.
  EXPECT_EQ((store_->Entries()[{"mivo-cli", "device-id"}]), first->device_id);
  auto second = auth::RequestDeviceCode();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->device_id, first->device_id);

  auto seen = gateway_.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, std::string(fakes::SignInGateway::kServicePath) + "/RequestDeviceCode");
  EXPECT_EQ(seen[0].body, "{\"device_id\":\"" + first->device_id + "\"}");
  EXPECT_TRUE(gateway_.Problems().empty()) << gateway_.Problems()[0];
}

// The blank-padded "pre" must arrive trimmed inside the cookie, and the gateway checks it on both
// the code request and the poll.
TEST_F(GatewayTest, EnvironmentSelectorAddsTheCookie) {
  fx_.config(&platform::Config::mcp_env, "  pre ");
  gateway_.ExpectCookie("mivo_env_front=test; mivo_env_back=pre");
  auto code = auth::RequestDeviceCode();
  ASSERT_TRUE(code.ok());
  auto poll = auth::PollOnce(auth::ResolveServer() + auth::kServicePath + "/PollDeviceToken", code->device_id,
                             code->device_code);
  ASSERT_TRUE(poll.ok());
  EXPECT_TRUE(gateway_.Problems().empty()) << gateway_.Problems()[0];
}

// With the credential store failing, the id goes to the dotenv file under MIVO_ORBIX_DEVICE_ID and
// is reused from there.
TEST_F(GatewayTest, DeviceIDFallsBackToTheDotenvFileWhenTheStoreFails) {
  store_->FailWith("no store");
  auto first = auth::RequestDeviceCode();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(token::ReadDotenvKey(token::GetWriteDotenvPath(), "MIVO_ORBIX_DEVICE_ID"), first->device_id);
  auto second = auth::RequestDeviceCode();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->device_id, first->device_id);
  EXPECT_TRUE(gateway_.Problems().empty());
}

// The cases walk the reply's layers in order: the outer retcode, the inner code, then the data. A
// missing or zero interval falls back to 5. Only a body that fails to parse at the outer layer is
// quoted in the error.
TEST_F(GatewayTest, DeviceCodeReplyFaults) {
  struct Case {
    std::string body;
    std::string want;  // error text (regex), or "" for success
    uint32_t interval = 0;
  } cases[] = {
      {R"({"retcode":0,"data":{"code":0,"data":{"device_code":"d","interval":0}}})", "", 5},
      {R"({"retcode":0,"data":{"code":0,"data":{"device_code":"d"}}})", "", 5},
      {"<html>busy</html>", "^unmarshal gateway: .+, body: <html>busy</html>$"},
      {"", "^unmarshal gateway: .+, body: $"},
      {R"({"retcode":7,"message":"closed"})", "^gateway error: retcode=7, message=closed$"},
      {R"({"retcode":0})", "^unmarshal inner: "},
      {R"({"retcode":0,"data":{"code":12,"message":"bad device"}})", "^server error: code=12, message=bad device$"},
      {R"({"retcode":0,"data":{"code":0}})", "^unmarshal data: "},
      {R"({"retcode":0,"data":{"code":0,"data":{"interval":-1}}})", "^unmarshal data: .*interval"},
      {R"({"retcode":0,"data":{"code":0,"data":{"expires_in_s":"600"}}})", "^unmarshal data: .*expires_in_s"},
  };
  // One gateway serves every case; each case replaces its raw reply body before the request.
  for (const auto& c : cases) {
    fakes::DeviceCodeReply reply;
    reply.raw_body = c.body;
    gateway_.SetDeviceCodeReply(reply);
    auto r = auth::RequestDeviceCode();
    if (c.want.empty()) {
      ASSERT_TRUE(r.ok()) << c.body << ": " << r.error().message();
      EXPECT_EQ(r->interval, c.interval) << c.body;
    } else {
      ASSERT_FALSE(r.ok()) << c.body;
      EXPECT_TRUE(std::regex_search(r.error().message(), std::regex(c.want))) << r.error().message();
    }
  }
}

// Port 1 on loopback refuses the connection, and the failure comes back at once, prefixed with the
// method and the full URL.
TEST_F(GatewayTest, TransportFailureOfTheCodeRequestIsFinal) {
  fx_.config(&platform::Config::signin_origin, "http://127.0.0.1:1");
  auto r = auth::RequestDeviceCode();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message().starts_with("POST http://127.0.0.1:1" + std::string(auth::kServicePath) +
                                              "/RequestDeviceCode: "))
      << r.error().message();
}

struct Report {
  int64_t status;
  std::string text;
  bool operator==(const Report&) const = default;
};

// Each scripted step answers one poll, and the callback receives its status code and text; the
// unknown status 9 is still reported and polling goes on. Five polls with no sleep before the
// first give four 2 s sleeps.
TEST_F(GatewayTest, PollReportsEachStatusAndReturnsTheToken) {
  gateway_.Script("dc-1", {PollStep::Scanned(), PollStep::NoData(), PollStep::Status(9), PollStep::Wait(),
                           PollStep::Authorized("tok-123")});
  std::vector<Report> seen;
  auto tok = auth::PollDeviceToken(kDev, "dc-1", 2s, [&](int64_t s, const std::string& t) { seen.push_back({s, t}); });
  ASSERT_TRUE(tok.ok()) << tok.error().message();
  EXPECT_EQ(*tok, "tok-123");
  EXPECT_EQ(seen, (std::vector<Report>{{6, "已扫码，等待确认..."},
                                       {1, "等待中..."},
                                       {9, "未知状态: 9"},
                                       {1, "等待用户操作..."},
                                       {2, "用户已授权"}}));
  // First poll at once, then one interval between polls.
  EXPECT_EQ(clock_.sleeps, std::vector<std::chrono::nanoseconds>(4, 2s));
  EXPECT_EQ(gateway_.PollRequests("dc-1"), 5);
  EXPECT_TRUE(gateway_.Problems().empty()) << gateway_.Problems()[0];
}

// Each case fails on the second poll. Only the first Wait is reported, and the "never" token is
// never reached.
TEST_F(GatewayTest, PollFailuresEndAtOnce) {
  struct Case {
    PollStep step;
    std::string want;
  } cases[] = {
      {PollStep::Status(3), "用户拒绝授权"},
      {PollStep::Status(4), "设备授权码已过期，请重新执行 mivocli login"},
      {PollStep::Status(5), "令牌已被领取，请重新执行 mivocli login"},
      // Authorised without a token is no sign-in.
      {PollStep::Authorized(""), "授权已确认，但网关未返回令牌，请重新执行 mivocli login"},
      {PollStep::Outer(3001, "denied"), "gateway error: retcode=3001, message=denied"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh device code per case keeps the per-code poll counts apart.
    std::string code = "dc-f" + std::to_string(n++);
    gateway_.Script(code, {PollStep::Wait(), c.step, PollStep::Authorized("never")});
    int reports = 0;
    auto tok = auth::PollDeviceToken(kDev, code, 1s, [&](int64_t, const std::string&) { ++reports; });
    ASSERT_FALSE(tok.ok()) << c.want;
    EXPECT_EQ(tok.error().message(), c.want);
    EXPECT_EQ(reports, 1) << c.want;  // the failing poll reports nothing
    EXPECT_EQ(gateway_.PollRequests(code), 2) << c.want;
  }

  // An answer whose body breaks off is final, not a transport retry.
  gateway_.Script("dc-drop", {PollStep::Dropped(), PollStep::Authorized("never")});
  // A null callback is accepted when no reports are wanted.
  auto dropped = auth::PollDeviceToken(kDev, "dc-drop", 1s, nullptr);
  ASSERT_FALSE(dropped.ok());
  EXPECT_TRUE(dropped.error().message().starts_with("read response: ")) << dropped.error().message();
  EXPECT_EQ(gateway_.PollRequests("dc-drop"), 1);

  gateway_.Script("dc-raw", {PollStep::Raw("oops not json")});
  auto raw = auth::PollDeviceToken(kDev, "dc-raw", 1s, nullptr);
  ASSERT_FALSE(raw.ok());
  EXPECT_TRUE(raw.error().message().starts_with("unmarshal gateway: ")) << raw.error().message();
  // A poll reply that fails to parse leaves its body out of the error, unlike the device-code
  // request.
  EXPECT_EQ(raw.error().message().find("oops"), std::string::npos);  // no body here
}

// An interval of 0 becomes 5 s. Ten minutes is 120 intervals, and counting the poll at time zero
// gives 121 polls.
TEST_F(GatewayTest, PollGivesUpAfterTenMinutes) {
  gateway_.Script("dc-slow", {PollStep::Wait()});
  auto tok = auth::PollDeviceToken(kDev, "dc-slow", 0ms, nullptr);
  ASSERT_FALSE(tok.ok());
  EXPECT_EQ(tok.error().message(), "轮询超时（已超过 10m0s）");
  // Interval 0 means 5 s; polls at 0, 5, ..., 600 s (the deadline itself counts).
  EXPECT_EQ(gateway_.PollRequests("dc-slow"), 121);
  EXPECT_EQ(clock_.sleeps.front(), 5s);
}

}  // namespace
