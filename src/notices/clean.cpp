/*
 * Turns raw notice values with inconsistent key spellings into CleanedNotice records, and pulls DM
 * channel state out of a DM list result. CleanNotice handles interaction notices,
 * CleanSystemNotice handles system notices and CleanDMNotice builds DM notices from fields the
 * caller has already read. Most fields come from trying several holders in a fixed priority: the
 * origin post first, then the psvFeed post, then the top level of the raw value. Within a holder,
 * several key spellings are tried and the first telling string wins. Empty results leave optional
 * fields unset, so ToObject leaves those keys out. The only shared state is constant tables.
 */
#include "notices/clean.h"

#include <ctime>
#include <limits>

#include "channel/convert.h"
#include "channel/richtext/richtext.h"
#include "core/format.h"
#include "core/number.h"
#include "core/reply_text.h"
#include "notices/notice.h"

namespace notices {
namespace {

using core::Value;

// Member lookup that accepts null and yields null unless the member is an object, so nested calls
// stop at the first missing link.
const Value* ObjectAt(const Value* v, std::string_view key) {
  if (!v) return nullptr;
  const Value* m = v->find(key);
  return m && m->is_object() ? m : nullptr;
}
// A list member of any kind (generic, of maps, of texts).
const Value* AnyListAt(const Value& v, std::string_view key) {
  return core::FirstMember(v, {key}, core::kAnyListMember);
}
// Or stands in this empty value for a missing member, so FormatTimestamp always receives a
// reference.
const Value kNull;
const Value& Or(const Value* v) { return v ? *v : kNull; }

// FirstTellingStr that accepts null and gives an empty string when the holder is missing.
std::string Str(const Value* obj, std::initializer_list<std::string_view> keys) {
  return obj ? FirstTellingStr(*obj, keys) : std::string();
}

// Exact raw types, including the numeric codes, mapped to display labels. LabelOf checks this
// table before any substring rule.
const std::pair<const char*, const char*> kTypeLabels[] = {
    {"NOTICE_TYPE_PSV_DOREPLY", "回复"},
    {"NOTICE_TYPE_PSV_DOCOMMENT", "评论"},
    {"NOTICE_TYPE_PSV_DOLIKE", "点赞"},
    {"NOTICE_TYPE_PSV_DOAT", "@我"},
    {"NOTICE_TYPE_AT_ME", "@我"},
    {"NOTICE_TYPE_PSV_DOFAVOR", "收藏"},
    {"NOTICE_TYPE_PSV_DOPOLYLIKE_FEED", "帖子点赞"},
    {"NOTICE_TYPE_PSV_DOLIKE_COMMENT", "评论点赞"},
    {"NOTICE_TYPE_PSV_DOLIKE_REPLY", "回复点赞"},
    {"NOTICE_TYPE_PSV_DOPOLYLIKE_REPLY", "回复点赞"},
    {"NOTICETYPECOLLECT_FEED", "收藏"},
    {"1", "评论"},
    {"2", "回复"},
    {"3", "点赞"},
    {"4", "帖子点赞"},
    {"5", "评论点赞"},
    {"6", "回复点赞"},
    {"7", "@我"},
    {"8", "收藏"},
};

// At most one of these is cut from the front of a summary. The list carries each phrase with both
// full-width and ASCII punctuation.
const char* const kSummaryPrefixes[] = {
    "赞了我的帖子：",   "赞了我的评论：",   "赞了我的回复：",   "评论了我的帖子：", "回复了我的评论：",
    "回复了我的回复：", "收藏了我的帖子：", "收藏了我的帖子，", "@了我：",          "@了我的帖子：",
    "赞了我的帖子: ",   "赞了我的评论: ",   "赞了我的回复: ",   "评论了我的帖子: ", "回复了我的评论: ",
    "回复了我的回复: ", "收藏了我的帖子: ", "收藏了我的帖子, ", "@了我: ",          "@了我的帖子: ",
};

bool Has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }
bool Starts(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }

// Substring rules run in order, so a type containing both LIKE and REPLY is labelled as a like. An
// unmatched type, including an empty one, is returned unchanged as its own label.
std::string LabelOf(const std::string& raw_type) {
  for (const auto& [type, label] : kTypeLabels)
    if (raw_type == type) return label;
  if (Has(raw_type, "COLLECT") || Has(raw_type, "FAVOR")) return "收藏";
  if (Has(raw_type, "LIKE")) return "点赞";
  if (Has(raw_type, "REPLY")) return "回复";
  if (Has(raw_type, "COMMENT")) return "评论";
  if (Has(raw_type, "AT")) return "@我";
  return raw_type;
}

// Only ASCII digits count, with no sign or spaces. An empty string is not numeric.
bool IsNumericStr(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "x_c_77_B_9" → "c_77": from the first "c_" up to the first "_B_".
std::string ExtractCommentIDFromComposite(const std::string& id) {
  size_t a = id.find("c_"), b = id.find("_B_");
  // Gives an empty string when either marker is missing or when "_B_" comes before the first "c_".
  if (a == std::string::npos || b == std::string::npos || a >= b) return "";
  return id.substr(a, b - a);
}

const Value* OriginPost(const Value& raw) {
  return core::FirstMap(raw, {"origineFeed", "originFeed", "origine_feed", "origin_feed"});
}

// Reads pattonInfo.plainTxt.operation.schema and returns the text after "name=" up to the next '&'
// or the end. For example, "x?a=1&reply_id=9&b=2" with name reply_id gives "9".
std::string ExtractSchemaParam(const Value& raw, const std::string& name) {
  const Value* op = ObjectAt(ObjectAt(ObjectAt(&raw, "pattonInfo"), "plainTxt"), "operation");
  std::string schema = Str(op, {"schema"});
  size_t pos = schema.find(name + "=");
  if (schema.empty() || pos == std::string::npos) return "";
  std::string rest = schema.substr(pos + name.size() + 1);
  return rest.substr(0, rest.find('&'));
}

std::string OneLine(std::string s) {
  for (size_t i = 0; (i = s.find('\n', i)) != std::string::npos;) s[i] = ' ';
  return s;
}

// The title is tried first, decoded as rich text, then as a plain string returned as it is. The
// contents are decoded last. Decoded text has its newlines flattened to spaces.
std::string ExtractOriginFeedText(const Value& raw) {
  const Value* origin = OriginPost(raw);
  if (!origin) return "";
  const Value* title = origin->find("title");
  if (title && title->is_object()) {
    std::string t = channel::richtext::DecodeDict(*title).text;
    if (!t.empty()) return OneLine(t);
  }
  if (title && title->is_string() && !title->as_string().empty()) return title->as_string();
  if (const Value* contents = ObjectAt(origin, "contents")) {
    std::string t = channel::richtext::DecodeDict(*contents).text;
    if (!t.empty()) return OneLine(t);
  }
  return "";
}

// The summary is taken from the first non-empty of: the rich-text contents, the plainTxt strings,
// the summary/desc keys, and the origin post text. It is then trimmed and one known prefix is cut.
// If the cut leaves nothing, as with a bare prefix, the origin post text is used instead.
std::string SummaryOf(const Value& raw) {
  const Value* patton = ObjectAt(&raw, "pattonInfo");
  const Value* content = ObjectAt(ObjectAt(ObjectAt(patton, "plainTxt"), "txtInfo"), "content");
  std::string s;
  if (content)
    if (const Value* list = AnyListAt(*content, "contents"))
      for (const auto& item : list->to_list())
        if (const Value* tc = ObjectAt(&item, "textContent")) s += FirstTellingStr(*tc, {"text"});
  if (s.empty()) s = Str(patton, {"plainTxt", "plain_txt"});
  if (s.empty()) s = FirstTellingStr(raw, {"summary", "desc", "description"});
  if (s.empty()) s = ExtractOriginFeedText(raw);
  s = core::TrimSpace(s);
  for (const char* prefix : kSummaryPrefixes) {
    if (Starts(s, prefix)) {
      s = core::TrimSpace(s.substr(std::string_view(prefix).size()));
      break;
    }
  }
  if (s.empty()) s = ExtractOriginFeedText(raw);
  return s;
}

// Guesses a label from the wording of the raw summary keys, not from SummaryOf's result. The
// checks run in order, and the numeric label is kept when none matches.
std::string RelabelNumeric(const Value& raw, const std::string& label) {
  std::string s = core::TrimSpace(FirstTellingStr(raw, {"summary", "desc", "description"}));
  if (Starts(s, "@了我")) return "@我";
  if (Starts(s, "评论了")) return "评论";
  if (Starts(s, "回复了")) return "回复";
  if (Has(s, "点赞") || Has(s, "赞了")) return "点赞";
  if (Starts(s, "收藏了")) return "收藏";
  return label;
}

const std::initializer_list<std::string_view> kNickKeys = {"nick", "nickName", "nick_name", "name"};

// Holders are tried in this order: raw posterInfo, raw poster_info, the post's posterInfo, the
// post's poster, raw poster, then the flat posterNick keys. The search stops at the first holder
// with a nick. The two top-level info maps set id outright. Later holders fill id only when it is
// still empty.
void PosterOf(const Value& raw, const Value* post, std::string& nick, std::string& id) {
  if (const Value* pi = ObjectAt(&raw, "posterInfo")) {
    nick = Str(pi, kNickKeys);
    id = Str(pi, {"tinyId", "tiny_id", "id"});
  }
  if (nick.empty())
    if (const Value* pi = ObjectAt(&raw, "poster_info")) {
      nick = Str(pi, kNickKeys);
      id = Str(pi, {"tinyId", "tiny_id", "id"});
    }
  if (nick.empty() && post) {
    if (const Value* pi = ObjectAt(post, "posterInfo")) {
      nick = Str(pi, kNickKeys);
      if (id.empty()) id = Str(pi, {"tinyId", "tiny_id", "id"});
    }
    if (nick.empty())
      if (const Value* p = ObjectAt(post, "poster")) {
        nick = Str(p, kNickKeys);
        if (id.empty()) id = Str(p, {"id", "tinyId", "tiny_id"});
      }
  }
  if (nick.empty())
    if (const Value* p = ObjectAt(&raw, "poster")) {
      nick = Str(p, kNickKeys);
      if (id.empty()) id = Str(p, {"id", "tinyId", "tiny_id"});
    }
  if (nick.empty()) nick = FirstTellingStr(raw, {"posterNick", "poster_nick"});
}

// An empty value leaves the field unset, so ToObject omits it.
void SetIfAny(std::optional<std::string>& field, const std::string& v) {
  if (!v.empty()) field = v;
}

// Runs only for comment or reply notices. The comment map is looked for in the post first, then in
// raw. A missing id is taken from the post's composite id. For comments only, the author falls
// back to the post's poster and then to the notice's poster, and the time falls back to the post's
// creation time.
void AddCommentData(CleanedNotice& m, const Value& raw, const Value& post, const std::string& raw_type,
                    const std::string& label, const std::string& poster_id) {
  bool is_comment = raw_type == "NOTICE_TYPE_PSV_DOCOMMENT" || raw_type == "1" || label == "评论";
  bool is_reply = raw_type == "NOTICE_TYPE_PSV_DOREPLY" || raw_type == "2" || label == "回复";
  if (!is_comment && !is_reply) return;
  const Value* c = nullptr;
  for (const Value* holder : {&post, &raw})
    if ((c = core::FirstMap(*holder, {"comment", "replyComment", "reply_comment"}))) break;
  std::string id, author, time;
  if (c) {
    id = Str(c, {"id", "commentId", "comment_id"});
    author = Str(ObjectAt(c, "postUser"), {"id", "tinyId", "tiny_id"});
    if (author.empty()) author = Str(ObjectAt(c, "post_user"), {"id", "tinyId", "tiny_id"});
    time = Str(c, {"createTime", "create_time"});
  }
  if (id.empty()) id = ExtractCommentIDFromComposite(FirstTellingStr(post, {"id"}));
  if (is_comment) {
    if (author.empty()) author = Str(ObjectAt(&post, "poster"), {"id", "tinyId", "tiny_id"});
    if (author.empty()) author = Str(ObjectAt(&post, "posterInfo"), {"id", "tinyId", "tiny_id"});
    if (author.empty()) author = poster_id;
    if (time.empty()) time = FirstTellingStr(post, {"createTime", "create_time"});
  }
  SetIfAny(m.comment_id, id);
  SetIfAny(m.comment_author_id, author);
  SetIfAny(m.comment_create_time, time);
}

// Local time of the computer as "YYYY-MM-DD HH:MM".
std::string LocalMinute(int64_t unix) {
  time_t t = static_cast<time_t>(unix);
  struct tm tm {};
  // Gives an empty string when the time cannot be converted.
  if (!localtime_r(&t, &tm)) return "";
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// Joins the "content" strings of the object items in the list, with no separator.
std::string JoinContents(const Value& raw, std::string_view key) {
  std::string out;
  if (const Value* list = AnyListAt(raw, key))
    for (const auto& item : list->to_list())
      if (item.is_object()) out += FirstTellingStr(item, {"content"});
  return out;
}

// Decimal text as int64 without trimming; out of range clamps, else 0.
int64_t ParseClamped(const std::string& s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size()) return 0;
  bool neg = s[0] == '-';
  uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  bool over = false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    unsigned d = static_cast<unsigned>(s[i] - '0');
    // This is the exact test for v*10+d exceeding the limit. Once over, the remaining digits are
    // only checked. For example, "9223372036854775808" clamps to the int64 maximum.
    if (!over && v > (limit - d) / 10) over = true;
    if (!over) v = v * 10 + d;
  }
  if (over) return neg ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  // For "-9223372036854775808", v equals 2^63 and the unsigned negation yields the int64 minimum.
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

}  // namespace

// The origin post is preferred for guild, channel and feed ids, reading its channelInfo and then
// its sign. The psvFeed post fills only what is still empty, then the top level of raw.
CleanedNotice CleanNotice(const Value& raw) {
  std::string raw_type = FirstTellingStr(raw, {"type"});
  std::string label = LabelOf(raw_type);
  const Value* origin = OriginPost(raw);
  const Value* post = ObjectAt(&raw, "psvFeed");
  std::string guild_name, guild_id, channel_id, feed_id;
  if (origin) {
    if (const Value* ci = ObjectAt(origin, "channelInfo")) {
      guild_name = Str(ci, {"guildName", "guild_name"});
      guild_id = Str(ci, {"guildId", "guild_id"});
      channel_id = Str(ci, {"channelId", "channel_id"});
      if (const Value* sign = ObjectAt(ci, "sign")) {
        if (channel_id.empty()) channel_id = Str(sign, {"channelId", "channel_id"});
        if (guild_id.empty()) guild_id = Str(sign, {"guildId", "guild_id"});
      }
    }
    feed_id = Str(origin, {"id", "feedId", "feed_id"});
    if (guild_id.empty()) guild_id = Str(origin, {"guildId", "guild_id"});
  }
  if (post) {
    if (feed_id.empty()) feed_id = Str(post, {"id", "feedId", "feed_id"});
    if (guild_id.empty()) guild_id = Str(post, {"guildId", "guild_id"});
    const Value* ci = ObjectAt(post, "channelInfo");
    // The post's channelInfo fills the guild name and id only where the origin left them empty.
    if (ci && (guild_name.empty() || guild_id.empty())) {
      if (guild_name.empty()) guild_name = Str(ci, {"guildName", "guild_name"});
      if (guild_id.empty()) guild_id = Str(ci, {"guildId", "guild_id"});
      if (guild_id.empty()) guild_id = Str(ObjectAt(ci, "sign"), {"guildId", "guild_id"});
    }
    if (ci && channel_id.empty()) {
      channel_id = Str(ci, {"channelId", "channel_id"});
      if (channel_id.empty()) channel_id = Str(ObjectAt(ci, "sign"), {"channelId", "channel_id"});
    }
  }
  if (feed_id.empty()) feed_id = FirstTellingStr(raw, {"feedId", "feed_id"});
  // An id containing "_B_" keeps the text from its "B", so "c_77_B_9" becomes "B_9".
  if (size_t pos = feed_id.find("_B_"); pos != std::string::npos) feed_id = feed_id.substr(pos + 1);
  if (guild_id.empty()) guild_id = FirstTellingStr(raw, {"guildId", "guild_id"});
  if (channel_id.empty()) channel_id = FirstTellingStr(raw, {"channelId", "channel_id"});

  std::string summary = SummaryOf(raw);
  // Numeric codes missing from the table, such as "9", are relabelled from the summary wording.
  if (IsNumericStr(label)) label = RelabelNumeric(raw, label);

  std::string create_time;
  // Priority is the post's createTime, then its create_time, then the same two keys on raw. A
  // missing member reaches FormatTimestamp as kNull.
  if (post) create_time = channel::FormatTimestamp(Or(post->find("createTime")));
  if (post && create_time.empty()) create_time = channel::FormatTimestamp(Or(post->find("create_time")));
  if (create_time.empty()) create_time = channel::FormatTimestamp(Or(raw.find("createTime")));
  if (create_time.empty()) create_time = channel::FormatTimestamp(Or(raw.find("create_time")));

  // The feed's creation time is kept as raw text, from the origin post and then the post. The feed
  // author comes only from the origin post's poster.
  std::string feed_created = Str(origin, {"createTime", "create_time"});
  if (feed_created.empty()) feed_created = Str(post, {"createTime", "create_time"});
  std::string feed_author = Str(ObjectAt(origin, "poster"), {"id", "tinyId", "tiny_id"});

  std::string nick, poster_id;
  PosterOf(raw, post, nick, poster_id);

  CleanedNotice m{.source = kSourceInteract,
                  .type = label,
                  .guild_name = guild_name,
                  .guild_id = guild_id,
                  .poster_nick = nick,
                  .summary = summary,
                  .create_time = create_time,
                  .feed_id = feed_id,
                  .poster_id = poster_id};
  // create_time_unix is set only when NoticeTimestamp is positive.
  if (int64_t ts = NoticeTimestamp(raw); ts > 0) m.create_time_unix = ts;
  SetIfAny(m.channel_id, channel_id);
  SetIfAny(m.feed_create_time_raw, feed_created);
  SetIfAny(m.feed_author_id, feed_author);
  // Comment fields are filled only when a psvFeed post exists. reply_id is read from the schema
  // for every type.
  if (post) AddCommentData(m, raw, *post, raw_type, label, poster_id);
  SetIfAny(m.reply_id, ExtractSchemaParam(raw, "reply_id"));
  return m;
}

// Title items of type 2 give the nick, and type 3 gives the guild name and, when the top level had
// none, the guild id. The first value found is kept. A missing or non-numeric type counts as 0 and
// is ignored.
CleanedNotice CleanSystemNotice(const Value& raw) {
  std::string notice_id = FirstTellingStr(raw, {"noticeId", "notice_id"});
  std::string guild_id = FirstTellingStr(raw, {"guildId", "guild_id"});
  std::string nick, guild_name;
  if (const Value* title = AnyListAt(raw, "title")) {
    for (const auto& item : title->to_list()) {
      if (!item.is_object()) continue;
      const Value* t = item.find("type");
      int64_t type = t && t->is_number() ? core::TruncSaturatingToInt64(t->number()) : 0;
      std::string content = FirstTellingStr(item, {"content"});
      if (type == 2) {
        if (nick.empty()) nick = content;
      } else if (type == 3) {
        if (guild_id.empty()) guild_id = FirstTellingStr(item, {"id"});
        if (guild_name.empty()) guild_name = content;
      }
    }
  }
  std::string summary = JoinContents(raw, "subTitle");
  std::string comment = JoinContents(raw, "comment");
  // Only createTs is read here. A positive value is shown in the computer's local time.
  int64_t ts = ParseTimestamp(raw.find("createTs"));
  std::string create_time = ts > 0 ? LocalMinute(ts) : "";

  // Only the first button with a non-empty paramH5 url is added. Its text becomes the link's
  // label, with a fixed label when the text is empty.
  if (const Value* buttons = AnyListAt(raw, "jumpButtons")) {
    for (const auto& b : buttons->to_list()) {
      std::string url = Str(ObjectAt(ObjectAt(&b, "type"), "paramH5"), {"url"});
      if (!b.is_object() || url.empty()) continue;
      std::string text = Str(ObjectAt(&b, "param"), {"text"});
      summary += text.empty() ? "，链接：" + url : "，" + text + "：" + url;
      break;
    }
  }
  CleanedNotice m{.source = kSourceSystem,
                  .type = "系统通知",
                  .guild_name = guild_name,
                  .guild_id = guild_id,
                  .poster_nick = nick,
                  .summary = summary,
                  .create_time = create_time,
                  .comment = comment,
                  .notice_id = notice_id};
  // Only object entries are kept, and action_list stays unset when there are none.
  if (const Value* actions = AnyListAt(raw, "actionList")) {
    core::List objects;
    for (const auto& a : actions->to_list())
      if (a.is_object()) objects.push_back(a);
    if (!objects.empty()) m.action_list = std::move(objects);
  }
  if (const Value* nt = raw.find("noticeType"); nt && nt->is_number())
    m.notice_type = core::TruncSaturatingToInt64(nt->number());
  return m;
}

// The seven base fields are always written. Each optional field appears only when set.
core::Object CleanedNotice::ToObject() const {
  core::Object m{
      {"source", source},           {"type", type},       {"guild_name", guild_name},  {"guild_id", guild_id},
      {"poster_nick", poster_nick}, {"summary", summary}, {"create_time", create_time}};
  auto put = [&m](const char* key, const auto& field) {
    if (field) m[key] = *field;
  };
  put("channel_id", channel_id);
  put("feed_id", feed_id);
  put("poster_id", poster_id);
  put("comment", comment);
  put("notice_id", notice_id);
  put("feed_create_time_raw", feed_create_time_raw);
  put("feed_author_id", feed_author_id);
  put("comment_id", comment_id);
  put("comment_author_id", comment_author_id);
  put("comment_create_time", comment_create_time);
  put("reply_id", reply_id);
  put("create_time_unix", create_time_unix);
  put("notice_type", notice_type);
  put("action_list", action_list);
  put("ref", ref);
  return m;
}

core::ObjectList NoticeObjects(const std::vector<CleanedNotice>& notices) {
  core::ObjectList out;
  for (const auto& n : notices) out.push_back(n.ToObject());
  return out;
}

// Falls back to create_time when createTs does not give a positive time.
int64_t SystemNoticeTimestamp(const Value& raw) {
  if (int64_t t = ParseTimestamp(raw.find("createTs")); t > 0) return t;
  return ParseTimestamp(raw.find("create_time"));
}

// The sender's nick serves as both the guild name and the poster. create_time_unix is 0 when
// time_text is empty or not plain decimal.
CleanedNotice CleanDMNotice(const std::string& guild_id, const std::string& channel_id, const std::string& sender_nick,
                            const std::string& text, const std::string& time_text) {
  return CleanedNotice{.source = kSourceDM,
                       .type = "私信",
                       .guild_name = sender_nick,
                       .guild_id = guild_id,
                       .poster_nick = sender_nick,
                       .summary = text,
                       .create_time = channel::FormatTimestamp(Value(time_text)),
                       .channel_id = channel_id,
                       .create_time_unix = time_text.empty() ? int64_t{0} : ParseClamped(time_text)};
}

// Skips entries that are not objects or that lack a guild or channel id. Seq and time are kept as
// strings and are empty when lastestMsgSeq is missing.
std::vector<DMChannelBaseline> ExtractDMList(const Value& result) {
  std::vector<DMChannelBaseline> out;
  const Value* list = AnyListAt(result, "rptMyDirectMessageInfo");
  if (!list) return out;
  for (const auto& item : list->to_list()) {
    if (!item.is_object()) continue;
    DMChannelBaseline c;
    c.guild_id = FirstTellingStr(item, {"guildId", "guild_id"});
    c.channel_id = FirstTellingStr(item, {"channelId", "channel_id"});
    if (c.guild_id.empty() || c.channel_id.empty()) continue;
    const Value* seq = ObjectAt(&item, "lastestMsgSeq");
    c.last_seq = Str(seq, {"uint64Seq"});
    c.last_time = Str(seq, {"uint64Time"});
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace notices
