// Pieces shared by publishing and editing posts: reading the mention, topic
// and link parameters, the length and link checks, media uploads and the
// client task id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/registry.h"
#include "core/value.h"

namespace commands::feed {

// The object items of a list parameter; none for anything else.
core::ObjectList ObjectsOf(const core::Params& params, std::string_view key);

// Refuses an "at_users" value that is neither a list nor null.
core::Error CheckAtUsersKind(const core::Params& params);

// Mention entries: the "at_users" objects, then the "at_user" values
// ("tinyid:nick", ids checked). Fails when "at_users" is neither a list nor
// null, or with the refusal of a bad id. `given` tells whether either
// parameter was set at all.
core::Error ReadMentions(const core::Params& params, core::ObjectList& out, bool* given = nullptr);

// Topic entries {"topic_name"} of "topic_names" then "topic_name"; empty
// lists and blank names are refused.
core::Error ReadTopics(const core::Params& params, core::ObjectList& out);

// Link entries: the "urls" objects, then the "link" values ("url|text";
// the URL trimmed, not empty, a request URI).
core::Error ReadLinks(const core::Params& params, core::ObjectList& out);

// New local image files: "image_paths" when that key is present at all,
// else "file_paths"; then one {"file_path"} per "image" value. Videos:
// "video_paths", then the "video" values.
core::ObjectList ImageFiles(const core::Params& params);
core::ObjectList VideoFiles(const core::Params& params);

// What a post says and carries, read the same way for publishing and for
// editing.
struct PostParts {
  std::string title, content, markdown;
  bool mentions_given = false;
  core::ObjectList mentions, topics, image_files, video_files, links;
};
// "title", "content" and "markdown_content" as given.
void ReadPostTexts(const core::Params& params, PostParts& p);
// The text of the "content_file" file into p.content (nothing without the
// parameter); refused when "content" is given too.
core::Error ReadContentFileParam(const core::Params& params, PostParts& p);
// Mentions, then topics.
core::Error ReadMentionsAndTopics(const core::Params& params, PostParts& p);
// New image and video files, then links.
core::Error ReadPostMedia(const core::Params& params, PostParts& p);

// Refuses image files whose extension is a video's.
core::Error CheckNoVideoInImages(const core::ObjectList& image_files);

// Width of a text: 1 per code point above 127 (an invalid byte counts as
// one), 0.5 per ASCII character.
double ContentLength(std::string_view text);
// The length as the messages show it: no decimals, halves to even.
std::string LengthText(double length);

// True for a URL with a scheme or an absolute path, without control
// characters or broken escapes (what an HTTP request line accepts).
bool IsRequestURI(std::string_view url);

// Random ids of a publish or edit run, from the random effect.
// 8-4-4-4-12 upper-case hex: 31 bits, three groups below FFFF, 48 bits below
// FFFFFFFFFFFF.
std::string ClientTaskID();
// 8 upper-case hex digits (31 bits) of a video thumbnail name.
std::string ThumbSuffix();

// Uploads the image files in order; each gives an image record
// {"url","width","height","md5","orig_size","task_id"}.
core::Result<core::List> UploadImages(const core::ObjectList& files, const std::string& guild_id,
                                      const std::string& channel_id);
// Checks the video tools, then uploads the video files in order.
core::Result<core::List> UploadVideos(const core::ObjectList& files, const std::string& guild_id,
                                      const std::string& channel_id);

// The "client_content" members of new media: "clientImageContents" and
// "clientVideoContents", each only when there are such media.
core::Object ClientMediaContent(const core::List& images, const core::List& videos);

// The fixed members of a post document: an empty poster, no tags, no
// recommended channels, no place, no risk note, no third-party bar.
core::Object DocumentSkeleton();

// Nanoseconds of a create time without signed overflow: seconds × 1e9 when
// that fits int64; otherwise the value is taken as milliseconds (× 1e6)
// when that fits; else 0.
int64_t SecondsToNanos(int64_t seconds);

}  // namespace commands::feed
