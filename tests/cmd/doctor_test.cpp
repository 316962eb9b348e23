/*
 * Tests the doctor command's five checks: version, keychain, sign-in, endpoint and a tool-call
 * probe. RunDoctorChecks gets injected probes, and ShowDoctorChecks renders the results as JSON or
 * human text. Healthy() supplies probes that all succeed, and each test overrides only what it
 * breaks. The fixture fixes the binary name and version and turns colour off, so messages can be
 * compared exactly. Human output is read from standard error only.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cmd/doctor.h"
#include "core/io.h"
#include "core/json.h"
#include "core/registry.h"
#include "effects/effects.h"
#include "ui/context.h"
#include "ui/style.h"

namespace {

using Token = std::pair<std::string, std::string>;

// Probes where everything works; each test breaks what it needs.
cmd::DoctorProbes Healthy() {
  cmd::DoctorProbes p;
  // An empty core::Error stands for success in each probe.
  p.probe_keychain = [] { return core::Error(); };
  p.resolve_token = []() -> core::Result<Token> { return Token{"tok", "keychain"}; };
  p.endpoint = [] { return std::string("https://mcp.example.com/mcp"); };
  p.get_status = [](const std::string&) -> core::Result<int> { return 200; };
  p.call_tool = [] { return core::Error(); };
  // Any text containing "token" counts as a token failure, which decides whether the probe check
  // gets the re-login hint.
  p.looks_like_token_failure = [](const std::string& t) { return t.find("token") != std::string::npos; };
  return p;
}

class DoctorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The binary name and version appear inside details and hints, so they are fixed before each
    // test.
    core::SetBinaryName("brivant-channel-cli");
    core::SetCLIVersion("1.0.10");
    fx_.color(ui::ColorProfile::None).out(out_).err(err_);
  }
  // Renders in human mode and requires exit status 0 even when checks fail. Nothing may reach
  // standard output, and the rendered text on standard error is returned.
  std::string Human(const std::vector<cmd::DoctorCheck>& checks) {
    ui::RunContext ctx;
    ctx.mode = ui::OutputMode::Human;
    EXPECT_EQ(core::ExitCodeFromError(cmd::ShowDoctorChecks(ctx, checks)), 0);
    EXPECT_EQ(out_.str(), "");
    return err_.str();
  }
  std::ostringstream out_, err_;
  effects::Override fx_;
};

TEST_F(DoctorTest, AllPassFiveChecksJSON) {
  auto checks = cmd::RunDoctorChecks(Healthy());
  ASSERT_EQ(checks.size(), 5u);
  ui::RunContext ctx;
  ctx.mode = ui::OutputMode::JSON;
  EXPECT_EQ(core::ExitCodeFromError(cmd::ShowDoctorChecks(ctx, checks)), 0);
  // The version detail also carries the platform and compiler, so only its shape is matched. The
  // pattern expects linux/amd64 and g++.
  EXPECT_TRUE(std::regex_match(checks[0].detail, std::regex(R"(版本 1\.0\.10, linux/amd64, g\+\+ [0-9.]+.*)")))
      << checks[0].detail;
  // Even when passing, the keychain and endpoint checks carry a hint in JSON. The sign-in and
  // probe checks have none, so they write no hint member.
  EXPECT_EQ(
      out_.str(),
      R"j({"data":[{"name":"CLI 版本","pass":true,"detail":)j" + core::QuoteJSON(checks[0].detail) +
          "},"
          R"j({"name":"系统密钥链","pass":true,"detail":"系统密钥链可用","hint":"密钥链不可用时凭证将降级存储到 ~/.mivocli/.env 文件"},)j"
          R"j({"name":"登录状态","pass":true,"detail":"来源: keychain"},)j"
          R"j({"name":"服务端点","pass":true,"detail":"端点可达 (200)","hint":"检查网络连接或代理设置"},)j"
          R"j({"name":"业务探测","pass":true,"detail":"服务调用正常"}],"success":true})j"
          "\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(DoctorTest, SignedOutStopsAfterFourChecks) {
  auto p = Healthy();
  p.resolve_token = []() -> core::Result<Token> { return core::Error::Plain("未登录"); };
  bool called = false;
  // The flag records whether the tool probe ran: a failed sign-in must skip it, leaving only four
  // checks.
  p.call_tool = [&] {
    called = true;
    return core::Error();
  };
  auto checks = cmd::RunDoctorChecks(p);
  ASSERT_EQ(checks.size(), 4u);
  EXPECT_FALSE(called);
  EXPECT_FALSE(checks[2].pass);
  EXPECT_EQ(checks[2].detail, "未登录");
  EXPECT_EQ(checks[2].hint, "执行 brivant-channel-cli login 登录");

  // An empty token without error is signed out too.
  p.resolve_token = []() -> core::Result<Token> { return Token{"", "dotenv"}; };
  EXPECT_EQ(cmd::RunDoctorChecks(p).size(), 4u);

  std::string text = Human(checks);
  // A failed check prints a two-space ✗ line, then its detail, then the 💡 hint, each indented four
  // spaces.
  EXPECT_NE(text.find("  ✗ 登录状态\n    未登录\n    💡 执行 brivant-channel-cli login 登录\n"), std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("\n\n  部分检查未通过，请按提示修复\n")) << text;
}

TEST_F(DoctorTest, HumanShowsHintsOnlyOnFailure) {
  auto p = Healthy();
  p.probe_keychain = [] { return core::Error::Plain("no secret service"); };
  // A 404 still passes the endpoint check: the detail just reports the status. Only an error
  // result fails it, as EndpointFailures shows.
  p.get_status = [](const std::string&) -> core::Result<int> { return 404; };
  std::string text = Human(cmd::RunDoctorChecks(p));
  std::regex want(
      "  ✓ CLI 版本\n    版本 1\\.0\\.10, linux/amd64, [^\n]+\n"
      "  ✗ 系统密钥链\n    密钥链不可用: no secret service\n    💡 密钥链不可用时凭证将降级存储到 ~/\\.mivocli/\\.env "
      "文件\n"
      "  ✓ 登录状态\n    来源: keychain\n"
      "  ✓ 服务端点\n    端点可达 \\(404\\)\n"
      "  ✓ 业务探测\n    服务调用正常\n"
      "\n  部分检查未通过，请按提示修复\n");
  EXPECT_TRUE(std::regex_match(text, want)) << text;

  // Clears the captured text so the second Human call returns only its own output.
  err_.str("");
  text = Human(cmd::RunDoctorChecks(Healthy()));
  EXPECT_EQ(text.find("💡"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n\n  所有检查通过\n"));
}

TEST_F(DoctorTest, EndpointFailures) {
  auto p = Healthy();
  p.get_status = [](const std::string&) -> core::Result<int> { return core::Error::Plain("timeout"); };
  auto c = cmd::RunDoctorChecks(p)[3];
  EXPECT_FALSE(c.pass);
  EXPECT_EQ(c.detail, "连接失败，请检查网络");
  EXPECT_EQ(c.hint, "检查网络连接或代理设置");

  // With no endpoint configured, the status probe must not be called, and the check fails with its
  // own detail.
  p.endpoint = [] { return std::string(); };
  bool asked = false;
  p.get_status = [&](const std::string&) -> core::Result<int> {
    asked = true;
    return 200;
  };
  c = cmd::RunDoctorChecks(p)[3];
  EXPECT_FALSE(asked);
  EXPECT_FALSE(c.pass);
  EXPECT_EQ(c.detail, "未配置 MCP 端点（无已注册服务且未设置 MIVO_ORBIX_MCP_URL）");
}

TEST_F(DoctorTest, ToolCallHintOnlyForTokenFailures) {
  auto p = Healthy();
  // The AuthError text contains "token", which Healthy's looks_like_token_failure matches, so the
  // re-login hint is given. "server busy" gets no hint.
  p.call_tool = [] { return core::Error(core::AuthError("token expired")); };
  auto c = cmd::RunDoctorChecks(p)[4];
  EXPECT_FALSE(c.pass);
  EXPECT_EQ(c.detail, "探测失败，服务端返回异常");
  EXPECT_EQ(c.hint, "登录可能已过期，请重新执行 brivant-channel-cli login");

  p.call_tool = [] { return core::Error(core::APIError("server busy")); };
  c = cmd::RunDoctorChecks(p)[4];
  EXPECT_FALSE(c.pass);
  EXPECT_EQ(c.hint, "");
  // DoctorChecksValue leaves out the hint member when the hint is empty.
  auto v = cmd::DoctorChecksValue({c});
  EXPECT_EQ(core::MarshalJSON(v), R"([{"name":"业务探测","pass":false,"detail":"探测失败，服务端返回异常"}])");
}

}  // namespace
