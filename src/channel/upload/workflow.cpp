// The media upload workflow: grant, slice upload, status report, result
// maps for posts and comments.
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <vector>

#include "channel/convert.h"
#include "channel/upload/slice_engine.h"
#include "channel/upload/upload.h"
#include "core/base64.h"
#include "core/io.h"
#include "core/os_error.h"
#include "core/reply_text.h"
#include "mcp/client.h"
#include "platform/clock.h"
#include "platform/digest.h"
#include "platform/random.h"
#include "ui/progress.h"
#include "ui/render.h"

namespace channel::upload {
namespace {

// Uploads one local file to the channel service. It hashes the file, asks for a grant through the
// "apply_media_upload" MCP call, and sends slices with HttpSliceUpload unless the grant shows the
// file is already stored. It then reports success through "apply_media_upload_status_sync". The
// grant's ukey, server addresses, app id, extend info and part size fill the SliceParams, and the
// file's name is the last element of its cleaned path. RunSingleVideoUpload and UploadCommentImage
// build on RunSingleUpload and turn the decoded ext info into post and comment records.
constexpr int64_t kDefaultPartSize = 131072;
constexpr int64_t kWorkers = 4;

core::Error Fail(std::string msg) { return core::Error::Plain(std::move(msg)); }

bool Missing(const std::string& path) {
  struct stat st {};
  // Only a definite "no such entry" counts as missing. Other stat failures, such as a denied
  // permission, pass here and surface when hashing opens the file.
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The path's elements after lexical cleaning, "\" and "/" both separating.
std::vector<std::string> CleanElements(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  const bool rooted = !p.empty() && p[0] == '/';
  std::vector<std::string> out;
  size_t start = 0;
  // The loop runs until start passes the size, so the element after the last slash is read. Empty
  // elements from "//" or a trailing "/" are skipped.
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    if (slash == std::string::npos) slash = p.size();
    std::string el = p.substr(start, slash - start);
    start = slash + 1;
    if (el.empty() || el == ".") continue;
    // A ".." pops the previous element. With nothing to pop, or only ".." before it, it is kept in
    // a relative path and dropped in a rooted one. For example, "a/../../b" gives ["..","b"],
    // "/../b" gives ["b"], and "a\b/./c" gives ["a","b","c"].
    if (el == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(el);
      }
      continue;
    }
    out.push_back(el);
  }
  return out;
}

struct Hashes {
  std::string md5, sha1;
  int64_t size = 0;
};

// MD5 and SHA-1 of a file in one pass.
core::Result<Hashes> CalculateFileHashes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return core::OSErrorFromErrno("open", path);
  platform::Digest md5(platform::DigestKind::MD5), sha1(platform::DigestKind::SHA1);
  std::vector<char> buf(64 * 1024);
  Hashes h;
  // Reading stops at end of file, and gcount covers a short last chunk. Only bad() counts as a
  // read error, not the eof or fail state left by the final partial read.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    std::streamsize n = in.gcount();
    if (n <= 0) break;
    std::string_view chunk(buf.data(), static_cast<size_t>(n));
    md5.Update(chunk);
    sha1.Update(chunk);
    h.size += n;
  }
  if (in.bad()) return core::OSErrorFromErrno("read", path);
  h.md5 = platform::HexLower(md5.Final());
  h.sha1 = platform::HexLower(sha1.Final());
  return h;
}

// The grant request sends the full form with isOriginal and any positive dimensions; the status
// sync sends only size, hashes and name. The size is sent as decimal text.
core::Object FileInfo(const Hashes& h, const std::string& name, int64_t width, int64_t height, bool full) {
  core::Object o{{"size", std::to_string(h.size)}, {"md5", h.md5}, {"sha1", h.sha1}, {"fileName", name}};
  if (!full) return o;
  o["isOriginal"] = true;
  if (width > 0) o["width"] = width;
  if (height > 0) o["height"] = height;
  return o;
}

// Any biz type other than kBizVideo is labelled a picture.
core::Object ReqHead(const char* cmd, int biz_type) {
  return {
      {"commonHead", core::Object{{"requestId", "0"}, {"cmd", cmd}}},
      {"scene", core::Object{{"businessType", biz_type == kBizVideo ? "BUSINESS_TYPE_VIDEO" : "BUSINESS_TYPE_PICTURE"},
                             {"appType", "APP_TYPE_CHANNEL_FEEDS"},
                             {"sceneType", "SCENE_TYPE_APP_CUSTOM"}}}};
}

// The member `key` when present and not null.
const core::Value* NonNullMember(const core::Object& o, std::string_view key) { return core::FirstMember(o, {key}); }

