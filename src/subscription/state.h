// The subscription folder (~/.mivocli/subscription): its JSON state files,
// marker files, the notification hint file and the clean-up of the folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "subscription/baseline.h"
#include "subscription/clock.h"
#include "subscription/lock.h"

namespace subscription {

// "<home>/.mivocli/subscription"; "" without a home folder. Creates nothing.
std::string DefaultSubscriptionDir();

// Content of state.json.
struct SubscriptionState {
  bool active = false;
  std::string guild_id;
  std::string my_tiny_id;
  Time created_at;  // kept with the offset it was read with
};

struct RouteTarget {
  std::string session_key;
  friend bool operator==(const RouteTarget&, const RouteTarget&) = default;
};

// Content of push_route.json.
struct Route {
  std::vector<RouteTarget> targets;  // in the order they were added
  std::string openclaw_bin;
};

// Replaces the target with the same session key where it stands, or
// appends it.
void AppendRouteTarget(Route& r, const RouteTarget& t);
// Removes the first target with this session key; true when one was removed.
bool RemoveRouteBySessionKey(Route& r, const std::string& session_key);

// Accessor of the JSON files of one subscription folder. Saves hold the
// folder lock, create the folder (0700) and replace the file (0600)
// atomically; with an empty folder path they fail.
class StateManager {
 public:
  explicit StateManager(std::string dir) : dir_(std::move(dir)) {}
  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& file) const;

  // A missing or unparsable state.json gives an inactive state; other read
  // failures are errors.
  core::Result<SubscriptionState> LoadState() const;
  bool IsActive() const;
  core::Error SaveState(const SubscriptionState& s) const;
  // Load, change, save under the folder lock.
  core::Error UpdateState(const std::function<void(SubscriptionState&)>& change) const;

  // Any read (a missing file included) or parse failure is an error.
  core::Result<Route> LoadRoute() const;
  core::Error SaveRoute(const Route& r) const;
  core::Error RemoveRoute() const;
  // Load (a missing file gives an empty route), change, save under the
  // folder lock; nothing is saved when `change` returns an error.
  core::Error UpdateRoute(const std::function<core::Error(Route&)>& change) const;

  // Process id recorded in daemon.pid (0 without a "pid" member); read and
  // parse failures are errors.
  core::Result<int64_t> LoadDaemonPID() const;
  core::Error SaveDaemonPID(int64_t pid) const;

  // Any failure gives an empty map.
  std::map<std::string, std::string> LoadDigestTS() const;
  core::Error SaveDigestTS(const std::map<std::string, std::string>& ts) const;

  BaselineManager GetBaselineManager() const;
  // The folder lock shared with the worker and the other commands.
  core::Result<FolderLock> Lock() const;

  // Removes the subscription's files (baseline.json and daemon.log kept)
  // and the temporary files that writers killed before their rename left in
  // the folder; labels of the removed files in removal order. A file that
  // is there but cannot be removed does not stop the others; the first such
  // failure goes to `failure` when given.
  std::vector<std::string> Cleanup(core::Error* failure = nullptr) const;
  // Cleanup, then baseline.json and daemon.log.
  std::vector<std::string> CleanupFull(core::Error* failure = nullptr) const;

 private:
  std::string dir_;
};

StateManager NewStateManager(const std::string& dir);

// File bytes (indented or compact JSON, no trailing newline).
std::string EncodeState(const SubscriptionState& s);
std::string EncodeRoute(const Route& r);
std::string EncodeDaemonPID(int64_t pid);
std::string EncodeDigestTS(const std::map<std::string, std::string>& ts);

// Marker files and the worker log. Paths are "" without a home folder;
// then the writers do nothing. Write failures are not reported.
std::string HeartbeatPath();
std::string ReadySignalPath();
std::string DaemonLogPath();
std::string DaemonErrorPath();
std::string TestPassedPath();
std::string VerifyRoutePath();
// Current local time (RFC 3339, whole seconds).
void WriteHeartbeat();
// "<pid> <local time>".
void WriteReadySignal();
// "<local time> <message>".
void WriteDaemonError(const std::string& message);
bool HasDaemonError();
// Whole content of daemon_error; "" when unreadable.
std::string ReadDaemonError();
void ClearDaemonError();
void WriteTestPassed(const std::string& session_key);
void ClearTestPassed();
void WriteRouteVerify(const std::string& session_key);
// Content with surrounding white space trimmed; "" when unreadable.
std::string ReadRouteVerify();
void ClearRouteVerify();

// The notification hint file "<home>/.mivocli/.subscribe_hint_state.json".
struct HintState {
  std::string last_shown_version;
};
std::string HintStatePath();
// Any failure gives an empty state.
HintState LoadHintState();
// Folder 0700, file 0600, indented JSON replaced atomically. No home
// folder: nothing written, no error.
core::Error SaveHintState(const HintState& s);
void CleanupHintState();
// Bytes of the hint file for a state.
std::string EncodeHintState(const HintState& s);

}  // namespace subscription
