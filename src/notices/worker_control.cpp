/*
 * Controls the notification worker from outside and from within. It starts the worker as a
 * detached child of an executable, with a marked environment. It checks a pid against that mark
 * before stopping it or waiting on it, and it polls through the installed clock and sleeper so
 * tests need not wait. Inside the worker, InitBinaryWatch records the executable's path and
 * modification time once, and BinaryUpdated later compares against that record in one
 * mutex-guarded static. Log rotation and duration text serve the worker's log, and WorkerStartLock
 * holds a file lock for the object's lifetime.
 */
#include "notices/worker_control.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/format.h"
#include "notices/state.h"
#include "notices/time_format.h"
#include "platform/clock.h"
#include "platform/config.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace notices {
namespace {

// The child reads this back through Config::replaces_worker, which ReadConfig parses with atoll,
// so ReplacedWorkerPID gives 0 for an absent or non-numeric value.
constexpr const char* kReplacesEnv = "MIVOCLI_DAEMON_REPLACES";
// Rotation starts only above 2 MiB (2,097,152 bytes); a log of exactly that size is left alone.
constexpr int64_t kRotateAbove = 2 * 1024 * 1024;
// Bytes read from the end of the log; fewer remain after the cut to the first line break.
constexpr int64_t kRotateKeep = 1024 * 1024;

// Path and modification time of the executable at InitBinaryWatch; has_time is false when that
// first stat failed.
struct BinaryWatch {
  std::mutex mu;
  std::string path;
  int64_t mtime_ns = 0;
  bool has_time = false;
};
// A function-local static is built on first use in a thread-safe way, so the watch needs no set-up
// order.
BinaryWatch& Watch() {
  static BinaryWatch w;
  return w;
}

void RemoveHeartbeat() {
  std::string hb = HeartbeatPath();
  if (!hb.empty()) platform::RemoveFile(hb);
}

}  // namespace

core::Result<int64_t> StartWorkerProcess(const std::vector<std::string>& args) {
  std::string exe = platform::Processes().ExecutablePath();
  if (exe.empty()) {
    return core::Error::Plain("获取可执行文件路径失败: readlink /proc/self/exe: no such file or directory");
  }
  return StartWorkerProcessFromPath(exe, args);
}

core::Result<int64_t> StartWorkerProcessFromPath(const std::string& exe, const std::vector<std::string>& args,
                                                 int64_t replaces) {
  // The folder is made with 0700 before anything is written into it; a failure here is not
  // reported by itself.
  std::string dir = DefaultNoticeDir();
  if (!dir.empty()) platform::MkdirAll(dir, 0700);
  std::string log = WorkerLogPath();
  WriteHeartbeat();
  std::string ready = ReadySignalPath();
  // The old ready signal is removed before the child starts, so a ready file found afterwards was
  // written after this start.
  if (!ready.empty()) platform::RemoveFile(ready);

  // The worker's standard output and error are appended to its log.
  if (core::Error err = log.empty() ? core::Error() : platform::AppendFile(log, "")) {
    return core::Error::Plain("打开日志文件失败: " + err.message());
  }
  platform::DetachedOptions o;
  o.argv.push_back(exe);
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  // The child's ReadConfig turns this into Config::worker, which is true only for exactly "1".
  o.env["MIVOCLI_DAEMON_WORKER"] = "1";
  // Unset unless this start takes over from a running worker.
  o.env[kReplacesEnv] = replaces > 0 ? std::optional<std::string>(std::to_string(replaces)) : std::nullopt;
  o.log_path = log;
  o.dir = platform::HomeDir();
  auto pid = platform::Processes().StartDetached(o);
  if (!pid.ok()) return core::Error::Plain("启动通知服务失败: " + pid.error().message());
  return static_cast<int64_t>(*pid);
}

int64_t ReplacedWorkerPID() { return platform::GetConfig()->replaces_worker; }

bool IsOwnWorker(int64_t pid) {
  // Ids of zero or below never reach the process checks.
  if (pid <= 0) return false;
  auto& p = platform::Processes();
  // Liveness is checked first; Matches then compares the process against the worker's environment
  // entry and command-line words.
  return p.Alive(static_cast<int>(pid)) &&
         p.Matches(static_cast<int>(pid), kWorkerEnvEntry, {"notify-daemon", "--__worker__"});
}

core::Error StopWorkerProcess(int64_t pid) {
  if (pid <= 0) return {};
  core::Error err;
  // The mark is checked first, so a pid reused by an unrelated process is reported, not signalled.
  if (!IsOwnWorker(pid)) {
    // Whatever carries this id now is not ours to end.
    err = core::Error::Plain(core::Format("OpenProcess: 进程 %d 不存在或不是通知服务", {pid}));
  } else {
    platform::Processes().Terminate(static_cast<int>(pid));
  }
  // The heartbeat is removed on both paths, even when the pid was not ours.
  RemoveHeartbeat();
  return err;
}

bool IsProcessRunning(int64_t pid) { return pid > 0 && platform::Processes().Alive(static_cast<int>(pid)); }

core::Error WaitForWorkerAlive(int64_t pid) {
  if (pid <= 0) return core::Error::Plain(core::Format("无效的进程 PID: %d", {pid}));
  // The deadline is on the monotonic clock; with 50 ms sleeps this makes about 20 checks before
  // giving up.
  auto deadline = platform::MonotonicNow() + std::chrono::seconds(1);
  while (platform::MonotonicNow() < deadline) {
    if (IsProcessRunning(pid)) return {};
    platform::SleepFor(std::chrono::milliseconds(50));
  }
  return core::Error::Plain(core::Format("通知服务 (PID=%d) 未能在 %v 内启动", {pid, "1s"}));
}

