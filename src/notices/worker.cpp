// notify-daemon: one check, the background start, and the worker loop with
// its digest query, heartbeat, back-off and self-restart.
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <map>
#include <ostream>
#include <set>
#include <stop_token>
#include <thread>

#include "channel/convert.h"
#include "core/format.h"
#include "core/io.h"
#include "core/number.h"
#include "core/params.h"
#include "mcp/client.h"
#include "notices/commands.h"
#include "notices/guard.h"
#include "notices/internal.h"
#include "notices/notice.h"
#include "notices/worker_control.h"
#include "notices/worker_log.h"
#include "platform/clock.h"
#include "platform/config.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace notices {
namespace {

using namespace std::chrono;

constexpr const char* kNotOn = "频道消息通知未开启，请先执行 notices-on 开启";
constexpr const char* kNoRoute = "push_route 文件不存在或不包含有效 sessionKey，通知服务退出";
// Consecutive failed cycles after which the worker ends; each failure also lengthens the wait.
constexpr int kMaxFailures = 60;

// Business types of the digest and their kind: 0 interaction, 1 system.
const std::map<std::string, int>& DigestCategoryByType() {
  // Business types missing from this table are ignored by the digest check.
  static const std::map<std::string, int> table = {
      {"BUSINESS_TYPE_MEMBER_INTERACTION_NOTIFY", 0},
      {"BUSINESS_TYPE_VISTOR_INTERACTION_NOTIFY", 0},
      {"BUSINESS_TYPE_MANAGE", 1},
      {"BUSINESS_TYPE_GUILD_ASSISTANT", 1},
  };
  return table;
}

// A truth value of notify-daemon: true or "true".
bool Truth(const core::Object& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end()) return false;
  // Any other value, including false or "1", counts as false.
  return (it->second.is_bool() && it->second.as_bool()) || (it->second.is_string() && it->second.as_string() == "true");
}

core::HandlerResult Result(core::Object data, std::optional<core::DisplayHint> hint = std::nullopt) {
  return {core::Value(std::move(data)), std::move(hint), {}};
}

core::DisplayHint Message(std::string summary) {
  core::DisplayHint h;
  h.layout = "message";
  h.summary = std::move(summary);
  return h;
}

// True when at least one target has a non-empty session_key; an unreadable route counts as none.
bool HasPushRoute(const StateManager& sm) {
  auto r = sm.LoadRoute();
  if (!r.ok()) return false;
  for (const auto& t : r->targets)
    if (!t.session_key.empty()) return true;
  return false;
}

// Marks the subscription inactive and removes hint state, heartbeat and route, so a later start or
// check finds nothing to resume.
void CleanupOnNoRoute(const StateManager& sm) {
  auto st = sm.LoadState();
  if (st.ok() && st->active) {
    st->active = false;
    sm.SaveState(*st);
  }
  CleanupHintState();
  if (std::string hb = HeartbeatPath(); !hb.empty()) platform::RemoveFile(hb);
  sm.RemoveRoute();
}

// A user switch empties the baseline (saved at once).
void CheckUserSwitch(const StateManager& sm, const NoticeState& st) {
  // With no tiny ID known the baseline is left as it is.
  if (st.my_tiny_id.empty()) return;
  auto bm = sm.GetBaselineManager();
  bm.Update([&](Baseline& b) -> core::Result<BaselineEdit> {
    if (b.my_tiny_id == st.my_tiny_id) return BaselineEdit::Keep;
    core::StderrLine(core::Format("[%s] 检测到用户切换 (tinyID: %s → %s)，重置通知基线",
                                  {LocalClockText(), b.my_tiny_id, st.my_tiny_id}));
    ResetForNewUser(b, st.my_tiny_id);
    return BaselineEdit::Save;
  });
}

// Result of one digest query: which categories changed, the server's requested wait, and the
// newest stamp of each known type.
struct Digest {
  bool interact = false;
  bool system = false;
  nanoseconds wait{0};
  std::map<std::string, std::string> latest;
};

