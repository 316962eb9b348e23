/*
 * Writes tagged worker log lines to standard error and, outside the worker, also appends them
 * sanitised to the worker log; JSONBrief shortens values for such lines.
 */
#include "notices/worker_log.h"

#include "core/io.h"
#include "core/json.h"
#include "core/sanitize.h"
#include "notices/guard.h"
#include "notices/state.h"
#include "notices/text.h"
#include "notices/time_format.h"
#include "platform/fs.h"

namespace notices {

void WorkerLog(std::string_view tag, std::string_view fmt, std::initializer_list<core::FmtArg> args) {
  std::string message = core::Format(fmt, args);
  StderrAndLog(core::Format("[%s] [%s] %s", {LocalClockText(), std::string(tag), message}));
}

void StderrAndLog(const std::string& line) {
  core::StderrLine(line);
  // Inside the worker, standard error already goes to the log, so appending here would write each
  // line twice.
  if (!IsWorkerProcess()) AppendWorkerLog(line);
}

void AppendWorkerLog(const std::string& line) {
  std::string path = WorkerLogPath();
  if (path.empty()) return;
  platform::MkdirAll(platform::DirName(path), 0700);
  platform::AppendFile(path, core::SanitizeForTerminal(line) + "\n", 0600);
}

std::string JSONBrief(const core::Value& v, size_t limit) {
  core::JsonOptions opts;
  opts.escape_html = true;
  auto out = core::WriteJSON(v, opts);
  if (!out.ok()) return "<marshal error>";
  // A limit of 0 returns the whole JSON text.
  return limit == 0 ? *out : CutCodePoints(*out, limit, "...");
}

}  // namespace notices
