// The notice baseline (baseline.json in the subscription folder): per
// source the newest notice time seen with the ids at that time and the
// recent notices with their reference numbers, plus the user it belongs to
// and the direct-message channels as last seen.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/value.h"
#include "notices/lock.h"

namespace notices {

// Source names: keys of "sources", the "source" of notices, log tags.
inline constexpr const char* kSourceInteract = "interact";
inline constexpr const char* kSourceSystem = "system";
inline constexpr const char* kSourceDM = "dm";

// Most recent notices kept per source.
inline constexpr size_t kMaxRecentNotices = 100;
// Reference numbers run 1..kMaxRef, then start at 1 again.
inline constexpr int64_t kMaxRef = 999;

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
  friend bool operator==(const RecentNotice&, const RecentNotice&) = default;
};

struct SourceBaseline {
  int64_t watermark = 0;                     // 0: never fetched
  std::vector<std::string> at_watermark;     // ids taken in at exactly that time
  std::vector<RecentNotice> recent_notices;  // newest first
};

struct DMChannelBaseline {
  std::string guild_id;
  std::string channel_id;
  std::string last_seq;
  std::string last_time;
  friend bool operator==(const DMChannelBaseline&, const DMChannelBaseline&) = default;
};

struct DMBaseline {
  std::vector<DMChannelBaseline> channels;
};

// A changed or new direct-message channel.
struct DMChannelDiff {
  std::string guild_id;
  std::string channel_id;
  std::string old_seq;
  std::string new_seq;
  bool is_new = false;
  friend bool operator==(const DMChannelDiff&, const DMChannelDiff&) = default;
};

// The answer of a change in BaselineManager::Update: save the baseline, or
// leave the file as it is.
enum class BaselineEdit { Save, Keep };

struct Baseline {
  std::map<std::string, SourceBaseline> sources;
  std::string my_tiny_id;
  int64_t next_ref = 0;  // last ref handed out; 0: none yet
  std::optional<DMBaseline> dm;

  // The source's record, created empty when missing.
  SourceBaseline& GetSource(const std::string& name) { return sources[name]; }
};

// A cleaned notice (see clean.h). The texts every source fills come first;
// the optional fields are present only where a source's cleaning sets them,
// and the answer of check-notices shows exactly the present ones.
struct CleanedNotice {
  std::string source{};
  std::string type{};
  std::string guild_name{};
  std::string guild_id{};
  std::string poster_nick{};
  std::string summary{};
  std::string create_time{};
  std::optional<std::string> channel_id{};
  std::optional<std::string> feed_id{};
  std::optional<std::string> poster_id{};
  std::optional<std::string> comment{};
  std::optional<std::string> notice_id{};
  std::optional<std::string> feed_create_time_raw{};
  std::optional<std::string> feed_author_id{};
  std::optional<std::string> comment_id{};
  std::optional<std::string> comment_author_id{};
  std::optional<std::string> comment_create_time{};
  std::optional<std::string> reply_id{};
  std::optional<int64_t> create_time_unix{};
  std::optional<int64_t> notice_type{};
  std::optional<core::List> action_list{};
  std::optional<int64_t> ref{};  // set once the notice is stored

  // The notice as answers show it: one key per field, absent ones left out.
  core::Object ToObject() const;
  bool operator==(const CleanedNotice&) const = default;
};
// The notices as answers show them, in order.
core::ObjectList NoticeObjects(const std::vector<CleanedNotice>& notices);

// Accessor of one baseline file.
class BaselineManager {
 public:
  explicit BaselineManager(std::string path) : path_(std::move(path)), mu_(std::make_shared<std::mutex>()) {}
  const std::string& path() const { return path_; }

  // A missing or undecodable file gives an empty baseline; other read
  // failures are errors. Writes nothing.
  core::Result<Baseline> Load() const;
  // Under the folder lock, creates the folder (0700) and replaces the file
  // (0600) atomically.
  core::Error Save(const Baseline& b) const;
  // The lock of the file's folder (see lock.h), for callers that load,
  // change and save in separate steps.
  core::Result<FolderLock> Lock() const;
  // Load, change, save under the folder lock. `change` answers whether
  // the changed baseline is saved; nothing is saved when it answers Keep
  // or an error, which is then returned.
  core::Error Update(const std::function<core::Result<BaselineEdit>(Baseline&)>& change) const;

 private:
  std::string path_;
  std::shared_ptr<std::mutex> mu_;
};

BaselineManager NewBaselineManager(const std::string& path);

// Decodes baseline JSON text; nullopt when it does not decode.
std::optional<Baseline> DecodeBaseline(const std::string& text);
// The file's bytes: compact JSON, declared field order, no newline.
core::Result<std::string> EncodeBaseline(const Baseline& b);

// Whether a notice of this time and id is not yet taken in.
bool IsNewNotice(Baseline& b, const std::string& source, int64_t time, const std::string& id);
// Records notices taken in up to `time` (ids: those at exactly that time).
void AdvanceWatermark(Baseline& b, const std::string& source, int64_t time, const std::vector<std::string>& ids);
// Stored-notice records of cleaned notices; entries with nothing to find
// them by are skipped.
std::vector<RecentNotice> RecentNoticesFromCleaned(const std::vector<CleanedNotice>& cleaned);
// Numbers the notices, stores the new ones at the front of the source's
// list (at most 100 kept) and sets `ref` and `source` of every given
// notice: a known notice gets its stored ref, a repeat within the call 0.
void AppendRecentNotices(Baseline& b, const std::string& source, std::vector<RecentNotice>& notices);
void MarkRecentNoticePushed(RecentNotice& n);
// The first stored notice with this ref: sources "interact", "system", "dm",
// then any others by name; each source's list front to back (newest
// first). Null when none.
RecentNotice* FindRecentNoticeByRef(Baseline& b, int64_t ref);
const RecentNotice* FindRecentNoticeByRef(const Baseline& b, int64_t ref);
// Copies of the stored notices not yet pushed, in the order above.
std::vector<RecentNotice> UnpushedRecentNotices(const Baseline& b);
// Forgets everything but the new user's id.
void ResetForNewUser(Baseline& b, const std::string& my_tiny_id);
// Channels whose last sequence changed, and new channels (matched by
// guild id alone), in the order of `current`.
std::vector<DMChannelDiff> CompareDMBaseline(const std::optional<DMBaseline>& stored,
                                             const std::vector<DMChannelBaseline>& current);

}  // namespace notices
