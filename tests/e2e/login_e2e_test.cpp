// Sign-in as the built program: the agent flow (login --json, then
// login poll-token --json), status and logout, and the human flow on a
// pseudo-terminal, all against loopback stand-ins of the sign-in gateway
// and the MCP server. The child has no session bus, so the credential
// store is unavailable and credentials go to ~/.mivocli/.env.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/json.h"
#include "e2e/e2e_helpers.h"
#include "fakes/mcp_server.h"
#include "fakes/signin_gateway.h"
#include "support/temp_home.h"

namespace {

using fakes::PollStep;

class LoginE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    E2E_REQUIRE_TEST_OVERRIDES();  // the sign-in stand-in's address
    // Any user-info call gets a nickname reply; the status command and the end of a successful
    // sign-in call this tool to check that the token works.
    mcp_.OnStructured("get_user_info", R"({"nick_name":"tester"})");
  }

  e2e::RunResult Run(std::vector<std::string> args) {
    e2e::RunOptions o;
    o.args = std::move(args);
    o.home = home_.path();
    o.env = {{"BRIVANT_CHANNEL_SIGNIN_ORIGIN", gateway_.Origin()}, {"MIVO_ORBIX_MCP_URL", mcp_.URL()}};
    return e2e::Run(o);
  }

  // Parses stdout as JSON and returns its "data" member. Output that does not parse fails the test
  // and yields an empty value, so the find() calls that follow have something to act on.
  static core::Value Data(const e2e::RunResult& r) {
    auto v = core::ParseJSON(r.out);
    EXPECT_TRUE(v.ok()) << r.out << r.err;
    const core::Value* d = v.ok() ? v->find("data") : nullptr;
    return d ? *d : core::Value();
  }
  // Returns error.message from stdout, or an empty string when the output is not JSON, has no
  // error object, or the message is not a string.
  static std::string Message(const e2e::RunResult& r) {
    auto v = core::ParseJSON(r.out);
    const core::Value* e = v.ok() ? v->find("error") : nullptr;
    const core::Value* m = e ? e->find("message") : nullptr;
    return m && m->is_string() ? m->as_string() : "";
  }

  // Overloaded by argument type with the static Data above: this one maps a file name to its path
  // under the temporary home's .mivocli directory, where the .env file, the state file and the QR
  // image land when no credential store is reachable.
  std::string Data(const std::string& name) const { return home_.Join(".mivocli/" + name); }

  e2e::TempDir home_;
  fakes::SignInGateway gateway_;
  fakes::McpServer mcp_;
};

