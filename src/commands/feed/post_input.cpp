/*
 * Reads the parts of a new post from command parameters into PostParts: texts, a content file,
 * mentions, topics, links, and image and video file lists. Each check returns a validation error
 * with a user-facing message. Most lists accept both a structured array key and a repeated
 * single-value key, with the single values appended after the array entries. Upload helpers send
 * the file lists through the installed MediaOps set and return per-file records, which
 * ClientMediaContent reduces to the client content lists. Smaller helpers measure content length,
 * make random task ids and convert seconds to nanoseconds.
 */
#include "commands/feed/post_input.h"

#include <cstdio>

#include "channel/convert.h"
#include "commands/feed/body.h"
#include "commands/feed/media.h"
#include "core/base64.h"
#include "core/format.h"
#include "core/params.h"
#include "core/utf8.h"
#include "platform/fs.h"
#include "platform/random.h"
#include "platform/url.h"

namespace commands::feed {

namespace {

const core::Value* Present(const core::Params& params, std::string_view key) {
  auto it = params.find(std::string(key));
  // A key set to null counts as absent, the same as a missing key.
  return it == params.end() || it->second.is_null() ? nullptr : &it->second;
}

core::StringList Texts(const core::Params& params, std::string_view key) {
  // Anything GetStringSlice yields no value for, such as a missing key, becomes an empty list.
  return core::GetStringSlice(params, key).value_or(core::StringList{});
}

// Links are checked as an HTTP request line's target is read.
const platform::URLRules kLinkRules = {
    // The host may hold <>" but no blank, "#", or any of {}|\\^`.
    .refused_in_host = " #{}|\\^`",
    .request_target = true,
    .check_escapes = true,
    .check_user_info = true,
};

}  // namespace

core::ObjectList ObjectsOf(const core::Params& params, std::string_view key) {
  // A missing key, or any value GetMapSlice yields nothing for, becomes an empty list rather than
  // an error.
  return core::GetMapSlice(params, key).value_or(core::ObjectList{});
}

core::Error CheckAtUsersKind(const core::Params& params) {
  const core::Value* v = Present(params, "at_users");
  // Only the kind is checked: an absent or null at_users passes, while a present non-list fails.
  if (v && !v->is_list()) return core::Validation(R"(at_users 必须是数组格式，例如：[{"id":"tinyid","nick":"昵称"}])");
  return {};
}

// Mentions are the at_users objects followed by each at_user value split into id and nick. given,
// when asked for, is true if at_users is a list, even an empty one, or if at least one at_user
// value exists.
core::Error ReadMentions(const core::Params& params, core::ObjectList& out, bool* given) {
  out = ObjectsOf(params, "at_users");
  if (auto err = CheckAtUsersKind(params)) return err;
  const core::StringList values = Texts(params, "at_user");
  if (given) {
    const core::Value* list = Present(params, "at_users");
    *given = (list && list->is_list()) || !values.empty();
  }
  for (const std::string& v : values) {
    auto [id, nick] = SplitAtUser(v);
    // The first bad id stops the read. Entries appended before it stay in out.
    if (std::string msg = ValidateAtUserID(id); !msg.empty()) return core::Validation(msg);
    out.push_back(core::Object{{"id", id}, {"nick", nick}});
  }
  return {};
}

// Appends, without clearing out, the topic_names entries and then the topic_name entries, each
// trimmed. A key that is present but gives no names fails, and so does any blank name. For
// example, ["a", "  "] fails with index 1.
core::Error ReadTopics(const core::Params& params, core::ObjectList& out) {
  if (Present(params, "topic_names")) {
    const core::StringList names = Texts(params, "topic_names");
    if (names.empty()) return core::Validation("topic_names 不能为空数组，请填写至少一个有效话题名");
    for (size_t i = 0; i < names.size(); ++i) {
      std::string name = core::TrimSpace(names[i]);
      if (name.empty())
        return core::Validation(core::Format("topic_names[%d] 的话题名不能为空", {static_cast<int64_t>(i)}));
      out.push_back(core::Object{{"topic_name", name}});
    }
  }
  if (Present(params, "topic_name")) {
    const core::StringList names = Texts(params, "topic_name");
    if (names.empty()) return core::Validation("--topic-name 不能为空，请填写有效话题名");
    for (const std::string& raw : names) {
      std::string name = core::TrimSpace(raw);
      if (name.empty()) return core::Validation("--topic-name 话题名不能为空");
      out.push_back(core::Object{{"topic_name", name}});
    }
  }
  return {};
}

core::Error ReadLinks(const core::Params& params, core::ObjectList& out) {
  out = ObjectsOf(params, "urls");
  for (const std::string& v : Texts(params, "link")) {
    // Splits only at the first bar, so "u|b|c" gives the URL "u" and the display text "b|c". Only
    // the URL is trimmed. Without a bar the display text is empty.
    const size_t bar = v.find('|');
    const std::string url = core::TrimSpace(v.substr(0, bar));
    const std::string shown = bar == std::string::npos ? std::string() : v.substr(bar + 1);
    if (url.empty()) return core::Validation("--link 的 URL 不能为空，格式：url|显示文字");
    // Each --link URL must parse under kLinkRules. The urls array entries read above are not
    // checked here.
    if (!IsRequestURI(url)) return core::Validation(core::Format("--link URL 格式无效：%q", {url}));
    out.push_back(core::Object{{"url", url}, {"displayText", shown}});
  }
  return {};
}

core::ObjectList ImageFiles(const core::Params& params) {
  // image_paths wins whenever the key exists at all, even as null, and file_paths is then ignored.
  // --image values are appended after either list.
  core::ObjectList files = ObjectsOf(params, params.count("image_paths") ? "image_paths" : "file_paths");
  for (const std::string& v : Texts(params, "image")) files.push_back(core::Object{{"file_path", v}});
  return files;
}

core::ObjectList VideoFiles(const core::Params& params) {
  core::ObjectList files = ObjectsOf(params, "video_paths");
  for (const std::string& v : Texts(params, "video")) files.push_back(core::Object{{"file_path", v}});
  return files;
}

// Collects every image entry whose extension is a video extension into one space-separated error,
// instead of stopping at the first one.
core::Error CheckNoVideoInImages(const core::ObjectList& image_files) {
  std::string paths;
  for (const core::Object& f : image_files) {
    const std::string path = channel::FirstStr(f, {"file_path"});
    if (!IsVideoExt(PathExt(path))) continue;
    paths += (paths.empty() ? "" : " ") + path;
  }
  if (paths.empty()) return {};
  return core::Validation(
      "file_paths 中包含视频文件：[" + paths +
      "]。\n视频文件必须通过 video_paths 参数传入，用 file_paths 传视频会因 business_type=1002（图片）导致上传失败。\n"
      "请将视频路径移到 video_paths 参数后重试。");
}

void ReadPostTexts(const core::Params& params, PostParts& p) {
  p.title = core::GetStr(params, "title");
  p.content = core::GetStr(params, "content");
  p.markdown = core::GetStr(params, "markdown_content");
}

core::Error ReadContentFileParam(const core::Params& params, PostParts& p) {
  const std::string file = core::GetStr(params, "content_file");
  if (file.empty()) return {};
  // content_file conflicts only with a non-empty content, so ReadPostTexts must run first for this
  // check to see content.
  if (!p.content.empty()) return core::Validation("content 和 content_file 不能同时使用，请只传其中一个");
  const std::string clean = CleanPath(file);
  // Non-regular files are allowed, and the file text is trimmed before it replaces content.
  auto read = platform::ReadFile(clean, {.regular_only = false});
  if (!read) return core::Validation("读取 content_file 失败: " + read.error().message());
  p.content = core::TrimSpace(*read);
  return {};
}

core::Error ReadMentionsAndTopics(const core::Params& params, PostParts& p) {
  // Mentions are read before topics, so a topic error is reported only once mentions pass.
  if (auto err = ReadMentions(params, p.mentions, &p.mentions_given)) return err;
  return ReadTopics(params, p.topics);
}

core::Error ReadPostMedia(const core::Params& params, PostParts& p) {
  p.image_files = ImageFiles(params);
  p.video_files = VideoFiles(params);
  // The image and video lists are taken without checks here; only the links are validated.
  return ReadLinks(params, p.links);
}

double ContentLength(std::string_view text) {
  double n = 0;
  for (size_t i = 0; i < text.size();) {
    size_t width = 0;
    const char32_t r = core::DecodeRune(text, i, &width);
    n += r > 127 ? 1.0 : 0.5;
    i += width;
  }
  return n;
}

std::string LengthText(double length) {
  char buf[64];
  // Printed with no decimals, so a half-unit length is rounded by printf.
  std::snprintf(buf, sizeof buf, "%.0f", length);
  return buf;
}

bool IsRequestURI(std::string_view url) { return platform::ParseURL(url, kLinkRules).ok(); }

// Builds an uppercase hex id shaped 8-4-4-4-12. Each part's range fits its width: 31 bits fit 8
// digits, values below 65535 fit 4, and values below 2^48 - 1 fit 12. The 36 characters plus the
// terminator fit the 48-byte buffer.
std::string ClientTaskID() {
  const uint64_t a = platform::RandomUint64() >> 33;  // 31 bits
  const uint64_t b = platform::RandomUint64() % 65535, c = platform::RandomUint64() % 65535,
                 d = platform::RandomUint64() % 65535;
  const uint64_t e = platform::RandomUint64() % ((uint64_t{1} << 48) - 1);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%08llX-%04llX-%04llX-%04llX-%012llX", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b), static_cast<unsigned long long>(c),
                static_cast<unsigned long long>(d), static_cast<unsigned long long>(e));
  return buf;
}

