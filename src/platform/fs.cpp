/*
 * Turns POSIX file calls into the path, read, write, lock and listing helpers. Each public
 * function turns the std::error_code of an internal *Code helper into a base::Error that names the
 * operation and the path. Creating opens go through OpenOrCreate, so a new file gets exactly the
 * requested mode whatever the creation mask. An atomic write creates an exclusive temporary file
 * beside the target, flushes it and renames it over the target. It then sweeps stale temporaries,
 * found by parsing the owner's pid out of the name and checking whether that process still lives.
 * Locks are flock calls on a descriptor that FileLock owns and releases.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/number.h"
#include "base/os_error.h"
#include "platform/config.h"
#include "platform/digest.h"
#include "platform/process.h"
#include "platform/random.h"

namespace platform {
namespace {

std::error_code Errno() { return std::error_code(errno, std::generic_category()); }

// Opens `path` with `flags`, creating it when absent. A file created here
// gets exactly `mode` (the creation mask may have narrowed it).
int OpenOrCreate(const std::string& path, int flags, unsigned mode) {
  // The exclusive create comes first, so the call knows whether it made the file and may set its
  // mode. On EEXIST it opens the existing file and leaves its mode alone. Eight rounds bound the
  // loop if the file keeps appearing and vanishing between the two opens.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      ::fchmod(fd, mode);
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
    // Success, or any error but ENOENT, ends the loop. ENOENT means the file was removed after the
    // EEXIST.
    if (fd >= 0 || errno != ENOENT) return fd;
    // Removed between the two opens: try again.
  }
  return -1;
}

std::error_code WriteAllCode(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  // write may take fewer bytes than asked. The loop moves past each partial write and retries on
  // EINTR, so it returns only when all bytes are written or a real error occurs. An empty view
  // succeeds without any write call.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

std::error_code WriteWithFlags(const std::string& path, std::string_view bytes, unsigned mode, int flags) {
  int fd = OpenOrCreate(path, flags | O_WRONLY, mode);
  if (fd < 0) return Errno();
  std::error_code ec = WriteAllCode(fd, bytes);
  // A close failure is reported only when the write succeeded, so the first error wins.
  if (::close(fd) != 0 && !ec) ec = Errno();
  return ec;
}

// A held lock makes LOCK_NB fail at once with EWOULDBLOCK, which is mapped to
// operation_would_block. On failure the descriptor is closed. On success it passes to fd_out, and
// the caller then owns it.
std::error_code LockCode(const std::string& path, int& fd_out, unsigned mode, bool wait) {
  int fd = OpenOrCreate(path, O_RDWR, mode);
  if (fd < 0) return Errno();
  int op = LOCK_EX | (wait ? 0 : LOCK_NB);
  while (::flock(fd, op) != 0) {
    if (errno == EINTR) continue;
    auto ec = errno == EWOULDBLOCK ? std::make_error_code(std::errc::operation_would_block) : Errno();
    ::close(fd);
    return ec;
  }
  fd_out = fd;
  return {};
}

// Creates parents first through recursion. For "a/b/c" with nothing existing, the call recurses to
// "a/b" and then to "a", whose parent "." ends the recursion. It then creates a, a/b and a/b/c in
// that order.
std::error_code MkdirAllCode(const std::string& path, unsigned mode) {
  if (path.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::make_error_code(std::errc::not_a_directory);
  }
  std::string parent = DirName(path);
  if (parent != path && parent != "." && parent != "/") {
    if (auto ec = MkdirAllCode(parent, mode)) return ec;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    // Another process may create the folder between the stat and the mkdir. EEXIST is accepted
    // when the path is now a folder; an existing non-folder fails earlier with not_a_directory.
    if (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Errno();
  }
  // The creation mask may have narrowed the mode; set it exactly.
  ::chmod(path.c_str(), mode);
  return {};
}

// A category with a single message, used for NotRegularFile's code.
class FsCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "fs"; }
  std::string message(int) const override { return "not a regular file"; }
};

std::error_code ReadFileCode(const std::string& path, const ReadOptions& o, std::string& out) {
  int flags = O_RDONLY | O_CLOEXEC;
  if (o.regular_only) flags |= O_NONBLOCK;  // a FIFO's open would wait for a writer
  // With O_NOFOLLOW the open fails with ELOOP when the last element is a symbolic link.
  if (o.links == Links::kRefuse) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return Errno();
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Errno();
  if (o.regular_only && !S_ISREG(st.st_mode)) return NotRegularFile();
  // A max_size of 0 turns the bound off. The bound is checked against the stat size before reading
  // and again after each chunk.
  const auto too_big = [&](int64_t n) { return o.max_size > 0 && n > o.max_size; };
  if (too_big(static_cast<int64_t>(st.st_size))) return std::make_error_code(std::errc::file_too_large);
  // Only a regular file has a size worth reserving for.
  if (S_ISREG(st.st_mode)) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // The file may grow while it is read.
    if (too_big(static_cast<int64_t>(out.size()))) return std::make_error_code(std::errc::file_too_large);
  }
  return {};
}

// The pid of a temporary file name "<file><tmp_marker>-<pid>-<hex>", with
// <file> put in `file`; 0 for any other name.
int LeftoverPID(std::string_view name, std::string_view tmp_marker, std::string_view& file) {
  // Parses from the right. Take "cfg.tmp-1234-a1b2c3": the part after the last dash must be all
  // hex ("a1b2c3"), then 1234 is the pid and "cfg.tmp" the stem. With marker ".tmp", file becomes
  // "cfg" and 1234 is returned.
  size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || dash + 1 == name.size()) return 0;
  for (char c : name.substr(dash + 1))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
  std::string_view rest = name.substr(0, dash);
  size_t pid_dash = rest.rfind('-');
  if (pid_dash == std::string_view::npos || pid_dash + 1 == rest.size()) return 0;
  auto pid = base::ParseUnsignedDecimal(rest.substr(pid_dash + 1));
  // A pid of 0 and values above INT32_MAX are refused, so 0 can stand for no match.
  if (!pid || *pid == 0 || *pid > INT32_MAX) return 0;
  std::string_view stem = rest.substr(0, pid_dash);
  // The stem must be longer than the marker, so a name with an empty file part is not taken.
  if (stem.size() <= tmp_marker.size() || !stem.ends_with(tmp_marker)) return 0;
  file = stem.substr(0, stem.size() - tmp_marker.size());
  return static_cast<int>(*pid);
}

std::error_code WriteFileAtomicCode(const std::string& path, std::string_view bytes, unsigned mode,
                                    std::string_view tmp_marker) {
  std::string tmp;
  int fd = -1;
  // The pid plus six random bytes (twelve hex digits) make a clash between writers unlikely.
  // O_EXCL turns a clash into EEXIST and another try, up to eight.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = path;
    tmp += tmp_marker;
    tmp += "-" + std::to_string(::getpid()) + "-" + HexLower(SystemRandom().Bytes(6));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return Errno();
  }
  if (fd < 0) return std::make_error_code(std::errc::file_exists);
  std::error_code ec = WriteAllCode(fd, bytes);
  // fchmod sets the exact mode that the creation mask may have narrowed. fsync comes before the
  // rename, so the new name never points at unflushed data.
  if (!ec && ::fchmod(fd, mode) != 0) ec = Errno();
  if (!ec && ::fsync(fd) != 0) ec = Errno();
  if (::close(fd) != 0 && !ec) ec = Errno();
  if (!ec && ::rename(tmp.c_str(), path.c_str()) != 0) ec = Errno();
  // Any failure after the create removes the temporary file. Since a rename either happens whole
  // or not at all, `path` keeps its old content.
  if (ec) {
    ::unlink(tmp.c_str());
    return ec;
  }
  // Make the rename itself durable; a failure here changes nothing seen.
  int dfd = ::open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

// The error of a failed call named by op and path; no error for success.
base::Error Failed(std::string_view op, std::string_view path, bool ok) {
  // ok is computed from the call before this body runs, and nothing here makes a system call
  // before Errno reads errno.
  return ok ? base::Error() : base::OSError(op, path, Errno());
}

}  // namespace

base::Error WriteAll(int fd, std::string_view bytes, std::string_view name) {
  return base::OSError("write", name, WriteAllCode(fd, bytes));
}
std::string HomeDir() { return GetConfig()->home; }

base::Result<std::string> TempDir() {
  // Only checks that the configured folder exists and is a folder. A stat failure gives the
  // system's message.
  std::string dir = GetConfig()->temp_dir;
  std::error_code ec;
  auto st = std::filesystem::status(dir, ec);
  if (!ec && !std::filesystem::is_directory(st)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return base::Error::Plain(ec.message());
  return dir;
}

std::string DataDir() {
  std::string home = HomeDir();
  if (home.empty()) return "";
  return JoinPath(home, ".mivocli");
}

// JoinPath("a/", "/b") strips b's leading slash and gives "a/b". A trailing slash on b is kept.
std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (out.back() != '/') out += '/';
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  out += b;
  return out;
}

std::string DirName(std::string_view path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string_view::npos) return ".";
  // "/x" gives "/" and "a/b/" gives "a/b", because only the last slash counts.
  if (pos == 0) return "/";
  return std::string(path.substr(0, pos));
}

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto pos = path.find_last_of('/');
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= bound handles the last element even after a final slash, whose empty part is dropped.
  // Examples: "a/./b/../c" gives "a/c" and "../x" stays "../x".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part(path.substr(start, slash - start));
    if (part == "..") {
      // ".." cancels the element before it. A leading ".." is kept in a relative path and dropped
      // at the root, so "/.." gives "/".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += "/";
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

base::Error MkdirAll(const std::string& path, unsigned mode) {
  return base::OSError("mkdir", path, MkdirAllCode(path, mode));
}

std::error_code NotRegularFile() {
  static const FsCategory category;
  return std::error_code(1, category);
}

base::Result<std::string> ReadFile(const std::string& path, const ReadOptions& opts) {
  std::string out;
  if (auto ec = ReadFileCode(path, opts, out)) return base::OSError("open", path, ec);
  return out;
}

namespace {
int LinkFlag(Links links) { return links == Links::kRefuse ? O_NOFOLLOW : 0; }
}  // namespace

base::Error WriteFile(const std::string& path, std::string_view bytes, unsigned mode, Links links) {
  return base::OSError("open", path, WriteWithFlags(path, bytes, mode, O_TRUNC | LinkFlag(links)));
}

base::Error AppendFile(const std::string& path, std::string_view bytes, unsigned mode, Links links) {
  return base::OSError("open", path, WriteWithFlags(path, bytes, mode, O_APPEND | LinkFlag(links)));
}

base::Error WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned mode,
                            std::string_view tmp_marker) {
  auto ec = WriteFileAtomicCode(path, bytes, mode, tmp_marker);
  // Leftovers are swept only after a successful save, and only those of this file's base name.
  if (!ec) RemoveAtomicLeftovers(DirName(path), BaseName(path), tmp_marker);
  return base::OSError("write", path, ec);
}

int RemoveAtomicLeftovers(const std::string& dir, std::string_view name, std::string_view tmp_marker) {
  auto names = ListDir(dir);
  if (!names) return 0;
  const int self = ::getpid();
  int removed = 0;
  for (const auto& entry : *names) {
    std::string_view file;
    const int pid = LeftoverPID(entry, tmp_marker, file);
    // Skips entries that are not temporary names, and those of another file when a name is given.
    if (pid <= 0 || (!name.empty() && file != name)) continue;
    // Spares this process and any live owner, so a save in progress is never removed.
    if (pid == self || Processes().Alive(pid)) continue;
    if (::unlink(JoinPath(dir, entry).c_str()) == 0) ++removed;
  }
  return removed;
}

// Releases any lock this object holds before taking over the other's descriptor. The moved-from
// object is left without a lock.
FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    Unlock();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void FileLock::Unlock() {
  // A fd_ of -1 means no lock, so a repeat Unlock, or destruction after a move, does nothing.
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

base::Result<FileLock> LockFile(const std::string& path, unsigned mode) {
  int fd = -1;
  if (auto ec = LockCode(path, fd, mode, true)) return base::OSError("lock", path, ec);
  return FileLock(fd);
}

base::Result<FileLock> TryLockFile(const std::string& path, unsigned mode) {
  int fd = -1;
  if (auto ec = LockCode(path, fd, mode, false)) return base::OSError("lock", path, ec);
  return FileLock(fd);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

base::Error Chmod(const std::string& path, unsigned mode) {
  return Failed("chmod", path, ::chmod(path.c_str(), mode) == 0);
}

base::Error RemoveFile(const std::string& path) { return Failed("remove", path, ::unlink(path.c_str()) == 0); }

base::Error Rename(const std::string& from, const std::string& to) {
  return Failed("rename", from + " " + to, ::rename(from.c_str(), to.c_str()) == 0);
}

base::Result<FileInfo> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::OSError("stat", path, Errno());
  FileInfo info;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.size = static_cast<int64_t>(st.st_size);
  // Seconds are scaled to nanoseconds and the nanosecond part is added: 1 s plus 500000000 ns
  // gives 1500000000.
  info.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  info.mode = st.st_mode & 07777;
  return info;
}

base::Result<std::vector<std::string>> ListDir(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return base::OSError("open", path, Errno());
  std::vector<std::string> names;
  // readdir returns null both at the end and on error, so either one ends the loop and the names
  // gathered so far are returned.
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    names.push_back(std::move(n));
  }
  ::closedir(d);
  return names;
}

}  // namespace platform
