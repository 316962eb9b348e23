/*
 * Keeps one Entry per lock-file path in a process-wide map, so a FolderLock refers to its entry
 * only by path. Acquire locks the entry's recursive mutex first and takes the file lock only on
 * the outermost hold. Release counts the depth down, unlocks the file at zero, and then unlocks
 * the mutex once. As a result, one thread can nest holds, while other threads block on the mutex
 * before touching the file.
 */
#include "notices/lock.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/fs.h"

namespace notices {
namespace {

struct Entry {
  std::recursive_mutex mu;  // threads of this process
  // The depth is read and changed only while `mu` is held.
  int depth = 0;            // nested holds by the owning thread
  platform::FileLock file;  // other processes
};

std::mutex& RegistryMutex() {
  static std::mutex mu;
  return mu;
}

// Entries are never erased and live behind unique_ptr, so returned references stay valid as the
// map grows. The registry mutex guards only the map, not the entry.
Entry& EntryFor(const std::string& key) {
  static std::map<std::string, std::unique_ptr<Entry>> entries;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& e = entries[key];
  if (!e) e = std::make_unique<Entry>();
  return *e;
}

}  // namespace

// Any lock already held here is released before this object takes over. The source's key is
// cleared so its destructor releases nothing.
FolderLock& FolderLock::operator=(FolderLock&& o) noexcept {
  if (this != &o) {
    Release();
    key_ = std::move(o.key_);
    o.key_.clear();
  }
  return *this;
}

void FolderLock::Release() {
  if (key_.empty()) return;
  Entry& e = EntryFor(key_);
  // The file is unlocked only when the outermost hold ends, while the mutex is unlocked once per
  // Release, matching the one lock taken per Acquire.
  if (--e.depth == 0) e.file.Unlock();
  e.mu.unlock();
  key_.clear();
}

core::Result<FolderLock> FolderLock::Acquire(const std::string& dir) {
  // A folder-creation error is returned before anything is locked.
  if (core::Error err = platform::MkdirAll(dir, 0700)) return err;
  std::string path = platform::JoinPath(dir, kLockFileName);
  Entry& e = EntryFor(path);
  e.mu.lock();
  if (e.depth == 0) {
    auto file = platform::LockFile(path, 0600);
    // On failure the mutex is unlocked and the depth is left unchanged, so later Acquire calls
    // start clean.
    if (!file) {
      e.mu.unlock();
      return file.error();
    }
    e.file = std::move(*file);
  }
  ++e.depth;
  FolderLock l;
  l.key_ = path;
  return l;
}

}  // namespace notices
