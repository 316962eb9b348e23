// Worker process control: the guard's decisions, stopping only our own
// worker, waits, the executable watch, log rotation and duration texts.
#include "notices/worker_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "effects/effects.h"
#include "notices/guard.h"
#include "support/fake_clock.h"
#include "support/fake_processes.h"
#include "support/temp_home.h"

using namespace notices;
namespace fs = std::filesystem;

namespace {

using testsupport::ReadText;

// The fake processes resolve "openclaw" to a fixed path. clock_ serves as both the clock and the
// sleeper, so waits are recorded in clock_.sleeps instead of taking real time.
class WorkerControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    procs_.paths["openclaw"] = "/usr/local/bin/openclaw";
    fx_.processes(procs_).clock(clock_).sleeper(clock_).config(&platform::Config::worker, false);
  }
  // Writes into the subscription folder, creating its parents.
  void Put(const std::string& rel, const std::string& content) {
    std::string p = sub_ + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  // Sets the heartbeat's modification time `age` seconds into the past.
  void AgeHeartbeat(int age) {
    Put("heartbeat", "t");
    struct utimbuf t;
    // clock_ starts at the real current time, so an age computed from platform::NowUnix matches
    // the file's real modification time.
    t.actime = t.modtime = platform::NowUnix() - age;
    utime((sub_ + "/heartbeat").c_str(), &t);
  }

  testsupport::TempHome home_;
  std::string sub_ = home_.path() + "/.mivocli/subscription";
  testsupport::FakeProcesses procs_;
  testsupport::FakeClock clock_{time(nullptr)};
  effects::Override fx_;
};

// The arguments the guard passes to the restarted worker after the executable.
const std::vector<std::string> kArgs = {"manage", "notify-daemon", "--__worker__"};

// At 59 seconds the heartbeat still counts as fresh; 60 is the boundary tested next.
TEST_F(WorkerControlTest, GuardLeavesALiveWorkerAlone) {
  Put("state.json", R"({"active":true})");
  Put("daemon.pid", R"({"pid":4242})");
  procs_.alive = {4242};
  procs_.ours = {4242};
  AgeHeartbeat(59);
  auto g = GuardWorker(kArgs);
  EXPECT_EQ(g.status, "none");
  EXPECT_TRUE(procs_.starts.empty());
}

// A restart terminates the old worker and starts a new one with MIVOCLI_DAEMON_WORKER=1, its
// output in daemon.log and its working folder at home. It then writes the new PID, 5000 from the
// fake, and removes the stale ready signal.
TEST_F(WorkerControlTest, GuardRestartsAWorkerWithAStaleHeartbeat) {
  Put("state.json", R"({"active":true})");
  Put("daemon.pid", R"({"pid":4242})");
  Put("daemon.ready", "4242 x");
  procs_.alive = {4242};
  procs_.ours = {4242};
  AgeHeartbeat(60);  // 60 seconds old counts as dead
  auto g = GuardWorker(kArgs);
  EXPECT_EQ(g.status, "restarted");
  EXPECT_FALSE(g.err) << g.err.message();
  EXPECT_EQ(g.pid, 5000);
  EXPECT_EQ(procs_.terminated, std::vector<int>{4242});
  ASSERT_EQ(procs_.starts.size(), 1u);
  const auto& s = procs_.starts[0];
  EXPECT_EQ(s.argv, (std::vector<std::string>{procs_.exe, "manage", "notify-daemon", "--__worker__"}));
  EXPECT_EQ(s.env.at("MIVOCLI_DAEMON_WORKER"), "1");
  EXPECT_EQ(s.log_path, sub_ + "/daemon.log");
  EXPECT_EQ(s.dir, home_.path());
  EXPECT_EQ(ReadText(sub_ + "/daemon.pid"), R"({"pid":5000})");
  EXPECT_TRUE(fs::exists(sub_ + "/heartbeat"));  // written before the start
  EXPECT_FALSE(fs::exists(sub_ + "/daemon.ready"));
}

// PID 777 is alive but not in ours, so it is never terminated, yet a new worker is still started.
TEST_F(WorkerControlTest, GuardNeverSignalsAProcessThatIsNotOurWorker) {
  Put("state.json", R"({"active":true})");
  Put("daemon.pid", R"({"pid":777})");
  procs_.alive = {777};  // the id now belongs to some other program
  auto g = GuardWorker(kArgs);
  EXPECT_EQ(g.status, "restarted");
  EXPECT_TRUE(procs_.terminated.empty());
  EXPECT_EQ(procs_.starts.size(), 1u);
}

// The start error is wrapped twice, first by the start and then by the guard's recovery prefix.
TEST_F(WorkerControlTest, GuardReportsStartFailures) {
  Put("state.json", R"({"active":true})");
  procs_.start_error = "exec: permission denied";
  auto g = GuardWorker(kArgs);
  EXPECT_EQ(g.status, "failed");
  EXPECT_EQ(g.pid, 0);
  EXPECT_EQ(g.err.message(), "通知服务自动恢复失败: 启动通知服务失败: exec: permission denied");

  // A worker that starts but is gone at once.
  procs_.start_error.clear();
  // Alive always reports false here, and the inner Override replaces procs_ for the rest of this
  // test.
  struct Vanishing : testsupport::FakeProcesses {
    bool Alive(int) override { return false; }
  } vanishing;
  vanishing.paths = procs_.paths;
  effects::Override fx;
  fx.processes(vanishing);
  g = GuardWorker(kArgs);
  EXPECT_EQ(g.status, "failed");
  EXPECT_EQ(g.pid, 5000);
  EXPECT_EQ(g.err.message(), "通知服务 (PID=5000) 未能在 1s 内启动");
  // 20 sleeps of 50 ms make up the one-second wait.
  EXPECT_EQ(clock_.sleeps.size(), 20u);  // polled every 50 ms for the second
}

