/*
 * Reads and writes the files of a subscription folder: state.json, daemon.pid, the marker files,
 * and the hint file in the data folder. Loads turn a missing or unparsable file into an empty
 * value, except daemon.pid, whose read and parse failures are errors. Marker paths come from the
 * default folder and are "" when there is no data folder. Cleanup removes files by the fixed
 * tables below and returns labels for the caller's log.
 */
#include "subscription/state.h"

#include <cerrno>

#include "core/json.h"
#include "platform/fs.h"
#include "subscription/decode.h"

namespace subscription {
namespace {

// Pairs a file name in the folder with the label reported when that file is removed.
struct FileLabel {
  const char* file;
  const char* label;
};
// Removal order of the subscription's files.
constexpr FileLabel kSubscriptionFiles[] = {
    {"state.json", "订阅状态"},          {"push_route.json", "推送路由"},
    {"daemon.pid", "通知服务PID"},       {"digest_ts.json", "摘要时间戳缓存"},
    {"heartbeat", "通知服务心跳"},       {"daemon.ready", "通知服务就绪信号"},
    {"daemon_error", "通知服务错误标记"}, {"test_passed", "推送测试标记"},
    {"verify_route", "通道验证标记"},
};
// Kept by Cleanup; CleanupFull removes them after the files above.
constexpr FileLabel kFullOnlyFiles[] = {
    {"baseline.json", "通知基线"},
    {"daemon.log", "通知服务日志"},
};

// Paths hang off DefaultSubscriptionDir rather than off a StateManager, so callers need no
// manager; the result is "" when there is no data folder.
std::string MarkerPath(const char* name) {
  std::string dir = DefaultSubscriptionDir();
  return dir.empty() ? "" : platform::JoinPath(dir, name);
}

bool IsMissing(std::error_code ec) { return ec == std::errc::no_such_file_or_directory; }

}  // namespace

std::string DefaultSubscriptionDir() {
  std::string data = platform::DataDir();
  return data.empty() ? "" : platform::JoinPath(data, "subscription");
}

StateManager NewStateManager(const std::string& dir) { return StateManager(dir); }

std::string StateManager::Path(const std::string& file) const {
  return platform::JoinPath(dir_, file);
}

core::Result<SubscriptionState> StateManager::LoadState() const {
  std::string path = Path("state.json");
  std::string text;
  if (auto ec = platform::ReadFile(path, text)) {
    if (IsMissing(ec)) return SubscriptionState{};
    return core::Error::Plain(platform::ErrorText("open", path, ec));
  }
  auto parsed = core::ParseJSON(text);
  if (!parsed.ok()) return SubscriptionState{};
  SubscriptionState st;
  Decoder d(*parsed);
  d.Bool("active", st.active);
  d.Str("guild_id", st.guild_id);
  d.Str("my_tiny_id", st.my_tiny_id);
  d.Str("created_at", st.created_at);
  // A member of the wrong type, such as "active": "yes", discards every member already read, so no
  // half-filled state is returned.
  if (!d.ok()) return SubscriptionState{};
  return st;
}

// Any load error counts as inactive.
bool StateManager::IsActive() const {
  auto st = LoadState();
  return st.ok() && st->active;
}

// Unlike LoadState, a missing daemon.pid is an error here, not a zero pid.
core::Result<int64_t> StateManager::LoadDaemonPID() const {
  std::string path = Path("daemon.pid");
  std::string text;
  if (auto ec = platform::ReadFile(path, text))
    return core::Error::Plain(platform::ErrorText("open", path, ec));
  auto parsed = core::ParseJSON(text);
  if (!parsed.ok()) return parsed.error();
  int64_t pid = 0;
  Decoder d(*parsed);
  d.Int("pid", pid);
  // Decoder messages get the file name as a prefix.
  if (!d.ok()) return core::Error::Plain("daemon.pid: " + d.error());
  return pid;
}

BaselineManager StateManager::GetBaselineManager() const {
  return NewBaselineManager(Path("baseline.json"));
}

// Files are tried in table order, and a label is added only when RemoveFile reports no failure.
std::vector<std::string> StateManager::Cleanup() const {
  std::vector<std::string> removed;
  for (const auto& f : kSubscriptionFiles)
    if (!platform::RemoveFile(Path(f.file))) removed.push_back(f.label);
  return removed;
}

std::vector<std::string> StateManager::CleanupFull() const {
  // The full-only files come after the common ones, so their labels come last.
  std::vector<std::string> removed = Cleanup();
  for (const auto& f : kFullOnlyFiles)
    if (!platform::RemoveFile(Path(f.file))) removed.push_back(f.label);
  return removed;
}

std::string HeartbeatPath() { return MarkerPath("heartbeat"); }
std::string ReadySignalPath() { return MarkerPath("daemon.ready"); }
std::string DaemonLogPath() { return MarkerPath("daemon.log"); }
std::string DaemonErrorPath() { return MarkerPath("daemon_error"); }

bool HasDaemonError() {
  std::string p = DaemonErrorPath();
  return !p.empty() && platform::FileExists(p);
}

std::string ReadDaemonError() {
  std::string p = DaemonErrorPath();
  std::string text;
  // A non-zero ReadFile result means unreadable, which gives "" just as a missing path does.
  if (p.empty() || platform::ReadFile(p, text)) return "";
  return text;
}

std::string HintStatePath() {
  std::string data = platform::DataDir();
  return data.empty() ? "" : platform::JoinPath(data, ".subscribe_hint_state.json");
}

HintState LoadHintState() {
  std::string p = HintStatePath();
  std::string text;
  // A missing path, an unreadable or non-JSON file, and a wrong-typed member all give the empty
  // state, so ShouldShowSubscribeHint sees no shown version.
  if (p.empty() || platform::ReadFile(p, text)) return {};
  auto parsed = core::ParseJSON(text);
  if (!parsed.ok()) return {};
  HintState s;
  Decoder d(*parsed);
  d.Str("last_shown_version", s.last_shown_version);
  if (!d.ok()) return {};
  return s;
}

std::string EncodeHintState(const HintState& s) {
  core::Record r;
  // An empty version writes no member at all.
  if (!s.last_shown_version.empty()) r.add("last_shown_version", s.last_shown_version);
  core::JsonOptions opts;
  opts.escape_html = true;
  opts.indent = 2;
  auto out = core::WriteJSON(core::Value(std::move(r)), opts);
  // A failed encode still writes an empty JSON object.
  return out.ok() ? *out : "{}";
}

core::Error SaveHintState(const HintState& s) {
  std::string p = HintStatePath();
  // Without a data folder the save is skipped and reported as success.
  if (p.empty()) return {};
  if (auto ec = platform::MkdirAll(platform::DirName(p), 0700))
    return core::Error::Plain(platform::ErrorText("mkdir", platform::DirName(p), ec));
  if (auto ec = platform::WriteFileAtomic(p, EncodeHintState(s), 0600, ".tmp"))
    return core::Error::Plain(platform::ErrorText("write", p, ec));
  return {};
}

void CleanupHintState() {
  std::string p = HintStatePath();
  if (!p.empty()) platform::RemoveFile(p);
}

}  // namespace subscription
