/*
 * Size-rotating appender used by the logger. Under mu_, Write reopens the path when it has been
 * removed or replaced, rotates when the pending line would push a non-empty file past max_bytes,
 * and appends the line with one write. Rotation closes the file, renames it to a UTC-stamped
 * backup from BackupName, optionally gzips it through GzipFile, reopens the path and lets
 * PruneLocked delete backups past the count or age limits. ParseStamp reads back exactly the stamp
 * that BackupName writes, which is how pruning recognizes and orders backups. Methods ending in
 * Locked expect mu_ to be held.
 */
#include "core/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "core/os_error.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace core::log {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(platform::Now().time_since_epoch()).count();
}

// Splits "name.log" into "name" and ".log".
void SplitExt(const std::string& file, std::string& stem, std::string& ext) {
  // "a.b.log" gives "a.b" and ".log"; a leading dot (".log") or no dot at all leaves the whole
  // name as the stem with an empty extension.
  auto dot = file.find_last_of('.');
  if (dot == std::string::npos || dot == 0) {
    stem = file;
    ext.clear();
  } else {
    stem = file.substr(0, dot);
    ext = file.substr(dot);
  }
}

// Reads the stamp "YYYY-MM-DDTHH-MM-SS.mmm" as milliseconds since the epoch.
bool ParseStamp(std::string_view s, int64_t& ms) {
  // 23 is the fixed width of the stamp: 17 digits (4+2+2 for the date, 6 for the time, 3 for
  // milliseconds) plus 6 separators.
  if (s.size() != 23) return false;
  int year, month, day, h, m, sec, milli;
  std::string buf(s);
  if (std::sscanf(buf.c_str(), "%4d-%2d-%2dT%2d-%2d-%2d.%3d", &year, &month, &day, &h, &m, &sec, &milli) != 7)
    return false;
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = sec;
  // timegm reads the fields as UTC, matching the gmtime_r in BackupName, so a stamp converts back
  // to the milliseconds it was made from.
  time_t secs = timegm(&t);
  if (secs == static_cast<time_t>(-1)) return false;
  ms = static_cast<int64_t>(secs) * 1000 + milli;
  return true;
}

}  // namespace

RotatingWriter::RotatingWriter(std::string path, RotationPolicy policy) : path_(std::move(path)), policy_(policy) {}

RotatingWriter::~RotatingWriter() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RotatingWriter::BackupName(int64_t unix_ms) const {
  std::string stem, ext;
  SplitExt(platform::BaseName(path_), stem, ext);
  // For unix_ms 1500, the stamp's seconds field is 1 and the millisecond suffix is ".500".
  time_t secs = static_cast<time_t>(unix_ms / 1000);
  struct tm t {};
  gmtime_r(&secs, &t);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d-%02d-%02d.%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(unix_ms % 1000));
  return platform::JoinPath(platform::DirName(path_), stem + "-" + stamp + ext);
}

core::Error RotatingWriter::OpenLocked() {
  if (fd_ >= 0) ::close(fd_);
  // O_APPEND puts each write at the current end even after another process has appended;
  // O_NOFOLLOW refuses a symlink at the path; 0600 applies only when the file is created. The
  // inode and device are kept so a later replacement can be noticed.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return OSErrorFromErrno("open", path_);
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    ino_ = st.st_ino;
    dev_ = st.st_dev;
  }
  return core::Error();
}

core::Error RotatingWriter::Write(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  // Another process may have rotated the file away: follow the name.
  struct stat by_name {};
  // A missing name (stat fails) or a different inode or device means the open descriptor no longer
  // refers to path_, so the path is reopened and created if needed.
  bool name_ok = ::stat(path_.c_str(), &by_name) == 0;
  if (fd_ < 0 || !name_ok || by_name.st_ino != ino_ || by_name.st_dev != dev_) {
    if (core::Error err = OpenLocked()) return err;
  }
  struct stat st {};
  // st_size > 0 keeps an empty file from rotating when one line alone exceeds the limit; that line
  // is written instead. With the default limit of 5242880, a 5242800-byte file and a 100-byte line
  // give 5242900 > limit, so the file rotates first.
  if (::fstat(fd_, &st) == 0 && st.st_size > 0 && st.st_size + static_cast<int64_t>(bytes.size()) > policy_.max_bytes) {
    RotateLocked();
    if (fd_ < 0) return core::Error::Plain("open " + path_ + ": not reopened after rotation");
  }
  // One write per line: appends of several processes do not interleave.
  return platform::WriteAll(fd_, bytes, path_);
}

