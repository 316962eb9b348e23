// What the command runner and the sign-in commands ask of the notification
// services: the worker guard, the worker test, the notification hint and
// the switch-off after a change of credentials.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"

namespace notices {

// True when MIVOCLI_DAEMON_WORKER is exactly "1".
bool IsWorkerProcess();
// True when the program "openclaw" is found on PATH as an executable file.
bool HasOpenClawCLI();

struct GuardOutcome {
  std::string status = "none";  // "none", "restarted" or "failed"
  int64_t pid = 0;
  core::Error err;
};
// Keeps the notification worker alive; `args` are the worker's arguments
// without the program path.
GuardOutcome GuardWorker(const std::vector<std::string>& args);
// Heartbeat younger than 60 seconds and the process running.
bool IsWorkerAlive(int64_t pid);

// Whether the runner should offer to switch notifications on.
bool ShouldShowNoticeHint(const std::string& version);
// Records that the hint was shown for this version (failures ignored).
void MarkHintShownForVersion(const std::string& version);

// Switches an active subscription off after the credentials changed: stops
// the worker, removes the subscription files, notes it in daemon.log and
// removes the hint file. False when no subscription was active.
bool CleanupOnTokenChange();

}  // namespace notices
