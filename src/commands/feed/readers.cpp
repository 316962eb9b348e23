/*
 * Turns loosely shaped maps from the feed tools into plain texts, numbers and post summary rows.
 * Member and kNull let lookups chain through absent keys without null checks. CleanFeedSummary
 * builds one row per post: it reads alias keys in order, decodes the rich-text title and body,
 * flattens line breaks, cuts the body to 100 code points, and adds optional keys only when they
 * have content. QueryFeedShareURL encodes the feed id as a business parameter and calls the
 * share-link tool. ExtractURLFromResult then reads the link, preferring structured content and
 * falling back to a regex scan of the text items.
 */
#include "commands/feed/readers.h"

#include <re2/re2.h>

#include "channel/bizparam.h"
#include "channel/convert.h"
#include "channel/richtext/richtext.h"
#include "commands/feed/tools.h"
#include "core/base64.h"
#include "core/number.h"
#include "core/reply_text.h"
#include "core/utf8.h"
#include "mcp/client.h"

namespace commands::feed {

// Member and OrNull return this by reference, so it needs static storage; returning a local null
// would leave the caller with a dangling reference.
const core::Value kNull;

// The result aliases a member of `m` or kNull and is never a copy, so it must not outlive `m`.
const core::Value& Member(const core::Value& m, std::string_view key) {
  const core::Value* v = m.find(key);
  return v ? *v : kNull;
}

namespace {

// Like count of a summary row: "totalPrefer"/"total_prefer" as a map or a
// positive number, else the plain counters.
int64_t SummaryLikeCount(const core::Value& post) {
  int64_t count = 0;
  for (const char* key : {"totalPrefer", "total_prefer"}) {
    const core::Value* v = post.find(key);
    // A map under either key ends the search even when its counters give 0; the plain counters
    // below then decide.
    if (v && v->is_object()) {
      count = channel::FirstInt(*v, {"count", "totalCount", "total_count", "preferCount"});
      break;
    }
    // A number counts only when it is positive after truncation, so 0 or a negative lets the next
    // alias be tried: totalPrefer 0 with total_prefer 5 gives 5.
    if (v && v->is_number() && core::TruncSaturatingToInt64(v->number()) > 0) {
      count = core::TruncSaturatingToInt64(v->number());
      break;
    }
  }
  // Also reached when the map found above held no counter.
  if (count == 0) count = channel::FirstInt(post, {"preferCount", "prefer_count", "likeCount", "like_count"});
  return count;
}

}  // namespace

std::string NumericString(const core::Value& v) { return core::ReplyText(v, core::kDigitsText); }

std::string ExtractRichtextText(const core::Value& v) {
  if (v.is_object() || v.is_record()) return channel::richtext::DecodeDict(v).text;
  if (v.is_string()) return v.as_string();
  return {};
}

core::Object FilterNonEmpty(const core::Value& m, std::initializer_list<std::string_view> keys) {
  core::Object out;
  for (auto key : keys) {
    // Each key is copied into an owned string, because the output map outlives the string_view
    // keys.
    if (const core::Value* v = m.find_non_null(key)) out[std::string(key)] = *v;
  }
  return out;
}

std::string NormalizeChannelName(const std::string& name) {
  // Only these exact names are replaced; any other name, the empty one included, comes back
  // unchanged.
  if (name == "帖子广场" || name == "帖子") return "Brivant频道主页";
  return name;
}

core::Object DecodeRichtext(const core::Value& v) { return channel::richtext::DecodeDict(v).ToMap(); }

core::Object DecodeCommentContent(const core::Value& record) {
  // A rich-contents map wins even if its text is empty; "content" is used only as a non-empty
  // string.
  if (const core::Value* v = core::FirstMap(record, {"richContents", "rich_contents"})) return DecodeRichtext(*v);
  const core::Value* content = record.find("content");
  if (content && content->is_string() && !content->as_string().empty()) return DecodeRichtext(*content);
  // Gives the decoded shape with empty text, so callers get the same map form whatever the record
  // holds.
  return DecodeRichtext(kNull);
}

core::StringList ExtractTopicNames(const core::Value& list) {
  core::StringList out;
  for (const core::Value& item : list.to_list()) {
    // Non-map items and items with none of the name keys are skipped, so the output can be shorter
    // than the list.
    if (!item.is_object()) continue;
    std::string name = channel::FirstStr(item, {"topic_name", "topicName", "name"});
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

std::string QueryFeedShareURL(const std::string& guild_id, const std::string& channel_id, const std::string& feed_id) {
  auto param = channel::BuildFeedBusinessParam(feed_id);
  if (!param.ok()) return {};
  core::Object args{
      {"guild_id", guild_id.empty() ? std::string("0") : guild_id},
      {"business_param", core::Base64Encode(*param, core::B64::Std)},
      {"is_short_link", true},
  };
  if (!channel_id.empty()) args["channel_id"] = channel_id;
  // A failed call becomes "", so a caller cannot tell a failed call from a reply without a link.
  auto result = mcp::CallMCP(kToolGetShareURL, args);
  if (!result.ok()) return {};
  return ExtractURLFromResult(*result);
}

std::string ExtractURLFromResult(const core::Value& result) {
  // An empty structured "url" falls through to the text scan rather than returning "".
  if (const core::Value* sc = core::FirstMap(result, {"structuredContent"})) {
    if (std::string url = core::FirstReplyText(*sc, {"url"}, core::kNonEmptyTextOnly); !url.empty()) return url;
  }
  const core::Value* content = result.find("content");
  if (!content || !content->is_list()) return {};
  // Static, so the pattern is compiled once. The capture runs up to the next double quote after
  // the opening one.
  static const RE2 kURLMember(R"re("url"\s*:\s*"([^"]+)")re");
  for (const core::Value& item : content->to_list()) {
    const core::Value* text = item.is_object() ? item.find("text") : nullptr;
    if (!text || !text->is_string()) continue;
    std::string url;
    // The first text item that matches wins; later items are not scanned.
    if (RE2::PartialMatch(text->as_string(), kURLMember, &url)) return url;
  }
  return {};
}

std::string FlattenLines(std::string_view s) {
  std::string out;
  // Each input byte yields at most one output byte, so the reserve covers the whole result.
  out.reserve(s.size());
  // Working byte by byte is enough for UTF-8, since newline and carriage-return bytes never occur
  // inside a multi-byte sequence: "a\r\nb" becomes "a b".
  for (char c : s) {
    if (c == '\n')
      out += ' ';
    else if (c != '\r')
      out += c;
  }
  return out;
}

std::string TruncateRunes(std::string_view s, size_t limit, std::string_view ellipsis) {
  size_t i = 0, runes = 0;
  // Advances by the byte width DecodeRune reports, counting one code point per step until `limit`
  // is reached.
  while (i < s.size() && runes < limit) {
    size_t w = 1;
    core::DecodeRune(s, i, &w);
    i += w;
    ++runes;
  }
  // Reaching the end means the text fits, so no ellipsis is added. With limit 3, "abc" stays "abc"
  // and "abcd" becomes "abc…"; a limit of 0 gives just the ellipsis for any non-empty text.
  if (i >= s.size()) return std::string(s);
  return std::string(s.substr(0, i)) + std::string(ellipsis);
}

core::Object CleanFeedSummary(const core::Value& post) {
  // Refers to kNull when "channelInfo" is missing, so the channel lookups at the end find nothing
  // and add no keys.
  const core::Value& channel = Member(post, "channelInfo");

  std::string author = channel::FirstStr(post, {"nickName", "nick_name"});
  if (author.empty()) author = channel::FirstStr(Member(post, "poster"), {"nick"});
  // The author falls back from the post's nick to poster.nick and then to "-"; author_id gets no
  // such placeholder.
  if (author.empty()) author.push_back('-');
  std::string author_id = channel::FirstStr(post, {"tinyId", "tiny_id"});
  if (author_id.empty()) author_id = channel::FirstStr(Member(post, "poster"), {"id", "tinyId"});

  // These keys are always present. create_time is formatted text and create_time_raw the integer,
  // both read from "createTime" only.
  core::Object row{
      {"feed_id", channel::FirstStr(post, {"id", "feedId"})},
      {"title", FlattenLines(ExtractRichtextText(Member(post, "title")))},
      {"author", author},
      {"author_id", author_id},
      {"create_time", channel::FormatTimestamp(Member(post, "createTime"))},
      {"create_time_raw", channel::FirstInt(post, {"createTime"})},
      {"comment_count", channel::FirstInt(post, {"commentCount", "comment_count"})},
      {"prefer_count", SummaryLikeCount(post)},
  };

  if (const core::Value* contents = core::FirstMap(post, {"contents"})) {
    std::string body = FlattenLines(channel::richtext::DecodeDict(*contents).text);
    // The snippet is cut after line breaks are flattened, so a multi-line body reads as one line
    // of at most 100 code points plus the ellipsis.
    if (!body.empty()) row["content_snippet"] = TruncateRunes(body, 100);
  }
  if (const core::Value* images = post.find("images"); images && images->is_list()) {
    core::StringList urls;
    for (const core::Value& img : images->to_list()) {
      const core::Value* url = img.is_object() ? img.find("picUrl") : nullptr;
      // Only non-empty string picUrl values of map items are kept; the "images" key is set only
      // when one survives.
      if (url && url->is_string() && !url->as_string().empty()) urls.push_back(url->as_string());
    }
    if (!urls.empty()) row["images"] = std::move(urls);
  }
  // Relies on find on the null value from Member yielding no pointer when "cover" is absent.
  if (const core::Value* cover = Member(post, "cover").find("picUrl");
      cover && cover->is_string() && !cover->as_string().empty()) {
    row["cover"] = *cover;
  }
  if (const core::Value* videos = post.find("videos"); videos && videos->is_list()) {
    core::ObjectList out;
    for (const core::Value& video : videos->to_list()) {
      if (!video.is_object()) continue;
      // A video whose four keys are all absent or null is dropped.
      core::Object kept = FilterNonEmpty(video, {"playUrl", "duration", "width", "height"});
      if (!kept.empty()) out.push_back(std::move(kept));
    }
    if (!out.empty()) row["videos"] = std::move(out);
  }
  if (std::string v = channel::FirstStr(channel, {"guildName"}); !v.empty()) row["guild_name"] = v;
  // Normalizing before the emptiness test means the two listed names are replaced by the home-page
  // name.
  if (std::string v = NormalizeChannelName(channel::FirstStr(channel, {"name"})); !v.empty()) row["channel_name"] = v;
  if (std::string v = channel::FirstStr(channel, {"channelId", "channel_id", "id"}); !v.empty()) row["channel_id"] = v;
  return row;
}

core::ObjectList CleanFeedSummaries(const core::Value* list) {
  core::ObjectList rows;
  // A null pointer or a non-list gives no rows.
  if (!list || !list->is_list()) return rows;
  for (const core::Value& post : list->to_list()) {
    // Non-map items are skipped, so row indexes need not match list positions.
    if (post.is_object()) rows.push_back(CleanFeedSummary(post));
  }
  return rows;
}

}  // namespace commands::feed