core::Result<Digest> DigestHasUpdate(const std::map<std::string, std::string>& stamps) {
  auto res = mcp::CallMCP("query_user_guild_digest", core::Object{});
  if (!res.ok()) return res.error();
  core::Value content(channel::GetStructuredContent(*res));
  Digest d;
  std::vector<core::Value> datas;
  if (const core::Value* l = content.find("datas"); l && l->is_list()) datas = l->to_list();
  // nextCallTimeStamp holds seconds since the epoch as text; wait is its distance from now, e.g.
  // 1000 at now 940 gives 60 s. Past, absent or unparsable values leave wait at 0, which Cycle
  // treats as a failure.
  if (const core::Value* n = content.find("nextCallTimeStamp"); n && n->is_string()) {
    const core::DecimalInt at = core::ParseDecimalInt(n->as_string());
    if (at.ok() && at.value > 0) {
      auto left = system_clock::time_point(seconds(at.value)) - Now();
      d.wait = left > nanoseconds(0) ? duration_cast<nanoseconds>(left) : nanoseconds(0);
    }
  }
  WorkerLog("digest", "query_user_guild_digest 返回 %d 条 datas, serverDelay=%v",
            {static_cast<int64_t>(datas.size()), DurationText(d.wait)});
  const auto& table = DigestCategoryByType();
  for (const auto& item : datas) {
    if (!item.is_object()) continue;
    const core::Value* bt = item.find("businessType");
    std::string type = bt && bt->is_string() ? bt->as_string() : "";
    const core::Value* ts = item.find("latestTimeStampMs");
    if (!table.count(type) || !ts || !ts->is_string() || ts->as_string().empty()) continue;
    // Several items of one type keep the greatest stamp; stamps are compared as strings.
    auto [it, fresh] = d.latest.emplace(type, ts->as_string());
    if (!fresh && ts->as_string() > it->second) it->second = ts->as_string();
  }
  std::string pairs;
  for (const auto& [type, stamp] : d.latest) {
    auto old = stamps.find(type);
    // A type whose stamp equals the saved one is unchanged; a type never saved counts as changed
    // and marks its category.
    if (old != stamps.end() && old->second == stamp) continue;
    (table.at(type) == 1 ? d.system : d.interact) = true;
    // e.g. "BUSINESS_TYPE_MANAGE" is logged as "MANAGE".
    std::string name = type.rfind("BUSINESS_TYPE_", 0) == 0 ? type.substr(14) : type;
    pairs += (pairs.empty() ? "" : ", ") + name + "=" + stamp;
  }
  if (d.interact || d.system) {
    WorkerLog("digest", "rsp query_user_guild_digest %s", {JSONBrief(content, 800)});
    WorkerLog("digest", "变化检测: bizTypes=[%s]; interactChanged=%v, systemChanged=%v", {pairs, d.interact, d.system});
  }
  return d;
}

// State carried between cycles of RunWorkerLoop: the failure count, the next wait, the last loaded
// subscription state and the digest stamps already handled.
struct Loop {
  Loop(const StateManager& s, std::string pc) : sm(s), push_command(std::move(pc)) {}
  const StateManager& sm;
  std::string push_command;
  int failures = 0;
  nanoseconds wait = Timing().first_wait;
  NoticeState state;
  std::map<std::string, std::string> stamps;

  // The wait grows linearly with consecutive failures: with a 10 s backoff the third failure waits
  // 30 s.
  void Fail(nanoseconds* out) {
    ++failures;
    *out = duration_cast<nanoseconds>(Timing().backoff) * failures;
  }

