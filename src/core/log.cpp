/*
 * Process-wide JSON-lines logger built from two pieces of state: a minimum level held in an
 * atomic, and a shared Sink (a writer plus pre-encoded version/os/arch members) guarded by a
 * reader-writer mutex. Init builds the sink and publishes it. At and its per-level wrappers hand
 * out an Event that is live only when the level passes and a sink exists; the Event's builder
 * calls collect fields, and Msg assembles one line and hands it to the sink's RotatingWriter.
 * Shutdown clears the sink, after which every new Event is disabled. ArgSummary, SafeArgKeys and
 * the key predicates give redacted views of command arguments for use as fields.
 */
#include "core/log.h"
#include "core/utf8.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <shared_mutex>

#include "core/build_config.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log_writer.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace core::log {
namespace {

// Never modified after Init publishes it; readers copy the shared_ptr, so a sink that is being
// written to outlives a concurrent Shutdown or re-Init.
struct Sink {
  std::unique_ptr<RotatingWriter> writer;
  std::string prefix;  // "version","os","arch" members, already encoded
};

// Kept outside g_mu so the level test in Enabled costs one atomic load; it is compared as the int
// value of Level, from Debug 0 to Error 3.
std::atomic<int> g_level{static_cast<int>(Level::Info)};
// Guards g_sink and g_path: held shared by readers, exclusive in Init and Shutdown.
std::shared_mutex g_mu;
std::shared_ptr<Sink> g_sink;
std::string g_path;

// Returns a copy of the shared_ptr taken under the shared lock, so the caller holds its own
// reference after the lock is released.
std::shared_ptr<Sink> CurrentSink() {
  std::shared_lock<std::shared_mutex> lock(g_mu);
  return g_sink;
}

// Local time in RFC 3339 to the second: "2024-05-01T10:00:00+08:00" or "...Z".
std::string LocalTimestamp() {
  time_t now = static_cast<time_t>(platform::NowUnix());
  struct tm t {};
  localtime_r(&now, &t);
  char buf[40];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &t);
  std::string out = buf;
  // tm_gmtoff is seconds east of UTC. For 19800 the zone is 19800/3600 = 5 hours and (19800/60)%60
  // = 30 minutes, giving "+05:30"; for -18000 the sign is taken first and the magnitude gives
  // "-05:00".
  long off = t.tm_gmtoff;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char zone[48];
  snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, off / 3600, (off / 60) % 60);
  return out + zone;
}

// Falls back to the value's %v text written as a JSON string when WriteJSON rejects it, so one
// field never breaks the line's JSON.
std::string EncodeValue(const Value& v) {
  auto r = WriteJSON(v);
  if (r.ok()) return *r;
  return QuoteJSON(FormatV(v));
}

// Trims, lower-cases ASCII and maps '-' to '_', so " Content-File " matches the set entry
// "content_file".
std::string NormalizeKey(std::string_view key) {
  std::string k = ToLowerASCII(TrimSpace(key));
  for (char& c : k)
    if (c == '-') c = '_';
  return k;
}

bool InSet(std::string_view key, std::initializer_list<std::string_view> set) {
  std::string k = NormalizeKey(key);
  return std::find(set.begin(), set.end(), k) != set.end();
}

}  // namespace

Level ParseLevel(std::string_view name) {
  if (name == "debug") return Level::Debug;
  if (name == "warn" || name == "warning") return Level::Warn;
  if (name == "error") return Level::Error;
  return Level::Info;
}

const char* LevelName(Level l) {
  switch (l) {
    case Level::Debug:
      return "debug";
    case Level::Info:
      return "info";
    case Level::Warn:
      return "warn";
    case Level::Error:
      return "error";
  }
  return "info";
}

void SetLevel(Level l) { g_level.store(static_cast<int>(l)); }
void SetLevel(std::string_view name) { SetLevel(ParseLevel(name)); }
Level GetLevel() { return static_cast<Level>(g_level.load()); }

// The cheap level test runs first; the sink check takes the shared lock, so before Init every
// level reports false.
bool Enabled(Level l) {
  if (static_cast<int>(l) < g_level.load()) return false;
  return CurrentSink() != nullptr;
}

std::string DefaultDir() {
  std::string data = platform::DataDir();
  return data.empty() ? "" : platform::JoinPath(data, "logs");
}

std::string LogDir() { return DefaultDir(); }

// The inner scope releases the shared lock before DefaultDir is consulted.
std::string LogFilePath() {
  {
    std::shared_lock<std::shared_mutex> lock(g_mu);
    if (!g_path.empty()) return g_path;
  }
  std::string dir = DefaultDir();
  return dir.empty() ? "" : platform::JoinPath(dir, kDefaultFileName);
}

