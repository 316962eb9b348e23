// Interaction notices as short rows: label, guild, post, summary and time.
#include <map>
#include <string>

#include "channel/convert.h"
#include "commands/feed/handlers.h"
#include "commands/feed/readers.h"
#include "core/reply_text.h"

namespace commands::feed {

namespace {

// Exact type-to-label table. Two different reply-like types share the same label, so labels are
// not unique.
const std::map<std::string, std::string>& NoticeTypeLabels() {
  static const std::map<std::string, std::string> t = {
      {"NOTICE_TYPE_PSV_DOREPLY", "回复"},
      {"NOTICE_TYPE_PSV_DOCOMMENT", "评论"},
      {"NOTICE_TYPE_PSV_DOLIKE", "点赞"},
      {"NOTICE_TYPE_PSV_DOAT", "@我"},
      {"NOTICE_TYPE_PSV_DOFAVOR", "收藏"},
      {"NOTICE_TYPE_PSV_DOPOLYLIKE_FEED", "帖子点赞"},
      {"NOTICE_TYPE_PSV_DOLIKE_COMMENT", "评论点赞"},
      {"NOTICE_TYPE_PSV_DOLIKE_REPLY", "回复点赞"},
      {"NOTICE_TYPE_PSV_DOPOLYLIKE_REPLY", "回复点赞"},
  };
  return t;
}

std::string NoticeLabel(const std::string& type) {
  const auto& labels = NoticeTypeLabels();
  if (auto it = labels.find(type); it != labels.end()) return it->second;
  // Substring fallback for types missing from the table, tried in this order. For example, an
  // unknown "X_LIKE_REPLY" contains "LIKE" first and gets the like label. A type matching none of
  // them is returned raw.
  static const std::pair<const char*, const char*> kFallbacks[] = {
      {"LIKE", "点赞"}, {"REPLY", "回复"}, {"COMMENT", "评论"}, {"AT", "@我"}};
  for (const auto& [part, label] : kFallbacks) {
    if (type.find(part) != std::string::npos) return label;
  }
  return type;
}

// Fills `field` from the first alias key with a text when still empty.
void Fill(std::string& field, const core::Value& m, std::initializer_list<std::string_view> keys) {
  // Because Fill only writes an empty field, the first source that supplies a value wins and later
  // calls cannot overwrite it.
  if (field.empty()) field = channel::FirstStr(m, keys);
}

// Picks a summary in this order: the joined text pieces of the rich plainTxt document, then
// plainTxt as a plain string, then summary/desc/description on the record, then the text of the
// original post's title.
std::string NoticeSummary(const core::Value& record) {
  const core::Value& patton = Member(record, "pattonInfo");
  std::string text;
  const core::Value& contents = Member(Member(Member(Member(patton, "plainTxt"), "txtInfo"), "content"), "contents");
  for (const core::Value& piece : contents.to_list()) {
    // Pieces are concatenated with no separator; pieces that are not objects add nothing.
    if (piece.is_object()) text += channel::FirstStr(Member(piece, "textContent"), {"text"});
  }
  if (!text.empty()) return text;
  // Only a text counts here; a document form was read just above.
  if (const core::Value* v = core::FirstMember(patton, {"plainTxt", "plain_txt"}, core::kNonEmptyTextMember))
    return v->as_string();
  // Assigns inside the if initialiser, so text carries the record's own summary when it is
  // non-empty.
  if (text = channel::FirstStr(record, {"summary", "desc", "description"}); !text.empty()) return text;
  const core::Value& origin = OrNull(core::FirstMap(record, {"origineFeed", "originFeed"}));
  return ExtractRichtextText(Member(origin, "title"));
}

}  // namespace

// Collects guild name, guild id and post id with fixed priority. The origin post's channelInfo
// comes first, then the origin post itself, then psvFeed, then the record's own keys. A guild id
// in origin.channelInfo therefore beats one on origin or psvFeed.
core::Object CleanNotice(const core::Value& record) {
  std::string guild_name, guild_id, feed_id;
  const core::Value& origin =
      OrNull(core::FirstMap(record, {"origineFeed", "originFeed", "origine_feed", "origin_feed"}));
  if (origin.is_object()) {
    const core::Value& channel = Member(origin, "channelInfo");
    Fill(guild_name, channel, {"guildName", "guild_name"});
    Fill(guild_id, channel, {"guildId", "guild_id"});
    Fill(feed_id, origin, {"id", "feedId", "feed_id"});
    Fill(guild_id, origin, {"guildId", "guild_id"});
  }
  const core::Value& psv = Member(record, "psvFeed");
  if (psv.is_object()) {
    Fill(feed_id, psv, {"id", "feedId", "feed_id"});
    Fill(guild_id, psv, {"guildId", "guild_id"});
    Fill(guild_name, Member(psv, "channelInfo"), {"guildName", "guild_name"});
  }
  Fill(feed_id, record, {"feedId", "feed_id"});
  Fill(guild_id, record, {"guildId", "guild_id"});

  std::string time;
  // The time comes from the first non-empty formatted value, checked as psvFeed.createTime,
  // psvFeed.create_time, record.createTime, then record.create_time.
  for (const core::Value* src : {&psv, &record}) {
    for (const char* key : {"createTime", "create_time"}) {
      if (time.empty()) time = channel::FormatTimestamp(Member(*src, key));
    }
  }
  return core::Object{
      {"type", NoticeLabel(channel::FirstStr(record, {"type"}))},
      {"guild_name", guild_name},
      {"guild_id", guild_id},
      {"feed_id", feed_id},
      {"summary", TruncateRunes(NoticeSummary(record), 50)},
      {"create_time", time},
  };
}

}  // namespace commands::feed
