// Worker marker files and log lines used by the worker control until the
// subscription data layer provides them.
#pragma once

#include <cstdint>
#include <string>

namespace subscription {

// Local time as "YYYY-MM-DD HH:MM:SS".
std::string LocalClockText();
// Local time in RFC 3339 with whole seconds.
std::string RFC3339Now();
void WriteHeartbeat();
void WriteReadySignal();
void WriteDaemonError(const std::string& message);
// {"pid":N} to daemon.pid (compact, atomic).
void SaveDaemonPID(int64_t pid);
// The line on standard error; outside the worker also appended to daemon.log.
void StderrAndLog(const std::string& line);

}  // namespace subscription
