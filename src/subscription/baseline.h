// Read side of the notice baseline (baseline.json in the subscription
// folder): the records and their loader.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace subscription {

struct RecentNotice {
  int64_t ref = 0;
  std::string source;
  std::string feed_id;
  std::string guild_id;
  std::string guild_name;
  std::string channel_id;
  std::string poster_nick;
  std::string poster_id;
  std::string type;
  std::string summary;
  std::string feed_create_time;
  std::string feed_author_id;
  int64_t timestamp = 0;
  std::string notice_id;
  std::string notice_action_list;
  std::string comment_id;
  std::string comment_author_id;
  std::string comment_create_time;
  std::string reply_id;
  int64_t fetched_at = 0;
  bool pushed = false;
  int64_t pushed_at = 0;
};

struct SourceBaseline {
  int64_t watermark = 0;
  std::vector<std::string> at_watermark;
  std::vector<RecentNotice> recent_notices;
};

struct DMChannelBaseline {
  std::string guild_id;
  std::string channel_id;
  std::string last_seq;
  std::string last_time;
};

struct DMBaseline {
  std::vector<DMChannelBaseline> channels;
};

struct Baseline {
  std::map<std::string, SourceBaseline> sources;  // never absent once loaded
  std::string my_tiny_id;
  int64_t next_ref = 0;
  std::optional<DMBaseline> dm;
};

// Loader of one baseline file.
class BaselineManager {
 public:
  explicit BaselineManager(std::string path)
      : path_(std::move(path)), mu_(std::make_shared<std::mutex>()) {}
  const std::string& path() const { return path_; }
  // A missing or undecodable file gives an empty baseline; other read
  // failures are errors.
  core::Result<Baseline> Load() const;

 private:
  std::string path_;
  std::shared_ptr<std::mutex> mu_;
};

BaselineManager NewBaselineManager(const std::string& path);

// Decodes baseline JSON text; nullopt when it does not decode.
std::optional<Baseline> DecodeBaseline(const std::string& text);

// The first stored notice with this ref, sources visited in the order
// "interact", "system", "dm", then any others by name; null when none.
const RecentNotice* FindRecentNoticeByRef(const Baseline& b, int64_t ref);

}  // namespace subscription
