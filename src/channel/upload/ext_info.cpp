// Readers of what the service and the upload servers say about a stored
// file: ext-info messages, server addresses, the grant's file UUID.
#include <cmath>
#include <cstdlib>

#include "channel/convert.h"
#include "channel/proto/wire.h"
#include "channel/upload/upload.h"
#include "core/build_config.h"
#include "core/format.h"
#include "core/reply_text.h"
#include "platform/digest.h"

namespace channel::upload {

core::Object VideoExtInfo::ToObject() const {
  return {{"video_id", video_id},   {"url", url}, {"width", width},         {"height", height},  {"duration", duration},
          {"file_uuid", file_uuid}, {"md5", md5}, {"cover_url", cover_url}, {"task_id", task_id}};
}

std::string ParseOutIP(const core::Value& v) {
  uint32_t n = 0;
  if (v.is_int()) {
    n = static_cast<uint32_t>(v.as_int());
  } else if (v.is_double()) {
    double d = std::trunc(v.as_double());
    // Out of the 64-bit range nothing sensible is left; treat as no address.
    n = std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<uint32_t>(static_cast<int64_t>(d)) : 0;
  } else {
    std::string s = core::TrimSpace(core::FormatV(v));
    size_t i = 0;
    uint64_t acc = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && acc <= 0xFFFFFFFFull) {
      acc = acc * 10 + static_cast<uint64_t>(s[i] - '0');
      ++i;
    }
    n = acc <= 0xFFFFFFFFull ? static_cast<uint32_t>(acc) : 0;
  }
  if (n == 0) return "";
  return std::to_string(n & 0xFF) + "." + std::to_string((n >> 8) & 0xFF) + "." + std::to_string((n >> 16) & 0xFF) +
         "." + std::to_string(n >> 24);
}

ImageExtInfo ParseImageExtInfo3(std::string_view ext, int64_t default_width, int64_t default_height,
                                const std::string& default_md5, int64_t size, const std::string& file_uuid) {
  ImageExtInfo out{"", default_width, default_height, default_md5, size, file_uuid.empty() ? default_md5 : file_uuid};
  if (ext.empty()) return out;
  struct Candidate {
    int64_t cls;
    std::string url;
    int64_t width, height;
    std::string md5;
  };
  std::vector<Candidate> kept;
  channel::proto::ProtoFields top(ext);
  for (std::string_view entry : top.AllBytes(2)) {
    channel::proto::ProtoFields f(entry);
    std::string url(f.Bytes(8));
    if (url.empty() || url.find(build::kImageHost) == std::string::npos) continue;
    kept.push_back({static_cast<int64_t>(f.Varint(2)), url, static_cast<int64_t>(f.Varint(4)),
                    static_cast<int64_t>(f.Varint(5)), platform::HexLower(f.Bytes(7))});
  }
  if (kept.empty()) return out;
  const Candidate* pick = nullptr;
  for (int64_t cls : {2, 1}) {
    for (const auto& c : kept) {
      if (c.cls == cls) {
        pick = &c;
        break;
      }
    }
    if (pick) break;
  }
  if (!pick) pick = &kept.front();
  out.url = pick->url;
  if (pick->width != 0) out.width = pick->width;
  if (pick->height != 0) out.height = pick->height;
  if (!pick->md5.empty()) out.md5 = pick->md5;
  return out;
}

VideoExtInfo ParseVideoExtInfo3(std::string_view ext, int64_t width, int64_t height, int64_t duration_ms,
                                const std::string& file_uuid, const std::string& md5) {
  VideoExtInfo v;
  if (ext.empty()) {
    v.video_id = file_uuid;
  } else {
    channel::proto::ProtoFields f(ext);
    v.video_id = f.Bytes(1);
    v.url = f.Bytes(4);
  }
  v.width = width;
  v.height = height;
  v.duration = duration_ms;
  v.file_uuid = file_uuid;
  v.md5 = md5;
  return v;
}

std::string ExtractFileUUIDFromMsgInfo(const core::Object& msg_info) {
  auto it = msg_info.find("msgInfoBody");
  if (it == msg_info.end() || !it->second.is_list()) return "";
  for (const core::Value& el : it->second.to_list()) {
    if (!el.is_object()) continue;
    if (const core::Value* id = core::FirstMember(el, {"index", "info", "fileUuid"}, core::kNonEmptyTextMember))
      return id->as_string();
  }
  return "";
}

}  // namespace channel::upload
