// The notification commands and the detached worker as the built program,
// against the MCP stand-in and the fake openclaw: switching on with a test
// push and confirmation, a new notice delivered as a numbered card, the
// guard bringing back a killed worker, status, notice commands and
// switching off. No worker outlives a test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/json.h"
#include "e2e/e2e_helpers.h"
#include "fakes/mcp_server.h"

namespace {

namespace fs = std::filesystem;
using R = fakes::McpReply;

// The notice at the watermark (already seen when notifications go on) and
// a newer comment.
const char* kOld = R"({"type":2,"feedId":"B_77","create_time":1700000000,
  "psvFeed":{"replyComment":{"id":"c_5","postUser":{"tinyId":"cu"},"createTime":"1700000050"},
    "channelInfo":{"guild_name":"G","sign":{"guild_id":"g2","channel_id":"c2"}}},
  "posterInfo":{"nick":"阿花","id":"u9"},"summary":"谢谢"})";
const char* kNew = R"({"type":"NOTICE_TYPE_PSV_DOCOMMENT",
  "originFeed":{"id":"abc_B_123","createTime":1700000000,"poster":{"id":"author1"},
    "channelInfo":{"guildName":"摄影","sign":{"guildId":"g1","channelId":"c1"}}},
  "psvFeed":{"id":"x_c_77_B_9","createTime":"1700000100","poster":{"id":"cmtauthor"}},
  "pattonInfo":{"plainTxt":{"txtInfo":{"content":{"contents":[{"textContent":{"text":"好看"}}]}}}},
  "posterInfo":{"nick":"小明","id":"u7"}})";

