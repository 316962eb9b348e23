/*
 * Turns raw interaction notices (core::Value maps) into a Unix time and a stable id, and cleaned
 * notices into text cards. The time and id readers look first inside the "psvFeed" post object and
 * then at the top level, trying camelCase before snake_case keys. FormatNoticeCard builds a card
 * line by line: a headline from NoticeTypeLabel, a sentence from WhatHappened, then guild, reason
 * or share-link lines, and NoticeActionTip's instruction. NewNoticeCards and FormatNewNotices
 * apply it to a list. The share-link line appears only when the global share_url_resolver is set
 * and returns a non-empty URL.
 */
#include "notices/notice.h"

#include <sstream>

#include "channel/convert.h"
#include "core/format.h"
#include "core/number.h"
#include "core/reply_text.h"

namespace notices {
namespace {

// Yields the member only when it is itself an object, so callers can descend without a type check.
// A missing key and a scalar or list member both give nullptr.
const core::Value* ObjectAt(const core::Value& v, std::string_view key) {
  const core::Value* m = v.find(key);
  return m && m->is_object() ? m : nullptr;
}

// Text form of a time or id value inside a notice id.
std::string IDPart(const core::Value* v) { return v ? core::ReplyText(*v, core::kKeyPartText) : ""; }
// The first of `keys` whose text form inside a notice id is not empty.
constexpr core::TextRules kSetKeyPart{.nested = core::TextRules::Nested::kJSON, .skip_empty = true};

// NoticeIDFromRaw tries these spellings in this order. The first one holding an object with a
// telling id wins, so a notice carrying two spellings uses the earlier one.
const char* const kOriginKeys[] = {"origineFeed", "originFeed", "origine_feed", "origin_feed"};

bool Contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// "2024-05-06 07:08:09" → "07:08"; short texts keep their first 5 bytes.
std::string ShortenTime(const std::string& t) {
  std::string s = t;
  // Only texts longer than 10 bytes are split on whitespace, e.g. "2024-05-06 07:08:09" →
  // "07:08:09" → "07:08". A long text with no second word is cut from its own start instead.
  if (s.size() > 10) {
    std::istringstream in(s);
    std::string first, second;
    if (in >> first >> second) s = second;
  }
  return s.substr(0, 5);
}

// A guild id standing where a name should be.
bool IsNumericID(const std::string& s) {
  // Names under 10 bytes are kept even when all digits, and so is the empty string, which returns
  // false here. For example, "1234567890" counts as an id and is hidden from the card.
  if (s.size() < 10) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The source is checked before the label, so DM and system notices ignore the label entirely.
// Labels match exactly, except that any label containing "点赞" matches. An unknown label gives "who
// time label", with "：summary" appended only when the summary is non-empty.
std::string WhatHappened(const std::string& source, const std::string& label, const std::string& who,
                         const std::string& time, const std::string& summary) {
  if (source == kSourceDM)
    return summary.empty() ? core::Format("%s %s 发来私信", {who, time})
                           : core::Format("%s %s 发来私信：%s", {who, time, summary});
  if (source == kSourceSystem) return core::Format("%s %s %s", {who, time, summary});
  if (label == "@我") return core::Format("%s %s 在帖子中@了你", {who, time});
  if (label == "评论") return core::Format("%s %s 评论了你的帖子：%s", {who, time, summary});
  if (label == "回复") return core::Format("%s %s 回复了你：%s", {who, time, summary});
  if (Contains(label, "点赞")) return core::Format("%s %s 赞了你的帖子", {who, time});
  if (label == "收藏") return core::Format("%s %s 收藏了你的帖子", {who, time});
  std::string line = who + " " + time + " " + label;
  if (!summary.empty()) line += "：" + summary;
  return line;
}

}  // namespace

std::string FirstTellingStr(const core::Value& obj, std::initializer_list<std::string_view> keys) {
  return core::FirstReplyText(obj, keys, core::kTellingText);
}

// A null pointer and a value ReplyInt rejects both read as 0, which callers take as "no time".
int64_t ParseTimestamp(const core::Value* v) { return v ? core::ReplyInt(*v, core::kWholeTextInRange).value_or(0) : 0; }

// Precedence runs: post createTime, post create_time, top-level createTime, top-level create_time.
// Only positive values count, so a post whose time reads 0 falls through to the top-level keys.
int64_t NoticeTimestamp(const core::Value& raw) {
  if (const core::Value* post = ObjectAt(raw, "psvFeed")) {
    if (int64_t t = ParseTimestamp(post->find("createTime")); t > 0) return t;
    if (int64_t t = ParseTimestamp(post->find("create_time")); t > 0) return t;
  }
  if (int64_t t = ParseTimestamp(raw.find("createTime")); t > 0) return t;
  if (int64_t t = ParseTimestamp(raw.find("create_time")); t > 0) return t;
  return 0;
}

// There are three forms, tried in order: "type:postid:posttime", then "type:originid:origintime",
// then "type:time:poster". For example, type "评论" with psvFeed id "F1" and createTime 1700 gives
// "评论:F1:1700". When every part is empty the result is still "type::", never "".
std::string NoticeIDFromRaw(const core::Value& raw) {
  std::string type = FirstTellingStr(raw, {"type"});
  const core::Value* post = ObjectAt(raw, "psvFeed");
  if (post) {
    std::string id = FirstTellingStr(*post, {"id", "feedId", "feed_id"});
    if (!id.empty()) {
      // The post's time tries both spellings, skipping empty forms. The origin branch below reads
      // only "createTime" through IDPart.
      return type + ":" + id + ":" + core::FirstReplyText(*post, {"createTime", "create_time"}, kSetKeyPart);
    }
  }
  for (const char* key : kOriginKeys) {
    const core::Value* origin = ObjectAt(raw, key);
    if (!origin) continue;
    std::string id = FirstTellingStr(*origin, {"id", "feedId", "feed_id"});
    if (!id.empty()) return type + ":" + id + ":" + IDPart(origin->find("createTime"));
  }
  // In the fallback, the post's createTime is preferred over the top-level one. The poster part
  // comes from posterInfo's first telling tinyId, tiny_id or id.
  std::string time = post ? IDPart(post->find("createTime")) : "";
  if (time.empty()) time = IDPart(raw.find("createTime"));
  std::string poster;
  if (const core::Value* info = ObjectAt(raw, "posterInfo"))
    poster = FirstTellingStr(*info, {"tinyId", "tiny_id", "id"});
  return type + ":" + time + ":" + poster;
}

// The source decides before the label. An unmatched label gives "新通知", the same headline as a
// system notice.
std::string NoticeTypeLabel(const std::string& label, const std::string& source) {
  if (source == kSourceDM) return "新私信";
  if (source == kSourceSystem) return "新通知";
  if (label == "@我") return "新@提及";
  if (label == "评论") return "新评论";
  if (label == "回复") return "新回复";
  if (Contains(label, "点赞")) return "新点赞";
  if (label == "收藏") return "新收藏";
  return "新通知";
}

// Only DM, system, and comment, reply or mention notices get a tip. Likes, favourites and other
// labels return "", and FormatNoticeCard then adds no line.
std::string NoticeActionTip(const std::string& source, const std::string& label) {
  if (source == kSourceDM) return "* 引用并说「回复私信 xxx」";
  if (source == kSourceSystem) return "* 引用并说「同意」或「拒绝」";
  if (label == "评论" || label == "回复" || label == "@我") return "* 引用并说「回复他 xxx」";
  return "";
}

std::string FormatNoticeCard(const CleanedNotice& n, int64_t ref) {
  const std::string &label = n.type, &source = n.source, &guild_name = n.guild_name;
  std::string feed_id = n.feed_id.value_or("");
  std::string who = n.poster_nick;
  if (who.empty()) who = "某人";

  std::vector<std::string> lines;
  std::string headline = NoticeTypeLabel(label, source);
  // For example, ref 3 on a comment gives "新评论 #3". Refs of 0 or below leave the headline bare.
  if (ref >= 1) headline += core::Format(" #%d", {ref});
  lines.push_back(headline);
  lines.push_back(WhatHappened(source, label, who, ShortenTime(n.create_time), n.summary));
  // DM cards stop after the sentence: they get no guild, reason or link line.
  if (source != kSourceDM) {
    if (!guild_name.empty() && !IsNumericID(guild_name)) lines.push_back("来自「" + guild_name + "」");
    if (source == kSourceSystem) {
      std::string comment = n.comment.value_or("");
      if (!comment.empty()) lines.push_back("理由：" + comment);
    } else if (!feed_id.empty() && share_url_resolver) {
      std::string url = share_url_resolver(n.guild_id, n.channel_id.value_or(""), feed_id);
      if (!url.empty()) lines.push_back("原帖：" + url);
    }
  }
  std::string tip = NoticeActionTip(source, label);
  if (!tip.empty()) lines.push_back(tip);

  std::string out;
  // Lines are joined with "\n" and no trailing newline. The headline is always non-empty, so a
  // card is never empty.
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

std::vector<std::string> NewNoticeCards(const std::vector<CleanedNotice>& notices) {
  std::vector<std::string> cards;
  for (const auto& n : notices)
    if (std::string card = FormatNoticeCard(n, 0); !card.empty()) cards.push_back(std::move(card));
  return cards;
}

std::string FormatNewNotices(const std::vector<CleanedNotice>& notices) {
  std::string out;
  // Cards are separated by a blank line ("\n\n"), with none before the first card.
  for (const std::string& card : NewNoticeCards(notices)) out += (out.empty() ? "" : "\n\n") + card;
  return out;
}

}  // namespace notices
