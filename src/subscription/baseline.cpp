/*
 * Turns baseline JSON text into Baseline records and loads it from disk. Each decoder reads its
 * members through a Decoder and checks ok() once at the end. Nested lists are walked by helpers
 * that return false at the first bad item, so one damaged notice or channel makes the whole text
 * undecodable. Load reads under the manager's mutex. FindRecentNoticeByRef searches the decoded
 * sources in a fixed order.
 */
#include "subscription/baseline.h"

#include "core/json.h"
#include "platform/fs.h"
#include "subscription/decode.h"

namespace subscription {
namespace {

// Fills one notice. The stored key "ts" lands in timestamp, and the result is whatever the Decoder
// reports after every member has been read.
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
  if (const core::Value* list = d.Member("recent_notices")) {
    // A present member that is not a list fails this source, and through DecodeBaseline the whole
    // baseline.
    if (!list->is_list()) return false;
    for (const auto& item : list->to_list()) {
      RecentNotice n;
      if (!DecodeNotice(item, n)) return false;
      s.recent_notices.push_back(std::move(n));
    }
  }
  return d.ok();
}

// Each channel gets its own Decoder, so a channel with a bad member stops decoding before it is
// added.
bool DecodeDM(const core::Value& v, DMBaseline& dm) {
  Decoder d(v);
  if (const core::Value* list = d.Member("channels")) {
    if (!list->is_list()) return false;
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

}  // namespace

std::optional<Baseline> DecodeBaseline(const std::string& text) {
  auto parsed = core::ParseJSON(text);
  // Text that is not JSON is reported the same way as JSON of the wrong shape.
  if (!parsed.ok()) return std::nullopt;
  Baseline b;
  Decoder d(*parsed);
  d.Str("my_tiny_id", b.my_tiny_id);
  d.Int("next_ref", b.next_ref);
  std::vector<std::string> legacy;  // read and dropped
  d.StrList("ids", legacy);
  if (const core::Value* sources = d.Member("sources")) {
    // "sources" must be an object keyed by source name; each value becomes the SourceBaseline
    // stored under that name.
    if (!sources->is_object()) return std::nullopt;
    for (const auto& [name, v] : sources->as_object()) {
      SourceBaseline s;
      if (!DecodeSource(v, s)) return std::nullopt;
      b.sources[name] = std::move(s);
    }
  }
  // dm stays nullopt when the member is absent, which callers can tell apart from a present but
  // empty channel list.
  if (const core::Value* dm = d.Member("dm")) {
    DMBaseline m;
    if (!DecodeDM(*dm, m)) return std::nullopt;
    b.dm = std::move(m);
  }
  if (!d.ok()) return std::nullopt;
  return b;
}

BaselineManager NewBaselineManager(const std::string& path) { return BaselineManager(path); }

core::Result<Baseline> BaselineManager::Load() const {
  // mu_ is held through a shared_ptr, so copies of one manager lock the same mutex.
  std::lock_guard<std::mutex> lock(*mu_);
  std::string text;
  if (auto ec = platform::ReadFile(path_, text)) {
    if (ec == std::errc::no_such_file_or_directory) return Baseline{};
    return core::Error::Plain(platform::ErrorText("open", path_, ec));
  }
  auto b = DecodeBaseline(text);
  if (!b) return Baseline{};
  return std::move(*b);
}

const RecentNotice* FindRecentNoticeByRef(const Baseline& b, int64_t ref) {
  static const char* kOrder[] = {"interact", "system", "dm"};
  auto scan = [&](const SourceBaseline& s) -> const RecentNotice* {
    for (const auto& n : s.recent_notices)
      if (n.ref == ref) return &n;
    return nullptr;
  };
  // Example: if ref 7 is stored under both "system" and "feed", the "system" copy is returned
  // because the fixed names are scanned first; other names follow in the map's key order.
  for (const char* name : kOrder) {
    auto it = b.sources.find(name);
    if (it != b.sources.end())
      if (const RecentNotice* n = scan(it->second)) return n;
  }
  for (const auto& [name, s] : b.sources) {
    // The three fixed names were already scanned above, so they are skipped here.
    if (name == "interact" || name == "system" || name == "dm") continue;
    if (const RecentNotice* n = scan(s)) return n;
  }
  return nullptr;
}

}  // namespace subscription