TEST_F(LoginE2E, AgentSignsInChecksAndSignsOut) {
  // Starting the agent flow only requests a device code: it writes the state file and the QR
  // image, reports pending and exits 0 without waiting for the user.
  auto start = Run({"login", "--json"});
  ASSERT_EQ(start.status, 0) << start.out << start.err;
  EXPECT_NE(start.err.find("正在请求授权码..."), std::string::npos);
  core::Value pending = Data(start);
  EXPECT_EQ(*pending.find("status"), core::Value("pending_authorization"));
  EXPECT_EQ(*pending.find("state_file"), core::Value(Data("device_auth_state.json")));
  EXPECT_EQ(*pending.find("qrcode_path"), core::Value(Data("login-qrcode.png")));
  // The state file must be readable and writable by the owner only, and the .mivocli directory
  // usable by the owner only.
  EXPECT_EQ(testsupport::FileMode(Data("device_auth_state.json")), 0600u);
  EXPECT_EQ(testsupport::FileMode(home_.Join(".mivocli")), 0700u);
  // The image is checked only by the eight-byte PNG signature.
  EXPECT_EQ(testsupport::ReadText(Data("login-qrcode.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");

  // Device code "dc-1" is answered with two waits and then a token, so one poll-token run must
  // keep polling through both waits.
  gateway_.Script("dc-1", {PollStep::Wait(), PollStep::Wait(), PollStep::Authorized("tok-e2e")});
  auto poll = Run({"login", "poll-token", "--json"});
  ASSERT_EQ(poll.status, 0) << poll.out << poll.err;
  core::Value done = Data(poll);
  EXPECT_EQ(*done.find("status"), core::Value("authorized"));
  EXPECT_EQ(*done.find("connectivity"), core::Value("ok"));
  EXPECT_EQ(*done.find("storage")->find("dotenvPath"), core::Value(Data(".env")));
  // dotenvFallback true, together with the .env line below, shows the token went to the file and
  // not to a credential store.
  EXPECT_EQ(*done.find("storage")->find("dotenvFallback"), core::Value(true));
  EXPECT_NE(testsupport::ReadText(Data(".env")).find("MIVO_ORBIX_TOKEN=\"tok-e2e\""), std::string::npos);
  // A successful poll removes the device state file.
  EXPECT_FALSE(std::filesystem::exists(Data("device_auth_state.json")));
  // Two waits plus the authorizing reply make exactly three poll requests.
  EXPECT_EQ(gateway_.PollRequests("dc-1"), 3);
  // gtest builds the streamed message only when the check fails, and then Problems() is non-empty,
  // so indexing [0] stays in range.
  EXPECT_TRUE(gateway_.Problems().empty()) << gateway_.Problems()[0];

  // The next command finds the token and sends it.
  auto status = Run({"login", "status", "--json"});
  ASSERT_EQ(status.status, 0) << status.out << status.err;
  // tokenSource "dotenv" shows the token was read back from the .env file written above.
  EXPECT_EQ(*Data(status).find("tokenSource"), core::Value("dotenv"));
  EXPECT_EQ(mcp_.LastCall().tool, "get_user_info");
  EXPECT_EQ(mcp_.LastCall().Header("Authorization"), "Bearer tok-e2e");

  auto logout = Run({"login", "logout", "--json"});
  ASSERT_EQ(logout.status, 0) << logout.out << logout.err;
  core::Value removed = Data(logout);
  const core::Value* cleaned = removed.find("cleaned");
  ASSERT_NE(cleaned, nullptr);
  // Logout reports what it removed, in order: the .env path and a label for the QR cache.
  EXPECT_EQ(cleaned->to_list(), (core::List{Data(".env"), "二维码缓存"})) << logout.out << logout.err;
  auto after = Run({"login", "status", "--json"});
  // With the token gone, status fails with exit 5 and the not-signed-in message.
  EXPECT_EQ(after.status, 5);
  EXPECT_EQ(Message(after), "未登录");
}

TEST_F(LoginE2E, ExpiredCodeAndUnknownSubcommand) {
  ASSERT_EQ(Run({"login", "--json"}).status, 0);
  // Status 4 on the very first poll ends poll-token with the expired-code error.
  gateway_.Script("dc-1", {PollStep::Status(4)});
  auto expired = Run({"login", "poll-token", "--json"});
  EXPECT_EQ(expired.status, 5);
  EXPECT_EQ(Message(expired), "设备授权码已过期，请重新执行 brivant-channel-cli login");
  // An expired code leaves the state file in place.
  EXPECT_TRUE(std::filesystem::exists(Data("device_auth_state.json")));

  auto unknown = Run({"login", "foo"});
  // An unknown login subcommand is a usage error, exit 2.
  EXPECT_EQ(unknown.status, 2) << unknown.out << unknown.err;
}

// Runs the program on a pseudo-terminal (so it takes human mode) until it
// exits; returns everything it drew and its exit status.
std::pair<std::string, int> RunOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                          int timeout_s) {
  int master = -1;
  struct winsize ws {};
  ws.ws_col = 120;
  ws.ws_row = 50;
  // forkpty runs the child with a 120x50 terminal as its standard streams; the parent reads
  // everything it draws through master.
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    std::vector<std::string> argv_s{e2e::BinaryPath()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    // execve takes mutable char* arrays, so the strings are copied into locals whose buffers stay
    // alive until exec; the child's environment is exactly env, nothing inherited.
    std::vector<std::string> env_s = env;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails; the parent then reports 127 as the exit status.
    _exit(127);
  }
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    // A 200 ms poll timeout makes the loop recheck the deadline even while the child is silent.
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has gone
    out.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  // A child still running at the deadline is killed and reaped; WIFEXITED is then false, so the
  // function returns -1.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(LoginE2E, HumanSignInOnATerminal) {
  // Scripted before the run because one human login both requests the code and polls; the Scanned
  // step yields the scanned-and-waiting line.
  gateway_.Script("dc-1", {PollStep::Wait(), PollStep::Scanned(), PollStep::Authorized("tok-tty")});
  auto [screen, status] =
      RunOnTerminal({"login"},
                    {"HOME=" + home_.path(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=xterm-256color",
                     "BRIVANT_CHANNEL_SIGNIN_ORIGIN=" + gateway_.Origin(), "MIVO_ORBIX_MCP_URL=" + mcp_.URL()},
                    30);
  EXPECT_EQ(status, 0) << screen;
  // The screen must show a run of four full-block characters, the authorization link line, each
  // waiting stage and both success lines.
  for (const char* text : {"\u2588\u2588\u2588\u2588", "授权链接: ", "https://signin.example.com/device?user_code=WXYZ",
                           "等待用户操作...", "已扫码，等待确认...", "登录成功", "已登录，服务连通正常"}) {
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  }
  EXPECT_NE(testsupport::ReadText(Data(".env")).find("tok-tty"), std::string::npos);
  // The human flow leaves no QR image file behind.
  EXPECT_FALSE(std::filesystem::exists(Data("login-qrcode.png")));
}

}  // namespace
