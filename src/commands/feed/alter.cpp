// Editing a published post: the request, the published post it changes,
// new media and the edit document.
#include "channel/convert.h"
#include "channel/richtext/richtext.h"
#include "commands/feed/body.h"
#include "commands/feed/handlers.h"
#include "commands/feed/post_input.h"
#include "commands/feed/readers.h"
#include "commands/feed/result.h"
#include "commands/feed/tools.h"
#include "core/format.h"
#include "core/params.h"

namespace commands::feed {

namespace {

struct AlterInput : PostParts {
  std::string feed_id, create_time, guild_id, channel_id;
  bool clear_images = false, clear_videos = false;
};

struct OrigFeed {
  int64_t type = 0;
  std::string title, content;
  core::List images, videos, files;
  core::ObjectList topics;
  bool markdown = false;
  std::string source_markdown;
};

core::Error ParseAlterInput(const core::Params& params, AlterInput& in) {
  in.feed_id = core::GetStr(params, "feed_id");
  in.create_time = core::GetStr(params, "create_time");
  in.guild_id = core::GetStr(params, "guild_id");
  in.channel_id = core::GetStr(params, "channel_id");
  ReadPostTexts(params, in);
  in.clear_images = core::GetBool(params, "clear_images", false);
  in.clear_videos = core::GetBool(params, "clear_videos", false);
  if (auto err = CheckAtUsersKind(params)) return err;
  if (!in.markdown.empty() && !in.content.empty())
    return core::Validation("markdown_content 与 content 不可同时传，请只传其中一个");
  if (auto err = ReadMentionsAndTopics(params, in)) return err;
  // Markdown and content were not both given (above): at most one of the
  // two refusals below can apply.
  if (!in.markdown.empty() && !core::GetStr(params, "content_file").empty())
    return core::Validation("markdown_content 与 content_file 不可同时传，请只传其中一个");
  if (auto err = ReadContentFileParam(params, in)) return err;
  if (auto err = ReadPostMedia(params, in)) return err;
  if (in.title.empty() && in.content.empty() && in.markdown.empty() && in.image_files.empty() &&
      in.video_files.empty() && in.links.empty() && !in.clear_images && !in.clear_videos)
    return core::Validation(
        "至少需要提供 title、content、markdown_content、file_paths、video_paths、clear_images、clear_videos 或 "
        "urls(--link) 之一");
  return CheckNoVideoInImages(in.image_files);
}

core::List ListOf(const core::Value& post, std::string_view key) {
  const core::Value& v = Member(post, key);
  return v.is_list() ? v.to_list() : core::List{};
}

core::Error FetchOrigFeed(AlterInput& in, OrigFeed& orig) {
  auto result = mcp::CallMCP(kToolGetFeedDetail, {{"feed_id", in.feed_id}, {"guild_id", in.guild_id}});
  if (!result.ok()) return core::Validation("获取原帖失败: " + result.error().message());
  const core::Value reply(channel::GetStructuredContent(*result));
  const core::Value& post = Member(reply, "feed");
  if (!post.is_object()) return core::NewCLIError(core::kErrNotFound, "帖子不存在或已删除: " + in.feed_id);

  const core::Value& published = Member(Member(Member(*result, "structuredContent"), "feed"), "contents");
  if (published.is_object()) {
    orig.markdown = IsTrue(published, "isMarkdown") || IsTrue(published, "is_markdown");
    if (orig.markdown) {
      const core::Value& camel = Member(published, "sourceMarkdown");
      const core::Value& snake = Member(published, "source_markdown");
      if (camel.is_string() && !camel.as_string().empty()) {
        orig.source_markdown = camel.as_string();
      } else if (snake.is_string()) {
        orig.source_markdown = snake.as_string();
      }
    }
  }
  orig.type = channel::FirstInt(post, {"feedType", "feed_type"});
  if (orig.type == 0)
    return core::NewCLIError(core::kErrInternal, "原帖未返回 feed_type，无法安全编辑，请稍后重试或检查帖子是否正常");
  const bool long_post = orig.type == 2;
  if (orig.type == 1 && orig.markdown) {
    if (!in.markdown.empty()) {
      in.content = in.markdown;
      in.markdown.clear();
    }
    if (in.content.empty()) in.content = orig.source_markdown;
    orig.markdown = false;
  }
  if (orig.markdown && !in.content.empty())
    return core::Validation(
        "该帖子为 Markdown 模式发布，不能用 --content / content_file 修改正文。\n请改用 --markdown-content 传入新的 "
        "Markdown 正文。");
  if (!orig.markdown && !in.markdown.empty())
    return core::Validation(
        "该帖子为普通文本模式发布，不能用 --markdown-content 修改正文。\n请改用 --content 或 --content-file "
        "传入新的正文内容。");
  const bool has_topics = !in.topics.empty() || ContainsInlineTopics(in.content);
  if (long_post && has_topics)
    return core::Validation(
        "长贴不支持话题标签，请移除话题参数（topic_names / --topic-name）或内容中的 #[话题]() 语法");
  if (!long_post && !in.image_files.empty() && !in.video_files.empty())
    return core::Validation("短贴不支持图片与视频混合发布：请只使用 --image/file_paths 或只使用 --video/video_paths");

  orig.title = in.title;
  if (orig.title.empty() && Member(post, "title").is_object())
    orig.title = core::TrimSpace(channel::richtext::DecodeDict(Member(post, "title")).text);
  if (long_post && orig.title.empty()) return core::Validation("长贴（feed_type=2）必须提供标题");

  if (!in.clear_images) orig.images = ListOf(post, "images");
  if (!in.clear_videos) orig.videos = ListOf(post, "videos");
  orig.files = ListOf(post, "files");

  if (orig.markdown) {
    if (!in.markdown.empty()) orig.source_markdown = in.markdown;
  } else {
    orig.content = in.content;
    if (orig.content.empty() && Member(post, "contents").is_object())
      orig.content = core::TrimSpace(channel::richtext::DecodeDictBodyText(Member(post, "contents")));
    orig.source_markdown = in.markdown;
  }
  if (orig.content.empty() && orig.source_markdown.empty() && orig.images.empty() && in.image_files.empty() &&
      orig.videos.empty() && in.video_files.empty())
    return core::Validation("内容不能为空，请提供正文内容或图片/视频");

  const auto images = static_cast<int64_t>(orig.images.size() + in.image_files.size());
  const int64_t image_limit = orig.type == 1 ? 18 : 50;
  if (images > image_limit)
    return core::Validation(core::Format("图片数量超出限制：%d 张（上限 %d 张）", {images, image_limit}));
  const auto videos = static_cast<int64_t>(orig.videos.size() + in.video_files.size());
  const int64_t video_limit = orig.type == 1 ? 1 : 5;
  if (videos > video_limit)
    return core::Validation(core::Format("视频数量超出限制：%d 个（%s上限 %d 个）",
                                         {videos, orig.type == 1 ? "短贴" : "长贴", video_limit}));
  if (long_post && orig.markdown && in.markdown.empty()) {
    const auto kept_images = static_cast<int64_t>(orig.images.size());
    const auto new_images = static_cast<int64_t>(in.image_files.size());
    if (new_images > 0)
      return core::Validation(core::Format(
          "长贴 Markdown 模式新增了 %d 张图片，但未提供 --markdown-content。\n新图片上传后索引为 %d–%d，请通过 "
          "--markdown-content 提供更新后的正文，\n并在需要嵌入图片的位置加上 [(0,%d)](@img) "
          "等占位符；否则图片会被上传但无法显示。",
          {new_images, kept_images, kept_images + new_images - 1, kept_images}));
    const auto kept_videos = static_cast<int64_t>(orig.videos.size());
    const auto new_videos = static_cast<int64_t>(in.video_files.size());
    if (new_videos > 0)
      return core::Validation(core::Format(
          "长贴 Markdown 模式新增了 %d 个视频，但未提供 --markdown-content。\n新视频上传后索引为 %d–%d，请通过 "
          "--markdown-content 提供更新后的正文，\n并在需要嵌入视频的位置加上 [video:%d] "
          "等占位符；否则视频会被上传但无法显示。",
          {new_videos, kept_videos, kept_videos + new_videos - 1, kept_videos}));
  }

  if (has_topics) {
    orig.topics = in.topics;
  } else {
    const core::Value* list = post.find("topicContents");
    if (!list || !list->is_list()) list = post.find("topic_contents");
    for (const core::Value& t : list && list->is_list() ? list->to_list() : core::List{}) {
      if (!t.is_object()) continue;
      const std::string id = channel::FirstStr(t, {"topic_id", "topicId"});
      const std::string name = channel::FirstStr(t, {"topic_name", "topicName", "name"});
      if (!id.empty() || !name.empty()) orig.topics.push_back(core::Object{{"topic_id", id}, {"topic_name", name}});
    }
  }
  return {};
}

// Published media first, each with its position; returns how many were kept.
size_t KeepPublished(const core::List& published, core::List& doc_list, core::List& layout_tail) {
  size_t kept = 0;
  for (size_t p = 0; p < published.size(); ++p) {
    if (!published[p].is_object()) continue;
    core::Object item = published[p].as_object();
    item["display_index"] = static_cast<int64_t>(p);
    doc_list.push_back(item);
    layout_tail.push_back(std::move(item));
    ++kept;
  }
  return kept;
}

core::Result<std::pair<std::string, core::Object>> BuildAlterPayload(const AlterInput& in, const OrigFeed& orig,
                                                                     const core::List& new_images,
                                                                     const core::List& new_videos,
                                                                     const std::string& task_id) {
  const int64_t create_time = channel::FirstInt(core::Object{{"create_time", in.create_time}}, {"create_time"});

  core::List images, kept_images;
  const size_t m = KeepPublished(orig.images, images, kept_images);
  for (size_t i = 0; i < new_images.size(); ++i) {
    const core::Value& rec = new_images[i];
    std::string pic_id = channel::FirstStr(rec, {"task_id"});
    if (pic_id.empty()) pic_id = channel::FirstStr(rec, {"md5"});
    images.push_back(
        core::Object{{"picId", pic_id},
                     {"picUrl", orig.type == 1 ? "/guildFeedPublish/localMedia/" + task_id + "/" + pic_id + "/thumb.jpg"
                                               : channel::FirstStr(rec, {"url"})},
                     {"pattern_id", pic_id},
                     {"width", channel::FirstInt(rec, {"width"})},
                     {"height", channel::FirstInt(rec, {"height"})},
                     {"display_index", static_cast<int64_t>(m + i)}});
  }
  core::List videos, kept_videos;
  KeepPublished(orig.videos, videos, kept_videos);
  const size_t n = videos.size() + images.size();
  for (size_t i = 0; i < new_videos.size(); ++i) {
    const core::Value& rec = new_videos[i];
    std::string file_id = channel::FirstStr(rec, {"task_id"});
    if (file_id.empty()) file_id = channel::FirstStr(rec, {"video_id"});
    if (file_id.empty()) file_id = channel::FirstStr(rec, {"file_uuid"});
    videos.push_back(core::Object{{"fileId", file_id},
                                  {"display_index", static_cast<int64_t>(n + i)},
                                  {"height", channel::FirstInt(rec, {"height"})},
                                  {"width", channel::FirstInt(rec, {"width"})},
                                  {"duration", channel::FirstInt(rec, {"duration"})},
                                  {"pattern_id", std::to_string(n + i + 1)},
                                  {"playUrl", ""}});
  }

  core::Value body;
  if (!orig.content.empty() || !in.mentions.empty() || !in.links.empty() || !orig.topics.empty())
    body = MakeContents(orig.content, in.mentions, orig.type, in.links, orig.topics);
  core::Object contents{{"contents", std::move(body)}};
  if (orig.markdown) {
    contents["is_markdown"] = true;
    contents["source_markdown"] = orig.source_markdown;
  }
  core::List layout_images = new_images, layout_videos = new_videos;
  layout_images.insert(layout_images.end(), kept_images.begin(), kept_images.end());
  layout_videos.insert(layout_videos.end(), kept_videos.begin(), kept_videos.end());
  const std::string layout =
      MakePatternInfo(orig.type, orig.content, in.mentions, layout_images, layout_videos, in.links, orig.topics);

  core::Object doc = DocumentSkeleton();
  doc["at_users"] = in.mentions_given ? core::Value(in.mentions) : core::Value();
  doc["channelInfo"] = core::Object{
      {"sign", core::Object{{"guild_id", in.guild_id}, {"channel_id", in.channel_id}, {"channel_type", 7}}},
      {"name", ""},
      {"is_square", false}};
  doc["client_task_id"] = task_id;
  doc["contents"] = std::move(contents);
  doc["createTime"] = create_time;
  doc["createTimeNs"] = SecondsToNanos(create_time);
  doc["feed_type"] = orig.type;
  doc["files"] = orig.files;
  doc["id"] = in.feed_id;
  doc["images"] = images.empty() ? core::Value() : core::Value(std::move(images));
  doc["patternInfo"] = layout;
  if (!orig.title.empty()) {
    core::Value title = MakeContents(orig.title, {}, orig.type, {}, {});
    if (title.list_size() > 0) doc["title"] = core::Object{{"contents", std::move(title)}};
  }
  doc["topic_contents"] = BuildTopicContents(orig.content, orig.topics);
  doc["videos"] = videos.empty() ? core::Value() : core::Value(std::move(videos));
  auto text = MarshalJSONNoEscape(doc);
  if (!text.ok()) return core::NewCLIError(core::kErrInternal, "序列化帖子数据失败: " + text.error().message());

  core::Object client = ClientMediaContent(new_images, new_videos);
  if (orig.type == 2) client["patternInfo"] = layout;
  return std::make_pair(std::move(*text), std::move(client));
}

}  // namespace

core::HandlerResult AlterFeed(const core::Params& params) {
  AlterInput in;
  if (auto err = ParseAlterInput(params, in)) return Fail(err);
  OrigFeed orig;
  if (auto err = FetchOrigFeed(in, orig)) return Fail(err);

  const std::string task_id = ClientTaskID();
  auto images = UploadImages(in.image_files, in.guild_id, in.channel_id);
  if (!images.ok()) return Fail(images.error());
  auto videos = UploadVideos(in.video_files, in.guild_id, in.channel_id);
  if (!videos.ok()) return Fail(videos.error());

  auto payload = BuildAlterPayload(in, orig, *images, *videos, task_id);
  if (!payload.ok()) return Fail(payload.error());
  auto reply = CallReply(
      kToolAlterFeed,
      {{"feed", core::Object{}}, {"json_feed", payload->first}, {"client_content", std::move(payload->second)}});
  if (!reply.ok()) return Fail(core::Validation("编辑帖子失败: " + reply.error().message()));
  return Answer(std::move(*reply), MessageHint("帖子编辑成功"));
}

}  // namespace commands::feed
