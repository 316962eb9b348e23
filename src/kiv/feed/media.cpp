/*
 * Provides the feed domain's media operations as one process-wide table of callables guarded by a
 * mutex. When the upload header is available, the table forwards picture, video and comment-image
 * uploads, image record parsing and the ffmpeg checks to the upload module; otherwise every upload
 * answers a plain error, the ffmpeg check answers false and the hint is empty. Media() hands out a
 * reference to the shared table, and SetMediaForTest replaces it or restores the defaults.
 * CleanPath normalises a path lexically, without touching the filesystem.
 */
#include "kiv/feed/media.h"

#include <filesystem>
#include <mutex>

#if __has_include("kiv/upload/upload.h")
#include "kiv/upload/upload.h"
// This macro decides which of the two DefaultOps bodies below is compiled.
#define BCLI_FEED_HAS_UPLOAD 1
#endif

namespace kiv::feed {

namespace {

// Both variants build the same flat image object through this; note that the size is stored under
// "orig_size".
core::Object ImageRecord(std::string url, int64_t width, int64_t height, const std::string& md5, int64_t size,
                         const std::string& task_id) {
  return core::Object{{"url", std::move(url)}, {"width", width},    {"height", height},
                      {"md5", md5},            {"orig_size", size}, {"task_id", task_id}};
}

#ifdef BCLI_FEED_HAS_UPLOAD

MediaOps DefaultOps() {
  MediaOps ops;
  ops.upload_image = [](const std::string& path, const std::string& guild_id, const std::string& channel_id,
                        int64_t width, int64_t height) {
    // Picture uploads always use the picture business type; the dimensions are passed through
    // unchanged.
    return upload::RunSingleUpload(path, guild_id, channel_id, upload::kBizPicture, width, height);
  };
  ops.image_record = [](std::string_view ext, int64_t width, int64_t height, const std::string& md5, int64_t size,
                        const std::string& file_uuid) {
    // The parsed ext info supplies url, dimensions, md5, size and task id, which are then reshaped
    // into the common record.
    upload::ImageExtInfo info = upload::ParseImageExtInfo3(ext, width, height, md5, size, file_uuid);
    return ImageRecord(info.url, info.width, info.height, info.md5, info.size, info.task_id);
  };
  ops.upload_video = [](const std::string& path, const std::string& guild_id, const std::string& channel_id,
                        int64_t width, int64_t height, int64_t duration,
                        const std::string& cover_path) -> core::Result<core::Object> {
    auto video = upload::RunSingleVideoUpload(path, guild_id, channel_id, width, height, duration, cover_path);
    // An upload failure is passed on as the error; a success becomes the video's object form.
    if (!video.ok()) return video.error();
    return video->ToObject();
  };
  ops.upload_comment_image = upload::UploadCommentImage;
  ops.ensure_ffmpeg = upload::EnsureFFmpeg;
  ops.ffmpeg_hint = upload::FFmpegInstallHint;
  return ops;
}

#else

core::Error NotAvailable() { return core::Error::Plain("媒体上传不可用"); }

MediaOps DefaultOps() {
  MediaOps ops;
  ops.upload_image = [](const std::string&, const std::string&, const std::string&, int64_t,
                        int64_t) -> core::Result<core::Object> { return NotAvailable(); };
  // Without an uploader there is no URL, and the task id falls back to the md5 when the uuid is
  // empty: uuid "" with md5 "ab" gives task_id "ab".
  ops.image_record = [](std::string_view, int64_t w, int64_t h, const std::string& md5, int64_t size,
                        const std::string& uuid) { return ImageRecord("", w, h, md5, size, uuid.empty() ? md5 : uuid); };
  ops.upload_video = [](const std::string&, const std::string&, const std::string&, int64_t, int64_t, int64_t,
                        const std::string&) -> core::Result<core::Object> { return NotAvailable(); };
  ops.upload_comment_image = [](const std::string&, const std::string&,
                                const std::string&) -> core::Result<core::Object> { return NotAvailable(); };
  ops.ensure_ffmpeg = [] { return false; };
  ops.ffmpeg_hint = [] { return std::string(); };
  return ops;
}

#endif

std::mutex g_mu;
// Filled once during static initialisation, so Media() never sees an empty table before a test
// override.
MediaOps g_ops = DefaultOps();

}  // namespace

// The lock is held only while the reference is taken; the reference stays bound to g_ops, so a
// later SetMediaForTest changes what holders of it see.
const MediaOps& Media() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_ops;
}

void SetMediaForTest(MediaOps ops) {
  std::lock_guard<std::mutex> lock(g_mu);
  // A table without upload_image counts as a reset: passing an empty MediaOps restores the
  // defaults and undoes an earlier override.
  g_ops = ops.upload_image ? std::move(ops) : DefaultOps();
}

// For example, "a/./b/../c/" normalises to "a/c/", and the trailing slash is then dropped, giving
// "a/c"; a lone "/" is kept, and an empty result becomes ".".
std::string CleanPath(std::string_view path) {
  std::string out = std::filesystem::path(path).lexically_normal().generic_string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

}  // namespace kiv::feed
