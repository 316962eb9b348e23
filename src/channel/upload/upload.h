// Media upload: one local image or video stored by the channel service.
//
// The workflow asks the service for an upload grant ("apply_media_upload"),
// sends the file to the granted slice-upload servers unless the service
// already holds it, reports the finished upload
// ("apply_media_upload_status_sync") and hands back a small map that the
// feed commands turn into media entries of a post or comment. Videos are
// probed with ffprobe and get a cover frame from ffmpeg.
//
//   auto up = channel::upload::RunSingleUpload(path, guild, channel,
//                                          channel::upload::kBizPicture, 0, 0);
//   if (!up.ok()) return core::Validation(up.error().message());
//   std::string uuid = up->at("file_uuid").as_string();
//
// Every failure is a plain error whose text is meant for the user; the feed
// commands wrap it into a validation error of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/value.h"

namespace channel::upload {

// Business types of an upload grant.
inline constexpr int kBizPicture = 1002;
inline constexpr int kBizVideo = 1003;

// The image chosen from a stored image's ext info (ParseImageExtInfo3).
struct ImageExtInfo {
  std::string url;
  int64_t width = 0;
  int64_t height = 0;
  std::string md5;
  int64_t size = 0;
  std::string task_id;
};

// A stored video (ParseVideoExtInfo3, completed by RunSingleVideoUpload).
struct VideoExtInfo {
  std::string video_id;
  std::string url;
  int64_t width = 0;
  int64_t height = 0;
  int64_t duration = 0;  // milliseconds
  std::string file_uuid;
  std::string md5;
  std::string cover_url;
  std::string task_id;

  // {"video_id","url","width","height","duration","file_uuid","md5",
  //  "cover_url","task_id"}: the video record of a post.
  core::Object ToObject() const;
};

// What ProbeVideoMeta found (or the defaults it was given).
struct VideoMeta {
  int64_t width = 0;
  int64_t height = 0;
  int64_t duration_ms = 0;
};

// --- workflow -------------------------------------------------------------

// One uploaded file as the service stores it.
struct UploadedFile {
  std::string file_uuid;
  std::string file_md5;   // lower-case hex
  std::string file_sha1;  // lower-case hex
  int64_t file_size = 0;
  // Base64 ext info of the stored file; empty when the service already
  // had the file and nothing was sent.
  std::string ext_info3;
};

// Uploads one file. Width and height (> 0) travel in the grant request. The
// guild and channel ids travel with the call but no request carries them.
core::Result<UploadedFile> RunSingleUpload(const std::string& path, const std::string& guild_id,
                                           const std::string& channel_id, int biz_type, int64_t width, int64_t height);

// Uploads a video, probes it and uploads its cover (the given cover file,
// else a first frame extracted with ffmpeg). Width, height and duration
// (seconds) are the fall-backs for the probe. `cover_path` may be empty.
core::Result<VideoExtInfo> RunSingleVideoUpload(const std::string& path, const std::string& guild_id,
                                                const std::string& channel_id, int64_t width, int64_t height,
                                                int64_t duration_seconds, const std::string& cover_path);

// Uploads the image of a comment or reply: {"picUrl","width","height"}.
core::Result<core::Object> UploadCommentImage(const std::string& path, const std::string& guild_id,
                                              const std::string& channel_id);

// The file UUID of a grant's "msgInfo": the first non-empty text at
// "index", "info", then "fileUuid" of the "msgInfoBody" elements in order.
std::string ExtractFileUUIDFromMsgInfo(const core::Object& msg_info);

// --- video tools ----------------------------------------------------------

// True when "ffmpeg" is on PATH. Otherwise reports on stderr that it is
// missing and tries the automatic installation (which cannot work on this
// platform), then reports the failure with FFmpegInstallHint().
bool EnsureFFmpeg();

// How to install FFmpeg by hand; also the hint of the feed commands' error
// when video tools are missing.
std::string FFmpegInstallHint();

// A new JPEG file in the temporary folder holding the video's first frame,
// or "" (ffmpeg missing or failed). The caller deletes the file.
std::string ExtractVideoCover(const std::string& video_path);

// Width, height and duration of the first video stream, as ffprobe reports
// them (rotation by 90/270 degrees swaps width and height); each missing
// value, or all of them when ffprobe is missing or fails, is the default.
VideoMeta ProbeVideoMeta(const std::string& path, int64_t default_width, int64_t default_height,
                         int64_t default_duration_ms);

// An upload server address of a grant (integer, lowest byte first, or
// decimal text) as dotted IPv4 text; "" for 0 or no number.
std::string ParseOutIP(const core::Value& v);

// --- ext-info decoders ----------------------------------------------------

// The stored image's URL on the image store (class 2 preferred, then 1,
// then the first), with its width, height and MD5, each replaced by the
// default when missing. `ext` is the decoded "ext_info3" bytes.
ImageExtInfo ParseImageExtInfo3(std::string_view ext, int64_t default_width, int64_t default_height,
                                const std::string& default_md5, int64_t size, const std::string& file_uuid);

// Video id and URL from a stored video's ext info; the other fields are the
// given values. Empty `ext`: the video id is `file_uuid`.
VideoExtInfo ParseVideoExtInfo3(std::string_view ext, int64_t width, int64_t height, int64_t duration_ms,
                                const std::string& file_uuid, const std::string& md5);

}  // namespace channel::upload
