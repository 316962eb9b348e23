#include "kiv/feed/media.h"

#include <filesystem>
#include <mutex>

namespace kiv::feed {

namespace {

core::Error NotAvailable() { return core::Error::Plain("媒体上传不可用"); }

MediaOps DefaultOps() {
  MediaOps ops;
  ops.upload_image = [](const std::string&, const std::string&, const std::string&, int64_t,
                        int64_t) -> core::Result<core::Object> { return NotAvailable(); };
  ops.image_record = [](std::string_view, int64_t w, int64_t h, const std::string& md5, int64_t size,
                        const std::string& uuid) {
    return core::Object{{"url", ""},       {"width", w},         {"height", h},
                        {"md5", md5},      {"orig_size", size},  {"task_id", uuid.empty() ? md5 : uuid}};
  };
  ops.upload_video = [](const std::string&, const std::string&, const std::string&, int64_t, int64_t, int64_t,
                        const std::string&) -> core::Result<core::Object> { return NotAvailable(); };
  ops.upload_comment_image = [](const std::string&, const std::string&,
                                const std::string&) -> core::Result<core::Object> { return NotAvailable(); };
  ops.ensure_ffmpeg = [] { return false; };
  ops.ffmpeg_hint = [] { return std::string(); };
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
  g_ops = ops.upload_image ? std::move(ops) : DefaultOps();
}

std::string CleanPath(std::string_view path) {
  std::string out = std::filesystem::path(path).lexically_normal().generic_string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

}  // namespace kiv::feed
