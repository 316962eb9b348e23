// Publishing a post: parameters and checks, media uploads, the post
// document and the publish call.
#include <re2/re2.h>

#include <ostream>

#include "channel/convert.h"
#include "commands/feed/body.h"
#include "commands/feed/handlers.h"
#include "commands/feed/post_input.h"
#include "commands/feed/post_limits.h"
#include "commands/feed/readers.h"
#include "commands/feed/result.h"
#include "commands/feed/tools.h"
#include "core/format.h"
#include "core/io.h"
#include "core/number.h"
#include "core/params.h"
#include "core/reply_text.h"

namespace commands::feed {

namespace {

constexpr const char kBothIDs[] = "请同时提供 guild_id 和 channel_id；若要以作者身份全局发帖，两者均不传（或均传 0）。";

// An id counts as unset when it is empty or "0"; both unset selects author mode.
bool Unset(const std::string& id) { return id.empty() || id == "0"; }

// The checked request.
struct Publish : PostParts {
  std::string guild_id, channel_id;
  // 1 is a short post and 2 a long one. Check derives it from feed_type and the title.
  int64_t post_type = 1;
  bool author_mode = false;
  core::List images;  // image records: the input's, then the uploaded
  core::List videos;
};

// Reads the parameters and runs the checks in their fixed order.
core::Error Check(const core::Params& params, Publish& p) {
  p.guild_id = core::GetStr(params, "guild_id");
  p.channel_id = core::GetStr(params, "channel_id");
  ReadPostTexts(params, p);
  const std::string content_file = core::GetStr(params, "content_file");
  const int64_t feed_type = core::GetInt(params, "feed_type", 1);

  // With neither id set, the post goes out in author mode with both ids "0". With one set, the
  // other must be set too, and both must parse as unsigned decimals.
  p.author_mode = Unset(p.guild_id) && Unset(p.channel_id);
  if (p.author_mode) {
    p.guild_id = p.channel_id = "0";
  } else {
    if (Unset(p.guild_id))
      return core::Validation(std::string("缺少 guild_id：检测到 channel_id 已传入，但 guild_id 为空或 0。\n") +
                              kBothIDs);
    if (Unset(p.channel_id))
      return core::Validation(std::string("缺少 channel_id：检测到 guild_id 已传入，但 channel_id 为空或 0。\n") +
                              kBothIDs);
    if (!core::ParseUnsignedDecimal(p.guild_id))
      return core::Validation(core::Format("guild_id 格式错误：%q 不是有效的数字 ID", {p.guild_id}));
    if (!core::ParseUnsignedDecimal(p.channel_id))
      return core::Validation(core::Format("channel_id 格式错误：%q 不是有效的数字 ID", {p.channel_id}));
  }
  // Markdown excludes both plain content and a content file. These checks run before the file is
  // read, so a conflicting file is never opened.
  if (!p.markdown.empty() && !p.content.empty())
    return core::Validation("markdown_content 与 content 不可同时传，请二选一");
  if (!p.markdown.empty() && !content_file.empty())
    return core::Validation("markdown_content 与 content_file 不可同时传，请二选一");
  // The file's text fills p.content here, so the Markdown-syntax check below also covers file
  // content.
  if (auto err = ReadContentFileParam(params, p)) return err;
  if (!p.content.empty() && LooksLikeMarkdown(p.content))
    return core::Validation(
        "检测到 content 中含有 Markdown 语法（如 ## 标题、**粗体**、- 列表、> 引用、```代码块``` 等）。\n"
        "--content 为纯文本模式，Markdown 语法不会被渲染，页面上会原样显示为符号。\n"
        "如需发布 Markdown 格式帖子，请提供 --title 并改用 --markdown-content（仅长贴支持）");
  if (auto err = ReadMentionsAndTopics(params, p)) return err;
  // Image records given directly by the caller come first in p.images, ahead of any uploaded
  // later.
  for (const core::Object& img : ObjectsOf(params, "images")) p.images.push_back(img);
  if (auto err = ReadPostMedia(params, p)) return err;

  // A title turns type 1 into a long post; any other feed_type passes through and is checked
  // below. Example: feed_type 1 with a title gives 2, while feed_type 3 stays 3 and is refused.
  p.post_type = feed_type == 1 && !p.title.empty() ? 2 : feed_type;
  // Only new image and video files are compared here; given image records do not count toward the
  // mix.
  if (p.post_type == 1 && !p.image_files.empty() && !p.video_files.empty())
    return core::Validation("短贴不支持图片与视频混合发布：请只使用 --image/file_paths 或只使用 --video/video_paths");

  const bool long_post = p.post_type == 2;
  if (p.post_type != 1 && !long_post)
    return core::Validation(core::Format("feed_type 无效：%d，合法值为 1（短贴）或 2（长贴）", {p.post_type}));
  if (!p.markdown.empty() && !long_post)
    return core::Validation(
        "短贴不支持 Markdown 发布，Markdown 仅长贴可用\n请提供 --title 升级为长贴后再使用 --markdown-content");
  // Given image records alone are enough content, and so are new videos.
  if (p.content.empty() && p.markdown.empty() && p.images.empty() && p.image_files.empty() && p.video_files.empty())
    return core::Validation("内容不能为空，请提供正文内容或图片/视频");
  if (long_post && p.title.empty()) return core::Validation("长贴（feed_type=2）必须提供标题（title 参数）。");
  // Both the topic parameters and inline topics in the plain content count.
  if (long_post && (!p.topics.empty() || ContainsInlineTopics(p.content)))
    return core::Validation("长贴不支持话题标签，请改用短贴（去掉 title 或设置 feed_type=1）或移除话题参数");
  const PostLimits& limits = LimitsOf(p.post_type);
  // Only the plain content is measured; a Markdown body is not checked against the body width.
  if (auto err = CheckTextLimits(limits, p.title, p.content)) return err;
  if (auto err = CheckNoVideoInImages(p.image_files)) return err;
  const auto video_count = static_cast<int64_t>(p.video_files.size());
  // Images count given records plus new files. For example, 3 records and 2 files make 5 against
  // the limit.
  if (auto err = CheckMediaLimits(limits, static_cast<int64_t>(p.images.size() + p.image_files.size()), video_count))
    return err;
  // Each kind of new media needs at least one placeholder in the Markdown. The number of
  // placeholders is not compared with the number of files.
  if (!p.markdown.empty()) {
    if (video_count > 0 && !HasVideoPlaceholder(p.markdown))
      return core::Validation(core::Format(
          "传入了 %d 个 video_paths，但 markdown_content 中没有任何 [video:N] 占位符。\n"
          "请在 markdown_content 中需要插入视频的位置写上 [video:0]（第1个视频）、[video:1]（第2个）等占位符。",
          {video_count}));
    if (!p.image_files.empty() && !HasImagePlaceholder(p.markdown))
      return core::Validation(core::Format(
          "传入了 %d 个 image_paths，但 markdown_content 中没有任何 [(0,N)](@img) 占位符。\n"
          "请在 markdown_content 中需要插入图片的位置写上 [(0,0)](@img)（第1张）、[(0,1)](@img)（第2张）等占位符。",
          {static_cast<int64_t>(p.image_files.size())}));
  }
  return {};
}

// pic_id and pattern_id are passed separately, and the remaining members are fixed defaults.
core::Object ImageObject(const std::string& pic_id, std::string pic_url, const std::string& pattern_id, int64_t width,
                         int64_t height, int64_t display_index) {
  return core::Object{{"picId", pic_id},
                      {"picUrl", std::move(pic_url)},
                      {"pattern_id", pattern_id},
                      {"width", width},
                      {"height", height},
                      {"imageMD5", ""},
                      {"orig_size", 0},
                      {"is_orig", false},
                      {"is_gif", false},
                      {"isFromGameShare", false},
                      {"display_index", display_index},
                      {"layerPicUrl", ""},
                      {"vecImageUrl", core::List{}}};
}

// The publish document and its records, after the uploads.
core::Object Document(const Publish& p, const std::string& task_id, const std::string& markdown_source) {
  const bool markdown = !p.markdown.empty();
  const bool long_post = p.post_type == 2;
  // Positions are computed from the caller's Markdown before video placeholders are replaced.
  // Plain posts have none and use list order.
  const DisplayIndex positions = markdown && long_post ? ComputeMarkdownDisplayIndex(markdown_source) : DisplayIndex{};

  core::List images;
  for (size_t k = 0; k < p.images.size(); ++k) {
    const core::Value& rec = p.images[k];
    // The record's task_id identifies the image, or its md5 when task_id is empty.
    const std::string pic_id = channel::FirstStr(rec, {"task_id", "md5"});
    // Long posts use the record's URL. Short posts point at a local-media path built from the task
    // id and the picture id.
    std::string url = long_post ? channel::FirstStr(rec, {"url", "picUrl"})
                                : "/guildFeedPublish/localMedia/" + task_id + "/" + pic_id + "/thumb.jpg";
    // An image without a computed position keeps its index; for example, the third image gets 2.
    auto pos = positions.images.find(static_cast<int64_t>(k));
    images.push_back(ImageObject(pic_id, std::move(url), pic_id, channel::FirstInt(rec, {"width"}),
                                 channel::FirstInt(rec, {"height"}),
                                 pos == positions.images.end() ? static_cast<int64_t>(k) : pos->second));
  }
  core::List videos;
  for (size_t j = 0; j < p.videos.size(); ++j) {
    const core::Value& rec = p.videos[j];
    // Uploaded videos carry a task_id; the other id members are tried only when it is empty.
    std::string video_id = channel::FirstStr(rec, {"task_id"});
    if (video_id.empty()) video_id = channel::FirstStr(rec, {"video_id", "file_uuid", "fileId"});
    // The overall index numbers videos after all images, while placeholder positions use the
    // video's own index j.
    const VideoPatternIDs ids_at =
        PickVideoPatternIDs(video_id, static_cast<int64_t>(p.images.size() + j), static_cast<int64_t>(j), p.post_type,
                            p.markdown, positions.videos);
    const int64_t width = channel::FirstInt(rec, {"width"}), height = channel::FirstInt(rec, {"height"});
    // Each cover path gets a fresh random thumbnail suffix, so two documents built from the same
    // records differ.
    videos.push_back(core::Object{{"cover", ImageObject(video_id,
                                                        "/guildFeedPublish/localMedia/" + task_id + "/" + video_id +
                                                            "/thumb_" + ThumbSuffix() + ".jpg",
                                                        ids_at.cover_pattern_id, width, height, ids_at.position)},
                                  {"fileId", video_id},
                                  {"videoMD5", ""},
                                  {"videoSource", 0},
                                  {"mediaQualityScore", 0},
                                  {"approvalStatus", 0},
                                  {"videoRate", 0},
                                  {"transStatus", 0},
                                  {"videoPrior", 0},
                                  {"display_index", ids_at.position},
                                  {"width", width},
                                  {"height", height},
                                  {"duration", channel::FirstInt(rec, {"duration"})},
                                  {"pattern_id", ids_at.video_pattern_id},
                                  {"playUrl", ""}});
  }

  core::Object contents;
  core::Value at_users;
  // Markdown posts send the source text and an empty mention list. Plain posts send built
  // contents, and at_users stays null unless mentions were given.
  if (markdown) {
    contents = core::Object{{"is_markdown", true}, {"source_markdown", p.markdown}};
    at_users = core::List{};
  } else {
    contents = core::Object{{"contents", MakeContents(p.content, p.mentions, p.post_type, p.links, p.topics)}};
    if (p.mentions_given) at_users = p.mentions;
  }
  core::Object doc = DocumentSkeleton();
  doc["feed_type"] = p.post_type;
  doc["id"] = "";
  doc["title"] = core::Object{{"contents", MakeContents(p.title, {}, 1, {}, {})}};
  doc["contents"] = std::move(contents);
  doc["at_users"] = std::move(at_users);
  doc["patternInfo"] = markdown
                           ? std::string()
                           : MakePatternInfo(p.post_type, p.content, p.mentions, p.images, p.videos, p.links, p.topics);
  doc["channelInfo"] =
      core::Object{{"sign", core::Object{{"guild_id", p.guild_id}, {"channel_id", p.channel_id}, {"channel_type", 0}}},
                   {"name", ""},
                   {"is_square", true}};
  // Empty image or video lists are sent as null rather than as [].
  doc["images"] = images.empty() ? core::Value() : core::Value(std::move(images));
  doc["videos"] = videos.empty() ? core::Value() : core::Value(std::move(videos));
  doc["files"] = core::List{};
  doc["createTime"] = 0;
  doc["createTimeNs"] = 0;
  doc["client_task_id"] = task_id;
  doc["topic_contents"] = BuildTopicContents(p.content, p.topics);
  return doc;
}

// A failed publish call as the user reads it.
core::CLIError PublishFailure(const core::Error& err, bool author_mode) {
  // Pulls the code and reason from a message like "retCode=10004: [backend] no right". Text
  // without that shape is shown whole after the prefix.
  static const RE2 re(R"((?i)retCode[=:\s]+(\d+)\)?\s*[:\s]+(?:\[backend\]\s*)?(.+))");
  const std::string text = err.message();
  std::string code, reason;
  if (!RE2::PartialMatch(text, re, &code, &reason)) return core::Validation("发帖失败：" + text);
  reason = core::TrimSpace(reason);
  // In author mode, code 10004 gets a hint to check author rights or to post into a channel.
  if (author_mode && code == "10004")
    reason +=
        "。当前为作者身份全局发帖，请确认账号具备作者权限；若没有，请改为传入 guild_id 和 channel_id 在指定频道发帖";
  return core::Validation("发帖失败（错误码 " + code + "）：" + reason);
}

}  // namespace

core::HandlerResult PublishFeed(const core::Params& params) {
  Publish p;
  if (auto err = Check(params, p)) return Fail(err);

  // Uploads start only after every check has passed. New images follow the given records in
  // p.images, and that order fixes their display index.
  auto uploaded = UploadImages(p.image_files, p.guild_id, p.channel_id);
  if (!uploaded.ok()) return Fail(uploaded.error());
  for (core::Value& rec : *uploaded) p.images.push_back(std::move(rec));
  auto videos = UploadVideos(p.video_files, p.guild_id, p.channel_id);
  if (!videos.ok()) return Fail(videos.error());
  // p.videos holds only uploaded records, since no video records are taken from the input.
  p.videos = std::move(*videos);

  // The caller's Markdown is kept for display positions and the preview, while p.markdown gets
  // uploaded videos substituted.
  const std::string markdown_input = p.markdown;
  if (!p.markdown.empty() && !p.videos.empty()) {
    auto replaced = ReplaceVideoPlaceholders(p.markdown, p.videos);
    if (!replaced.ok()) return Fail(core::Validation(replaced.error().message()));
    p.markdown = std::move(*replaced);
  }
  // Leftover [video:N] placeholders only print a warning; publishing continues.
  if (!p.markdown.empty() && HasVideoPlaceholder(p.markdown))
    core::Stderr() << "[publish_feed] 警告：markdown_content 中存在未替换的 [video:N] 占位符。如需发本地视频，请传入 "
                      "video_paths 参数。\n";
  // Mention parameters are refused in Markdown mode; the mention has to be written inside the
  // Markdown text instead.
  if (!p.markdown.empty() && !p.mentions.empty())
    return Fail(
        core::Validation("markdown 模式不支持 at_users / --at-user 参数。\n请在 markdown_content 中直接使用以下格式：\n"
                         "  [@昵称](mmivoapi://markdown/mention?at_type=1&at_tinyid=<tinyid>)"));

  // One task id ties together the document, its local-media paths and client_task_id.
  const std::string task_id = ClientTaskID();
  // A marshal failure is reported as a publish failure.
  auto doc = MarshalJSONNoEscape(Document(p, task_id, markdown_input));
  if (!doc.ok()) return Fail(core::Validation("发帖失败：" + doc.error().message()));
  core::Object args{
      {"feed", core::Object{{"poster", core::Object{{"id", ""}}},
                            {"channel_info", core::Object{{"sign", core::Object{{"guild_id", p.guild_id},
                                                                                {"channel_id", p.channel_id}}}}}}},
      {"json_feed", *doc},
      {"client_content", ClientMediaContent(p.images, p.videos)}};
  auto reply = CallReply(kToolPublishFeed, args);
  if (!reply.ok()) return Fail(PublishFailure(reply.error(), p.author_mode));

  // A reply without a feed map yields an empty feed id, and then no share link is queried.
  const core::Value& post = OrNull(core::FirstMap(*reply, {"feed"}));
  const std::string feed_id = channel::FirstStr(post, {"id"});
  core::Object out{{"feed_id", feed_id}, {"create_time_raw", channel::FirstInt(post, {"create_time", "createTime"})}};
  if (p.author_mode) out["post_mode"] = "作者身份（全局发帖）";
  if (!feed_id.empty()) {
    if (std::string url = QueryFeedShareURL(p.guild_id, p.channel_id, feed_id); !url.empty()) out["share_url"] = url;
  }
  if (!p.images.empty()) out["image_count"] = static_cast<int64_t>(p.images.size());
  if (!p.videos.empty()) out["video_count"] = static_cast<int64_t>(p.videos.size());
  if (!markdown_input.empty()) {
    out["content_mode"] = "Markdown";
    // The preview shows the caller's Markdown before substitution, cut at 50 runes with an
    // ellipsis.
    out["content_preview"] = TruncateRunes(markdown_input, 50, "……");
  }
  return Answer(std::move(out), MessageHint("帖子发布成功"));
}

}  // namespace commands::feed
