// FFmpeg tools: availability, first-frame covers and ffprobe metadata. The
// programs are run with argument lists (never a shell), standard input from
// /dev/null, and every media path is handed over so that it can be read
// neither as an option nor as a protocol.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "channel/upload/upload.h"
#include "core/build_config.h"
#include "core/io.h"
#include "core/number.h"
#include "platform/fs.h"
#include "platform/package.h"
#include "platform/process.h"
#include "platform/random.h"

namespace channel::upload {
namespace {

// Checks for the FFmpeg tools, extracts a video's first frame as a JPEG cover, and reads a video's
// size, duration and rotation from ffprobe's JSON. EnsureFFmpeg guards cover extraction and may
// attempt a package install bounded by kInstallLimit. ProbeVideoMeta only checks that ffprobe is
// on PATH and otherwise falls back to its defaults. Both tools run through platform::Processes
// with argument lists, and each media path goes through MediaArg. The ffprobe reply is first
// checked against the expected shape as a whole, then walked for its first video stream.
constexpr std::chrono::seconds kInstallLimit{300};

// "file:" + the path, with "./" before a relative path starting with "-".
std::string MediaArg(const std::string& path) {
  std::string p = path;
  // A relative path starting with "-" gets "./", so "-a.mp4" becomes "file:./-a.mp4". The "file:"
  // prefix keeps a name such as "http:x" from being taken as another protocol.
  if (!p.empty() && p[0] == '-') p = "./" + p;
  return "file:" + p;
}

bool OnPath(const char* name) { return !platform::Processes().LookPath(name).empty(); }

// The integer at the start of a text (after blanks, optional sign); 0 when
// none.
int64_t LeadingInt(const std::string& s) { return core::ParseLeadingDecimalInt(s).value; }

// A JSON number as an integer (a fraction truncated); 0 when it does not
// fit.
int64_t JsonInt(const nlohmann::json& v) {
  // A float such as 1920.7 becomes 1920. A float outside the int64 range, or any non-number, gives
  // 0.
  if (v.is_number_integer()) return v.get<int64_t>();
  if (!v.is_number_float()) return 0;
  return core::TruncToInt64OrNone(v.get<double>()).value_or(0);
}

// Rotation may arrive as a number or as text such as "-90"; any other kind counts as no rotation.
int64_t RotationOf(const nlohmann::json& v) {
  if (v.is_number()) return JsonInt(v);
  if (v.is_string()) return LeadingInt(v.get<std::string>());
  return 0;
}

// The kinds a member of the ffprobe reply may have; null stands for an
// absent member everywhere.
bool IsText(const nlohmann::json& v) { return v.is_null() || v.is_string(); }
bool IsWhole(const nlohmann::json& v) {
  // Signed integers and null pass. An unsigned number passes only up to INT64_MAX, so JsonInt's
  // signed read of width and height cannot wrap. Floats are rejected.
  if (v.is_null() || (v.is_number_integer() && !v.is_number_unsigned())) return true;
  return v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX);
}
// An absent member passes; a present one must satisfy `ok`, which null does for each check used
// here.
bool Member(const nlohmann::json& o, const char* key, bool (*ok)(const nlohmann::json&)) {
  auto it = o.find(key);
  return it == o.end() || ok(*it);
}

// True when every stream of the reply has the members read here in their
// expected kinds; a reply of any other shape is not used at all.
bool ReplyHasExpectedShape(const nlohmann::json& doc) {
  // A null document, or a null or absent "streams", passes this test, but ProbeVideoMeta still
  // returns its defaults because it also requires a "streams" array.
  if (doc.is_null()) return true;
  if (!doc.is_object()) return false;
  auto streams = doc.find("streams");
  if (streams == doc.end() || streams->is_null()) return true;
  if (!streams->is_array()) return false;
  for (const auto& s : *streams) {
    if (s.is_null()) continue;
    if (!s.is_object() || !Member(s, "codec_type", IsText) || !Member(s, "width", IsWhole) ||
        !Member(s, "height", IsWhole) || !Member(s, "duration", IsText))
      return false;
    if (auto t = s.find("tags"); t != s.end() && !t->is_null()) {
      if (!t->is_object() || !Member(*t, "rotate", IsText)) return false;
    }
    auto sd = s.find("side_data_list");
    if (sd == s.end() || sd->is_null()) continue;
    if (!sd->is_array()) return false;
    for (const auto& e : *sd) {
      if (e.is_null()) continue;
      if (!e.is_object() || !Member(e, "side_data_type", IsText)) return false;
      // Only rotation may be a number as well as text, which matches the kinds RotationOf reads.
      if (auto rv = e.find("rotation"); rv != e.end() && !(rv->is_null() || rv->is_number() || rv->is_string()))
        return false;
    }
  }
  return true;
}

// Seconds written as a decimal number ("12.5", "1e2"); none for anything
// else: blanks around it, hexadecimal, infinities and NaN included.
std::optional<double> DecimalSeconds(const std::string& text) {
  // An empty text becomes a blank and fails the first-character test, as leading whitespace does.
  // Requiring a digit, '.' or sign first rules out "inf" and "nan", and any 'x' rules out
  // hexadecimal such as "0x10".
  const char c = text.empty() ? ' ' : text[0];
  if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+') ||
      text.find_first_of("xX") != std::string::npos)
    return std::nullopt;
  char* end = nullptr;
  double secs = std::strtod(text.c_str(), &end);
  // strtod must consume the whole text: "12.5" gives 12.5, while "12.5s" and "12.5 " give none.
  // "+inf" passes the first test but is caught by isfinite.
  if (!end || *end != '\0' || !std::isfinite(secs)) return std::nullopt;
  return secs;
}

}  // namespace

