/*
 * Tests the subscription folder: state and pid loading, baseline loading, the once-per-version
 * hint file, the worker guard, and both cleanups. Each test runs in a temporary home.
 * FakeProcesses decides which programs are found on PATH, and InstallOpenClaw makes openclaw one
 * of them. Put writes raw files under the subscription folder, so the loaders are driven through
 * missing, broken and wrong-typed input.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "effects/effects.h"
#include "notices/baseline.h"
#include "notices/guard.h"
#include "notices/state.h"
#include "support/fake_processes.h"
#include "support/temp_home.h"

using namespace notices;
namespace fs = std::filesystem;

namespace {

using testsupport::FileMode;
using testsupport::ReadText;

class NoticesTest : public ::testing::Test {
 protected:
  // The worker flag starts false so the code behaves as an ordinary command. Tests that need the
  // worker flip the flag in a nested Override, which ends with its scope.
  void SetUp() override { fx_.processes(procs_).config(&platform::Config::worker, false); }
  void InstallOpenClaw() { procs_.paths["openclaw"] = "/usr/local/bin/openclaw"; }
  void Put(const std::string& rel, const std::string& content) {
    std::string p = sub_ + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  testsupport::TempHome temp_;
  const std::string home_ = temp_.path();
  testsupport::FakeProcesses procs_;
  effects::Override fx_;
  const std::string sub_ = home_ + "/.mivocli/subscription";
};

}  // namespace

TEST_F(NoticesTest, StateLoading) {
  StateManager sm = NewStateManager(DefaultNoticeDir());
  EXPECT_EQ(sm.dir(), sub_);
  auto st = sm.LoadState();  // no file
  ASSERT_TRUE(st.ok());
  EXPECT_FALSE(st->active);

  Put("state.json", "{broken");
  ASSERT_TRUE(sm.LoadState().ok());
  EXPECT_FALSE(sm.IsActive());

  // One field of the wrong type discards the whole state, so the valid my_tiny_id is lost too.
  Put("state.json", R"({"active":"yes","my_tiny_id":"7"})");  // wrong type: nothing survives
  ASSERT_TRUE(sm.LoadState().ok());
  EXPECT_EQ(sm.LoadState()->my_tiny_id, "");

  Put("state.json", R"({"active":true,"my_tiny_id":"144115","created_at":"2024-01-01T00:00:00+08:00"})");
  EXPECT_TRUE(sm.IsActive());
  EXPECT_EQ(sm.LoadState()->my_tiny_id, "144115");

  fs::remove(sub_ + "/state.json");
  // A folder where the file should be is a read error, unlike a missing or broken file, which
  // gives an empty state.
  fs::create_directories(sub_ + "/state.json");  // unreadable: an error, not active
  EXPECT_FALSE(sm.LoadState().ok());
  EXPECT_FALSE(sm.IsActive());

  EXPECT_FALSE(sm.LoadWorkerPID().ok());  // missing pid file is an error
  Put("daemon.pid", "{}");
  // A pid file without a pid reads as 0 rather than as an error.
  EXPECT_EQ(*sm.LoadWorkerPID(), 0);
  Put("daemon.pid", R"({"pid":4242})");
  EXPECT_EQ(*sm.LoadWorkerPID(), 4242);

  // With no home folder, every derived path is empty.
  fx_.home("");
  EXPECT_EQ(DefaultNoticeDir(), "");
  EXPECT_EQ(HeartbeatPath(), "");
  EXPECT_EQ(HintStatePath(), "");
}

TEST_F(NoticesTest, BaselineLoading) {
  BaselineManager bm = NewStateManager(sub_).GetBaselineManager();
  // An empty, null, non-JSON or non-object file, or a watermark of the wrong type, each load as an
  // empty baseline instead of an error.
  for (const char* text : {"", "null", "{not json", "[1]", R"({"sources":{"interact":{"watermark":"x"}}})"}) {
    if (*text) Put("baseline.json", text);
    auto b = bm.Load();
    ASSERT_TRUE(b.ok()) << text;
    EXPECT_TRUE(b->sources.empty()) << text;
    EXPECT_FALSE(b->dm) << text;
  }
  Put("baseline.json", R"({"sources":{
      "dm":{"watermark":5,"recent_notices":[{"ref":3,"source":"dm","guild_id":"g-dm","channel_id":"c1"}]},
      "interact":{"watermark":10,"at_watermark":["a"],"ids":["old"],
        "recent_notices":[{"ref":2,"source":"interact","feed_id":"f2","ts":10,"pushed":true},
                          {"ref":3,"source":"interact","feed_id":"f3"}]},
      "system":null},
    "my_tiny_id":"u1","next_ref":3,"ids":["legacy"],
    "dm":{"channels":[{"guild_id":"g","channel_id":"c","last_seq":"9"}]}})");
  auto b = bm.Load();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->next_ref, 3);
  EXPECT_EQ(b->my_tiny_id, "u1");
  ASSERT_TRUE(b->dm);
  EXPECT_EQ(b->dm->channels.at(0).last_seq, "9");
  EXPECT_EQ(b->sources.at("interact").at_watermark, std::vector<std::string>{"a"});
  // The stored key "ts" fills timestamp.
  EXPECT_EQ(b->sources.at("interact").recent_notices.at(0).timestamp, 10);
  // Ref 3 is held by two sources: interaction notices are looked at first.
  const RecentNotice* n = FindRecentNoticeByRef(*b, 3);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->feed_id, "f3");
  EXPECT_EQ(FindRecentNoticeByRef(*b, 99), nullptr);

  fs::remove(sub_ + "/baseline.json");
  fs::create_directories(sub_ + "/baseline.json");
  // Only an unreadable file fails the load.
  EXPECT_FALSE(bm.Load().ok());
}

TEST_F(NoticesTest, HintFileOncePerVersion) {
  // The hint needs openclaw on PATH, a non-worker process and inactive notices. It shows once per
  // version.
  EXPECT_FALSE(ShouldShowNoticeHint("1.0.10"));  // no openclaw on PATH
  InstallOpenClaw();
  EXPECT_TRUE(ShouldShowNoticeHint("1.0.10"));
  MarkHintShownForVersion("1.0.10");
  std::string file = home_ + "/.mivocli/.subscribe_hint_state.json";
  EXPECT_EQ(ReadText(file), "{\n  \"last_shown_version\": \"1.0.10\"\n}");
  // The hint file is private (0600) inside a 0700 folder, and no .tmp file is left behind.
  EXPECT_EQ(FileMode(file), 0600u);
  EXPECT_EQ(FileMode(home_ + "/.mivocli"), 0700u);
  EXPECT_FALSE(fs::exists(file + ".tmp"));
  EXPECT_FALSE(ShouldShowNoticeHint("1.0.10"));
  EXPECT_TRUE(ShouldShowNoticeHint("1.0.11"));
  EXPECT_EQ(EncodeHintState({}), "{}");

  {
    effects::Override worker;
    worker.config(&platform::Config::worker, true);
    EXPECT_TRUE(IsWorkerProcess());
    EXPECT_FALSE(ShouldShowNoticeHint("2.0"));
  }
  EXPECT_FALSE(IsWorkerProcess());

  Put("state.json", R"({"active":true})");
  EXPECT_FALSE(ShouldShowNoticeHint("2.0"));  // notifications already on
}

TEST_F(NoticesTest, GuardReportsNoneOrRecordedFailure) {
  InstallOpenClaw();
  // With no state file the guard reports none even though openclaw is found.
  EXPECT_EQ(GuardWorker({"manage", "notify-daemon", "--__worker__"}).status, "none");  // no state
  Put("state.json", R"({"active":true})");
  Put("daemon_error", "2024-01-01T00:00:00Z 连续失败");
  {
    effects::Override worker;
    worker.config(&platform::Config::worker, true);
    EXPECT_EQ(GuardWorker({}).status, "none");
  }
  auto g = GuardWorker({});
  // Active state plus a daemon_error file gives failed with pid 0 and a message quoting the file's
  // text. Inside the worker, or without openclaw, the guard reports none.
  EXPECT_EQ(g.status, "failed");
  EXPECT_EQ(g.pid, 0);
  EXPECT_EQ(g.err.message(),
            "通知服务因连续检查失败而停止（2024-01-01T00:00:00Z 连续失败）。请重新执行 notices-on 以重置。");
  procs_.paths.clear();
  EXPECT_EQ(GuardWorker({}).status, "none");
}

TEST_F(NoticesTest, CleanupOnTokenChange) {
  Put("baseline.json", "{}");
  Put("daemon.log", "old\n");
  MarkHintShownForVersion("1.0.10");
  std::string hint = home_ + "/.mivocli/.subscribe_hint_state.json";
  // Without a state file nothing is removed and false is returned.
  EXPECT_FALSE(CleanupOnTokenChange());  // no state: nothing touched
  EXPECT_TRUE(fs::exists(sub_ + "/baseline.json"));
  EXPECT_EQ(ReadText(sub_ + "/daemon.log"), "old\n");
  EXPECT_TRUE(fs::exists(hint));

  Put("state.json", R"({"active":true})");
  Put("heartbeat", "t");
  Put("verify_route", "k");
  EXPECT_TRUE(CleanupOnTokenChange());
  std::string log = ReadText(sub_ + "/daemon.log");
  std::regex want(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] token 更换，已清理: 订阅状态, 通知服务心跳, 通道验证标记, 通知基线, 通知服务日志
\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] baseline 文件已删除
)");
  // The whole log must match, so the old "old" line is gone. Each removed item is named, in order,
  // on one timestamped line, followed by a line for the baseline.
  EXPECT_TRUE(std::regex_match(log, want)) << log;
  EXPECT_FALSE(fs::exists(sub_ + "/baseline.json"));
  EXPECT_FALSE(fs::exists(sub_ + "/state.json"));
  EXPECT_FALSE(fs::exists(hint));
}

TEST_F(NoticesTest, CleanupKeepsBaselineAndLog) {
  StateManager sm(sub_);
  // Cleanup returns the labels of what it removed, in order, so an empty folder gives an empty
  // list. Unlike the token-change cleanup, it keeps baseline.json.
  EXPECT_TRUE(sm.Cleanup().empty());
  Put("heartbeat", "t");
  Put("verify_route", "k");
  Put("baseline.json", "{}");
  EXPECT_EQ(sm.Cleanup(), (std::vector<std::string>{"通知服务心跳", "通道验证标记"}));
  EXPECT_TRUE(fs::exists(sub_ + "/baseline.json"));
}
