/*
 * Keeps the subscription's files in one folder: state.json, push_route.json, daemon.pid and
 * digest_ts.json are encoded to JSON here and read back through Decoder. Every save goes through
 * SaveFile, which takes the folder lock and writes atomically with mode 0600, and UpdateState and
 * UpdateRoute hold the lock across load, change and save. A missing state.json or digest_ts.json
 * reads as an empty value, while a missing route or PID file is an error. Cleanup and CleanupFull
 * remove files in a fixed order and return the labels of those removed.
 */
#include "notices/state.h"

#include "core/json.h"
#include "core/os_error.h"
#include "notices/decode.h"
#include "platform/fs.h"

namespace notices {
namespace {

// Pairs a file name with the label reported when that file is removed.
struct FileLabel {
  const char* file;
  const char* label;
};
// Removal order of the subscription's files.
constexpr FileLabel kNoticeFiles[] = {
    {"state.json", "订阅状态"},           {"push_route.json", "推送路由"}, {"daemon.pid", "通知服务PID"},
    {"digest_ts.json", "摘要时间戳缓存"}, {"heartbeat", "通知服务心跳"},   {"daemon.ready", "通知服务就绪信号"},
    {"daemon_error", "通知服务错误标记"}, {"test_passed", "推送测试标记"}, {"verify_route", "通道验证标记"},
};
// Removed only by CleanupFull, after the files Cleanup removes.
constexpr FileLabel kFullOnlyFiles[] = {
    {"baseline.json", "通知基线"},
    {"daemon.log", "通知服务日志"},
};

std::string Encode(core::Value v, int indent) {
  core::JsonOptions opts;
  opts.escape_html = true;
  opts.indent = indent;
  auto out = core::WriteJSON(v, opts);
  // A failed write gives an empty string.
  return out.ok() ? *out : std::string();
}

// A missing created_at leaves st.created_at unset, but one present as "" fails the decode; any
// other text must parse as RFC 3339.
bool DecodeState(const std::string& text, NoticeState& st) {
  auto parsed = core::ParseJSON(text);
  if (!parsed.ok()) return false;
  Decoder d(*parsed);
  d.Bool("active", st.active);
  d.Str("guild_id", st.guild_id);
  d.Str("my_tiny_id", st.my_tiny_id);
  std::string created;
  d.Str("created_at", created);
  if (!d.ok()) return false;
  return created.empty() ? d.Member("created_at") == nullptr : ParseRFC3339(created, &st.created_at);
}

}  // namespace

std::string DefaultNoticeDir() {
  std::string data = platform::DataDir();
  // "" when the platform has no data folder.
  return data.empty() ? "" : platform::JoinPath(data, "subscription");
}

StateManager NewStateManager(const std::string& dir) { return StateManager(dir); }

std::string StateManager::Path(const std::string& file) const { return platform::JoinPath(dir_, file); }

std::string EncodeState(const NoticeState& s) {
  core::Record r;
  r.add("active", s.active);
  // Empty ids are left out; decoding then leaves the fields empty, so the round trip keeps them.
  if (!s.guild_id.empty()) r.add("guild_id", s.guild_id);
  if (!s.my_tiny_id.empty()) r.add("my_tiny_id", s.my_tiny_id);
  r.add("created_at", FormatRFC3339(s.created_at, true));
  return Encode(std::move(r), 2);
}

std::string EncodeRoute(const Route& route) {
  core::Record r;
  if (!route.targets.empty()) {
    core::List targets;
    for (const auto& t : route.targets) targets.push_back(core::Record{{"session_key", t.session_key}});
    r.add("targets", std::move(targets));
  }
  if (!route.openclaw_bin.empty()) r.add("openclaw_bin", route.openclaw_bin);
  return Encode(std::move(r), 2);
}

std::string EncodeWorkerPID(int64_t pid) { return Encode(core::Record{{"pid", pid}}, 0); }

std::string EncodeDigestTS(const std::map<std::string, std::string>& ts) {
  core::Object o;
  for (const auto& [k, v] : ts) o[k] = v;
  return Encode(std::move(o), 0);
}

core::Result<NoticeState> StateManager::LoadState() const {
  std::string path = Path("state.json");
  auto text = platform::ReadFile(path);
  if (!text) {
    // A missing file means no subscription yet: a default, inactive state. Undecodable content
    // gives the same default; other read failures are returned.
    if (core::IsNotExist(text.error())) return NoticeState{};
    return text.error();
  }
  NoticeState st;
  if (!DecodeState(*text, st)) return NoticeState{};
  return st;
}

bool StateManager::IsActive() const {
  auto st = LoadState();
  // Any load failure counts as inactive.
  return st.ok() && st->active;
}

namespace {

// Writes one JSON file under the folder lock (a save never lands inside
// another process's load-change-save of the same folder).
core::Error SaveFile(const StateManager& sm, const char* name, const std::string& bytes) {
  auto lock = sm.Lock();  // creates the folder
  if (!lock.ok()) return lock.error();
  return platform::WriteFileAtomic(sm.Path(name), bytes, 0600);
}

}  // namespace

core::Error StateManager::SaveState(const NoticeState& s) const {
  return SaveFile(*this, "state.json", EncodeState(s));
}

// The lock is held across load, change and save, so no other process's save lands between them.
core::Error StateManager::UpdateState(const std::function<void(NoticeState&)>& change) const {
  auto lock = Lock();
  if (!lock.ok()) return lock.error();
  auto st = LoadState();
  if (!st.ok()) return st.error();
  change(*st);
  return SaveState(*st);
}

core::Result<Route> StateManager::LoadRoute() const {
  auto text = platform::ReadFile(Path("push_route.json"));
  if (!text) return text.error();
  auto parsed = core::ParseJSON(*text);
  if (!parsed.ok()) return parsed.error();
  Route r;
  Decoder d(*parsed);
  d.Str("openclaw_bin", r.openclaw_bin);
  // targets is optional; when present it must be a list whose items each decode a session_key,
  // else the whole route fails.
  if (const core::Value* list = d.Member("targets")) {
    if (!list->is_list()) return core::Error::Plain("push_route.json: cannot decode targets");
    for (const auto& item : list->to_list()) {
      RouteTarget t;
      Decoder td(item);
      td.Str("session_key", t.session_key);
      if (!td.ok()) return core::Error::Plain("push_route.json: " + td.error());
      r.targets.push_back(std::move(t));
    }
  }
  if (!d.ok()) return core::Error::Plain("push_route.json: " + d.error());
  return r;
}

core::Error StateManager::SaveRoute(const Route& r) const { return SaveFile(*this, "push_route.json", EncodeRoute(r)); }

core::Error StateManager::RemoveRoute() const { return platform::RemoveFile(Path("push_route.json")); }

core::Error StateManager::UpdateRoute(const std::function<core::Error(Route&)>& change) const {
  auto lock = Lock();
  if (!lock.ok()) return lock.error();
  Route r;
  // A missing route file starts the change from an empty Route; an unreadable one aborts before
  // change runs.
  if (platform::FileExists(Path("push_route.json"))) {
    auto loaded = LoadRoute();
    if (!loaded.ok()) return loaded.error();
    r = std::move(*loaded);
  }
  // An error from change aborts without saving.
  if (auto err = change(r)) return err;
  return SaveRoute(r);
}

core::Result<int64_t> StateManager::LoadWorkerPID() const {
  auto text = platform::ReadFile(Path("daemon.pid"));
  if (!text) return text.error();
  auto parsed = core::ParseJSON(*text);
  if (!parsed.ok()) return parsed.error();
  int64_t pid = 0;
  Decoder d(*parsed);
  d.Int("pid", pid);
  if (!d.ok()) return core::Error::Plain("daemon.pid: " + d.error());
  return pid;
}

core::Error StateManager::SaveWorkerPID(int64_t pid) const {
  return SaveFile(*this, "daemon.pid", EncodeWorkerPID(pid));
}

std::map<std::string, std::string> StateManager::LoadDigestTS() const {
  auto text = platform::ReadFile(Path("digest_ts.json"));
  if (!text) return {};
  auto parsed = core::ParseJSON(*text);
  if (!parsed.ok() || !parsed->is_object()) return {};
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : parsed->as_object()) {
    // null values are skipped, but any other non-string value makes the whole file read as empty.
    if (v.is_null()) continue;
    if (!v.is_string()) return {};
    out[k] = v.as_string();
  }
  return out;
}