// Reads the whole file as bytes; a missing or unreadable file gives an empty string, which Pid and
// Runs then treat as nothing recorded.
std::string Read(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

template <class F>
bool WaitFor(F cond, int ms = 20000) {
  for (int i = 0; i < ms / 50; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return cond();
}

// kill with signal 0 only probes whether the process exists, and a zombie still passes that probe,
// so the state letter in /proc/<pid>/stat is checked as well.
bool Alive(int pid) {
  if (pid <= 0 || kill(pid, 0) != 0) return false;
  std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
  // The state follows ") " after the command name, and rfind copes with a name that contains ')'.
  // For "123 (w) Z", close is 6 and stat[8] is 'Z', so the result is false. An unreadable or short
  // stat counts as alive.
  size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

class NotifyE2E : public e2e::ServiceTest {
 protected:
  // The symlink in bin_ puts the fake openclaw on PATH. The session entry maps the key to sess-1
  // with provider feishu, which the test later expects as the session id and the channel.
  void SetUp() override {
    fs::create_directories(bin_);
    fs::create_symlink(BCLI_FAKE_OPENCLAW, bin_ + "/openclaw");
    home_.WriteFile(".openclaw/agents/main/sessions/sessions.json",
                    R"({"agent:main:main":{"sessionId":"sess-1","origin":{"provider":"feishu"}}})");
    // The first notice query sees only kOld, which becomes the watermark. Later queries answer
    // with kNew ahead of kOld, so exactly one notice is newer.
    mcp_.Queue("get_interact_notice", R::Structured(std::string(R"({"notices":[)") + kOld + "]}"));
    mcp_.OnStructured("get_interact_notice", std::string(R"({"notices":[)") + kNew + "," + kOld + "]}");
    mcp_.OnStructured("get_user_info", R"({"msgUserInfo":{"uint64MemberTinyid":"999"}})");
    // A time already past: every cycle backs off by the (shortened) step.
    mcp_.OnStructured(
        "query_user_guild_digest",
        R"({"datas":[{"businessType":"BUSINESS_TYPE_MEMBER_INTERACTION_NOTIFY","latestTimeStampMs":"1700000100000"}],"nextCallTimeStamp":"1"})");
    // Empty answers from the other sources keep them from adding notices or pushes.
    mcp_.OnStructured("get_notice_list", R"({"noticeList":[]})");
    mcp_.OnStructured("query_normal_dm_list", R"({})");
    mcp_.OnStructured("deal_notice", R"({"result":"ok"})");
  }
  // Kills the recorded worker first and waits up to 5 s for it to go. It then kills every pid seen
  // after a command, which covers workers that were replaced during the test.
  void TearDown() override {
    // Whatever worker is recorded goes, so nothing outlives the test.
    int pid = Pid();
    if (pid > 0 && Alive(pid)) {
      kill(pid, SIGKILL);
      WaitFor([&] { return !Alive(pid); }, 5000);
    }
    for (int p : started_)
      if (Alive(p)) kill(p, SIGKILL);
  }

  e2e::RunResult Cli(std::vector<std::string> args) {
    e2e::RunOptions o = Options(std::move(args));
    // PATH is narrowed so that only the fake openclaw can be found. The fake logs each run to
    // runs_, and the timing variable shortens the worker's waits.
    o.env["PATH"] = bin_ + ":/usr/bin:/bin";
    o.env["FAKE_OPENCLAW_LOG"] = runs_;
    o.env["BRIVANT_CHANNEL_WORKER_TIMING"] = "200,200,300";
    auto r = e2e::Run(o);
    // Recording the pid after each command lets TearDown reach workers that a later command
    // replaced.
    if (int p = Pid(); p > 0) started_.push_back(p);
    return r;
  }
  // Returns the "data" member when present, else the whole document. A parse failure is flagged
  // and gives an empty Value.
  core::Value Data(const e2e::RunResult& r) {
    auto doc = core::ParseJSON(r.out);
    EXPECT_TRUE(doc.ok()) << r.out << r.err;
    if (!doc.ok()) return {};
    const core::Value* d = doc->find("data");
    return d ? *d : *doc;
  }
  std::string Sub(const std::string& f) { return home_.path() + "/.mivocli/subscription/" + f; }
  // Gives 0 when daemon.pid is missing, unparsable or has no pid. The refusal test relies on this
  // to show that no worker was started.
  int Pid() {
    auto v = core::ParseJSON(Read(Sub("daemon.pid")));
    if (!v.ok() || !v->find("pid")) return 0;
    return static_cast<int>(v->find("pid")->number());
  }
  // Recorded openclaw runs.
  std::vector<core::Value> Runs() {
    std::vector<core::Value> out;
    std::istringstream in(Read(runs_));
    // One JSON object per line; lines that fail to parse are skipped.
    for (std::string line; std::getline(in, line);)
      if (auto v = core::ParseJSON(line); v.ok()) out.push_back(*v);
    return out;
  }
  static std::string Message(const core::Value& run) {
    const auto& argv = run.find("argv")->as_list();
    // The message is argv[4], after "agent", "--session-id", the id and "--message"; a shorter
    // argv yields "".
    return argv.size() > 4 ? argv[4].as_string() : "";
  }

  std::string bin_ = home_.Join("bin");
  std::string runs_ = home_.Join("openclaw-runs.jsonl");
  std::vector<int> started_;
};

TEST_F(NotifyE2E, SwitchOnDeliverGuardAndSwitchOff) {
  E2E_REQUIRE_TEST_OVERRIDES();  // the worker's shortened waits
  // Test step: the set-up starts the worker and queues a test push.
  auto on = Cli({"manage", "notices-on", "--session-key", "agent:main:main", "--json"});
  ASSERT_EQ(on.status, 0) << on.out << on.err;
  core::Value d = Data(on);
  EXPECT_EQ(d.find("status")->as_string(), "test_sent");
  EXPECT_EQ(d.find("channel")->as_string(), "feishu");
  EXPECT_EQ(d.find("confirm_cmd")->as_string(),
            "brivant-channel-cli manage notices-on --session-key \"agent:main:main\" --confirm");
  int pid = Pid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(Alive(pid));
  // The worker's environment carries this marker, which sets it apart from the foreground command.
  EXPECT_NE(Read("/proc/" + std::to_string(pid) + "/environ").find("MIVOCLI_DAEMON_WORKER=1"), std::string::npos);

  // The worker's first cycle: the new comment as card #1, then the test push.
  ASSERT_TRUE(WaitFor([&] { return Runs().size() >= 2; })) << Read(Sub("daemon.log"));
  auto runs = Runs();
  std::string card = Message(runs[0]);
  EXPECT_EQ(
      core::MarshalJSON(*runs[0].find("argv")),
      core::MarshalJSON(core::Value(core::List{"agent", "--session-id", "sess-1", "--message", card, "--deliver"})));
  EXPECT_EQ(runs[0].find("cwd")->as_string(), home_.path());
  EXPECT_EQ(card.rfind("你收到一条【频道评论互动】通知", 0), 0u) << card;
  EXPECT_NE(card.find("#1"), std::string::npos) << card;
  EXPECT_NE(card.find("好看"), std::string::npos) << card;
  EXPECT_NE(Message(runs[1]).find("🔔 频道消息通知推送测试\n当前推送通道：feishu"), std::string::npos);
  EXPECT_TRUE(fs::exists(Sub("daemon.ready")));
  EXPECT_FALSE(fs::exists(Sub("verify_route")));
  std::string log = Read(Sub("daemon.log"));
  EXPECT_NE(log.find("通知服务已启动 (version="), std::string::npos) << log;
  EXPECT_NE(log.find("[push] 推送 #1: type=评论, source=interact"), std::string::npos) << log;

  // Heartbeat: rewritten while the worker runs.
  struct stat before {};
  // Both seconds and nanoseconds are compared, so a rewrite within the same second still counts as
  // a change.
  stat(Sub("heartbeat").c_str(), &before);
  EXPECT_TRUE(WaitFor(
      [&] {
        struct stat now {};
        stat(Sub("heartbeat").c_str(), &now);
        return now.st_mtim.tv_nsec != before.st_mtim.tv_nsec || now.st_mtim.tv_sec != before.st_mtim.tv_sec;
      },
      5000));

  auto confirm = Cli({"manage", "notices-on", "--session-key", "agent:main:main", "--confirm", "--json"});
  EXPECT_EQ(Data(confirm).find("status")->as_string(), "subscribed") << confirm.out;
  // Confirming must not restart a worker that is alive, so the pid stays the same.
  EXPECT_EQ(Pid(), pid);  // the live worker was kept

  auto status = Cli({"manage", "notices-status", "--json"});
  d = Data(status);
  EXPECT_EQ(d.find("daemon_status")->as_string(), "运行中 (PID " + std::to_string(pid) + ")");
  EXPECT_EQ(d.find("route_count")->number(), 1);
  EXPECT_EQ(d.find("recent_notices_count")->number(), 1);

  // A killed worker comes back with the next command.
  kill(pid, SIGKILL);
  // The worker must really be gone, not a zombie, before the next command can show the guard
  // bringing it back.
  ASSERT_TRUE(WaitFor([&] { return !Alive(pid); }, 5000));
  auto recent = Cli({"manage", "get-recent-notices", "--json"});
  d = Data(recent);
  EXPECT_EQ(d.find("count")->number(), 1);
  EXPECT_EQ(d.find("notices")->as_list()[0].find("ref")->number(), 1);
  int again = Pid();
  // The pid differs from the killed one only because the command started a new worker and wrote
  // its pid.
  EXPECT_NE(again, pid);
  EXPECT_TRUE(Alive(again));

  auto check = Cli({"manage", "check-notices", "--json"});
  d = Data(check);
  EXPECT_EQ(check.status, 0) << check.err;
  // kNew was already delivered as card #1, so a check finds nothing new.
  EXPECT_EQ(d.find("new_count")->number(), 0);
  EXPECT_EQ(d.find("has_new")->as_bool(), false);

  auto deal = Cli({"manage", "deal-notice", "--ref", "1", "--action-id", "agree", "--json"});
  // Ref 1 points to the comment card, which is not an actionable system notice. The command exits
  // with status 2 and makes no deal_notice call, so the server later records exactly one call.
  EXPECT_EQ(deal.status, 2);
  EXPECT_NE(deal.out.find("#1 不是可操作的系统通知"), std::string::npos) << deal.out;
  deal = Cli({"manage", "deal-notice", "--notice-id", "n9", "--action-id", "refuse", "--json"});
  EXPECT_EQ(deal.status, 0) << deal.out;
  auto deals = mcp_.Calls("deal_notice");
  ASSERT_EQ(deals.size(), 1u);
  EXPECT_EQ(core::MarshalJSON(deals[0].arguments), R"({"actionId":"refuse","noticeId":"n9"})");

  // Off: the worker is stopped and the files cleaned, the baseline kept.
  auto off = Cli({"manage", "notices-off", "--json"});
  d = Data(off);
  EXPECT_EQ(d.find("status")->as_string(), "unsubscribed") << off.out;
  EXPECT_TRUE(WaitFor([&] { return !Alive(again); }, 5000));
  EXPECT_FALSE(fs::exists(Sub("state.json")));
  // Switching off removes the worker state but keeps the baseline file.
  EXPECT_TRUE(fs::exists(Sub("baseline.json")));
  auto status_off = Cli({"manage", "notices-status", "--json"});
  EXPECT_EQ(Data(status_off).find("active")->as_bool(), false);
}

// Refusals such as a missing session key, a non-agent key or switching off with no subscription
// exit with status 0 and report their reason in status.
TEST_F(NotifyE2E, RefusalsAreAnswersNotErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string status;
  } cases[] = {
      {{"manage", "notices-on", "--json"}, "test_failed"},
      {{"manage", "notices-on", "--session-key", "user:x", "--json"}, "test_failed"},
      {{"manage", "notices-off", "--json"}, "not_subscribed"},
  };
  for (const auto& c : cases) {
    auto r = Cli(c.args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Data(r).find("status")->as_string(), c.status) << r.out;
  }
  // Without openclaw on PATH, switching on reports unsupported and starts nothing. check-notices
  // then fails with status 2, and no pid file exists.
  fs::remove(bin_ + "/openclaw");
  auto r = Cli({"manage", "notices-on", "--session-key", "agent:main:main", "--json"});
  EXPECT_EQ(Data(r).find("status")->as_string(), "unsupported");
  auto check = Cli({"manage", "check-notices", "--json"});
  EXPECT_EQ(check.status, 2);
  EXPECT_NE(check.out.find("频道消息通知未开启，请先执行 notices-on 开启"), std::string::npos);
  EXPECT_EQ(Pid(), 0);
}

}  // namespace
