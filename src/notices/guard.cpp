/*
 * Serves the command runner's questions about the notification worker. GuardWorker restarts the
 * worker only after several checks: it is not running in the worker itself, the subscription is
 * active, openclaw is on PATH, and the recorded worker is not alive. It then repeats the check
 * under the start lock, refuses while an error marker exists, stops the old process, and starts
 * and records a new one. The hint functions and CleanupOnTokenChange use the same default notice
 * folder's StateManager and the hint state file.
 */
#include "notices/guard.h"

#include <chrono>
#include <cstdlib>

#include "core/format.h"
#include "notices/state.h"
#include "notices/time_format.h"
#include "notices/worker_control.h"
#include "platform/config.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace notices {

bool IsWorkerProcess() { return platform::GetConfig()->worker; }

bool HasOpenClawCLI() { return !platform::Processes().LookPath("openclaw").empty(); }

// Alive needs both a heartbeat file modified less than 60 seconds ago and a running process with a
// positive pid. A heartbeat 59.9 s old passes; one exactly 60 s old fails. A running process with
// a stale heartbeat therefore counts as dead.
bool IsWorkerAlive(int64_t pid) {
  std::string hb = HeartbeatPath();
  if (hb.empty()) return false;
  auto info = platform::Stat(hb);
  if (!info) return false;
  int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Now().time_since_epoch()).count();
  if (now_ns - info->mtime_ns >= int64_t{60} * 1000000000) return false;
  if (pid <= 0) return false;
  return IsProcessRunning(pid);
}

GuardOutcome GuardWorker(const std::vector<std::string>& args) {
  GuardOutcome out;
  if (IsWorkerProcess()) return out;
  StateManager sm = NewStateManager(DefaultNoticeDir());
  auto st = sm.LoadState();
  if (!st.ok() || !st->active) return out;
  if (!HasOpenClawCLI()) return out;
  auto pid = sm.LoadWorkerPID();
  // This is the fast path without the lock; most calls end here.
  if (pid.ok() && *pid > 0 && IsWorkerAlive(*pid)) return out;
  // Check again and start under the start lock, so that commands running
  // side by side start at most one worker.
  WorkerStartLock lock;
  pid = sm.LoadWorkerPID();
  int64_t old = pid.ok() ? *pid : 0;
  if (old > 0 && IsWorkerAlive(old)) return out;
  // A worker-error marker stops automatic recovery: each guard run reports "failed" with the
  // marker's text until the marker is removed.
  if (HasWorkerError()) {
    out.status = "failed";
    out.err = core::Error::Plain(
        core::Format("通知服务因连续检查失败而停止（%s）。请重新执行 notices-on 以重置。", {ReadWorkerError()}));
    return out;
  }
  // The old process is stopped and given up to 2 seconds to exit before the new one is started.
  if (old > 0) {
    StopWorkerProcess(old);
    WaitForProcessExit(old, std::chrono::seconds(2));
  }
  auto started = StartWorkerProcess(args);
  if (!started.ok()) {
    out.status = "failed";
    out.err = core::Error::Plain("通知服务自动恢复失败: " + started.error().message());
    return out;
  }
  // The pid is saved before the liveness wait, so a worker that fails that wait is still recorded,
  // and the outcome carries both its pid and the error.
  sm.SaveWorkerPID(*started);
  out.pid = *started;
  if (auto err = WaitForWorkerAlive(*started)) {
    out.status = "failed";
    out.err = err;
    return out;
  }
  out.status = "restarted";
  return out;
}

bool ShouldShowNoticeHint(const std::string& version) {
  if (IsWorkerProcess()) return false;
  if (!HasOpenClawCLI()) return false;
  // The hint is shown when the stored version differs from `version`; unreadable hint state counts
  // as no version shown.
  if (NewStateManager(DefaultNoticeDir()).IsActive()) return false;
  return LoadHintState().last_shown_version != version;
}

void MarkHintShownForVersion(const std::string& version) {
  HintState s = LoadHintState();
  s.last_shown_version = version;
  SaveHintState(s);
}

bool CleanupOnTokenChange() {
  StateManager sm = NewStateManager(DefaultNoticeDir());
  auto st = sm.LoadState();
  if (!st.ok() || !st->active) return false;
  auto pid = sm.LoadWorkerPID();
  if (pid.ok() && *pid > 0) StopWorkerProcess(*pid);
  // The worker is signalled first (without waiting for it to exit), then the subscription files
  // are removed, and the labels they return are joined into one log line.
  std::vector<std::string> labels = sm.CleanupFull();

  std::string now = LocalClockText();
  std::string text;
  if (!labels.empty()) {
    std::string joined;
    for (size_t i = 0; i < labels.size(); ++i) joined += (i ? ", " : "") + labels[i];
    text += core::Format("[%s] token 更换，已清理: %s\n", {now, joined});
  }
  // A line about baseline.json is always written, saying whether the file is gone or still exists.
  std::string baseline = sm.Path("baseline.json");
  if (!platform::FileExists(baseline)) {
    text += core::Format("[%s] baseline 文件已删除\n", {now});
  } else {
    text += core::Format("[%s] ⚠ baseline 文件删除失败，仍存在: %s\n", {now, baseline});
  }
  platform::AppendFile(sm.Path("daemon.log"), text, 0600);
  CleanupHintState();
  return true;
}

}  // namespace notices
