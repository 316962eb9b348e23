// The media uploads the feed writes use, behind one replaceable set of
// functions so handler tests can stand in for the slice-upload service.
// The default set forwards to the upload module.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "channel/upload/upload.h"
#include "core/error.h"
#include "core/value.h"

namespace commands::feed {

struct MediaOps {
  // One uploaded picture (business type 1002).
  std::function<core::Result<channel::upload::UploadedFile>(const std::string& path, const std::string& guild_id,
                                                            const std::string& channel_id, int64_t width,
                                                            int64_t height)>
      upload_image;
  // The image record {"url","width","height","md5","orig_size","task_id"}
  // of the stored picture described by the decoded ext info.
  std::function<core::Object(std::string_view ext, int64_t width, int64_t height, const std::string& md5, int64_t size,
                             const std::string& file_uuid)>
      image_record;
  // {"video_id","url","width","height","duration","file_uuid","md5",
  //  "cover_url","task_id"} of one uploaded video.
  std::function<core::Result<core::Object>(const std::string& path, const std::string& guild_id,
                                           const std::string& channel_id, int64_t width, int64_t height,
                                           int64_t duration, const std::string& cover_path)>
      upload_video;
  // {"picUrl","width","height"} of a comment or reply picture.
  std::function<core::Result<core::Object>(const std::string& path, const std::string& guild_id,
                                           const std::string& channel_id)>
      upload_comment_image;
  // True when video tools are usable; the hint shown when they are not.
  std::function<bool()> ensure_ffmpeg;
  std::function<std::string()> ffmpeg_hint;
};

// The functions in use.
const MediaOps& Media();
// Replaces them (tests); an empty set restores the upload module's.
void SetMediaForTest(MediaOps ops);

// A local path lexically cleaned: repeated separators and "." dropped,
// ".." resolved against the element before it; "." for an empty result.
std::string CleanPath(std::string_view path);

}  // namespace commands::feed