core::Error StateManager::SaveDigestTS(const std::map<std::string, std::string>& ts) const {
  return SaveFile(*this, "digest_ts.json", EncodeDigestTS(ts));
}

BaselineManager StateManager::GetBaselineManager() const { return NewBaselineManager(Path("baseline.json")); }

core::Result<FolderLock> StateManager::Lock() const { return FolderLock::Acquire(dir_); }

namespace {

template <size_t N>
void RemoveLabelled(const StateManager& sm, const FileLabel (&files)[N], std::vector<std::string>& removed,
                    core::Error* failure) {
  // Every file is tried even after a failure; a missing file is neither listed nor a failure, and
  // only the first other error is kept, when failure is non-null.
  for (const auto& f : files) {
    core::Error err = platform::RemoveFile(sm.Path(f.file));
    if (!err) {
      removed.push_back(f.label);
    } else if (failure && !*failure && !core::IsNotExist(err)) {
      *failure = err;
    }
  }
}

}  // namespace

std::vector<std::string> StateManager::Cleanup(core::Error* failure) const {
  std::vector<std::string> removed;
  RemoveLabelled(*this, kNoticeFiles, removed, failure);
  // Leftovers of interrupted atomic writes in the folder are removed too.
  platform::RemoveAtomicLeftovers(dir_);
  return removed;
}

std::vector<std::string> StateManager::CleanupFull(core::Error* failure) const {
  std::vector<std::string> removed = Cleanup(failure);
  RemoveLabelled(*this, kFullOnlyFiles, removed, failure);
  return removed;
}

// A target with the same session_key is replaced in place, keeping its position; otherwise it is
// appended.
void AppendRouteTarget(Route& r, const RouteTarget& t) {
  for (auto& existing : r.targets) {
    if (existing.session_key == t.session_key) {
      existing = t;
      return;
    }
  }
  r.targets.push_back(t);
}

// Only the first matching target is removed; the result says whether one was.
bool RemoveRouteBySessionKey(Route& r, const std::string& session_key) {
  for (auto it = r.targets.begin(); it != r.targets.end(); ++it) {
    if (it->session_key == session_key) {
      r.targets.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace notices