std::string ThumbSuffix() {
  char buf[16];
  // 31 random bits are at most 0x7FFFFFFF, so the result is always exactly 8 hex digits.
  std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(platform::RandomUint64() >> 33));
  return buf;
}

// Uploads pictures in order and returns one image record per file. It stops at the first failure,
// and pictures already uploaded stay uploaded.
core::Result<core::List> UploadImages(const core::ObjectList& files, const std::string& guild_id,
                                      const std::string& channel_id) {
  core::List records;
  const MediaOps& media = Media();
  for (size_t i = 0; i < files.size(); ++i) {
    const auto index = static_cast<int64_t>(i);
    const std::string path = CleanPath(channel::FirstStr(files[i], {"file_path"}));
    // An empty file_path cleans to ".", which is rejected with the entry's index.
    if (path == ".") return core::Validation(core::Format("file_paths[%d].file_path 为空", {index}));
    const int64_t width = channel::FirstInt(files[i], {"width"}), height = channel::FirstInt(files[i], {"height"});
    auto up = media.upload_image(path, guild_id, channel_id, width, height);
    if (!up.ok()) return core::Validation(core::Format("file_paths[%d] (%s) 上传失败: %v", {index, path, up.error()}));
    // The upload's ext_info3 is base64-decoded before image_record reads it.
    const std::string ext = core::Base64DecodePrefix(up->ext_info3);
    records.emplace_back(media.image_record(ext, width, height, up->file_md5, up->file_size, up->file_uuid));
  }
  return records;
}