  void Cycle() {
    // A failed load keeps the previous cycle's state.
    if (auto st = sm.LoadState(); st.ok()) state = *st;
    CheckUserSwitch(sm, state);
    auto digest = DigestHasUpdate(stamps);
    Digest d;
    if (!digest.ok()) {
      Fail(&wait);
      core::StderrLine(
          core::Format("[%s] 摘要检测失败 (下次重试: %v): %v", {LocalClockText(), DurationText(wait), digest.error()}));
    } else if (digest->wait <= nanoseconds(0)) {
      d = *digest;
      Fail(&wait);
      core::StderrLine(
          core::Format("[%s] 服务端未返回有效的下次轮询时间 (下次重试: %v)", {LocalClockText(), DurationText(wait)}));
    } else {
      d = *digest;
      wait = d.wait;
      // Only a digest with a server wait resets the failure count.
      failures = 0;
    }

    // Polls and the save hold the folder lock; the push (which may run for
    // minutes) does not.
    auto bm = sm.GetBaselineManager();
    Notices interact, system, dm;
    Baseline copy;
    {
      auto lock = bm.Lock();
      auto loaded = bm.Load();
      if (!loaded.ok()) {
        core::StderrLine(core::Format("[%s] 读取基线失败: %v", {LocalClockText(), loaded.error()}));
        // An unreadable baseline ends the cycle before the polls, the log rotation and the route
        // check.
        return;
      }
      Baseline& b = *loaded;
      auto before = EncodeBaseline(b);
      // A category that did not change counts as done; one that did is done only when its poll
      // succeeds.
      bool interact_done = !d.interact, system_done = !d.system;
      if (d.interact) {
        auto r = PollOnce(b, state);
        if (!r.ok()) {
          core::StderrLine(core::Format("[%s] 互动消息检查失败: %v", {LocalClockText(), r.error()}));
        } else {
          interact_done = true;
          interact = *r;
          if (!interact.empty()) WorkerLog("interact", "发现 %d 条新互动通知", {static_cast<int64_t>(interact.size())});
        }
      }
      if (d.system) {
        auto r = PollSystemNotices(b);
        if (!r.ok()) {
          core::StderrLine(core::Format("[%s] 系统消息检查失败: %v", {LocalClockText(), r.error()}));
        } else {
          system_done = true;
          system = *r;
          if (!system.empty()) WorkerLog("system", "发现 %d 条新系统通知", {static_cast<int64_t>(system.size())});
        }
      }
      bool changed = false;
      for (const auto& [type, stamp] : d.latest) {
        int cat = DigestCategoryByType().at(type);
        // Stamps of a category whose poll failed are not stored, so the same change is seen again
        // next cycle.
        if (!(cat == 0 ? interact_done : system_done)) continue;
        if (stamps[type] != stamp) {
          stamps[type] = stamp;
          changed = true;
        }
      }
      if (changed) sm.SaveDigestTS(stamps);
      // Direct messages are polled every cycle, whatever the digest says.
      auto r = PollDMNotices(b, state);
      if (!r.ok()) {
        core::StderrLine(core::Format("[%s] 私信检查失败: %v", {LocalClockText(), r.error()}));
      } else {
        dm = *r;
        if (!dm.empty()) WorkerLog("dm", "发现 %d 条新私信", {static_cast<int64_t>(dm.size())});
      }
      // An idle cycle changes nothing: no rewrite of the file then.
      auto after = EncodeBaseline(b);
      // When either encoding fails the baseline is saved anyway.
      bool same = before.ok() && after.ok() && *before == *after;
      if (auto err = same ? core::Error() : bm.Save(b))
        core::StderrLine(core::Format("[%s] 保存基线失败: %v", {LocalClockText(), err}));
      // The push works on this copy after the lock is released.
      copy = b;
    }
    if (!interact.empty() || !system.empty() || !dm.empty()) {
      PushKinds(sm, push_command, {&interact, &system, &dm}, &copy);  // saves each mark as it is made
    }
    RotateLogIfNeeded();
    CheckAndVerifyNewRoute(sm);
  }
};

// Writes the heartbeat every period until stopped.
class Heartbeat {
 public:
  // wait_for returns true only once a stop is requested, which ends the loop; each timeout writes
  // a heartbeat. std::jthread's destructor requests the stop and joins.
  explicit Heartbeat(milliseconds period)
      : thread_([period](std::stop_token stop) {
          std::mutex mu;
          std::condition_variable_any cv;
          std::unique_lock lock(mu);
          while (!cv.wait_for(lock, stop, period, [&] { return stop.stop_requested(); })) WriteHeartbeat();
        }) {}

 private:
  std::jthread thread_;
};