bool WaitForProcessExit(int64_t pid, std::chrono::milliseconds timeout) {
  // Ids below 1 count as already gone.
  if (pid < 1) return true;
  auto deadline = platform::MonotonicNow() + timeout;
  while (platform::MonotonicNow() < deadline) {
    // IsOwnWorker, not IsProcessRunning, so a pid taken over by another process counts as exited.
    if (!IsOwnWorker(pid)) return true;
    platform::SleepFor(std::chrono::milliseconds(50));
  }
  // One more check after the deadline, so a zero timeout still looks once.
  return !IsOwnWorker(pid);
}

void InitBinaryWatch() {
  std::string exe = platform::Processes().ExecutablePath();
  if (exe.empty()) return;
  // A path may carry this suffix once the executable was replaced or removed; cutting it makes the
  // watch follow the path where a new file would appear.
  const std::string deleted = " (deleted)";
  if (exe.size() >= deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
    exe.resize(exe.size() - deleted.size());
  auto& w = Watch();
  std::lock_guard lock(w.mu);
  w.path = exe;
  // When this stat fails, has_time stays false and BinaryUpdated reports a change as soon as the
  // path can be stat'ed.
  if (auto info = platform::Stat(exe)) {
    w.mtime_ns = info->mtime_ns;
    w.has_time = true;
  }
}

bool BinaryUpdated() {
  auto& w = Watch();
  std::lock_guard lock(w.mu);
  if (w.path.empty()) return false;
  auto info = platform::Stat(w.path);
  // A path that cannot be stat'ed counts as unchanged.
  if (!info) return false;
  // Any difference counts, an older time as well.
  return !w.has_time || info->mtime_ns != w.mtime_ns;
}

std::string WatchedExecutable() {
  auto& w = Watch();
  std::lock_guard lock(w.mu);
  return w.path;
}

void RotateLogIfNeeded() {
  std::string path = WorkerLogPath();
  if (path.empty()) return;
  auto stat = platform::Stat(path);
  if (!stat || stat->size <= kRotateAbove) return;
  const platform::FileInfo& info = *stat;
  // O_NOFOLLOW refuses a symbolic link at the log path; any open failure leaves the log as it is.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::string tail(static_cast<size_t>(kRotateKeep), '\0');
  // Reads the last kRotateKeep bytes; a 3,000,000-byte log is read from offset 1,951,424.
  ssize_t got = ::pread(fd, tail.data(), tail.size(), info.size - kRotateKeep);
  ::close(fd);
  if (got < 0) return;
  // A short read keeps only the bytes actually got.
  tail.resize(static_cast<size_t>(got));
  // Drops the partial first line: with the first break at index 40, 1,048,535 bytes stay, reported
  // as 1023KB of an original 2929KB.
  if (size_t nl = tail.find('\n'); nl != std::string::npos) tail.erase(0, nl + 1);
  std::string head = core::Format(
      "[%s] [rotate] 日志已轮转，保留最近 %dKB（原始 %dKB）\n",
      {LocalClockText(), static_cast<int64_t>(tail.size() / 1024), static_cast<int64_t>(info.size / 1024)});
  // In place: the worker's output descriptors keep pointing at this file.
  platform::WriteFile(path, head + tail, 0600);
}

std::string DurationText(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  uint64_t u = ns < 0 ? static_cast<uint64_t>(-ns) : static_cast<uint64_t>(ns);
  // Integer part and a fraction without trailing zeros.
  auto fixed = [](uint64_t v, uint64_t unit) {
    std::string out = std::to_string(v / unit);
    uint64_t frac = v % unit;
    if (frac) {
      // Adding unit first keeps the fraction's leading zeros: frac 5,000 with unit 1,000,000
      // prints "1005000", then "005000", trimmed to "005", so 1,005,000 ns reads "1.005ms".
      std::string f = std::to_string(frac + unit).substr(1);
      while (!f.empty() && f.back() == '0') f.pop_back();
      out += "." + f;
    }
    return out;
  };
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000000) return sign + fixed(u, 1000) + "µs";
  if (u < 1000000000) return sign + fixed(u, 1000000) + "ms";
  // From one second on, the remainder below a minute prints as seconds, with whole minutes and
  // hours in front: 90 s gives "1m30s", 3,600 s gives "1h0m0s".
  uint64_t secs_ns = u % 60000000000ull;
  uint64_t mins = u / 60000000000ull;
  std::string out = fixed(secs_ns, 1000000000) + "s";
  if (mins == 0) return sign + out;
  out = std::to_string(mins % 60) + "m" + out;
  if (mins >= 60) out = std::to_string(mins / 60) + "h" + out;
  return sign + out;
}

WorkerStartLock::WorkerStartLock() {
  std::string dir = DefaultNoticeDir();
  // MkdirAll's error is true on failure; then, as with no folder, the object holds no lock.
  if (dir.empty() || platform::MkdirAll(dir, 0700)) return;
  // A failed LockFile also leaves lock_ empty, without reporting an error.
  if (auto lock = platform::LockFile(platform::JoinPath(dir, "daemon.lock"))) lock_ = std::move(*lock);
}

}  // namespace notices