std::string FFmpegInstallHint() {
  return std::string("请执行 `winget install --id ") + build::kFFmpegPackageID + " -e`并重启终端，或从 " +
         build::kFFmpegDownloadURL + " 下载";
}

bool EnsureFFmpeg() {
  // Each failure message goes to stderr and is flushed. The second OnPath check covers an install
  // that reports success but leaves ffmpeg off PATH.
  if (OnPath("ffmpeg")) return true;
  std::ostream& err = core::Stderr();
  err << "ffmpeg 未找到，尝试自动安装...\n";
  if (core::Error e = platform::InstallPackage(build::kFFmpegPackageID, kInstallLimit)) {
    err << "ffmpeg 自动安装失败: " << e.message() << "\n";
    err.flush();
    return false;
  }
  if (!OnPath("ffmpeg")) {
    err << "ffmpeg 安装后仍无法找到，" << FFmpegInstallHint() << "\n";
    err.flush();
    return false;
  }
  err << "ffmpeg 安装成功\n";
  err.flush();
  return true;
}

std::string ExtractVideoCover(const std::string& video_path) {
  if (!EnsureFFmpeg()) return "";
  auto temp = platform::TempDir();
  if (!temp.ok()) return "";
  std::filesystem::path dir = *temp;
  std::string cover;
  // Up to 100 random names "cover-<n>.jpg" are tried. O_EXCL fails on an existing name, so only
  // EEXIST leads to another try and any other error gives up. The empty file reserves the name
  // before ffmpeg overwrites it with -y.
  for (int i = 0; i < 100 && cover.empty(); ++i) {
    std::string b = platform::RandomBytes(4);
    uint32_t n = 0;
    // The four random bytes are read big-endian, e.g. 01 02 03 04 gives n = 16909060.
    for (unsigned char c : b) n = (n << 8) | c;
    std::string p = (dir / ("cover-" + std::to_string(n) + ".jpg")).string();
    int fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      cover = p;
    } else if (errno != EEXIST) {
      return "";
    }
  }
  if (cover.empty()) return "";
  platform::ProcessOptions o;
  // -ss 0 with -vframes 1 writes only the first frame.
  o.argv = {"ffmpeg", "-y", "-i", MediaArg(video_path), "-ss", "0", "-vframes", "1", "-q:v", "2", MediaArg(cover)};
  o.out = platform::StreamMode::Discard;
  o.err = platform::StreamMode::Discard;
  auto r = platform::Processes().Run(o);
  struct stat st {};
  // A successful exit is not enough: the file must also be non-empty. Otherwise the reserved file
  // is removed and "" is returned.
  if (r.ok() && r->Succeeded() && ::stat(cover.c_str(), &st) == 0 && st.st_size > 0) return cover;
  ::unlink(cover.c_str());
  return "";
}

