// Log lines of the notification worker and of the commands that run its
// pollers outside it: "[local time] [tag] message" on standard error, and
// in daemon.log of the subscription folder.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/format.h"
#include "core/value.h"

namespace notices {

// One tagged line: "[%s] [%s] %s" with the local time, the tag and the
// formatted message (core::Format verbs).
void WorkerLog(std::string_view tag, std::string_view fmt, std::initializer_list<core::FmtArg> args = {});
// Writes the line to standard error (core::StderrLine); outside the worker
// also appends it to daemon.log (inside, standard error is that file).
void StderrAndLog(const std::string& line);
// Appends the line, sanitised as on standard error, to daemon.log (folder
// 0700, file 0600) in one write; failures ignored, nothing without a home
// folder.
void AppendWorkerLog(const std::string& line);
// Compact JSON of a value (<, >, & escaped), cut to `limit` code points
// followed by "..." when longer and limit > 0.
std::string JSONBrief(const core::Value& v, size_t limit);

}  // namespace notices
