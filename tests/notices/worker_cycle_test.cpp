// One worker cycle that finds notices of several kinds at once: every new
// notice is delivered by its own push, failures are tried again, stored
// notices of earlier cycles are retried, and nothing is delivered twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "notices/clean.h"
#include "notices/commands.h"
#include "notices/internal.h"
#include "support/fake_clock.h"
#include "support/fake_processes.h"
#include "support/scripted_caller.h"
#include "support/temp_home.h"

namespace notices {
namespace {

namespace fs = std::filesystem;

// What each notice's card carries, to tell the deliveries apart.
constexpr const char* kInteract = "互动甲";
constexpr const char* kSystem = "系统乙";
constexpr const char* kDM = "私信丙";
constexpr const char* kEarlier = "旧通知丁";  // stored by an earlier cycle, never delivered

enum class Fail { None, Once, Always };

// Who a stored notice is from, as the cards carry it.
std::string Who(const RecentNotice& n) { return n.source == kSourceDM ? n.summary : n.poster_nick; }

// The OpenClaw program: counts the runs per notice and fails as told. At
// each run it notes the notices delivered before whose mark is not yet in
// the stored baseline (a worker ended then would deliver them again).
class FakeOpenClaw : public testsupport::FakeProcesses {
 public:
  core::Result<platform::ProcessResult> Run(const platform::ProcessOptions& o) override {
    if (!baseline.empty()) {
      auto stored = NewBaselineManager(baseline).Load();
      for (const auto& [name, src] : stored->sources)
        for (const auto& n : src.recent_notices)
          if (!n.pushed && delivered.count(Who(n))) unmarked.push_back(Who(n));
    }
    std::string message = o.argv.size() > 5 ? o.argv[5] : "";
    for (const char* who : {kInteract, kSystem, kDM, kEarlier}) {
      if (message.find(who) == std::string::npos) continue;
      int n = ++attempts[who];
      Fail f = fail.count(who) ? fail[who] : Fail::None;
      bool ok = f == Fail::None || (f == Fail::Once && n > 1);
      if (ok) ++delivered[who];
      return platform::ProcessResult{ok ? 0 : 1, 0, false, "", ""};
    }
    ++unknown;
    return platform::ProcessResult{0, 0, false, "", ""};
  }
  std::map<std::string, Fail> fail;
  std::map<std::string, int> attempts, delivered;
  int unknown = 0;
  std::string baseline;               // path of the stored baseline
  std::vector<std::string> unmarked;  // delivered earlier, unmarked at a later run
};

// The service: answers by tool name; the first digest query switches
// notifications off, so the loop ends after this one cycle.
class Service : public testsupport::ScriptedCaller {
 public:
  explicit Service(std::string state_path) : state_path_(std::move(state_path)) {}
  core::Result<core::Value> Call(const std::string& tool, const core::Object& args) override {
    if (tool == "query_user_guild_digest") std::ofstream(state_path_) << R"({"active":false})";
    return ScriptedCaller::Call(tool, args);
  }

 private:
  std::string state_path_;
};

const char* kInteractRaw = R"({"type":"NOTICE_TYPE_PSV_DOCOMMENT",
  "originFeed":{"id":"abc_B_1","createTime":1700000000,"poster":{"id":"author1"}},
  "psvFeed":{"id":"x_c_1_B_9","createTime":"1700000100","poster":{"id":"u"}},
  "posterInfo":{"nick":"互动甲","id":"u7"},"summary":"好看"})";
const char* kSystemRaw = R"({"noticeId":"n1","title":[{"type":2,"content":"系统乙"}],
  "subTitle":[{"content":"申请加入"}],"createTs":"1700000100"})";

std::string DMList(const std::string& seq) {
  return R"({"rptMyDirectMessageInfo":[{"guildId":"g1","channelId":"c1","lastestMsgSeq":{"uint64Seq":")" + seq +
         R"("}}]})";
}