// The first element of a list member when it is an object.
const core::Object* FirstObject(const core::Object& o, const char* key) {
  // Both list forms of core::Value are accepted: an object list, or a generic list whose first
  // element must be an object.
  const core::Value* v = NonNullMember(o, key);
  if (!v) return nullptr;
  if (v->kind() == core::Kind::ObjectList) {
    const auto& l = v->as_object_list();
    return l.empty() ? nullptr : &l.front();
  }
  if (v->kind() != core::Kind::List) return nullptr;
  const auto& l = v->as_list();
  return !l.empty() && l.front().is_object() ? &l.front().as_object() : nullptr;
}

std::string Text(const core::Object& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->second.is_string() ? it->second.as_string() : "";
}

std::string DecodeExt(const UploadedFile& up) { return core::Base64DecodePrefix(up.ext_info3); }

// Local date and time, milliseconds and a random part: "%s%03d_%05d".
std::string NewTaskID() {
  // The random part lies in 10000–99999, so it always has five digits, and the milliseconds are
  // zero-padded to three after the 14-digit local time stamp.
  auto now = platform::Now();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const int rnd = 10000 + static_cast<int>(platform::RandomUint64() % 90000);
  time_t secs = std::chrono::system_clock::to_time_t(now);
  struct tm lt {};
  localtime_r(&secs, &lt);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &lt);
  const int ms = static_cast<int>((ns / 1000000) % 1000);
  char out[64];
  std::snprintf(out, sizeof out, "%s%03d_%05d", stamp, ms, rnd);
  return out;
}

}  // namespace

core::Result<UploadedFile> RunSingleUpload(const std::string& path, const std::string&, const std::string&,
                                           int biz_type, int64_t width, int64_t height) {
  // Paths that still hold ".." after cleaning are refused, so "a/../b" passes but "../b" does not.
  if (Missing(path)) return Fail("文件不存在: " + path);
  std::vector<std::string> els = CleanElements(path);
  for (const auto& el : els)
    if (el == "..") return Fail("非法文件路径：路径不允许包含 .. 跨目录跳转：" + path);
  // The name is the last cleaned element. An empty path is named ".", and a non-empty path with no
  // elements, such as "/" or ".", is named "/".
  const std::string name = els.empty() ? (path.empty() ? "." : "/") : els.back();

  auto h = CalculateFileHashes(path);
  if (!h.ok()) return Fail("计算文件哈希失败: " + h.error().message());

  core::Object req{
      {"reqHead", ReqHead("CMD_UPLOAD", biz_type)},
      {"uploadReq",
       core::Object{{"uploadInfo", core::List{core::Object{{"fileInfo", FileInfo(*h, name, width, height, true)}}}},
                    {"bizTransInfo", ""}}}};
  auto grant = mcp::CallMCPRaw("apply_media_upload", req);
  if (!grant.ok()) return Fail("apply_media_upload 失败: " + grant.error().message());
  core::Object sc = GetStructuredContent(*grant);
  const core::Value* rsp_v = NonNullMember(sc, "uploadRsp");
  if (!rsp_v || !rsp_v->is_object()) return Fail("apply_media_upload 返回无 uploadRsp");
  const core::Object& rsp = rsp_v->as_object();

  const std::string ukey = FirstStr(rsp, {"ukey"});
  const core::Value* msg_info = NonNullMember(rsp, "msgInfo");
  const bool has_msg_info = msg_info && msg_info->is_object();
  const std::string msg_uuid = has_msg_info ? ExtractFileUUIDFromMsgInfo(msg_info->as_object()) : "";
  UploadedFile out{msg_uuid, h->md5, h->sha1, h->size, ""};
  // A msgInfo object with no ukey means the service already has the file. No slices are sent, no
  // status is synced, and ext_info3 stays empty.
  if (has_msg_info && ukey.empty()) return out;  // the service already holds the file

  SliceParams p;
  p.file_path = path;
  p.ukey = ukey;
  p.max_workers = kWorkers;
  // Entries without a usable outIp are skipped, and a missing or non-positive port becomes 80. If
  // no address is left, the upload fails.
  if (const core::Value* ips = NonNullMember(rsp, "ipv4"); ips && ips->is_list()) {
    for (const core::Value& el : ips->to_list()) {
      if (!el.is_object()) continue;
      const core::Value* ip = NonNullMember(el.as_object(), "outIp");
      std::string host = ParseOutIP(ip ? *ip : core::Value());
      if (host.empty()) continue;
      int64_t port = FirstInt(el, {"outPort"});
      p.upload_addrs.push_back({host, port < 1 ? 80 : port});
    }
  }
  if (p.upload_addrs.empty()) return Fail("apply_media_upload 未返回有效上传地址");
  if (has_msg_info) {
    // The app id comes from the first msgInfoBody element only; without msgInfo it keeps
    // SliceParams' default.
    if (const core::Object* first = FirstObject(msg_info->as_object(), "msgInfoBody"))
      p.appid = FirstInt(*first, {"indexNode", "storeAppid"});
  }
  if (const core::Object* ext = FirstObject(rsp, "extinfo")) {
    p.extend_type = FirstInt(*ext, {"extType"});
    p.extend_info = Text(*ext, "extInfo");
  }
  int64_t part_data = 0;
  if (const core::Value* ctrl = NonNullMember(rsp, "uploadCtrl"); ctrl && ctrl->is_object())
    part_data = FirstInt(*ctrl, {"partDataSize"});
  // The slice size is one eighth of partDataSize, so 1048576 gives 131072. Without a positive
  // value it is kDefaultPartSize.
  p.part_size = part_data > 0 ? part_data / 8 : kDefaultPartSize;

  // The bar's total is the hashed size, and the name is sanitized before it reaches the terminal.
  // Finish runs whether or not the upload succeeded.
  ui::Progress progress(ui::ProgressVisible(), ui::SanitizeForTerminal(name), static_cast<uint64_t>(h->size));
  p.on_progress = [&progress](uint64_t n) { progress.Add(n); };
  SliceUploadResult res = HttpSliceUpload(p);
  progress.Finish();
  if (!res.ok) return Fail("文件分片上传失败: " + res.error);

  // The slice server's file id wins, and the grant's msgInfo UUID is the fall-back.
  const std::string uuid = !res.file_id.empty() ? res.file_id : msg_uuid;
  core::Object sync{
      {"reqHead", ReqHead("CMD_UPLOAD_STATUS_SYNC", biz_type)},
      {"uploadReq",
       core::Object{
           {"indexNode", core::Object{{"fileInfo", FileInfo(*h, name, 0, 0, false)}, {"fileUuid", uuid}}},
           {"uploadStatus", core::Object{{"fileStatus", "UPLOAD_SUCCESS"}}},
           {"uploadChannelInfo", core::Object{{"extendType", p.extend_type}, {"extendInfo", res.extend_info}}}}}};
  // A failed status sync only warns on stderr; the upload still counts as done.
  if (auto s = mcp::CallMCPRaw("apply_media_upload_status_sync", sync); !s.ok()) {
    core::StderrLine("[upload] status sync warning: " + s.error().message());
  }
  out.file_uuid = uuid;
  out.ext_info3 = res.extend_info;
  return out;
}

