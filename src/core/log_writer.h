// Size-rotating log file writer: appends whole lines, and when a line would
// make the file larger than the limit, renames it to a time-stamped backup,
// compresses the backup with gzip and prunes old backups.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"

namespace core::log {

struct RotationPolicy {
  int64_t max_bytes = 5 * 1024 * 1024;
  int max_backups = 3;
  int max_age_days = 7;
  bool compress = true;
};

class RotatingWriter {
 public:
  RotatingWriter(std::string path, RotationPolicy policy = {});
  ~RotatingWriter();
  RotatingWriter(const RotatingWriter&) = delete;
  RotatingWriter& operator=(const RotatingWriter&) = delete;

  // Appends the bytes with one write; the file (0600) is created at the
  // first call.
  core::Error Write(std::string_view bytes);
  const std::string& path() const { return path_; }

  // Backup name for a time given in milliseconds since the epoch (UTC):
  // "<dir>/<base>-YYYY-MM-DDTHH-MM-SS.mmm<ext>".
  std::string BackupName(int64_t unix_ms) const;

 private:
  core::Error OpenLocked();
  void RotateLocked();
  void PruneLocked(int64_t now_ms);

  std::string path_;
  RotationPolicy policy_;
  std::mutex mu_;
  int fd_ = -1;
  uint64_t ino_ = 0;
  uint64_t dev_ = 0;
};

// Compresses `src` into `src` + ".gz" (mode 0600) and removes `src`. On
// failure `src` stays and no ".gz" is left behind.
core::Error GzipFile(const std::string& src);

}  // namespace core::log