// The level is applied even when the function later returns false.
bool Init(const std::string& file_name, const std::string& version, std::string_view level) {
  SetLevel(level);
  std::string dir = DefaultDir();
  if (dir.empty() || file_name.empty()) return false;
  // A truthy result from MkdirAll counts as failure and leaves logging off.
  if (platform::MkdirAll(dir, 0700)) return false;
  std::string path = platform::JoinPath(dir, file_name);
  // Only an existing file needs its mode tightened; a new one gets 0600 when the writer creates
  // it.
  if (platform::FileExists(path)) platform::Chmod(path, 0600);
  // The sink is fully built before the exclusive lock is taken, so readers never see a half-filled
  // sink and the lock is held only for the swap.
  auto sink = std::make_shared<Sink>();
  sink->writer = std::make_unique<RotatingWriter>(path);
  sink->prefix =
      "\"version\":" + QuoteJSON(version) + ",\"os\":" + QuoteJSON(build::kOS) + ",\"arch\":" + QuoteJSON(build::kArch);
  std::unique_lock<std::shared_mutex> lock(g_mu);
  g_sink = std::move(sink);
  g_path = path;
  return true;
}

void Shutdown() {
  std::unique_lock<std::shared_mutex> lock(g_mu);
  g_sink.reset();
  g_path.clear();
}

Event& Event::Str(std::string_view key, std::string_view v) {
  if (on_) fields_.add(std::string(key), Value(v));
  return *this;
}
Event& Event::Int(std::string_view key, int64_t v) {
  if (on_) fields_.add(std::string(key), Value(static_cast<long long>(v)));
  return *this;
}
Event& Event::Bool(std::string_view key, bool v) {
  if (on_) fields_.add(std::string(key), Value(v));
  return *this;
}
Event& Event::Any(std::string_view key, const Value& v) {
  if (on_) fields_.add(std::string(key), v);
  return *this;
}
Event& Event::Fields(const Record& r) {
  if (on_)
    for (const auto& f : r.fields) fields_.fields.push_back(f);
  return *this;
}

// Clearing on_ first makes a second Msg on the same Event a no-op. The line is built as level,
// then the sink's prefix members, then fields in insertion order, then time and message, and ends
// with a newline.
void Event::Msg(std::string_view message) {
  if (!on_) return;
  on_ = false;
  auto sink = CurrentSink();
  if (!sink) return;
  std::string line = "{\"level\":\"";
  line += LevelName(level_);
  line += "\",";
  line += sink->prefix;
  for (const auto& [k, v] : fields_.fields) {
    line += ',';
    line += QuoteJSON(k);
    line += ':';
    line += EncodeValue(v);
  }
  line += ",\"time\":\"" + LocalTimestamp() + "\",\"message\":" + QuoteJSON(message) + "}\n";
  // A line that cannot be written is dropped: logging never fails a command.
  (void)sink->writer->Write(line);
}

// An Event created while disabled stays disabled, so field calls on it skip all copying; Msg does
// not recheck the level, but it does recheck the sink.
Event At(Level l) { return Enabled(l) ? Event(l) : Event(); }
Event Debug() { return At(Level::Debug); }
Event Info() { return At(Level::Info); }
Event Warn() { return At(Level::Warn); }
Event Error() { return At(Level::Error); }
void Debug(std::string_view m, const Record& f) { Debug().Fields(f).Msg(m); }
void Info(std::string_view m, const Record& f) { Info().Fields(f).Msg(m); }
void Warn(std::string_view m, const Record& f) { Warn().Fields(f).Msg(m); }
void Error(std::string_view m, const Record& f) { Error().Fields(f).Msg(m); }

// Matched after NormalizeKey, so "Password" and " Token" match, while "api_token" does not,
// because the whole key must equal an entry.
bool IsSensitiveKey(std::string_view key) {
  return InSet(key, {"authorization", "cookie", "token", "password", "secret", "ticket", "ukey"});
}

bool IsContentKey(std::string_view key) {
  return InSet(key, {"content", "markdown_content", "content_file", "source_markdown", "title", "summary"});
}

// Every input key appears in the output. Sensitive keys become "***" and content keys become
// "<omitted len=N>", where N is the length of the %v text (0 for null). Strings up to 64 bytes are
// kept and longer ones become "<str len=N>". A null value gives an empty string, nested maps give
// "<object>", and any other kind gives "<list>".
Object ArgSummary(const Object& args) {
  Object out;
  for (const auto& [k, v] : args) {
    std::string s;
    if (IsSensitiveKey(k)) {
      s = "***";
    } else if (IsContentKey(k)) {
      size_t len = v.is_null() ? 0 : FormatV(v).size();
      s = "<omitted len=" + std::to_string(len) + ">";
    } else {
      switch (v.kind()) {
        case Kind::Null:
          break;
        case Kind::Bool:
        case Kind::Int:
        case Kind::Double:
          s = FormatV(v);
          break;
        case Kind::String:
          s = v.as_string().size() <= 64 ? v.as_string() : "<str len=" + std::to_string(v.as_string().size()) + ">";
          break;
        case Kind::Object:
        case Kind::Record:
          s = "<object>";
          break;
        default:
          s = "<list>";
          break;
      }
    }
    out[k] = Value(std::move(s));
  }
  return out;
}

// Record keys are sorted here; object keys come in the object's own iteration order.
std::optional<std::vector<std::string>> SafeArgKeys(const Value& v) {
  std::vector<std::string> keys;
  if (v.is_object()) {
    for (const auto& [k, x] : v.as_object()) keys.push_back(k);
  } else if (v.is_record()) {
    for (const auto& [k, x] : v.as_record().fields) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
  } else {
    return std::nullopt;
  }
  return keys;
}

}  // namespace core::log
