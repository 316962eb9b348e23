/*
 * Converts the notice baseline between JSON text and Baseline values, and guards reads and writes
 * of its file. Decoding walks nested Decoder objects: a member of the wrong shape anywhere in a
 * source, notice or DM channel makes the whole DecodeBaseline result nullopt. Encoding uses
 * Fields, which omits empty texts, zero numbers and false, apart from the members written with
 * Always. BaselineManager::Load and Save share an in-process mutex through a shared_ptr, so copies
 * of one manager exclude each other. Save and Update also take the folder lock, and Update holds
 * it across its Load, change and Save.
 */
#include "notices/baseline.h"

#include "core/json.h"
#include "core/os_error.h"
#include "notices/decode.h"
#include "platform/fs.h"

namespace notices {
namespace {

// These keys must match those written by EncodeNotice; the JSON key "ts" maps to timestamp.
bool DecodeNotice(const core::Value& v, RecentNotice& n) {
  Decoder d(v);
  d.Int("ref", n.ref);
  d.Str("source", n.source);
  d.Str("feed_id", n.feed_id);
  d.Str("guild_id", n.guild_id);
  d.Str("guild_name", n.guild_name);
  d.Str("channel_id", n.channel_id);
  d.Str("poster_nick", n.poster_nick);
  d.Str("poster_id", n.poster_id);
  d.Str("type", n.type);
  d.Str("summary", n.summary);
  d.Str("feed_create_time", n.feed_create_time);
  d.Str("feed_author_id", n.feed_author_id);
  d.Int("ts", n.timestamp);
  d.Str("notice_id", n.notice_id);
  d.Str("notice_action_list", n.notice_action_list);
  d.Str("comment_id", n.comment_id);
  d.Str("comment_author_id", n.comment_author_id);
  d.Str("comment_create_time", n.comment_create_time);
  d.Str("reply_id", n.reply_id);
  d.Int("fetched_at", n.fetched_at);
  d.Bool("pushed", n.pushed);
  d.Int("pushed_at", n.pushed_at);
  return d.ok();
}

bool DecodeSource(const core::Value& v, SourceBaseline& s) {
  Decoder d(v);
  d.Int("watermark", s.watermark);
  d.StrList("at_watermark", s.at_watermark);
  std::vector<std::string> old_ids;  // read and dropped
  d.StrList("ids", old_ids);
  // A "recent_notices" member that is not a list, or any notice that fails to decode, fails the
  // whole source and so the whole baseline.
  if (const core::Value* list = d.Member("recent_notices")) {
    if (!list->is_list()) return false;
    for (const auto& item : list->to_list()) {
      RecentNotice n;
      if (!DecodeNotice(item, n)) return false;
      s.recent_notices.push_back(std::move(n));
    }
  }
  return d.ok();
}

bool DecodeDM(const core::Value& v, DMBaseline& dm) {
  Decoder d(v);
  if (const core::Value* list = d.Member("channels")) {
    if (!list->is_list()) return false;
    // Each channel is decoded with its own Decoder; a single bad channel fails the DM baseline.
    for (const auto& item : list->to_list()) {
      DMChannelBaseline c;
      Decoder cd(item);
      cd.Str("guild_id", c.guild_id);
      cd.Str("channel_id", c.channel_id);
      cd.Str("last_seq", c.last_seq);
      cd.Str("last_time", c.last_time);
      if (!cd.ok()) return false;
      dm.channels.push_back(std::move(c));
    }
  }
  return d.ok();
}

// Record builder that leaves out empty texts, zero numbers and false.
struct Fields {
  core::Record r;
  // Always writes the value even when it is empty or zero; Str, Int and Bool skip the default
  // values.
  Fields& Always(const char* k, core::Value v) {
    r.add(k, std::move(v));
    return *this;
  }
  Fields& Str(const char* k, const std::string& v) {
    if (!v.empty()) r.add(k, v);
    return *this;
  }
  Fields& Int(const char* k, int64_t v) {
    if (v != 0) r.add(k, v);
    return *this;
  }
  Fields& Bool(const char* k, bool v) {
    if (v) r.add(k, v);
    return *this;
  }
};

core::Value EncodeNotice(const RecentNotice& n) {
  Fields f;
  // ref and source are always written, even when ref is 0 or source is empty.
  f.Always("ref", n.ref).Always("source", n.source);
  f.Str("feed_id", n.feed_id).Str("guild_id", n.guild_id).Str("guild_name", n.guild_name);
  f.Str("channel_id", n.channel_id).Str("poster_nick", n.poster_nick).Str("poster_id", n.poster_id);
  f.Str("type", n.type).Str("summary", n.summary).Str("feed_create_time", n.feed_create_time);
  f.Str("feed_author_id", n.feed_author_id).Int("ts", n.timestamp).Str("notice_id", n.notice_id);
  f.Str("notice_action_list", n.notice_action_list).Str("comment_id", n.comment_id);
  f.Str("comment_author_id", n.comment_author_id);
  f.Str("comment_create_time", n.comment_create_time).Str("reply_id", n.reply_id);
  f.Int("fetched_at", n.fetched_at).Bool("pushed", n.pushed).Int("pushed_at", n.pushed_at);
  return std::move(f.r);
}

core::Value EncodeSource(const SourceBaseline& s) {
  Fields f;
  // watermark is written even when it is 0; at_watermark and recent_notices are written only when
  // they are non-empty.
  f.Always("watermark", s.watermark);
  if (!s.at_watermark.empty()) f.Always("at_watermark", core::StringList(s.at_watermark));
  if (!s.recent_notices.empty()) {
    core::List list;
    for (const auto& n : s.recent_notices) list.push_back(EncodeNotice(n));
    f.Always("recent_notices", std::move(list));
  }
  return std::move(f.r);
}

}  // namespace

std::optional<Baseline> DecodeBaseline(const std::string& text) {
  auto parsed = core::ParseJSON(text);
  if (!parsed.ok()) return std::nullopt;
  Baseline b;
  Decoder d(*parsed);
  d.Str("my_tiny_id", b.my_tiny_id);
  d.Int("next_ref", b.next_ref);
  std::vector<std::string> legacy;  // read and dropped
  d.StrList("ids", legacy);
  if (const core::Value* sources = d.Member("sources")) {
    // A "sources" member that is not an object, or any source that fails to decode, makes the
    // whole decode nullopt.
    if (!sources->is_object()) return std::nullopt;
    for (const auto& [name, v] : sources->as_object()) {
      SourceBaseline s;
      if (!DecodeSource(v, s)) return std::nullopt;
      b.sources[name] = std::move(s);
    }
  }
  // A present "dm" member sets the optional even when it has no channels, matching EncodeBaseline,
  // which writes "dm" whenever b.dm is set.
  if (const core::Value* dm = d.Member("dm")) {
    DMBaseline m;
    if (!DecodeDM(*dm, m)) return std::nullopt;
    b.dm = std::move(m);
  }
  if (!d.ok()) return std::nullopt;
  return b;
}

core::Result<std::string> EncodeBaseline(const Baseline& b) {
  core::Object sources;
  for (const auto& [name, s] : b.sources) sources[name] = EncodeSource(s);
  Fields f;
  f.Always("sources", std::move(sources));
  // my_tiny_id is left out when empty, and next_ref when 0.
  f.Str("my_tiny_id", b.my_tiny_id).Int("next_ref", b.next_ref);
  if (b.dm) {
    core::List channels;
    for (const auto& c : b.dm->channels) {
      Fields cf;
      // guild_id, channel_id and last_seq are always written; last_time only when it is non-empty.
      cf.Always("guild_id", c.guild_id).Always("channel_id", c.channel_id);
      cf.Always("last_seq", c.last_seq).Str("last_time", c.last_time);
      channels.push_back(std::move(cf.r));
    }
    f.Always("dm", core::Record{{"channels", std::move(channels)}});
  }
  core::JsonOptions opts;
  opts.escape_html = true;
  return core::WriteJSON(core::Value(std::move(f.r)), opts);
}

BaselineManager NewBaselineManager(const std::string& path) { return BaselineManager(path); }

core::Result<Baseline> BaselineManager::Load() const {
  // Serialises Load and Save within this process. Load does not take the folder lock.
  std::lock_guard<std::mutex> lock(*mu_);
  auto text = platform::ReadFile(path_);
  if (!text) {
    // A missing file reads as an empty baseline; any other read error is returned.
    if (core::IsNotExist(text.error())) return Baseline{};
    return text.error();
  }
  auto b = DecodeBaseline(*text);
  // An undecodable file also gives an empty baseline, so the next Save replaces it.
  if (!b) return Baseline{};
  return std::move(*b);
}

core::Error BaselineManager::Save(const Baseline& b) const {
  // The folder lock (which creates the folder) first, as in Update.
  auto folder_lock = Lock();
  if (!folder_lock.ok()) return folder_lock.error();
  // Taken after the folder lock, in the same order as Update, whose Load takes this mutex while
  // the folder lock is held.
  std::lock_guard<std::mutex> lock(*mu_);
  auto bytes = EncodeBaseline(b);
  if (!bytes.ok()) return bytes.error();
  // A unique temporary file per writer: two processes saving at once never
  // write into the same file, and readers see one whole version.
  return platform::WriteFileAtomic(path_, *bytes, 0600);
}

// The lock is taken on the folder that contains the file, not on the file itself.
core::Result<FolderLock> BaselineManager::Lock() const { return FolderLock::Acquire(platform::DirName(path_)); }

core::Error BaselineManager::Update(const std::function<core::Result<BaselineEdit>(Baseline&)>& change) const {
  auto lock = Lock();
  if (!lock.ok()) return lock.error();
  auto b = Load();
  if (!b.ok()) return b.error();
  auto edit = change(*b);
  // An error from change is returned as it is, and nothing is written.
  if (!edit.ok()) return edit.error();
  if (*edit == BaselineEdit::Keep) return {};
  return Save(*b);
}

}  // namespace notices
