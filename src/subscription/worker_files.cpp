/*
 * Writes the worker's marker files and daemon.pid under the default subscription folder. It prints
 * log lines to standard error and, outside the worker, also appends them to daemon.log. Timestamps
 * come from the local clock in two forms: plain "YYYY-MM-DD HH:MM:SS" and RFC 3339 with an offset.
 */
#include "subscription/worker_files.h"

#include <unistd.h>

#include <ctime>
#include <ostream>

#include "core/format.h"
#include "core/io.h"
#include "platform/fs.h"
#include "subscription/guard.h"
#include "subscription/state.h"

namespace subscription {
namespace {

// Missing folders are created first and write results are not checked. With an empty path nothing
// happens.
void MarkerWrite(const std::string& path, const std::string& text) {
  if (path.empty()) return;
  platform::MkdirAll(platform::DirName(path), 0700);
  platform::WriteFile(path, text, 0600);
}

}  // namespace

std::string LocalClockText() {
  time_t now = time(nullptr);
  struct tm t{};
  localtime_r(&now, &t);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
  return buf;
}

std::string RFC3339Now() {
  time_t now = time(nullptr);
  struct tm t{};
  localtime_r(&now, &t);
  char buf[40];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &t);
  long off = t.tm_gmtoff;
  // A zero offset is written as "Z" rather than "+00:00".
  if (off == 0) return std::string(buf) + "Z";
  char z[32];
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  // tm_gmtoff counts seconds east of UTC. For example, 19800 gives 5 hours and 1800/60 = 30
  // minutes, "+05:30", and -18000 gives "-05:00".
  snprintf(z, sizeof z, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
  return std::string(buf) + z;
}

void WriteHeartbeat() { MarkerWrite(HeartbeatPath(), RFC3339Now()); }
void WriteReadySignal() {
  MarkerWrite(ReadySignalPath(), std::to_string(getpid()) + " " + RFC3339Now());
}
void WriteDaemonError(const std::string& message) {
  MarkerWrite(DaemonErrorPath(), RFC3339Now() + " " + message);
}

// The file is written as {"pid":N}, the form LoadDaemonPID decodes. The results of the folder and
// write calls are not checked.
void SaveDaemonPID(int64_t pid) {
  std::string dir = DefaultSubscriptionDir();
  platform::MkdirAll(dir, 0700);
  platform::WriteFileAtomic(platform::JoinPath(dir, "daemon.pid"),
                            "{\"pid\":" + std::to_string(pid) + "}", 0600);
}

void StderrAndLog(const std::string& line) {
  std::ostream& err = core::Stderr();
  err << (line + "\n");
  err.flush();
  // Inside the worker the line goes only to standard error.
  if (IsDaemonWorker()) return;
  std::string path = DaemonLogPath();
  if (path.empty()) return;
  platform::MkdirAll(platform::DirName(path), 0700);
  platform::AppendFile(path, line + "\n", 0600);
}

}  // namespace subscription
