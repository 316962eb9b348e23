/*
 * Keeps one process-wide MediaOps set behind a mutex, starting from a default set that forwards
 * each operation to the upload module. Media() hands out the current set and SetMediaForTest swaps
 * it, so feed code reaches uploads only through whichever set is installed. CleanPath gives the
 * lexical path form that the upload callers check and send.
 */
#include "commands/feed/media.h"

#include <filesystem>
#include <mutex>

#include "channel/upload/upload.h"

namespace commands::feed {

namespace {

core::Object ImageRecord(std::string url, int64_t width, int64_t height, const std::string& md5, int64_t size,
                         const std::string& task_id) {
  return core::Object{{"url", std::move(url)}, {"width", width},    {"height", height}, {"md5", md5},
                      {"orig_size", size},     {"task_id", task_id}};
}

MediaOps DefaultOps() {
  MediaOps ops;
  ops.upload_image = [](const std::string& path, const std::string& guild_id, const std::string& channel_id,
                        int64_t width, int64_t height) {
    // Pictures always go up with the kBizPicture business type, and the caller's width and height
    // are passed through unchanged.
    return channel::upload::RunSingleUpload(path, guild_id, channel_id, channel::upload::kBizPicture, width, height);
  };
  ops.image_record = [](std::string_view ext, int64_t width, int64_t height, const std::string& md5, int64_t size,
                        const std::string& file_uuid) {
    channel::upload::ImageExtInfo info = channel::upload::ParseImageExtInfo3(ext, width, height, md5, size, file_uuid);
    return ImageRecord(info.url, info.width, info.height, info.md5, info.size, info.task_id);
  };
  ops.upload_video = [](const std::string& path, const std::string& guild_id, const std::string& channel_id,
                        int64_t width, int64_t height, int64_t duration,
                        const std::string& cover_path) -> core::Result<core::Object> {
    auto video = channel::upload::RunSingleVideoUpload(path, guild_id, channel_id, width, height, duration, cover_path);
    // A failed video upload returns its error as is; only a success is turned into an object.
    if (!video.ok()) return video.error();
    return video->ToObject();
  };
  ops.upload_comment_image = channel::upload::UploadCommentImage;
  ops.ensure_ffmpeg = channel::upload::EnsureFFmpeg;
  ops.ffmpeg_hint = channel::upload::FFmpegInstallHint;
  return ops;
}

std::mutex g_mu;
MediaOps g_ops = DefaultOps();

}  // namespace

const MediaOps& Media() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_ops;
}

void SetMediaForTest(MediaOps ops) {
  std::lock_guard<std::mutex> lock(g_mu);
  // Only upload_image decides here: a set whose upload_image is empty is replaced by a freshly
  // built default set, even when its other members are filled.
  g_ops = ops.upload_image ? std::move(ops) : DefaultOps();
}

std::string CleanPath(std::string_view path) {
  std::string out = std::filesystem::path(path).lexically_normal().generic_string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

}  // namespace commands::feed