core::Result<VideoExtInfo> RunSingleVideoUpload(const std::string& path, const std::string& guild_id,
                                                const std::string& channel_id, int64_t width, int64_t height,
                                                int64_t duration_seconds, const std::string& cover_path) {
  // The video is uploaded without dimensions. Probing runs only after a successful upload and
  // feeds ParseVideoExtInfo3, with duration_seconds×1000 as the fall-back in milliseconds.
  auto up = RunSingleUpload(path, guild_id, channel_id, kBizVideo, 0, 0);
  if (!up.ok()) return up.error();
  VideoMeta meta = ProbeVideoMeta(path, width, height, duration_seconds * 1000);
  VideoExtInfo v =
      ParseVideoExtInfo3(DecodeExt(*up), meta.width, meta.height, meta.duration_ms, up->file_uuid, up->file_md5);
  // A missing video_id is an error, but the cover is optional: a failed extraction or cover upload
  // leaves cover_url empty.
  if (v.video_id.empty()) return Fail("video upload returned no video_id for " + path);

  std::string cover = cover_path;
  const bool extracted = cover.empty();
  if (extracted) cover = ExtractVideoCover(path);
  if (!cover.empty()) {
    auto c = RunSingleUpload(cover, guild_id, channel_id, kBizPicture, 0, 0);
    if (c.ok()) v.cover_url = ParseImageExtInfo3(DecodeExt(*c), 0, 0, c->file_md5, c->file_size, c->file_uuid).url;
    // Only a cover extracted here is deleted; a cover file given by the caller is left in place.
    if (extracted) std::remove(cover.c_str());
  }
  v.task_id = NewTaskID();
  return v;
}

core::Result<core::Object> UploadCommentImage(const std::string& path, const std::string& guild_id,
                                              const std::string& channel_id) {
  if (Missing(path)) return Fail("文件不存在: " + path);
  auto up = RunSingleUpload(path, guild_id, channel_id, kBizPicture, 0, 0);
  if (!up.ok()) return up.error();
  ImageExtInfo img = ParseImageExtInfo3(DecodeExt(*up), 0, 0, up->file_md5, up->file_size, up->file_uuid);
  // The width and height come from the ext info; with the defaults passed as 0, they are 0 when
  // the ext info has none.
  return core::Object{{"picUrl", img.url}, {"width", img.width}, {"height", img.height}};
}

}  // namespace channel::upload