core::Result<core::List> UploadVideos(const core::ObjectList& files, const std::string& guild_id,
                                      const std::string& channel_id) {
  core::List records;
  // Returns before the ffmpeg check, so a post with no videos never needs ffmpeg.
  if (files.empty()) return records;
  const MediaOps& media = Media();
  // ffmpeg is checked once before any video is sent, and its install hint is attached to the
  // error.
  if (!media.ensure_ffmpeg()) return core::Validation("ffmpeg 不可用，无法上传视频").WithHint(media.ffmpeg_hint());
  for (size_t i = 0; i < files.size(); ++i) {
    const auto index = static_cast<int64_t>(i);
    const std::string path = CleanPath(channel::FirstStr(files[i], {"file_path"}));
    if (path == ".") return core::Validation(core::Format("video_paths[%d].file_path 为空", {index}));
    std::string cover = channel::FirstStr(files[i], {"cover_path"});
    // The cover path is cleaned only when given, so an absent cover stays empty instead of
    // becoming ".".
    if (!cover.empty()) cover = CleanPath(cover);
    auto up =
        media.upload_video(path, guild_id, channel_id, channel::FirstInt(files[i], {"width"}),
                           channel::FirstInt(files[i], {"height"}), channel::FirstInt(files[i], {"duration"}), cover);
    if (!up.ok()) return core::Validation(core::Format("video_paths[%d] (%s) 上传失败: %v", {index, path, up.error()}));
    records.emplace_back(std::move(*up));
  }
  return records;
}