void RotatingWriter::RotateLocked() {
  ::close(fd_);
  fd_ = -1;
  // One timestamp both names the backup and serves as the reference for age pruning.
  int64_t now = NowMs();
  std::string backup = BackupName(now);
  if (!platform::Rename(path_, backup)) {
    // A backup that cannot be compressed stays as it is.
    if (policy_.compress) (void)GzipFile(backup);
  }
  (void)OpenLocked();  // Write reports a file that cannot be reopened
  PruneLocked(now);
}

void RotatingWriter::PruneLocked(int64_t now_ms) {
  std::string dir = platform::DirName(path_);
  std::string stem, ext;
  SplitExt(platform::BaseName(path_), stem, ext);
  auto names = platform::ListDir(dir);
  if (!names) return;
  struct Backup {
    int64_t ms;
    std::string name;
  };
  std::vector<Backup> backups;
  std::string prefix = stem + "-";
  for (const auto& n : *names) {
    if (n.rfind(prefix, 0) != 0) continue;
    std::string rest = n.substr(prefix.size());
    std::string stamp;
    // Accepted names are <stem>-<stamp><ext>.gz and <stem>-<stamp><ext>; the live file, and any
    // name whose stamp does not parse, are ignored.
    if (rest.size() > ext.size() + 3 && rest.substr(rest.size() - ext.size() - 3) == ext + ".gz") {
      stamp = rest.substr(0, rest.size() - ext.size() - 3);
    } else if (rest.size() > ext.size() && rest.substr(rest.size() - ext.size()) == ext) {
      stamp = rest.substr(0, rest.size() - ext.size());
    } else {
      continue;
    }
    int64_t ms;
    if (ParseStamp(stamp, ms)) backups.push_back({ms, n});
  }
  // Sorted newest first, so index i counts the newer backups: with max_backups 3, indices 0 to 2
  // survive. The default age limit is 7 × 24 × 3600 × 1000 = 604800000 ms; a zero limit turns that
  // rule off.
  std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) { return a.ms > b.ms; });
  const int64_t max_age_ms = int64_t{policy_.max_age_days} * 24 * 3600 * 1000;
  for (size_t i = 0; i < backups.size(); ++i) {
    bool too_many = policy_.max_backups > 0 && static_cast<int>(i) >= policy_.max_backups;
    bool too_old = policy_.max_age_days > 0 && now_ms - backups[i].ms > max_age_ms;
    if (too_many || too_old) platform::RemoveFile(platform::JoinPath(dir, backups[i].name));
  }
}

core::Error GzipFile(const std::string& src) {
  auto read = platform::ReadFile(src);
  if (!read) return read.error();
  const std::string& data = *read;
  std::string dst = src + ".gz";
  int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return OSErrorFromErrno("open", dst);
  // On success the gzFile owns fd and gzclose closes it; the descriptor is closed by hand only
  // when gzdopen fails.
  gzFile gz = gzdopen(fd, "wb");
  if (!gz) {
    ::close(fd);
    return core::Error::Plain("gzip " + dst + ": cannot start the stream");
  }
  bool ok = true;
  size_t off = 0;
  while (off < data.size()) {
    // Chunks of at most 1 MiB fit gzwrite's unsigned length and int return value; a short write
    // stops the loop.
    unsigned chunk = static_cast<unsigned>(std::min<size_t>(data.size() - off, 1 << 20));
    if (gzwrite(gz, data.data() + off, chunk) != static_cast<int>(chunk)) {
      ok = false;
      break;
    }
    off += chunk;
  }
  if (gzclose(gz) != Z_OK) ok = false;
  if (!ok) {
    (void)platform::RemoveFile(dst);
    return core::Error::Plain("gzip " + dst + ": write failed");
  }
  (void)platform::RemoveFile(src);
  return core::Error();
}

}  // namespace core::log