TEST(WorkerCycle, EachNoticeIsDeliveredByItsOwnPushOnly) {
  struct Case {
    const char* name;
    bool interact, system, dm;
    std::map<std::string, Fail> fail;
    std::map<std::string, int> attempts;  // runs per notice; earlier notice always 1
  } cases[] = {
      {"interaction", true, false, false, {}, {{kInteract, 1}}},
      {"system", false, true, false, {}, {{kSystem, 1}}},
      {"direct message", false, false, true, {}, {{kDM, 1}}},
      {"interaction+system", true, true, false, {}, {{kInteract, 1}, {kSystem, 1}}},
      {"interaction+dm", true, false, true, {}, {{kInteract, 1}, {kDM, 1}}},
      {"system+dm", false, true, true, {}, {{kSystem, 1}, {kDM, 1}}},
      {"all three", true, true, true, {}, {{kInteract, 1}, {kSystem, 1}, {kDM, 1}}},
      // A first delivery that fails is tried again within its own push.
      {"interaction fails once", true, true, true, {{kInteract, Fail::Once}}, {{kInteract, 2}, {kSystem, 1}, {kDM, 1}}},
      {"system fails once", true, true, true, {{kSystem, Fail::Once}}, {{kInteract, 1}, {kSystem, 2}, {kDM, 1}}},
      {"dm fails once", true, true, true, {{kDM, Fail::Once}}, {{kInteract, 1}, {kSystem, 1}, {kDM, 2}}},
      {"system alone fails once", false, true, false, {{kSystem, Fail::Once}}, {{kSystem, 2}}},
      // A notice that keeps failing is offered again by every later push.
      {"interaction keeps failing",
       true,
       true,
       true,
       {{kInteract, Fail::Always}},
       {{kInteract, 4}, {kSystem, 1}, {kDM, 1}}},
      {"system keeps failing", true, true, true, {{kSystem, Fail::Always}}, {{kInteract, 1}, {kSystem, 3}, {kDM, 1}}},
      {"dm keeps failing", true, true, true, {{kDM, Fail::Always}}, {{kInteract, 1}, {kSystem, 1}, {kDM, 2}}},
      {"system keeps failing, no dm", true, true, false, {{kSystem, Fail::Always}}, {{kInteract, 1}, {kSystem, 2}}},
      {"earlier notice keeps failing",
       true,
       true,
       false,
       {{kEarlier, Fail::Always}},
       {{kInteract, 1}, {kSystem, 1}, {kEarlier, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempHome home;
    const std::string sub = home.path() + "/.mivocli/subscription";
    fs::create_directories(sub);
    fs::create_directories(home.path() + "/.openclaw/agents/main/sessions");
    std::ofstream(home.path() + "/.openclaw/agents/main/sessions/sessions.json")
        << R"({"agent:main:main":{"sessionId":"sess-1"}})";
    std::ofstream(sub + "/state.json") << R"({"active":true})";
    std::ofstream(sub + "/push_route.json") << R"({"targets":[{"session_key":"agent:main:main"}]})";

    auto sm = NewStateManager(sub);
    Baseline b;
    b.GetSource(kSourceInteract).watermark = 1700000050;
    b.GetSource(kSourceSystem).watermark = 1700000050;
    b.dm = DMBaseline{ExtractDMList(testsupport::J(DMList("41")))};
    RecentNotice earlier;
    earlier.ref = 1;
    earlier.source = kSourceInteract;
    earlier.type = "评论";
    earlier.poster_nick = kEarlier;
    earlier.summary = "早先";
    b.GetSource(kSourceInteract).recent_notices.push_back(earlier);
    b.next_ref = 1;
    ASSERT_FALSE(sm.GetBaselineManager().Save(b));

    auto service = std::make_shared<Service>(sub + "/state.json");
    std::string datas;
    if (c.interact)
      datas += R"({"businessType":"BUSINESS_TYPE_MEMBER_INTERACTION_NOTIFY","latestTimeStampMs":"1700000100000"})";
    if (c.system)
      datas += std::string(datas.empty() ? "" : ",") +
               R"({"businessType":"BUSINESS_TYPE_MANAGE","latestTimeStampMs":"1700000100000"})";
    service->OnStructured("query_user_guild_digest",
                          R"({"datas":[)" + datas + R"(],"nextCallTimeStamp":"1800000000"})");
    service->OnStructured("get_interact_notice", std::string(R"({"notices":[)") + kInteractRaw + "]}");
    service->OnStructured("get_notice_list", std::string(R"({"noticeList":[)") + kSystemRaw + "]}");
    service->OnStructured("query_normal_dm_list", DMList(c.dm ? "45" : "41"));
    service->OnStructured("query_guild_channel_msg", R"({"guildChannelMsg":{"msgs":[
      {"msgSeq":"45","text":"私信丙","msgTime":"1700000100","fromTinyId":"u1"}]}})");

    testsupport::FakeClock clock;
    FakeOpenClaw procs;
    procs.paths["openclaw"] = "/opt/oc/openclaw";
    procs.fail = c.fail;
    procs.baseline = sm.GetBaselineManager().path();
    std::ostringstream err;
    effects::Override fx;
    fx.clock(clock).sleeper(clock).processes(procs).caller(service).err(err);
    fx.config(&platform::Config::openclaw_state_dir, home.path() + "/.openclaw");
    auto r = WorkerCommand({{"__worker__", true}});
    ASSERT_FALSE(r.err) << r.err.message();

    std::map<std::string, int> want = c.attempts;
    want[kEarlier] = want.count(kEarlier) ? want[kEarlier] : 1;
    EXPECT_EQ(procs.attempts, want) << err.str();
    EXPECT_EQ(procs.unknown, 0);
    EXPECT_EQ(procs.unmarked, std::vector<std::string>{});
    // Delivered at most once each; exactly once unless every try failed.
    for (const auto& [who, n] : procs.delivered) EXPECT_EQ(n, 1) << who;
    auto stored = sm.GetBaselineManager().Load();
    ASSERT_TRUE(stored.ok());
    for (const auto& [name, src] : stored->sources) {
      for (const auto& n : src.recent_notices) {
        std::string who = Who(n);
        bool always = c.fail.count(who) && c.fail.at(who) == Fail::Always;
        EXPECT_EQ(n.pushed, !always) << who;
        EXPECT_EQ(procs.delivered[who], always ? 0 : 1) << who;
      }
    }
  }
}

}  // namespace
}  // namespace notices