// Adds each content list only when it has entries, so an empty input gives an empty object.
core::Object ClientMediaContent(const core::List& images, const core::List& videos) {
  core::Object out;
  if (!images.empty()) {
    core::List list;
    for (const core::Value& rec : images)
      list.emplace_back(core::Object{{"url", channel::FirstStr(rec, {"url"})},
                                     {"md5", channel::FirstStr(rec, {"md5"})},
                                     {"orig_size", channel::FirstInt(rec, {"orig_size"})},
                                     {"task_id", channel::FirstStr(rec, {"task_id", "md5"})}});
    out["clientImageContents"] = std::move(list);
  }
  if (!videos.empty()) {
    core::List list;
    for (const core::Value& rec : videos) {
      std::string video_id = channel::FirstStr(rec, {"video_id"});
      // A video record without video_id falls back to its file_uuid.
      if (video_id.empty()) video_id = channel::FirstStr(rec, {"file_uuid"});
      list.emplace_back(core::Object{{"task_id", channel::FirstStr(rec, {"task_id"})},
                                     {"video_id", video_id},
                                     {"cover_url", channel::FirstStr(rec, {"cover_url"})}});
    }
    out["clientVideoContents"] = std::move(list);
  }
  return out;
}

// Fixed default fields: empty strings, zeros and empty lists for the poster, risk info, location
// and third-party bar parts.
core::Object DocumentSkeleton() {
  return core::Object{
      {"poster", core::Object{{"id", ""}, {"nick", ""}, {"icon", core::Object{{"iconUrl", ""}}}}},
      {"tagInfos", core::List{}},
      {"recommend_channels", core::List{}},
      {"feed_source_type", 0},
      {"media_lock_count", 0},
      {"feed_risk_info", core::Object{{"risk_content", ""}, {"iconUrl", ""}, {"declaration_type", 0}}},
      {"poi", core::Object{{"title", ""},
                           {"address", ""},
                           {"location", core::Object{{"lng", 0}, {"lat", 0}}},
                           {"poi_id", ""},
                           {"ad_info", core::Object{{"province", ""}, {"adcode", 0}, {"district", ""}, {"city", ""}}}}},
      {"third_bar", core::Object{{"id", ""}, {"button_scheme", ""}, {"content_scheme", ""}}},
  };
}

// Multiplies by 10^9. If that overflows it returns seconds × 10^6 instead, and 0 if that overflows
// too. For example, 10 gives 10,000,000,000, while 10^10 overflows the first step and gives 10^16.
int64_t SecondsToNanos(int64_t seconds) {
  int64_t out = 0;
  if (!__builtin_mul_overflow(seconds, int64_t{1000000000}, &out)) return out;
  if (!__builtin_mul_overflow(seconds, int64_t{1000000}, &out)) return out;
  return 0;
}

}  // namespace commands::feed
