// Post, comment and reply bodies: the inline syntax (mentions
// "@[nick](tinyid)", links "[text](https://…)", topics "#[name](id)"), the
// "contents" item lists built from it, the layout document ("patternInfo")
// of a post, and the body document of a comment or reply. Pure functions
// over their arguments, except that the long layout reads the clock.
//
// Entries given apart from the body text are maps read with FirstStr/FirstInt:
// mentions {"id","nick"}, links {"url","displayText"[,"type"]}, topics
// (name under "topic_name"/"topicName"/"name", id under
// "topic_id"/"topicId"/"id").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/value.h"

namespace commands::feed {

// One piece of a body. Its kind is decided by the first non-empty field
// among at_id (mention), topic_name (topic), url (link), text (plain); a
// topic with an empty name has none of them and is dropped by every user.
struct ContentSegment {
  std::string text;
  std::string url;
  std::string display_text;
  std::string at_id;
  std::string at_nick;
  std::string topic_id;
  std::string topic_name;
};

// The body cut at the inline markups; text between them byte for byte.
std::vector<ContentSegment> ParseInlineContent(std::string_view text);

// Every two-character sequence backslash + "n" becomes a line break.
std::string NormalizeNewlines(std::string_view text);

// True when the text holds a heading, list item, quote, code fence or bold
// markup of Markdown.
bool LooksLikeMarkdown(std::string_view text);

// True when the body holds an inline topic with a name.
bool ContainsInlineTopics(std::string_view text);

// True for a video file extension (lower case, with the dot).
bool IsVideoExt(std::string_view ext);

// The extension of a path from its last "." after the last "/" or "\",
// lower-cased; "" when there is none.
std::string PathExt(std::string_view path);

// The "contents" item list of a post body or title: type 2 is a long post
// (lines parsed one by one, links of type 0), any other type a short post
// (links of type 10). Null when no item results.
core::Value MakeContents(std::string_view text, const core::ObjectList& mentions, int64_t post_type,
                         const core::ObjectList& links, const core::ObjectList& topics);

// {"url","type","displayText"} of a link record; "type" is the record's own
// (read as an integer) when it has that key at all, else `default_type`.
core::Object BuildURLContent(const core::Value& record, int64_t default_type);

// {"topic_name": "#" + name without one leading "#", "show_status": 1,
//  "topic_id" when not empty}.
core::Object BuildTopicContentMap(std::string_view name, const std::string& id);

// The de-duplicated topic list of a post: inline topics first, then the
// entries; keyed by id, else by name. Never null.
core::List BuildTopicContents(std::string_view text, const core::ObjectList& topics);

// JSON with keys sorted and "<", ">", "&" written as they are (post
// documents).
core::Result<std::string> MarshalJSONNoEscape(const core::Value& v);

// --- layout ---------------------------------------------------------------

// The layout text of a post body: blocks for type 2, paragraphs otherwise.
// Images: "task_id"/"md5", "url"/"picUrl", "width", "height"; videos:
// "task_id" (else "video_id"/"file_uuid"/"fileId"), "url"/"playUrl",
// "width", "height", "duration".
std::string MakePatternInfo(int64_t post_type, std::string_view text, const core::ObjectList& mentions,
                            const core::List& images, const core::List& videos, const core::ObjectList& links,
                            const core::ObjectList& topics);

// A v4-shaped upper-case block id from the random effect.
std::string GenBlockUUID();

// "[video:N]" placeholders become node links of the uploaded videos; an
// error names the first placeholder without an uploaded video.
core::Result<std::string> ReplaceVideoPlaceholders(std::string_view markdown, const core::List& videos);

// Display positions of image "[(0,N)](@img)" and video "[video:N]"
// placeholders, one counter for both, first occurrence counts.
struct DisplayIndex {
  std::map<int64_t, int64_t> images;
  std::map<int64_t, int64_t> videos;
};
DisplayIndex ComputeMarkdownDisplayIndex(std::string_view markdown);

struct VideoPatternIDs {
  std::string cover_pattern_id;
  std::string video_pattern_id;
  int64_t position = 0;
};
VideoPatternIDs PickVideoPatternIDs(const std::string& video_id, int64_t default_position, int64_t video_index,
                                    int64_t post_type, std::string_view markdown,
                                    const std::map<int64_t, int64_t>& video_positions);

// True when the Markdown body holds a "[video:N]" / "[(0,N)](@img)".
bool HasVideoPlaceholder(std::string_view markdown);
bool HasImagePlaceholder(std::string_view markdown);

// --- comment and reply bodies ----------------------------------------------

// Mentions given apart first, then the text's mentions, links (type 0) and
// plain pieces (topics dropped), then the links given apart. Mention items
// carry no "pattern_id". Null when no item results.
core::Value BuildJSONContents(std::string_view text, const core::ObjectList& mentions, const core::ObjectList& links);

// The body document {"contents", "images"?} of a comment or reply, written
// with "<", ">", "&" escaped.
std::string CommentBodyDocument(const core::Value& contents, const core::Value* image);

// "" when the mention id is acceptable, else the message that refuses it:
// empty, or all decimal digits within 10 bytes (an account number).
std::string ValidateAtUserID(std::string_view id);

// "tinyid:nick" split at the first ":" (nothing trimmed).
std::pair<std::string, std::string> SplitAtUser(std::string_view value);

// --- clock ----------------------------------------------------------------

// Nanoseconds since the Unix epoch of platform::Now() (layout times).
int64_t NowNanos();

}  // namespace commands::feed