VideoMeta ProbeVideoMeta(const std::string& path, int64_t default_width, int64_t default_height,
                         int64_t default_duration_ms) {
  const VideoMeta defaults{default_width, default_height, default_duration_ms};
  // Unlike cover extraction, a missing ffprobe never triggers an install; the defaults come back
  // at once.
  if (!OnPath("ffprobe")) return defaults;
  platform::ProcessOptions o;
  o.argv = {"ffprobe",       "-v",
            "quiet",         "-print_format",
            "json",          "-show_streams",
            "-show_entries", "stream=width,height,codec_type,duration:stream_tags=rotate:stream_side_data",
            MediaArg(path)};
  o.out = platform::StreamMode::Capture;
  o.err = platform::StreamMode::Discard;
  auto r = platform::Processes().Run(o);
  if (!r.ok() || !r->Succeeded()) return defaults;
  // Parsing without exceptions turns invalid JSON into a discarded value, which is checked next.
  nlohmann::json doc = nlohmann::json::parse(r->out, nullptr, false);
  if (doc.is_discarded() || !ReplyHasExpectedShape(doc) || !doc.is_object() || !doc.contains("streams") ||
      !doc["streams"].is_array())
    return defaults;
  const nlohmann::json* video = nullptr;
  for (const auto& s : doc["streams"]) {
    // Only the first stream whose codec_type is "video" is read; audio or other streams before it
    // are skipped.
    if (s.is_object() && s.value("codec_type", nlohmann::json()) == "video") {
      video = &s;
      break;
    }
  }
  if (!video) return defaults;
  const nlohmann::json& s = *video;
  // A missing width or height reads as 0, as does a non-number, and is replaced by the default
  // below.
  auto num = [&](const char* key) -> int64_t {
    auto it = s.find(key);
    return it != s.end() ? JsonInt(*it) : 0;
  };
  VideoMeta m = defaults;
  if (auto it = s.find("duration"); it != s.end() && it->is_string() && !it->get<std::string>().empty()) {
    auto secs = DecimalSeconds(it->get<std::string>());
    // The duration must be positive and below about 9.2e15 seconds so that ×1000 stays within
    // int64 milliseconds. For example, "12.5" gives 12500, truncated toward zero.
    if (secs && *secs > 0 && *secs < 9.2e15) m.duration_ms = static_cast<int64_t>(*secs * 1000);
  }
  int64_t rotation = 0;
  if (auto t = s.find("tags"); t != s.end() && t->is_object()) {
    if (auto rt = t->find("rotate"); rt != t->end() && rt->is_string() && !rt->get<std::string>().empty())
      rotation = LeadingInt(rt->get<std::string>());
  }
  // The "rotate" tag wins. The first "Display Matrix" entry is consulted only when the tag is
  // absent or reads as 0, and the loop stops at that entry even if it carries no rotation.
  if (rotation == 0) {
    if (auto sd = s.find("side_data_list"); sd != s.end() && sd->is_array()) {
      for (const auto& e : *sd) {
        if (e.is_object() && e.value("side_data_type", nlohmann::json()) == "Display Matrix") {
          if (auto rv = e.find("rotation"); rv != e.end()) rotation = RotationOf(*rv);
          break;
        }
      }
    }
  }
  int64_t w = num("width"), h = num("height");
  m.width = w == 0 ? default_width : w;
  m.height = h == 0 ? default_height : h;
  // Only exactly ±90 or ±270 swap: 1920×1080 with rotation -90 becomes 1080×1920. Angles such as
  // 180 or 450 keep the order.
  if (std::llabs(rotation) == 90 || std::llabs(rotation) == 270) std::swap(m.width, m.height);
  return m;
}

}  // namespace channel::upload
