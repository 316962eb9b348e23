// The three notice pollers: interaction notices, system notices and direct
// messages, each compared with the baseline, cleaned, numbered and logged.
#include <algorithm>
#include <limits>
#include <map>

#include "channel/convert.h"
#include "channel/guild_info.h"
#include "core/base64.h"
#include "core/format.h"
#include "core/number.h"
#include "core/reply_text.h"
#include "mcp/client.h"
#include "notices/clean.h"
#include "notices/internal.h"
#include "notices/notice.h"
#include "notices/text.h"
#include "notices/worker_log.h"

namespace notices {
namespace {

// Shortens to at most n code points through CutCodePoints, with "..." as the marker. Every use
// here only keeps log lines short.
std::string Cut(const std::string& s, size_t n) { return CutCodePoints(s, n, "..."); }

// The object items of the list under `key` of the reply's content.
std::vector<core::Value> ObjectItems(const core::Value& content, const char* key) {
  std::vector<core::Value> out;
  const core::Value* list = content.find(key);
  // A missing key or a value that is not a list gives an empty result, which the poller logs as
  // zero raw notices. Items that are not objects are dropped silently.
  if (!list || !list->is_list()) return out;
  for (const auto& item : list->to_list())
    if (item.is_object()) out.push_back(item);
  return out;
}

// Text that ParseDecimalInt rejects counts as 0. Callers read 0 as "no time": such a DM skips the
// watermark check, and such a msgSeq sorts first.
int64_t ParseDecimal(const std::string& s) {
  const core::DecimalInt v = core::ParseDecimalInt(s);
  return v.ok() ? v.value : 0;
}

// Highest kept time and the ids at it.
struct Mark {
  // Starts at 0, so any positive time wins. A mark still at 0 after a poll tells the caller to
  // leave the watermark alone.
  int64_t time = 0;
  std::vector<std::string> ids;
  // A later time replaces the id set, and an equal time adds the id, skipping empty ids and, when
  // unique, ids already held. Example: See(5,a), See(7,b), See(7,c) gives time 7 with {b,c}, and a
  // later See(6,d) changes nothing.
  void See(int64_t t, const std::string& id, bool unique) {
    if (t > time) {
      time = t;
      ids = {id};
    } else if (t == time && !id.empty() && (!unique || std::find(ids.begin(), ids.end(), id) == ids.end())) {
      ids.push_back(id);
    }
  }
};

// Stores records of the kept notices and puts each one's ref on its map.
void NumberNotices(Baseline& b, const std::string& source, Notices& kept) {
  // owner[k] is the index in kept of records[k]. Notices for which RecentNoticesFromCleaned gives
  // no record are skipped, so refs must be mapped back by index rather than by position.
  std::vector<RecentNotice> records;
  std::vector<size_t> owner;
  for (size_t i = 0; i < kept.size(); ++i) {
    auto r = RecentNoticesFromCleaned({kept[i]});
    if (r.empty()) continue;
    records.push_back(r[0]);
    owner.push_back(i);
  }
  AppendRecentNotices(b, source, records);
  // Copies each stored record's ref onto the notice it came from. Notices without a record keep an
  // empty ref.
  for (size_t k = 0; k < records.size(); ++k) kept[owner[k]].ref = records[k].ref;
}

// source names the baseline entry, tool the MCP tool to call, and list_key the reply's list.
// system selects the system-notice timestamp, id and cleaning functions and turns on guild-name
// lookup.
struct SourcePoll {
  const char* source;
  const char* tool;
  const char* list_key;
  bool system;
};

core::Result<Notices> PollSource(Baseline& b, const SourcePoll& p, const core::Object& args) {
  const std::string tag = p.source;
  // Read before the call, so the whole poll compares against the watermark as it stood at the
  // start.
  const int64_t watermark = b.GetSource(p.source).watermark;
  WorkerLog(tag, "req %s %s", {p.tool, Cut(JSONBrief(core::Value(args), 0), 200)});
  auto res = mcp::CallMCP(p.tool, args);
  if (!res.ok()) return res.error();
  WorkerLog(tag, "rsp %s %s", {p.tool, JSONBrief(*res, 0)});
  core::Value content(channel::GetStructuredContent(*res));
  auto raws = ObjectItems(content, p.list_key);
  WorkerLog(tag, "%s 返回 %d 条原始通知, watermark=%d", {p.tool, static_cast<int64_t>(raws.size()), watermark});

  Mark mark;
  Notices kept;
  std::map<std::string, std::string> guild_names;
  for (const auto& raw : raws) {
    int64_t ts = p.system ? SystemNoticeTimestamp(raw) : NoticeTimestamp(raw);
    std::string id = p.system ? FirstTellingStr(raw, {"noticeId", "notice_id"}) : NoticeIDFromRaw(raw);
    // A zero watermark means no baseline yet. Every raw notice only feeds the mark and none is
    // kept, so the first poll records the newest time without pushing anything.
    if (watermark == 0) {
      mark.See(ts, id, false);
      continue;
    }
    if (!IsNewNotice(b, p.source, ts, id)) continue;
    CleanedNotice n = p.system ? CleanSystemNotice(raw) : CleanNotice(raw);
    if (p.system) {
      const std::string gid = n.guild_id;
      if (n.guild_name.empty() && !gid.empty()) {
        // guild_names caches names within one poll, so each guild id is resolved at most once per
        // call. A failed lookup is not cached and is retried for the next notice of that guild.
        if (auto it = guild_names.find(gid); it != guild_names.end()) {
          n.guild_name = it->second;
        } else if (std::string name = channel::ResolveGuildName(gid); !name.empty()) {
          n.guild_name = name;
          guild_names[gid] = name;
        } else {
          WorkerLog(tag, "guild_name 解析失败: guild_id=%s", {gid});
        }
      }
      WorkerLog(tag, "新通知: poster=%s, guild=%s, summary=%s", {n.poster_nick, n.guild_name, Cut(n.summary, 40)});
    } else {
      WorkerLog(tag, "新通知: type=%s, poster=%s, summary=%s", {n.type, n.poster_nick, Cut(n.summary, 40)});
    }
    kept.push_back(std::move(n));
    // Only kept notices move the mark after the first poll. Ids are made unique here so a repeated
    // notice at the same time is recorded once.
    mark.See(ts, id, true);
  }
  // When no notice had a positive time, mark.time is 0 and the stored watermark is not touched.
  if (mark.time > 0) AdvanceWatermark(b, p.source, mark.time, mark.ids);
  if (watermark == 0) {
    WorkerLog(tag, "首次拉取，建立基线 watermark=%d，不推送", {mark.time});
  } else {
    WorkerLog(tag, "过滤结果: %d 条原始 → %d 条新通知",
              {static_cast<int64_t>(raws.size()), static_cast<int64_t>(kept.size())});
  }
  if (kept.empty()) return kept;
  // Numbering runs on the reversed list, so refs are handed out in the opposite order to the
  // reply's.
  std::reverse(kept.begin(), kept.end());
  NumberNotices(b, p.source, kept);
  return kept;
}

// Nick names arrive base64-encoded; text that is not base64 stays as is.
std::string DecodeBase64Nick(const std::string& s) {
  auto d = core::Base64Decode(s);
  return d ? *d : s;
}

std::string SenderNick(const core::Value& msg, const std::string& me) {
  const core::Value* ext = msg.find("extInfo");
  if (!ext || !ext->is_object()) return "";
  const core::Value* members = ext->find("directMessageMembers");
  if (!members || !members->is_list()) return "";
  for (const auto& m : members->to_list()) {
    if (!m.is_object()) continue;
    std::string id = channel::FirstStr(m, {"tinyid", "tinyId", "tiny_id"});
    if (!id.empty() && !me.empty() && id == me) continue;
    const core::Value* nick = m.find("nickName");
    if (nick && nick->is_string() && !nick->as_string().empty()) return DecodeBase64Nick(nick->as_string());
  }
  return "";
}

}  // namespace

core::Result<Notices> PollOnce(Baseline& b, const NoticeState& st) {
  // An empty guild id and "0" are both sent as "0".
  std::string guild = !st.guild_id.empty() && st.guild_id != "0" ? st.guild_id : "0";
  return PollSource(b, {kSourceInteract, "get_interact_notice", "notices", false},
                    {{"page_num", int64_t{50}}, {"guild_id", guild}});
}

core::Result<Notices> PollSystemNotices(Baseline& b) {
  return PollSource(b, {kSourceSystem, "get_notice_list", "noticeList", true}, {{"limit", int64_t{5}}});
}

core::Result<Notices> PollDMNotices(Baseline& b, const NoticeState& st) {
  const std::string tag = kSourceDM;
  auto res = mcp::CallMCP("query_normal_dm_list", core::Object{});
  if (!res.ok()) return res.error();
  auto channels = ExtractDMList(core::Value(channel::GetStructuredContent(*res)));
  WorkerLog(tag, "query_normal_dm_list 返回 %d 个会话", {static_cast<int64_t>(channels.size())});
  // With no DM baseline, the channel list becomes the baseline and nothing is fetched or pushed.
  if (!b.dm) {
    b.dm = DMBaseline{channels};
    WorkerLog(tag, "首次拉取，建立基线 (%d 个会话)，不推送", {static_cast<int64_t>(channels.size())});
    return Notices{};
  }
  auto diffs = CompareDMBaseline(b.dm, channels);
  if (diffs.empty()) {
    // An empty channel list never overwrites the stored one.
    if (!channels.empty()) b.dm->channels = channels;
    return Notices{};
  }
  WorkerLog(tag, "rsp query_normal_dm_list %s", {JSONBrief(*res, 0)});
  WorkerLog(tag, "发现 %d 个会话有变化", {static_cast<int64_t>(diffs.size())});

  const std::string& me = st.my_tiny_id;
  auto& src = b.GetSource(kSourceDM);
  const int64_t watermark = src.watermark;
  // Copied, so the duplicate checks below use the ids from before this poll, whatever
  // AdvanceWatermark later does to src.
  const std::vector<std::string> at_mark = src.at_watermark;
  Mark mark;
  Notices kept;
  for (const auto& d : diffs) {
    WorkerLog(tag, "会话变化: guild=%s, channel=%s, seq %s→%s, isNew=%v",
              {d.guild_id, d.channel_id, d.old_seq, d.new_seq, d.is_new});
    std::string begin;
    // A session with no known sequence is read from its first message.
    if (d.is_new || d.old_seq.empty()) {
      begin = "1";
    } else {
      // The message after the last one seen; the new end when the old
      // number cannot be stepped past.
      const core::DecimalInt old = core::ParseDecimalInt(d.old_seq);
      // Example: old_seq "41" gives begin "42". An unparsable or maximal old_seq gives begin =
      // new_seq, which fetches only the newest message.
      begin = old.ok() && old.value < std::numeric_limits<int64_t>::max() ? std::to_string(old.value + 1) : d.new_seq;
    }
    core::Object args{
        {"guildChannelParam",
         core::Object{
             {"guildId", d.guild_id}, {"channelId", d.channel_id}, {"beginSeq", begin}, {"endSeq", d.new_seq}}},
        {"directMessageFlag", int64_t{1}}};
    WorkerLog(tag, "req query_guild_channel_msg %s", {Cut(JSONBrief(core::Value(args), 0), 300)});
    auto mr = mcp::CallMCP("query_guild_channel_msg", args);
    // A failed fetch skips only this session; the others are still read.
    if (!mr.ok()) {
      WorkerLog(tag, "拉取私信内容失败 (guild=%s): %v", {d.guild_id, mr.error()});
      continue;
    }
    WorkerLog(tag, "rsp query_guild_channel_msg %s", {JSONBrief(*mr, 0)});
    core::Value content(channel::GetStructuredContent(*mr));
    const core::Value* gcm = content.find("guildChannelMsg");
    if (!gcm || !gcm->is_object()) continue;
    std::vector<core::Value> msgs;
    if (const core::Value* l = gcm->find("msgs"); l && l->is_list()) msgs = l->to_list();
    WorkerLog(tag, "query_guild_channel_msg guild=%s seq=%s→%s 返回 %d 条消息",
              {d.guild_id, begin, d.new_seq, static_cast<int64_t>(msgs.size())});
    // Stable sort by msgSeq: unparsable sequences become 0 and come first, and equal keys keep the
    // reply's order.
    std::stable_sort(msgs.begin(), msgs.end(), [](const core::Value& a, const core::Value& c) {
      return ParseDecimal(core::FirstReplyText(a, {"msgSeq"}, core::kTextOnly)) <
             ParseDecimal(core::FirstReplyText(c, {"msgSeq"}, core::kTextOnly));
    });
    int64_t own = 0, dup = 0, empty = 0, fresh = 0;
    for (const auto& m : msgs) {
      if (!m.is_object()) continue;
      std::string text = core::FirstReplyText(m, {"text"}, core::kTextOnly);
      std::string time = core::FirstReplyText(m, {"msgTime"}, core::kTextOnly);
      if (text.empty()) {
        ++empty;
        continue;
      }
      std::string sender = channel::FirstStr(m, {"fromTinyId", "from_tiny_id"});
      // Own messages are skipped only when both the sender id and my_tiny_id are known.
      if (!sender.empty() && !me.empty() && sender == me) {
        ++own;
        continue;
      }
      int64_t t = ParseDecimal(time);
      // Messages carry no id here, so sender plus text identifies one message at the watermark
      // time.
      std::string key = sender + ":" + text;
      // A message with no usable time is never treated as a duplicate and does not move the mark.
      if (t > 0) {
        // Example: watermark 100 and at_mark {"u:hi"}. A message from u saying "hi" at 100 is a
        // duplicate, "yo" at 100 is kept, and anything at 99 is dropped.
        if (t < watermark || (t == watermark && std::find(at_mark.begin(), at_mark.end(), key) != at_mark.end())) {
          ++dup;
          continue;
        }
        mark.See(t, key, false);
      }
      std::string nick = SenderNick(m, me);
      CleanedNotice n = CleanDMNotice(d.guild_id, d.channel_id, nick, text, time);
      WorkerLog(tag, "新私信: from=%s, guild=%s, summary=%s",
                {nick.empty() ? "未知" : nick, d.guild_id, Cut(text, 40)});
      kept.push_back(std::move(n));
      ++fresh;
    }
    if (!msgs.empty()) {
      WorkerLog(tag, "guild=%s 消息过滤: %d 条总计, %d 自己发送, %d watermark去重, %d 空文本, %d 条新私信",
                {d.guild_id, static_cast<int64_t>(msgs.size()), own, dup, empty, fresh});
    }
  }
  if (mark.time > 0) {
    AdvanceWatermark(b, kSourceDM, mark.time, mark.ids);
    WorkerLog(tag, "watermark 更新: %d, %d 条新私信待推送", {mark.time, static_cast<int64_t>(kept.size())});
  }
  // Refs are handed out in fetch order: sessions in diff order, and messages by msgSeq within each
  // session.
  if (!kept.empty()) NumberNotices(b, kSourceDM, kept);
  // The channel baseline is replaced only after all sessions were read. An empty list leaves it as
  // it was.
  if (!channels.empty()) b.dm->channels = channels;
  return kept;
}

}  // namespace notices
