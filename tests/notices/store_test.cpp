/*
 * Tests the notice store: RFC 3339 time parsing and formatting, byte-exact state, route, PID,
 * digest and hint files checked against golden copies and file modes, route edits through
 * UpdateRoute, marker files and the label lists the clean-ups return, and removal of writers'
 * temporary leftovers. The fixture gives the subscription folder sub_, Put for writing files into
 * it, tz_ and fx_; the exact timestamps expected in marker files show that the time is fixed under
 * test. The save and update calls return a core::Error, so ASSERT_FALSE on them means success.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "effects/effects.h"
#include "notice_fixture.h"
#include "notices/state.h"
#include "platform/fs.h"
#include "support/fake_processes.h"

using namespace notices;
using subtest::Golden;
using testsupport::FileMode;
using testsupport::ReadText;
namespace fs = std::filesystem;

namespace {

// Adds nothing; all setup comes from NoticeFixture.
class StoreTest : public subtest::NoticeFixture {};

// Sets the process creation mask for its lifetime and puts the old one back on destruction, so
// later tests see the original mask.
struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

}  // namespace

// An empty expected output means the text is refused. The accepted rows show that trailing
// fraction zeros are dropped (.500 becomes .5) and that the offset is kept in seconds (+08:00 is
// 28800, -05:30 is -19800). The refused rows are an impossible day, a space in place of T, no
// zone, an offset without a colon and a dot with no digits.
TEST(Rfc3339, ParseAndFormat) {
  struct Case {
    const char* in;
    const char* out;  // with fraction; "" when the text is refused
    int64_t unix;
    int32_t offset;
  };
  const Case cases[] = {
      {"2024-05-06T07:08:09Z", "2024-05-06T07:08:09Z", 1714979289, 0},
      {"2024-05-06T07:08:09.500+08:00", "2024-05-06T07:08:09.5+08:00", 1714950489, 28800},
      {"2024-05-06T07:08:09.123456789-05:30", "2024-05-06T07:08:09.123456789-05:30", 1714999089, -19800},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", Time::kZeroUnix, 0},
      {"2024-02-30T00:00:00Z", "", 0, 0},
      {"2024-05-06 07:08:09Z", "", 0, 0},
      {"2024-05-06T07:08:09", "", 0, 0},
      {"2024-05-06T07:08:09+0800", "", 0, 0},
      {"2024-05-06T07:08:09.Z", "", 0, 0},
  };
  for (const auto& c : cases) {
    Time t;
    bool ok = ParseRFC3339(c.in, &t);
    EXPECT_EQ(ok, *c.out != 0) << c.in;
    if (!ok) continue;
    EXPECT_EQ(FormatRFC3339(t, true), c.out) << c.in;
    EXPECT_EQ(t.unix, c.unix) << c.in;
    EXPECT_EQ(t.offset, c.offset) << c.in;
  }
  // The default Time is zero; the year 0001 row shows that zero corresponds to Time::kZeroUnix.
  EXPECT_TRUE(Time{}.IsZero());
  Time t;
  ASSERT_TRUE(ParseRFC3339("2024-05-06T07:08:09.5+08:00", &t));
  // With false the fraction is left out: .5 disappears and the offset stays.
  EXPECT_EQ(FormatRFC3339(t, false), "2024-05-06T07:08:09+08:00");
}

TEST_F(StoreTest, StateFilesAreByteExact) {
  Umask mask(0);  // modes must not depend on the creation mask
  StateManager sm = NewStateManager(DefaultNoticeDir());
  NoticeState st;
  st.active = true;
  // The characters <&> are included so that the golden file pins how they are encoded, byte for
  // byte.
  st.my_tiny_id = "144115<&>";
  ASSERT_TRUE(ParseRFC3339("2024-05-06T07:08:09.5+08:00", &st.created_at));
  ASSERT_FALSE(sm.SaveState(st));
  EXPECT_EQ(ReadText(sub_ + "/state.json"), Golden("state.json"));
  // With the mask at 0, these modes can only come from the store setting them itself.
  EXPECT_EQ(FileMode(sub_), 0700u);
  EXPECT_EQ(FileMode(sub_ + "/state.json"), 0600u);

  // Re-saving what was read keeps the stored offset, even in another zone.
  tz_.Set("TZ", "UTC0");
  // tzset makes the C library read the changed TZ; without it the zone change would have no effect
  // in this process.
  tzset();
  ASSERT_FALSE(sm.UpdateState([](NoticeState& s) { EXPECT_TRUE(s.active); }));
  EXPECT_EQ(ReadText(sub_ + "/state.json"), Golden("state.json"));

  // The positional fields are active, guild_id, my_tiny_id and created_at, as the loaded guild_id
  // of "9" shows; a zero time is part of the golden text.
  EXPECT_EQ(EncodeState({false, "9", "", Time{}}), Golden("state_inactive.json"));
  Put("state.json", Golden("state_inactive.json"));
  auto loaded = sm.LoadState();
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(loaded->created_at.IsZero());
  EXPECT_EQ(loaded->guild_id, "9");
  Put("state.json", R"({"active":true,"created_at":"yesterday"})");  // bad time: inactive
  EXPECT_FALSE(sm.IsActive());

  Route r;
  r.openclaw_bin = "/opt/bin/openclaw";
  AppendRouteTarget(r, {"agent:main:a"});
  AppendRouteTarget(r, {"agent:ops:b"});
  AppendRouteTarget(r, {"agent:main:a"});  // replaced where it stands
  ASSERT_FALSE(sm.SaveRoute(r));
  EXPECT_EQ(ReadText(sub_ + "/push_route.json"), Golden("push_route.json"));
  EXPECT_EQ(FileMode(sub_ + "/push_route.json"), 0600u);
  auto route = sm.LoadRoute();
  ASSERT_TRUE(route.ok());
  EXPECT_EQ(route->targets, r.targets);
  // An empty route encodes as a bare object, with no key for the empty target list or the empty
  // program path.
  EXPECT_EQ(EncodeRoute({}), "{}");

  ASSERT_FALSE(sm.SaveWorkerPID(4242));
  EXPECT_EQ(ReadText(sub_ + "/daemon.pid"), Golden("daemon.pid"));
  EXPECT_EQ(*sm.LoadWorkerPID(), 4242);

  std::map<std::string, std::string> digest = {{"BUSINESS_TYPE_MANAGE", "1700000000000"},
                                               {"BUSINESS_TYPE_GUILD_ASSISTANT", "1700000000001"}};
  ASSERT_FALSE(sm.SaveDigestTS(digest));
  EXPECT_EQ(ReadText(sub_ + "/digest_ts.json"), Golden("digest_ts.json"));
  EXPECT_EQ(sm.LoadDigestTS(), digest);
  Put("digest_ts.json", "{broken");
  // Broken JSON gives an empty map rather than an error.
  EXPECT_TRUE(sm.LoadDigestTS().empty());

  ASSERT_FALSE(SaveHintState({"1.0.10"}));
  EXPECT_EQ(ReadText(HintStatePath()), Golden("hint.json"));

  // Only the files themselves are left: no temporary files.
  auto names = platform::ListDir(sub_);
  ASSERT_TRUE(names.ok());
  // Every save writes a ".tmp" name first and renames it; any such name still present means a
  // write was left unfinished.
  for (const auto& n : *names) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
}

// A missing file and a wrongly typed session_key both load as errors.
TEST_F(StoreTest, RouteEditsAndUpdates) {
  StateManager sm(sub_);
  EXPECT_FALSE(sm.LoadRoute().ok());  // missing: an error callers read as no route
  Put("push_route.json", R"({"targets":[{"session_key":1}]})");
  EXPECT_FALSE(sm.LoadRoute().ok());
  fs::remove(sub_ + "/push_route.json");

  // Adding k1, k2 and then k1 again gives [k1, k2], because a repeated key is replaced where it
  // stands. Removing k1 then leaves [k2]; an unknown key reports false.
  ASSERT_FALSE(sm.UpdateRoute([](Route& r) {
    AppendRouteTarget(r, {"k1"});
    AppendRouteTarget(r, {"k2"});
    AppendRouteTarget(r, {"k1"});
    return core::Error();
  }));
  ASSERT_FALSE(sm.UpdateRoute([](Route& r) {
    EXPECT_TRUE(RemoveRouteBySessionKey(r, "k1"));
    EXPECT_FALSE(RemoveRouteBySessionKey(r, "nope"));
    return core::Error();
  }));
  EXPECT_EQ(sm.LoadRoute()->targets, (std::vector<RouteTarget>{{"k2"}}));
  // A failing change saves nothing.
  EXPECT_TRUE(sm.UpdateRoute([](Route& r) {
    r.targets.clear();
    return core::Error::Plain("stop");
  }));
  EXPECT_EQ(sm.LoadRoute()->targets.size(), 1u);

  // Only the first match is removed: [same, other, same] becomes [other, same].
  Route twice{{{"same"}, {"other"}, {"same"}}, ""};
  EXPECT_TRUE(RemoveRouteBySessionKey(twice, "same"));
  EXPECT_EQ(twice.targets, (std::vector<RouteTarget>{{"other"}, {"same"}}));
  ASSERT_FALSE(sm.RemoveRoute());
  EXPECT_FALSE(fs::exists(sub_ + "/push_route.json"));
}

TEST_F(StoreTest, MarkerFilesAndCleanup) {
  WriteHeartbeat();
  // The heartbeat holds the timestamp alone, the ready signal holds the PID, a space and the
  // timestamp, and the error file holds the timestamp, a space and the message.
  EXPECT_EQ(ReadText(sub_ + "/heartbeat"), "2023-11-15T06:13:20+08:00");
  EXPECT_EQ(FileMode(sub_ + "/heartbeat"), 0600u);
  WriteReadySignal();
  EXPECT_EQ(ReadText(sub_ + "/daemon.ready"), std::to_string(getpid()) + " 2023-11-15T06:13:20+08:00");
  EXPECT_FALSE(HasWorkerError());
  WriteWorkerError("连续失败 3 次");
  EXPECT_TRUE(HasWorkerError());
  EXPECT_EQ(ReadWorkerError(), "2023-11-15T06:13:20+08:00 连续失败 3 次");
  WriteTestPassed("agent:main:a");
  EXPECT_EQ(ReadText(sub_ + "/test_passed"), "agent:main:a");
  // Surrounding whitespace and the newline are trimmed on read.
  Put("verify_route", "  agent:main:a\n");
  EXPECT_EQ(ReadRouteVerify(), "agent:main:a");
  ClearRouteVerify();
  EXPECT_EQ(ReadRouteVerify(), "");

  StateManager sm(sub_);
  ASSERT_FALSE(sm.SaveState({true, "", "u", LocalTime(1700000000)}));
  ASSERT_FALSE(sm.SaveRoute({{{"k"}}, ""}));
  ASSERT_FALSE(sm.SaveWorkerPID(1));
  ASSERT_FALSE(sm.SaveDigestTS({}));
  WriteRouteVerify("k");
  Put("baseline.json", "{}");
  Put("daemon.log", "x\n");
  // One label for each of the eleven files created above, in a fixed order; the second call finds
  // nothing left and returns an empty list.
  EXPECT_EQ(sm.CleanupFull(), (std::vector<std::string>{"订阅状态", "推送路由", "通知服务PID", "摘要时间戳缓存",
                                                        "通知服务心跳", "通知服务就绪信号", "通知服务错误标记",
                                                        "推送测试标记", "通道验证标记", "通知基线", "通知服务日志"}));
  EXPECT_TRUE(sm.CleanupFull().empty());
  // These clear files that are already gone; nothing is checked beyond the calls returning.
  ClearWorkerError();
  ClearTestPassed();

  // Without a home folder the marker writers do nothing.
  fx_.home("");
  WriteHeartbeat();
  WriteWorkerError("x");
  EXPECT_FALSE(HasWorkerError());
  EXPECT_EQ(ReadRouteVerify(), "");
  // The hint writer returns no error without a home and simply does nothing, while SaveState below
  // does report an error.
  EXPECT_FALSE(SaveHintState({"1"}));
  EXPECT_TRUE(NewStateManager(DefaultNoticeDir()).SaveState({}));
}

// A writer killed before its rename leaves "<file>.tmp-<pid>-<hex>"; the
// clean-ups remove those of processes that are gone (no label for them), a
// running writer's stays. A file that cannot be removed is reported.
TEST_F(StoreTest, CleanupRemovesLeftoversAndReportsWhatStays) {
  // Only PID 4242 counts as running, so the leftovers of writers 77 and 78 are removed and the
  // leftover of 4242 stays.
  testsupport::FakeProcesses procs;
  procs.alive = {4242};
  effects::Override fx;
  fx.processes(procs);
  StateManager sm(sub_);
  Put("state.json", "{}");
  Put("state.json.tmp-77-0a1b2c3d4e5f", "{");
  Put("baseline.json.tmp-78-0a", "{");
  Put("push_route.json.tmp-4242-0b", "{");
  // The non-empty folder under daemon.pid makes that removal fail.
  fs::create_directories(sub_ + "/daemon.pid/x");  // in the way of a removal
  core::Error failed;
  // The label list contains only the real state file; removed leftovers have no label, and the
  // failure comes back through failed.
  EXPECT_EQ(sm.Cleanup(&failed), std::vector<std::string>{"订阅状态"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed.message(), "remove " + sub_ + "/daemon.pid: is a directory");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(sub_)) left.insert(e.path().filename().string());
  // The store's lock file may be present and is not part of the check.
  left.erase(".lock");
  EXPECT_EQ(left, (std::set<std::string>{"daemon.pid", "push_route.json.tmp-4242-0b"}));
  // Missing files are no failure.
  fs::remove_all(sub_ + "/daemon.pid");
  core::Error none;
  EXPECT_TRUE(sm.CleanupFull(&none).empty());
  EXPECT_FALSE(none);
}
