// Files and folders: home and data folders, modes, whole-file reads and
// writes, atomic replace. A failure comes back as a base::Error whose text
// is "<op> <path>: <reason>" (the op word each function names below) and
// whose os_code() is the errno value in the generic category.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.h"

namespace platform {

// The user's home folder ($HOME); "" when unset or empty.
std::string HomeDir();
// The folder for temporary files (TMPDIR...; "/tmp"); an error whose text
// is the system's reason when it is not a folder.
base::Result<std::string> TempDir();
// The data folder "<home>/.mivocli"; "" without a home folder.
std::string DataDir();
// a + "/" + b (no doubled slash); b alone when a is empty.
std::string JoinPath(std::string_view a, std::string_view b);
// Folder part of a path ("." when it has none).
std::string DirName(std::string_view path);
// Lexical clean-up of a slash path: "." and "x/.." elements resolved,
// doubled and final slashes dropped, without looking at the disk; "" gives
// ".".
std::string CleanPath(std::string_view path);
// Last element of a path.
std::string BaseName(std::string_view path);

// Creates the folder and missing parents with `mode`. An existing folder is
// no error (its mode is left as it is). Op "mkdir", with `path`.
base::Error MkdirAll(const std::string& path, unsigned mode = 0700);

// Whether the last element of a path may be a symbolic link. The files the
// program writes in place in its data folder refuse one (the open fails
// with ELOOP), so a link planted there cannot redirect the write.
enum class Links { kFollow, kRefuse };

struct ReadOptions {
  // Anything but a regular file (a FIFO, a device, a socket, a folder) is
  // refused without waiting on it: the open does not block and the kind is
  // checked on the open descriptor. False reads whatever the path names,
  // waiting as the file makes it (a file the user names for its content).
  bool regular_only = true;
  Links links = Links::kFollow;
  // Above this many bytes the read fails with EFBIG; 0 = no bound.
  int64_t max_size = 0;
};

// The whole file. Op "open"; a file that is not a regular one fails with
// NotRegularFile().
base::Result<std::string> ReadFile(const std::string& path, const ReadOptions& opts = {});
// The error code of a read refused because the path is not a regular file
// ("not a regular file").
std::error_code NotRegularFile();
// Creates or truncates the file and writes `bytes` in place. A file this
// call creates gets exactly `mode`, whatever the creation mask; an existing
// file keeps its mode. Op "open".
base::Error WriteFile(const std::string& path, std::string_view bytes, unsigned mode = 0600,
                      Links links = Links::kRefuse);
// Appends `bytes` in one write (file created with exactly `mode` when
// absent). Op "open".
base::Error AppendFile(const std::string& path, std::string_view bytes, unsigned mode = 0600,
                       Links links = Links::kRefuse);
// Writes `bytes` to a new temporary file beside `path` (a name no other
// writer uses: `path` + `tmp_marker` + "-<pid>-<random hex>", created
// exclusively), flushes it to disk, gives it exactly `mode` and renames it
// over `path`. Readers see the old or the new content whole, and writers
// racing on one path never share a temporary file: the last rename wins.
// On failure the temporary file is removed and `path` is left as it was.
// After a successful save the leftovers of `path` (RemoveAtomicLeftovers)
// are removed. Op "write", with `path`.
base::Error WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned mode = 0600,
                            std::string_view tmp_marker = ".tmp");
// Removes the temporary files of WriteFileAtomic that a writer killed
// before its rename left in `dir`: "<name><tmp_marker>-<pid>-<hex>" whose
// process is gone (Processes().Alive). With `name` given, only the
// leftovers of that file. Failures are ignored; gives the number removed.
int RemoveAtomicLeftovers(const std::string& dir, std::string_view name = {}, std::string_view tmp_marker = ".tmp");

// An exclusive advisory lock (flock) held on an open lock file; released
// when the object is destroyed or Unlock is called. The lock belongs to the
// open file, so two FileLock objects exclude each other even inside one
// process. Every process that changes the guarded files must take it.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Unlock(); }
  bool held() const { return fd_ >= 0; }
  void Unlock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  friend base::Result<FileLock> LockFile(const std::string&, unsigned);
  friend base::Result<FileLock> TryLockFile(const std::string&, unsigned);
  int fd_ = -1;
};
// Opens the lock file (created with exactly `mode` when absent; its folder
// must exist) and waits until the exclusive lock is granted. Op "lock".
base::Result<FileLock> LockFile(const std::string& path, unsigned mode = 0600);
// Like LockFile without waiting: os_code() is
// std::errc::operation_would_block when another holder has the lock.
base::Result<FileLock> TryLockFile(const std::string& path, unsigned mode = 0600);

// Writes all of `bytes` to an open descriptor, retrying short writes. Op
// "write", with `name` standing for the descriptor's file.
base::Error WriteAll(int fd, std::string_view bytes, std::string_view name);

bool FileExists(const std::string& path);
// Op "chmod".
base::Error Chmod(const std::string& path, unsigned mode);
// Removes a file (not a folder). A missing file is an error (ENOENT). Op
// "remove".
base::Error RemoveFile(const std::string& path);
// Op "rename", with "<from> <to>".
base::Error Rename(const std::string& from, const std::string& to);

struct FileInfo {
  bool is_dir = false;
  bool is_regular = false;
  int64_t size = 0;
  int64_t mtime_ns = 0;  // modification time, nanoseconds since the epoch
  unsigned mode = 0;     // permission bits
};
// Op "stat".
base::Result<FileInfo> Stat(const std::string& path);

// Names of the entries of a folder (without "." and ".."), unsorted. Op
// "open".
base::Result<std::vector<std::string>> ListDir(const std::string& path);

}  // namespace platform
