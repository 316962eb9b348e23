/*
 * Decides, outside the worker process, whether the notice worker is running and what to tell the
 * user about it. Its inputs come from the subscription folder: state.json says whether a
 * subscription is active, daemon.pid holds the process id, and the heartbeat and daemon_error
 * markers show liveness and failure. It also handles the once-per-version subscribe hint. When the
 * token changes, it stops the worker, wipes the folder and appends what was removed to daemon.log.
 */
#include "subscription/guard.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "core/format.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "subscription/state.h"

namespace subscription {
namespace {

// Local time as "YYYY-MM-DD HH:MM:SS".
std::string LocalClock() {
  time_t now = time(nullptr);
  struct tm t{};
  localtime_r(&now, &t);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
  return buf;
}

// Ends the worker process and removes its heartbeat.
void StopWorker(int64_t pid) {
  // A pid of 0, which daemon.pid gives when it has no pid member, is never signalled.
  if (pid <= 0) return;
  platform::SignalProcess(static_cast<int>(pid), true);
  std::string hb = HeartbeatPath();
  // Removing the heartbeat makes IsDaemonAlive report the stopped worker as dead at once, instead
  // of for up to 60 seconds.
  if (!hb.empty()) platform::RemoveFile(hb);
}

}  // namespace

bool IsDaemonWorker() {
  const char* v = std::getenv("MIVOCLI_DAEMON_WORKER");
  return v && std::string(v) == "1";
}

bool HasOpenClawCLI() { return !platform::LookPath("openclaw").empty(); }

bool IsDaemonAlive(int64_t pid) {
  std::string hb = HeartbeatPath();
  if (hb.empty()) return false;
  platform::FileInfo info;
  if (platform::Stat(hb, info)) return false;
  int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // A heartbeat changed 60 seconds ago or earlier counts as stale. At 59.9 s the check falls
  // through to the process test; at 60 s it returns false.
  if (now_ns - info.mtime_ns >= int64_t{60} * 1000000000) return false;
  if (pid <= 0) return false;
  return platform::ProcessAlive(static_cast<int>(pid));
}

GuardOutcome GuardDaemon(const std::vector<std::string>& args) {
  (void)args;  // the worker's arguments, used when a restart is made
  GuardOutcome out;
  // The worker never guards itself, and every early return leaves the outcome at its defaults.
  if (IsDaemonWorker()) return out;
  StateManager sm = NewStateManager(DefaultSubscriptionDir());
  auto st = sm.LoadState();
  if (!st.ok() || !st->active) return out;
  if (!HasOpenClawCLI()) return out;
  auto pid = sm.LoadDaemonPID();
  // A live worker needs nothing. A failed pid read falls through to the error-marker check.
  if (pid.ok() && *pid > 0 && IsDaemonAlive(*pid)) return out;
  if (HasDaemonError()) {
    out.status = "failed";
    out.err = core::Error::Plain(core::Format(
        "通知服务因连续检查失败而停止（%s）。请重新执行 notices-on 以重置。", {ReadDaemonError()}));
    return out;
  }
  // Restarting the worker belongs to the worker's own process control,
  // which this build does not carry yet: report nothing done.
  return out;
}

// The hint shows at most once per version. After MarkHintShownForVersion records a version, this
// returns false for it until the hint file is removed.
bool ShouldShowSubscribeHint(const std::string& version) {
  if (IsDaemonWorker()) return false;
  if (!HasOpenClawCLI()) return false;
  if (NewStateManager(DefaultSubscriptionDir()).IsActive()) return false;
  return LoadHintState().last_shown_version != version;
}

void MarkHintShownForVersion(const std::string& version) {
  HintState s = LoadHintState();
  s.last_shown_version = version;
  SaveHintState(s);
}

bool CleanupOnTokenChange() {
  StateManager sm = NewStateManager(DefaultSubscriptionDir());
  auto st = sm.LoadState();
  if (!st.ok() || !st->active) return false;
  auto pid = sm.LoadDaemonPID();
  // A failed pid read only skips the stop; the cleanup still runs.
  if (pid.ok() && *pid > 0) StopWorker(*pid);
  std::vector<std::string> labels = sm.CleanupFull();

  std::string now = LocalClock();
  std::string text;
  if (!labels.empty()) {
    std::string joined;
    for (size_t i = 0; i < labels.size(); ++i) joined += (i ? ", " : "") + labels[i];
    text += core::Format("[%s] token 更换，已清理: %s\n", {now, joined});
  }
  std::string baseline = sm.Path("baseline.json");
  // The check runs after CleanupFull, so the log states the baseline's fate whether or not a label
  // was returned for it.
  if (!platform::FileExists(baseline)) {
    text += core::Format("[%s] baseline 文件已删除\n", {now});
  } else {
    text += core::Format("[%s] ⚠ baseline 文件删除失败，仍存在: %s\n", {now, baseline});
  }
  // CleanupFull has already deleted daemon.log, so these lines go into a new daemon.log.
  platform::AppendFile(sm.Path("daemon.log"), text, 0600);
  CleanupHintState();
  return true;
}

}  // namespace subscription
