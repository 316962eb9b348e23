// The subscription folder (~/.mivocli/subscription), its state file, the
// notification hint file and the clean-up of the folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "subscription/baseline.h"

namespace subscription {

// "<home>/.mivocli/subscription"; "" without a home folder. Creates nothing.
std::string DefaultSubscriptionDir();

// Content of state.json.
struct SubscriptionState {
  bool active = false;
  std::string guild_id;
  std::string my_tiny_id;
  std::string created_at;  // as stored (RFC 3339); "" when absent
};

// Accessor of the JSON files of one subscription folder.
class StateManager {
 public:
  explicit StateManager(std::string dir) : dir_(std::move(dir)) {}
  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& file) const;

  // A missing or unparsable state.json gives an inactive state; other read
  // failures are errors.
  core::Result<SubscriptionState> LoadState() const;
  bool IsActive() const;
  // Process id recorded in daemon.pid; read and parse failures are errors.
  core::Result<int64_t> LoadDaemonPID() const;
  BaselineManager GetBaselineManager() const;
  // Removes the subscription's files (baseline.json and daemon.log kept);
  // labels of the removed ones in removal order.
  std::vector<std::string> Cleanup() const;
  // Cleanup, then baseline.json and daemon.log.
  std::vector<std::string> CleanupFull() const;

 private:
  std::string dir_;
};

StateManager NewStateManager(const std::string& dir);

// Paths of the marker files and the worker log; "" without a home folder.
std::string HeartbeatPath();
std::string ReadySignalPath();
std::string DaemonLogPath();
std::string DaemonErrorPath();
bool HasDaemonError();
// Whole content of daemon_error; "" when unreadable.
std::string ReadDaemonError();

// The notification hint file "<home>/.mivocli/.subscribe_hint_state.json".
struct HintState {
  std::string last_shown_version;
};
std::string HintStatePath();
// Any failure gives an empty state.
HintState LoadHintState();
// Folder 0700, file 0600, indented JSON via "<file>.tmp" and rename. No
// home folder: nothing written, no error.
core::Error SaveHintState(const HintState& s);
void CleanupHintState();
// Bytes of the hint file for a state.
std::string EncodeHintState(const HintState& s);

}  // namespace subscription