core::HandlerResult RunWorkerLoop(const StateManager& sm, const std::string& push_command) {
  share_url_resolver = FetchFeedShareURL;
  const int64_t me = platform::CurrentPID();
  // Another worker counts as running only if its PID is positive, not this process, not
  // ReplacedWorkerPID(), and alive; otherwise this process takes over the PID file.
  if (auto pid = sm.LoadWorkerPID();
      pid.ok() && *pid >= 1 && *pid != me && *pid != ReplacedWorkerPID() && IsWorkerAlive(*pid)) {
    core::StderrLine(
        core::Format("[%s] 另一个通知服务实例已在运行 (PID=%d)，当前实例 (PID=%d) 退出", {LocalClockText(), *pid, me}));
    return Result({{"status", "duplicate"}, {"reason", core::Format("daemon already running (PID=%d)", {*pid})}});
  }
  // Saved before the state is read, so a later ForkWorker finds and stops this worker.
  sm.SaveWorkerPID(me);
  InitBinaryWatch();
  Heartbeat heartbeat(Timing().heartbeat);
  core::StderrLine(
      core::Format("[%s] 通知服务已启动 (version=%s, pid=%d)", {LocalClockText(), core::CLIVersion(), me}));
  auto st = sm.LoadState();
  if (!st.ok()) return {core::Value(), std::nullopt, core::Error::Plain("读取订阅状态失败: " + st.error().message())};

  auto no_route = [&] {
    CleanupOnNoRoute(sm);
    core::StderrLine(core::Format("[%s] %s", {LocalClockText(), kNoRoute}));
    WriteWorkerError(kNoRoute);
    return Result({{"status", "no_route"}, {"reason", kNoRoute}});
  };
  // Without a route there is nowhere to push: clean up and exit before the ready signal.
  if (!HasPushRoute(sm)) return no_route();
  WriteReadySignal();
  Loop loop(sm, push_command);
  loop.state = *st;
  // Saved stamps let a restarted worker skip changes already handled.
  loop.stamps = sm.LoadDigestTS();
  for (;;) {  // the first cycle runs at once; each later one after the wait
    try {
      // An exception from a cycle counts as a failure instead of ending the worker.
      loop.Cycle();
    } catch (const std::exception& e) {
      loop.Fail(&loop.wait);
      core::StderrLine(
          core::Format("[%s] panic 已恢复: %v (下次重试: %v)", {LocalClockText(), e.what(), DurationText(loop.wait)}));
    }
    // A changed executable starts a new worker from it with this PID passed along, then this
    // process exits; if the start fails, the watch is reset so the same change is not retried
    // every cycle.
    if (BinaryUpdated()) {
      core::StderrLine(core::Format("[%s] 检测到 CLI 版本更新，正在重启通知服务...", {LocalClockText()}));
      auto started = StartWorkerProcessFromPath(WatchedExecutable(), platform::OwnArguments(), me);
      if (!started.ok()) {
        core::StderrLine(core::Format("[%s] 自动重启失败: %v，继续使用当前版本", {LocalClockText(), started.error()}));
        InitBinaryWatch();
      } else {
        // Saved here so the PID file names the new worker.
        sm.SaveWorkerPID(*started);
        core::StderrLine(core::Format("[%s] 新版本通知服务已启动 (PID: %d)，旧进程退出", {LocalClockText(), *started}));
        core::Stderr().flush();
        ::_exit(0);  // no destructors while the heartbeat thread runs
      }
    }
    platform::SleepFor(loop.wait);
    // Checked after the sleep, so the last failure still waits its backoff before the worker
    // exits.
    if (loop.failures >= kMaxFailures) {
      std::string msg = core::Format("连续失败 %d 次，通知服务已退出", {static_cast<int64_t>(loop.failures)});
      core::StderrLine(core::Format("[%s] %s", {LocalClockText(), msg}));
      WriteWorkerError(msg);
      return Result({{"status", "error"}, {"reason", msg}});
    }
    // Turning notices off, or an unreadable state, stops the worker at its next wake-up.
    auto now = sm.LoadState();
    if (!now.ok() || !now->active) {
      core::StderrLine(core::Format("[%s] 消息通知已关闭，通知服务已停止", {LocalClockText()}));
      return Result({{"status", "stopped"}, {"reason", "subscription_cancelled"}},
                    Message("消息通知已关闭，通知服务已停止"));
    }
    if (!HasPushRoute(sm)) return no_route();
  }
}

