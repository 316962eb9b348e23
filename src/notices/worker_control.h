// The notification worker seen from outside: starting it detached, telling
// it apart from other processes, stopping it, judging and waiting for its
// life, the watch on its own executable, the size limit of its log and the
// lock that keeps concurrent starts to one worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/fs.h"

namespace notices {

// Environment entry that marks the worker process.
inline constexpr const char* kWorkerEnvEntry = "MIVOCLI_DAEMON_WORKER=1";

// Starts a worker from the running executable with `args` (without the
// program path); gives its process id.
core::Result<int64_t> StartWorkerProcess(const std::vector<std::string>& args);
// The same from the given executable (self-restart after an update).
// `replaces` is the pid of a worker the new one takes over from: its
// duplicate check ignores it.
core::Result<int64_t> StartWorkerProcessFromPath(const std::string& exe, const std::vector<std::string>& args,
                                                 int64_t replaces = 0);
// The pid a worker was started to replace (0 when none).
int64_t ReplacedWorkerPID();

// True when `pid` is a live process of this user that is our worker (its
// environment carries the worker mark, or its command line is the worker's).
bool IsOwnWorker(int64_t pid);
// Stops the worker `pid` (SIGTERM, no wait) and removes the heartbeat. A
// process that is not our worker is left alone and reported like a missing
// one. pid <= 0: nothing.
core::Error StopWorkerProcess(int64_t pid);
// A process with this id exists and has not exited.
bool IsProcessRunning(int64_t pid);
// Polls every 50 ms for up to 1 s until the process runs.
core::Error WaitForWorkerAlive(int64_t pid);
// Polls every 50 ms until our worker `pid` is gone; true when gone.
bool WaitForProcessExit(int64_t pid, std::chrono::milliseconds timeout);

// Executable watch (worker only).
void InitBinaryWatch();
bool BinaryUpdated();
// The watched executable path ("" before InitBinaryWatch).
std::string WatchedExecutable();

// Keeps daemon.log at most ~2 MiB: above that the last 1 MiB of whole lines
// stays, rewritten in place behind a rotate line.
void RotateLogIfNeeded();

// Compact duration text: "0s", "300ms", "5s", "1m30s", "2.5s", "1h0m0s".
std::string DurationText(std::chrono::nanoseconds d);

// Exclusive lock on "daemon.lock" of the subscription folder, held for the
// object's lifetime (taken blocking; without a folder it holds nothing).
class WorkerStartLock {
 public:
  WorkerStartLock();

 private:
  platform::FileLock lock_;
};

}  // namespace notices
