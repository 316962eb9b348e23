// Marker files of the worker and the notification hint file.
#include <unistd.h>

#include "core/format.h"
#include "core/json.h"
#include "notices/decode.h"
#include "notices/state.h"
#include "platform/fs.h"

namespace notices {
namespace {

// Without a default notice folder the path is empty. Every marker function then does nothing or
// reads "", and HasWorkerError gives false.
std::string MarkerPath(const char* name) {
  std::string dir = DefaultNoticeDir();
  return dir.empty() ? "" : platform::JoinPath(dir, name);
}

// Written in place (readers look at the modification time or read the
// whole short text); failures ignored.
void WriteMarker(const std::string& path, const std::string& text) {
  if (path.empty()) return;
  platform::MkdirAll(platform::DirName(path), 0700);
  platform::WriteFile(path, text, 0600);
}

void RemoveMarker(const std::string& path) {
  if (!path.empty()) platform::RemoveFile(path);
}

std::string ReadMarker(const std::string& path) {
  if (path.empty()) return "";
  return platform::ReadFile(path).value_or("");
}

std::string NowText() { return FormatRFC3339(LocalTime(NowUnix()), false); }

}  // namespace

std::string HeartbeatPath() { return MarkerPath("heartbeat"); }
std::string ReadySignalPath() { return MarkerPath("daemon.ready"); }
std::string WorkerLogPath() { return MarkerPath("daemon.log"); }
std::string WorkerErrorPath() { return MarkerPath("daemon_error"); }
std::string TestPassedPath() { return MarkerPath("test_passed"); }
std::string VerifyRoutePath() { return MarkerPath("verify_route"); }

void WriteHeartbeat() { WriteMarker(HeartbeatPath(), NowText()); }

// The text is "<pid> <time>", naming the process that signalled readiness.
void WriteReadySignal() {
  WriteMarker(ReadySignalPath(), core::Format("%d %s", {static_cast<int64_t>(::getpid()), NowText()}));
}

// The text is "<time> <message>". ReadWorkerError returns all of it, and GuardWorker quotes it in
// its failure message.
void WriteWorkerError(const std::string& message) {
  WriteMarker(WorkerErrorPath(), core::Format("%s %s", {NowText(), message}));
}

// Only the file's existence is checked; its content is not read.
bool HasWorkerError() {
  std::string p = WorkerErrorPath();
  return !p.empty() && platform::FileExists(p);
}

std::string ReadWorkerError() { return ReadMarker(WorkerErrorPath()); }
void ClearWorkerError() { RemoveMarker(WorkerErrorPath()); }
void WriteTestPassed(const std::string& session_key) { WriteMarker(TestPassedPath(), session_key); }
void ClearTestPassed() { RemoveMarker(TestPassedPath()); }
void WriteRouteVerify(const std::string& session_key) { WriteMarker(VerifyRoutePath(), session_key); }
// Trimming drops surrounding whitespace, such as a trailing newline.
std::string ReadRouteVerify() { return core::TrimSpace(ReadMarker(VerifyRoutePath())); }
void ClearRouteVerify() { RemoveMarker(VerifyRoutePath()); }

std::string HintStatePath() {
  std::string data = platform::DataDir();
  return data.empty() ? "" : platform::JoinPath(data, ".subscribe_hint_state.json");
}

// Unreadable or wrongly typed contents give the default state, so ShouldShowNoticeHint offers the
// hint again.
HintState LoadHintState() {
  std::string text = ReadMarker(HintStatePath());
  auto parsed = core::ParseJSON(text);
  if (!parsed.ok()) return {};
  HintState s;
  Decoder d(*parsed);
  d.Str("last_shown_version", s.last_shown_version);
  if (!d.ok()) return {};
  return s;
}

// An empty version is left out, so the default state encodes as an empty object; "{}" is also the
// fallback when encoding fails.
std::string EncodeHintState(const HintState& s) {
  core::Record r;
  if (!s.last_shown_version.empty()) r.add("last_shown_version", s.last_shown_version);
  core::JsonOptions opts;
  opts.escape_html = true;
  opts.indent = 2;
  auto out = core::WriteJSON(core::Value(std::move(r)), opts);
  return out.ok() ? *out : "{}";
}

// Without a data folder nothing is saved and no error is returned.
core::Error SaveHintState(const HintState& s) {
  std::string p = HintStatePath();
  if (p.empty()) return {};
  if (core::Error err = platform::MkdirAll(platform::DirName(p), 0700)) return err;
  return platform::WriteFileAtomic(p, EncodeHintState(s), 0600);
}

void CleanupHintState() { RemoveMarker(HintStatePath()); }

}  // namespace notices
