// The subscription folder's lock: the worker and every command hold it
// around a load–change–save of the baseline and around state and route
// updates, so no process overwrites another's change with older content.
#pragma once

#include <string>

#include "core/error.h"

namespace notices {

// Name of the lock file inside the subscription folder.
inline constexpr const char* kLockFileName = "baseline.lock";

// Holds the lock of one folder until destroyed. Between processes it is an
// advisory file lock; inside one process the holder may take it again
// (nested holds count), and other threads wait.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FolderLock&& o) noexcept : key_(std::move(o.key_)) { o.key_.clear(); }
  FolderLock& operator=(FolderLock&& o) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() { Release(); }
  bool held() const { return !key_.empty(); }
  void Release();

  // Creates the folder (0700) and the lock file (0600) when missing, then
  // waits for the lock.
  static core::Result<FolderLock> Acquire(const std::string& dir);

 private:
  std::string key_;  // path of the lock file; empty when not held
};

}  // namespace notices