TEST_F(WorkerControlTest, AStartNeedsItsLogFile) {
  fs::create_directories(sub_ + "/daemon.log");  // a folder cannot take the worker's output
  auto started = StartWorkerProcess(kArgs);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message(), "打开日志文件失败: open " + sub_ + "/daemon.log: is a directory");
  EXPECT_TRUE(procs_.starts.empty());
}

TEST_F(WorkerControlTest, StopAndWaits) {
  Put("heartbeat", "t");
  procs_.alive = {10, 11};
  procs_.ours = {10};
  // A non-zero result is an error. The heartbeat is removed even when nothing is signalled; PID 0
  // returns no error.
  EXPECT_TRUE(StopWorkerProcess(11));  // not ours: not signalled, reported like a missing process
  EXPECT_TRUE(procs_.terminated.empty());
  EXPECT_FALSE(fs::exists(sub_ + "/heartbeat"));
  EXPECT_FALSE(StopWorkerProcess(10));
  EXPECT_EQ(procs_.terminated, std::vector<int>{10});
  EXPECT_FALSE(StopWorkerProcess(0));

  EXPECT_EQ(WaitForWorkerAlive(0).message(), "无效的进程 PID: 0");
  // PID 0 and a process that is not ours both end at once, with no sleep recorded.
  EXPECT_TRUE(WaitForProcessExit(0, std::chrono::seconds(2)));
  EXPECT_TRUE(WaitForProcessExit(11, std::chrono::seconds(2)));  // not ours: gone for us
  EXPECT_TRUE(clock_.sleeps.empty());
  procs_.alive = procs_.ours = {12};  // our worker never ends: waited out, 50 ms at a time
  EXPECT_FALSE(WaitForProcessExit(12, std::chrono::seconds(2)));
  // 2 s at 50 ms per poll gives 40 sleeps before the wait gives up and returns false.
  EXPECT_EQ(clock_.sleeps.size(), 40u);
}

// The fake reports the executable with a " (deleted)" suffix, which the watch strips. Moving the
// modification time 100 s back still counts as an update, so any change is noticed, and
// InitBinaryWatch takes the new time as its baseline.
TEST_F(WorkerControlTest, BinaryWatch) {
  std::string exe = home_.path() + "/cli";
  std::ofstream(exe) << "v1";
  procs_.exe = exe + " (deleted)";
  InitBinaryWatch();
  EXPECT_EQ(WatchedExecutable(), exe);
  EXPECT_FALSE(BinaryUpdated());
  struct utimbuf t;
  t.actime = t.modtime = time(nullptr) - 100;
  utime(exe.c_str(), &t);
  EXPECT_TRUE(BinaryUpdated());
  InitBinaryWatch();
  EXPECT_FALSE(BinaryUpdated());
}

TEST_F(WorkerControlTest, RotateLogKeepsTheLastWholeLines) {
  const int64_t limit = 2 * 1024 * 1024;
  Put("daemon.log", std::string(limit, 'x'));
  RotateLogIfNeeded();
  // A file of exactly 2 MiB is left untouched; rotation only happens above the limit.
  EXPECT_EQ(fs::file_size(sub_ + "/daemon.log"), static_cast<uintmax_t>(limit));

  std::string line(99, 'a');
  line += '\n';
  std::string big;
  for (int i = 0; i < 30000; ++i) big += line;  // 3,000,000 bytes
  Put("daemon.log", big);
  RotateLogIfNeeded();
  std::string out = ReadText(sub_ + "/daemon.log");
  size_t nl = out.find('\n');
  std::string head = out.substr(0, nl + 1);
  std::string kept = out.substr(nl + 1);
  // 3,000,000 bytes is 2929 KB after truncation. The tail is made of whole 100-byte lines of at
  // most 1 MiB, for example 10485 lines (1,048,500 bytes), which is 1023 KB.
  EXPECT_NE(head.find("] [rotate] 日志已轮转，保留最近 1023KB（原始 2929KB）\n"), std::string::npos) << head;
  EXPECT_LE(kept.size(), 1024u * 1024u);
  EXPECT_EQ(kept.size() % 100, 0u);  // whole lines only
  EXPECT_EQ(kept.substr(0, 100), line);
}

// Below a second the form is milliseconds; fractional seconds keep their decimal; from a minute up
// every larger unit is followed by the smaller ones, even when they are zero.
TEST(DurationText, CompactForms) {
  using namespace std::chrono;
  struct Case {
    nanoseconds d;
    const char* want;
  } cases[] = {
      {seconds(0), "0s"},           {seconds(5), "5s"},     {seconds(90), "1m30s"}, {milliseconds(2500), "2.5s"},
      {milliseconds(300), "300ms"}, {minutes(10), "10m0s"}, {hours(1), "1h0m0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.d), c.want);
}

}  // namespace
