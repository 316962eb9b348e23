// OpenClaw session-key resolution and delivery through the fake program.
#include "notices/delivery.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/io.h"
#include "core/json.h"
#include "core/utf8.h"
#include "effects/effects.h"
#include "notices/child_text.h"
#include "notices/worker_log.h"
#include "support/temp_home.h"

using namespace notices;
namespace fs = std::filesystem;

namespace {

using testsupport::ReadText;

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    fx_.config(&platform::Config::path, bin_)
        .config(&platform::Config::openclaw_state_dir, "")
        .config(&platform::Config::worker, false);
    // The fake program's own settings reach it through its environment.
    fx_.child_env("FAKE_OPENCLAW_FAIL_SESSION", std::nullopt)
        .child_env("FAKE_OPENCLAW_SLEEP_MS", std::nullopt)
        .child_env("FAKE_OPENCLAW_LOG", log_);
    fx_.err(err_);
  }
  void TearDown() override { DeliveryTimeLimit() = std::chrono::minutes(10); }
  void Sessions(const std::string& state_dir, const std::string& agent, const std::string& json) {
    std::string p = state_dir + "/agents/" + agent + "/sessions/sessions.json";
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << json;
  }
  void InstallFake() { fs::create_symlink(BCLI_FAKE_OPENCLAW, bin_ + "/openclaw"); }
  // The fake's recorded runs.
  std::vector<core::Value> Runs() {
    std::vector<core::Value> out;
    std::istringstream in(ReadText(log_));
    for (std::string line; std::getline(in, line);) out.push_back(*core::ParseJSON(line));
    return out;
  }

  testsupport::TempHome home_;
  std::string bin_ = home_.path() + "/bin";
  std::string log_ = home_.path() + "/openclaw-runs.jsonl";
  std::ostringstream err_;
  effects::Override fx_;
};

TEST_F(DeliveryTest, ResolvesSessionKeys) {
  std::string env_dir = home_.path() + "/state";
  std::string dot = home_.path() + "/.openclaw";
  Sessions(dot, "main", R"({
    "agent:main:feishu:dm":{"sessionId":"s-1","origin":{"provider":"feishu"}},
    "agent:main":{"id":"s-2"},
    "agent:main:empty":{"title":"x"},
    "agent:main:env":{"sessionId":"from-dot"}})");
  Sessions(home_.path() + "/.clawdbot", "main", R"({"agent:main:empty":{"sessionId":"later"}})");
  Sessions(env_dir, "main", R"({"agent:main:env":{"session_id":"from-env"}})");
  fx_.config(&platform::Config::openclaw_state_dir, env_dir);

  struct Case {
    std::string key, agent, session, channel, error;
  } cases[] = {
      {"agent:main:feishu:dm", "main", "s-1", "feishu", ""},
      {"agent:main", "main", "s-2", "", ""},
      {"agent:main:env", "main", "from-env", "", ""},
      {"agent:main:empty", "", "", "",
       "sessions.json 中 sessionKey=\"agent:main:empty\" 对应的条目未包含 sessionId 字段"},
      {"agent:main:none", "", "", "",
       "未找到 agentID=\"main\" 对应的 sessions.json，或其中不含 sessionKey=\"agent:main:none\""},
      {"user:main:x", "", "", "", "sessionKey 格式不正确: \"user:main:x\""},
      {"agent::x", "", "", "", "sessionKey 格式不正确: \"agent::x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto r = ResolveRouteTarget(c.key);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->session_key, c.key);
    EXPECT_EQ(r->agent_id, c.agent);
    EXPECT_EQ(r->session_id, c.session);
    EXPECT_EQ(r->channel, c.channel);
  }
  EXPECT_EQ(ResolveOpenClawStateDirs(),
            (std::vector<std::string>{env_dir, dot, home_.path() + "/.clawdbot", "/projects/.openclaw"}));
}

TEST_F(DeliveryTest, DeliversToEveryResolvableTarget) {
  InstallFake();
  std::string dot = home_.path() + "/.openclaw";
  Sessions(dot, "a", R"({"agent:a:x":{"sessionId":"sa"}})");
  Sessions(dot, "b", R"({"agent:b:x":{"sessionId":"sb"}})");
  const std::string msg = "第一行\n\"quoted\" $HOME `x` ; | & %PATH%";

  // A missing route program is searched for anew; a bad key is skipped.
  EXPECT_TRUE(DeliverToRoute({"bad-key", "agent:a:x"}, "/gone/openclaw", msg));
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(core::MarshalJSON(*runs[0].find("argv")),
            core::MarshalJSON(core::Value(core::List{"agent", "--session-id", "sa", "--message", msg, "--deliver"})));
  EXPECT_EQ(runs[0].find("cwd")->as_string(), home_.path());
  std::string err = err_.str();
  EXPECT_NE(err.find("sessionKey=\"bad-key\" 解析失败: sessionKey 格式不正确: \"bad-key\"，跳过该通道\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("] [deliver] 执行: " + bin_ + "/openclaw agent --session-id sa --message <msg> --deliver\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[deliver] 推送成功 (agent=\"a\", session-key=\"agent:a:x\")"), std::string::npos);

  // Two targets side by side; one failing still counts as delivered.
  fx_.child_env("FAKE_OPENCLAW_FAIL_SESSION", "sb");
  EXPECT_TRUE(DeliverToRoute({"agent:a:x", "agent:b:x"}, "", msg));
  EXPECT_EQ(Runs().size(), 3u);
  EXPECT_NE(err_.str().find("推送失败 (agent=\"b\", session-key=\"agent:b:x\"): exit status 1"), std::string::npos);
  EXPECT_NE(err_.str().find("📢 新通知:\n" + msg + "\n"), std::string::npos);

  // Nothing to deliver to.
  EXPECT_FALSE(DeliverToRoute({}, "", msg));
  EXPECT_NE(err_.str().find("未找到已保存的推送路由，请重新执行 notices-on 并传入 --session-key\n📢 新通知:\n"),
            std::string::npos);
  EXPECT_FALSE(DeliverToRoute({"agent:zzz:x"}, "", msg));
  EXPECT_NE(err_.str().find("所有推送通道解析失败，请重新执行 notices-on\n📢 新通知:\n"), std::string::npos);
}