core::HandlerResult RunOnceCheck(const StateManager& sm, const std::string& push_command) {
  share_url_resolver = FetchFeedShareURL;
  auto st = sm.LoadState();
  if (!st.ok()) return {core::Value(), std::nullopt, core::Error::Plain("读取订阅状态失败: " + st.error().message())};
  CheckUserSwitch(sm, *st);
  auto bm = sm.GetBaselineManager();
  Notices interact, system, dm;
  Baseline copy;
  {
    auto lock = bm.Lock();
    auto loaded = bm.Load();
    if (!loaded.ok())
      return {core::Value(), std::nullopt, core::Error::Plain("读取基线失败: " + loaded.error().message())};
    Baseline& b = *loaded;
    // Unlike the worker loop, all three polls run regardless of any digest; a failed interact poll
    // ends the check, while system and DM failures are only logged.
    auto r = PollOnce(b, *st);
    if (!r.ok()) return {core::Value(), std::nullopt, r.error()};
    interact = *r;
    if (auto s = PollSystemNotices(b); s.ok())
      system = *s;
    else
      core::StderrLine(core::Format("[%s] 系统消息检查失败: %v", {LocalClockText(), s.error()}));
    if (auto m = PollDMNotices(b, *st); m.ok())
      dm = *m;
    else
      core::StderrLine(core::Format("[%s] 私信检查失败: %v", {LocalClockText(), m.error()}));
    // Saved even when nothing changed.
    if (auto err = bm.Save(b)) core::StderrLine(core::Format("[%s] 保存基线失败: %v", {LocalClockText(), err}));
    copy = b;
  }
  // Without a push command the found notices are only returned in the result.
  if (!push_command.empty()) PushKinds(sm, push_command, {&interact, &system, &dm}, &copy);
  int64_t count = static_cast<int64_t>(interact.size() + system.size() + dm.size());
  core::Object data{{"checked", true}, {"new_count", count}};
  auto put = [&](const char* key, const Notices& n) {
    if (!n.empty()) data[key] = core::Value(NoticeObjects(n));
  };
  put("new_interact_notices", interact);
  put("new_system_notices", system);
  put("new_dm_notices", dm);
  return Result(std::move(data), Message(core::Format("检查完成，发现 %d 条新通知", {count})));
}

core::HandlerResult ForkWorker(const StateManager& sm, const std::string& push_command, int64_t interval) {
  // A previous worker is asked to stop and given up to two seconds to exit before the new one
  // starts.
  if (auto pid = sm.LoadWorkerPID(); pid.ok() && *pid > 0) {
    StopWorkerProcess(*pid);
    WaitForProcessExit(*pid, seconds(2));
  }
  core::Object params;
  if (!push_command.empty()) params["push_command"] = push_command;
  params["interval"] = interval;
  auto started = StartWorkerProcess(BuildWorkerArgs(params));
  if (!started.ok()) {
    return {core::Value(), std::nullopt, core::Error::Plain("通知服务启动失败: " + started.error().message())};
  }
  // Saved by the parent as well, so the PID file names the child at once.
  sm.SaveWorkerPID(*started);
  // A worker that does not come alive is only logged; the result still reports a start.
  if (auto err = WaitForWorkerAlive(*started)) core::StderrLine(core::Format("通知服务启动异常: %v", {err}));
  return Result({{"status", "daemon_started"}, {"message", "频道通知服务已在后台启动"}},
                Message("频道通知服务已在后台启动"));
}

}  // namespace

WorkerTiming& Timing() {
  // Built once on first use; the config's worker_timing, when present, overrides all three
  // durations.
  static WorkerTiming t = [] {
    WorkerTiming w;
    if (const auto o = platform::GetConfig()->worker_timing) {
      w.heartbeat = o->heartbeat;
      w.first_wait = o->first_wait;
      w.backoff = o->backoff;
    }
    return w;
  }();
  return t;
}

core::HandlerResult WorkerCommand(const core::Params& params) {
  StateManager sm = NewStateManager(DefaultNoticeDir());
  if (!NoticesActive(sm)) return {core::Value(), std::nullopt, core::Validation(kNotOn)};
  // The loop runs when the "__worker__" parameter asks for it or when this process is a worker.
  bool worker = Truth(params, "__worker__") || IsWorkerProcess();
  std::string push_command = core::OptionalStr(params, "push_command", "");
  // A template whose text could land misplaced is refused where it is set;
  // a running worker logs the refusal at each push instead of ending.
  if (!worker) {
    if (auto err = CheckPushCommand(push_command)) return {core::Value(), std::nullopt, err};
  }
  // interval is used only in the arguments of a worker started in the background.
  int64_t interval = core::GetInt(params, "interval", 5);
  // "once" takes precedence over both the worker loop and the background start.
  if (Truth(params, "once")) return RunOnceCheck(sm, push_command);
  if (worker) return RunWorkerLoop(sm, push_command);
  return ForkWorker(sm, push_command, interval);
}

}  // namespace notices
