// Rules of the baseline: what is new, watermarks, numbering and lookup.
#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

#include "notices/baseline.h"
#include "notices/text.h"
#include "notices/time_format.h"

namespace notices {
namespace {

using DedupeKey = std::array<std::string, 4>;

// The dedupe key for a notice. A notice_id alone decides it. A DM is keyed by guild, channel,
// summary and timestamp text, and the timestamp part is empty when the timestamp is not positive.
// Any other notice is keyed by feed, poster, type and comment id, with ":reply_id" appended when
// there is a reply.
DedupeKey KeyOf(const RecentNotice& n) {
  if (!n.notice_id.empty()) return {n.notice_id, "", "", ""};
  if (n.source == kSourceDM)
    return {n.guild_id, n.channel_id, n.summary, n.timestamp > 0 ? std::to_string(n.timestamp) : std::string()};
  std::string comment = n.comment_id;
  if (!n.reply_id.empty()) comment += ":" + n.reply_id;
  return {n.feed_id, n.poster_id, n.type, comment};
}

// Joins "actionId:title" pairs with commas. Items that are not objects, or have no non-empty
// string actionId, are skipped. A missing or non-string title leaves nothing after the colon. For
// example, [{actionId:"a",title:"T"},{title:"x"},{actionId:"b"}] gives "a:T,b:".
std::string ActionList(const core::List& actions) {
  std::string out;
  bool first = true;
  for (const auto& item : actions) {
    const core::Value* id = item.is_object() ? item.find("actionId") : nullptr;
    if (!id || !id->is_string() || id->as_string().empty()) continue;
    const core::Value* title = item.find("title");
    if (!first) out += ",";
    first = false;
    out += id->as_string() + ":" + (title && title->is_string() ? title->as_string() : "");
  }
  return out;
}

// Sources in lookup order: the three known ones, then the rest by name.
template <class B, class F>
void VisitSources(B& b, F each) {
  static const char* const kOrder[] = {kSourceInteract, kSourceSystem, kSourceDM};
  for (const char* name : kOrder) {
    auto it = b.sources.find(name);
    if (it != b.sources.end() && each(it->second)) return;
  }
  // The three known names are skipped here so that no source is visited twice. A callback
  // returning true stops the whole visit.
  for (auto& [name, s] : b.sources) {
    if (name == kSourceInteract || name == kSourceSystem || name == kSourceDM) continue;
    if (each(s)) return;
  }
}

}  // namespace

// A later time than the source's watermark is new and an earlier one is not. At an equal time, the
// notice is new only if its id is not already listed at the watermark.
bool IsNewNotice(Baseline& b, const std::string& source, int64_t time, const std::string& id) {
  SourceBaseline& s = b.GetSource(source);
  if (time > s.watermark) return true;
  if (time < s.watermark) return false;
  return std::find(s.at_watermark.begin(), s.at_watermark.end(), id) == s.at_watermark.end();
}

// A later time replaces both the watermark and the id list. An equal time appends only the ids not
// yet listed, in their given order, and the set also drops repeats within ids. An earlier time
// changes nothing.
void AdvanceWatermark(Baseline& b, const std::string& source, int64_t time, const std::vector<std::string>& ids) {
  SourceBaseline& s = b.GetSource(source);
  if (time > s.watermark) {
    s.watermark = time;
    s.at_watermark = ids;
  } else if (time == s.watermark) {
    std::set<std::string> seen(s.at_watermark.begin(), s.at_watermark.end());
    for (const auto& id : ids)
      if (seen.insert(id).second) s.at_watermark.push_back(id);
  }
}

std::vector<RecentNotice> RecentNoticesFromCleaned(const std::vector<CleanedNotice>& cleaned) {
  // Every notice built in one call shares the same fetched_at.
  int64_t now = NowUnix();
  std::vector<RecentNotice> out;
  for (const auto& m : cleaned) {
    RecentNotice n;
    n.feed_id = m.feed_id.value_or("");
    n.notice_id = m.notice_id.value_or("");
    n.guild_id = m.guild_id;
    // Non-DM notices with no feed, notice or guild id are dropped.
    if (n.feed_id.empty() && n.notice_id.empty() && n.guild_id.empty() && m.source != kSourceDM) continue;
    n.fetched_at = now;
    n.guild_name = m.guild_name;
    n.channel_id = m.channel_id.value_or("");
    n.poster_nick = m.poster_nick;
    n.poster_id = m.poster_id.value_or("");
    n.type = m.type;
    n.feed_create_time = m.feed_create_time_raw.value_or("");
    n.feed_author_id = m.feed_author_id.value_or("");
    n.comment_id = m.comment_id.value_or("");
    n.comment_author_id = m.comment_author_id.value_or("");
    n.comment_create_time = m.comment_create_time.value_or("");
    n.reply_id = m.reply_id.value_or("");
    n.summary = CutCodePoints(m.summary, 30, "…");
    // The timestamp is set only when positive. Otherwise it keeps RecentNotice's default.
    if (m.create_time_unix && *m.create_time_unix > 0) n.timestamp = *m.create_time_unix;
    if (m.action_list) n.notice_action_list = ActionList(*m.action_list);
    out.push_back(std::move(n));
  }
  return out;
}

// New notices go first, in input order, ahead of the stored ones, and the list is then cut to
// kMaxRecentNotices, dropping the oldest. The caller's vector is changed: each entry gets the
// source and a ref. A notice whose key is already stored reuses that notice's ref.
void AppendRecentNotices(Baseline& b, const std::string& source, std::vector<RecentNotice>& notices) {
  SourceBaseline& s = b.GetSource(source);
  std::map<DedupeKey, int64_t> known;
  for (const auto& n : s.recent_notices) known[KeyOf(n)] = n.ref;
  std::vector<RecentNotice> queued;
  for (auto& n : notices) {
    // The source is set before keying because KeyOf picks the DM key by source.
    n.source = source;
    DedupeKey key = KeyOf(n);
    if (auto it = known.find(key); it != known.end()) {
      n.ref = it->second;
      continue;
    }
    known[key] = 0;  // a repeat later in this call gets ref 0
    // Refs count up and wrap from kMaxRef back to 1. After ResetForNewUser sets next_ref to 0, the
    // first ref handed out is 1.
    b.next_ref = b.next_ref + 1 > kMaxRef ? 1 : b.next_ref + 1;
    n.ref = b.next_ref;
    queued.push_back(n);
  }
  queued.insert(queued.end(), s.recent_notices.begin(), s.recent_notices.end());
  if (queued.size() > kMaxRecentNotices) queued.resize(kMaxRecentNotices);
  s.recent_notices = std::move(queued);
}

void MarkRecentNoticePushed(RecentNotice& n) {
  n.pushed = true;
  n.pushed_at = NowUnix();
}

RecentNotice* FindRecentNoticeByRef(Baseline& b, int64_t ref) {
  RecentNotice* found = nullptr;
  VisitSources(b, [&](SourceBaseline& s) {
    for (auto& n : s.recent_notices)
      if (n.ref == ref) return (found = &n) != nullptr;
    return false;
  });
  return found;
}

// Reuses the mutable search. The result is returned as const, and the search itself writes
// nothing.
const RecentNotice* FindRecentNoticeByRef(const Baseline& b, int64_t ref) {
  return FindRecentNoticeByRef(const_cast<Baseline&>(b), ref);
}

// Copies every unpushed notice, in source visit order and in stored order within each source. The
// callback returns false so that all sources are visited.
std::vector<RecentNotice> UnpushedRecentNotices(const Baseline& b) {
  std::vector<RecentNotice> out;
  VisitSources(b, [&](const SourceBaseline& s) {
    for (const auto& n : s.recent_notices)
      if (!n.pushed) out.push_back(n);
    return false;
  });
  return out;
}

// Drops every source, the DM baseline and the ref counter, so refs restart at 1.
void ResetForNewUser(Baseline& b, const std::string& my_tiny_id) {
  b.my_tiny_id = my_tiny_id;
  b.sources.clear();
  b.dm.reset();
  b.next_ref = 0;
}

// Diffs are keyed by guild id only. A guild that is not stored yields an entry with an empty old
// seq and the flag true. A changed seq yields the old and new seq with the flag false. Unchanged
// channels, and stored guilds missing from current, yield nothing.
std::vector<DMChannelDiff> CompareDMBaseline(const std::optional<DMBaseline>& stored,
                                             const std::vector<DMChannelBaseline>& current) {
  std::unordered_map<std::string, std::string> seq_by_guild;
  if (stored)
    for (const auto& c : stored->channels) seq_by_guild[c.guild_id] = c.last_seq;
  std::vector<DMChannelDiff> out;
  for (const auto& c : current) {
    auto it = seq_by_guild.find(c.guild_id);
    if (it == seq_by_guild.end())
      out.push_back({c.guild_id, c.channel_id, "", c.last_seq, true});
    else if (it->second != c.last_seq)
      out.push_back({c.guild_id, c.channel_id, it->second, c.last_seq, false});
  }
  return out;
}

}  // namespace notices