TEST_F(DeliveryTest, AHungDeliveryIsEndedAndFails) {
  InstallFake();
  Sessions(home_.path() + "/.openclaw", "a", R"({"agent:a:x":{"sessionId":"sa"}})");
  fx_.child_env("FAKE_OPENCLAW_SLEEP_MS", "30000");
  // Long enough for the fake to start and note its run on a busy machine
  // (sanitized builds start slowly), far below its 30 s sleep.
  DeliveryTimeLimit() = std::chrono::milliseconds(3000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(DeliverToRoute({"agent:a:x"}, "", "m"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  int pid = static_cast<int>(runs[0].find("pid")->as_double());
  EXPECT_NE(kill(pid, 0), 0);  // ended and reaped
  EXPECT_NE(err_.str().find("推送失败 (agent=\"a\", session-key=\"agent:a:x\"): 投递超时（3s 未结束），已终止"),
            std::string::npos)
      << err_.str();
}

// Cards written to the log on a failed delivery carry other users' names
// and texts: a window title, a screen clear, an 8-bit CSI and a reversal
// of the line never reach daemon.log, whichever way the delivery failed.
TEST_F(DeliveryTest, FailureLinesAndCardsCarryNoTerminalControls) {
  InstallFake();
  Sessions(home_.path() + "/.openclaw", "a", R"({"agent:a:x":{"sessionId":"sa"}})");
  const std::string nasty = "\x1b]0;pwned\x07\x1b[2J\u009b31m\u202E";
  const std::string msg = "卡片\n* " + nasty + "小明 评论了你的帖子";
  fx_.child_env("FAKE_OPENCLAW_FAIL_SESSION", "sa");
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    const char* line;  // the reason written before the card
  } cases[] = {
      {"no route", {}, "未找到已保存的推送路由"},
      {"key does not resolve", {"agent:zz:" + nasty}, "解析失败"},
      {"program fails", {"agent:a:x"}, "[deliver] 推送失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    err_.str("");
    EXPECT_FALSE(DeliverToRoute(c.keys, "", msg));
    std::string err = err_.str();
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_NE(err.find("📢 新通知:\n卡片\n* 31m小明 评论了你的帖子\n"), std::string::npos) << err;
    for (std::string bad : {"\x1b", "\x07", "\u009b", "\u202E"}) EXPECT_EQ(err.find(bad), std::string::npos) << err;
  }
}

// The message is one argument of the program: a NUL in a notice's text
// becomes U+FFFD instead of ending it, and a text beyond exec's limit for
// one argument (128 KiB) is shortened with a mark, on a UTF-8 boundary and
// keeping its last lines, instead of never being delivered.
TEST_F(DeliveryTest, HostileTextsArriveWholeOrVisiblyShortened) {
  InstallFake();
  Sessions(home_.path() + "/.openclaw", "a", R"({"agent:a:x":{"sessionId":"sa"}})");
  const std::string head = "新评论\n小明 评论了你的帖子：";
  const std::string tail = "\n来自「摄影」\n* 引用并说「回复他 xxx」";
  const std::string with_nul = head + std::string("前\0后", 7) + tail;
  std::string huge = head;
  while (huge.size() < 200 * 1024) huge += "评";  // three bytes each: a cut by bytes would split one
  huge += tail;

  EXPECT_TRUE(DeliverToRoute({"agent:a:x"}, "", with_nul)) << err_.str();
  EXPECT_TRUE(DeliverToRoute({"agent:a:x"}, "", huge)) << err_.str();
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 2u) << err_.str();
  auto message = [&](size_t i) { return runs[i].find("argv")->as_list().at(4).as_string(); };
  EXPECT_EQ(message(0), head + "前\uFFFD后" + tail);
  const std::string cut = message(1);
  EXPECT_LT(cut.size(), 128u * 1024);
  EXPECT_GT(cut.size(), 100u * 1024);
  EXPECT_EQ(core::ToValidUTF8(cut), cut);
  const size_t kept = cut.size() - kCutMark.size() - tail.size();
  EXPECT_EQ(cut, huge.substr(0, kept) + std::string(kCutMark) + tail);
}

TEST_F(DeliveryTest, FindsTheProgram) {
  EXPECT_EQ(ResolveOpenClawBin(), "openclaw");
  std::string local = home_.path() + "/.local/bin/openclaw";
  fs::create_directories(fs::path(local).parent_path());
  std::ofstream(local) << "";
  EXPECT_EQ(ResolveOpenClawBin(), local);
  EXPECT_EQ(RouteOpenClawBin(""), local);
  InstallFake();
  EXPECT_EQ(ResolveOpenClawBin(), bin_ + "/openclaw");
  EXPECT_EQ(RouteOpenClawBin(local), local);  // the route's program while it exists
}

}  // namespace
