// Readers of the feed domain: total functions that turn loosely shaped tool
// replies into texts, numbers, decoded rich text and post summary rows.
// None of them fails; a missing key, a null or a value of the wrong kind
// gives "", 0, an empty list or the default map. The alias-key readers
// FirstStr, FirstInt and GetStructuredContent come from channel/convert.h.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/value.h"

namespace commands::feed {

// The member `key` of a map, or a null value when absent (or not a map).
const core::Value& Member(const core::Value& m, std::string_view key);
// A null value to stand for missing members.
extern const core::Value kNull;
// The value `v` points to, or a null value (for core::FirstMap and the
// other lookups of core/reply_text.h).
inline const core::Value& OrNull(const core::Value* v) { return v ? *v : kNull; }

// An id or time as exact decimal text: null "", text trimmed, integers in
// decimal, doubles truncated toward zero (all their digits), anything else
// its "%v" text.
std::string NumericString(const core::Value& v);

// A rich-text document's plain text, a text itself, anything else "".
std::string ExtractRichtextText(const core::Value& v);

// The listed keys that `m` holds with a non-null value, values unchanged.
core::Object FilterNonEmpty(const core::Value& m, std::initializer_list<std::string_view> keys);

// "帖子广场" and "帖子" name the guild's home page: "Brivant频道主页".
std::string NormalizeChannelName(const std::string& name);

// The decoded rich-text map {"text","images","sticker","at_users"} of a
// document map, a base64 wire text, null (empty text) or any other value
// (its "%v" text).
core::Object DecodeRichtext(const core::Value& v);

// The body of a comment or reply record: "richContents"/"rich_contents"
// when a map, else a non-empty "content" text, else the empty map shape.
core::Object DecodeCommentContent(const core::Value& record);

// Non-empty "topic_name"/"topicName"/"name" of the map items, in order.
core::StringList ExtractTopicNames(const core::Value& list);

// The post's short share link via "get_share_url"; "" on any failure (a
// feed id the business parameter cannot encode makes no call). An empty
// guild id is sent as "0"; the channel id only when not empty.
std::string QueryFeedShareURL(const std::string& guild_id, const std::string& channel_id, const std::string& feed_id);

// "url" of the structured content, else the first "url" member found in a
// text item of "content"; "".
std::string ExtractURLFromResult(const core::Value& result);

// One post of a list or search reply as its summary row.
core::Object CleanFeedSummary(const core::Value& post);

// The summary rows of the map items of a list value (none for a non-list).
core::ObjectList CleanFeedSummaries(const core::Value* list);

// Line feeds become blanks, carriage returns are removed.
std::string FlattenLines(std::string_view s);

// The first `limit` code points followed by `ellipsis` when `s` is longer.
std::string TruncateRunes(std::string_view s, size_t limit, std::string_view ellipsis = "…");

}  // namespace commands::feed
