/*
 * Builds tagged log lines of the form "[local time] [tag] message" and sends each one to standard
 * error, and outside the worker also to daemon.log. It also renders values as short JSON for use
 * in those lines.
 */
#include "subscription/daemon_log.h"

#include "core/io.h"
#include "core/json.h"
#include "core/sanitize.h"
#include "platform/fs.h"
#include "subscription/clock.h"
#include "subscription/guard.h"
#include "subscription/state.h"
#include "subscription/text.h"

namespace subscription {

void DaemonLog(std::string_view tag, std::string_view fmt,
               std::initializer_list<core::FmtArg> args) {
  std::string message = core::Format(fmt, args);
  StderrAndLog(core::Format("[%s] [%s] %s", {LocalClockText(), std::string(tag), message}));
}

void StderrAndLog(const std::string& line) {
  core::StderrLine(line);
  // Inside the worker the line goes only to standard error.
  if (!IsDaemonWorker()) AppendDaemonLog(line);
}

void AppendDaemonLog(const std::string& line) {
  std::string path = DaemonLogPath();
  if (path.empty()) return;
  platform::MkdirAll(platform::DirName(path), 0700);
  // The line is sanitized for the terminal before it is stored. The folder is created first, and
  // the results of both calls are not checked.
  platform::AppendFile(path, core::SanitizeForTerminal(line) + "\n", 0600);
}

std::string JSONBrief(const core::Value& v, size_t limit) {
  core::JsonOptions opts;
  opts.escape_html = true;
  auto out = core::WriteJSON(v, opts);
  if (!out.ok()) return "<marshal error>";
  // A limit of 0 returns the whole text; any other limit goes to CutCodePoints with "..." as the
  // marker.
  return limit == 0 ? *out : CutCodePoints(*out, limit, "...");
}

}  // namespace subscription
