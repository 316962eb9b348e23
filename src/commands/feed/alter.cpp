// Editing a published post: the request, the published post it changes,
// new media and the edit document.
#include "channel/convert.h"
#include "channel/richtext/richtext.h"
#include "commands/feed/body.h"
#include "commands/feed/handlers.h"
#include "commands/feed/post_input.h"
#include "commands/feed/post_limits.h"
#include "commands/feed/readers.h"
#include "commands/feed/result.h"
#include "commands/feed/tools.h"
#include "core/format.h"
#include "core/params.h"
#include "core/reply_text.h"

namespace commands::feed {

namespace {

// The edit request: the shared post fields plus the post's ids and the flags that drop published
// images or videos.
struct AlterInput : PostParts {
  std::string feed_id, create_time, guild_id, channel_id;
  bool clear_images = false, clear_videos = false;
};

// Holds the post as it will be sent: MergeEdit fills it, CheckEdit validates it and
// BuildAlterPayload serializes it.
struct OrigFeed {
  int64_t type = 0;
  std::string title, content;
  core::List images, videos, files;
  core::ObjectList topics;
  bool markdown = false;
  std::string source_markdown;
};

// Texts are read first so the markdown/content conflict is caught before mentions, topics, the
// content file and media are read. An edit must name at least one field from the listed set;
// mentions or topics alone are refused. Image files are finally checked for videos passed as
// images.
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

// Returns a copy of the list under `key`, or an empty list when the key is missing or holds
// something else.
core::List ListOf(const core::Value& post, std::string_view key) {
  const core::Value& v = Member(post, key);
  return v.is_list() ? v.to_list() : core::List{};
}

// The post being edited, as published.
struct Published {
  core::Value post;  // the reply's "feed" map
  int64_t type = 0;
  bool markdown = false;
  std::string source_markdown;
};

// Fetches the post: it must exist and say its type.
core::Result<Published> FetchPublished(const AlterInput& in) {
  // A failed call is reported as a validation error carrying the call's message.
  auto result = mcp::CallMCP(kToolGetFeedDetail, {{"feed_id", in.feed_id}, {"guild_id", in.guild_id}});
  if (!result.ok()) return core::Validation("获取原帖失败: " + result.error().message());
  core::Value reply(channel::GetStructuredContent(*result));
  // The "feed" member must be a map; without one the post counts as missing or deleted.
  core::Value* post = core::FirstMember(reply, {"feed"}, core::kMapMember);
  if (!post) return core::NewCLIError(core::kErrNotFound, "帖子不存在或已删除: " + in.feed_id);
  Published out;
  // The feed value is moved out of the reply, so the reply is not read after this.
  out.post = std::move(*post);

  // The Markdown flag and source are read from the structured content only.
  const core::Value& published = Member(Member(Member(*result, "structuredContent"), "feed"), "contents");
  if (published.is_object()) {
    out.markdown = IsTrue(published, "isMarkdown") || IsTrue(published, "is_markdown");
    // The source is read only when the post is Markdown, and only from a non-empty text member.
    if (out.markdown)
      if (const core::Value* source =
              core::FirstMember(published, {"sourceMarkdown", "source_markdown"}, core::kNonEmptyTextMember))
        out.source_markdown = source->as_string();
  }
  out.type = channel::FirstInt(out.post, {"feedType", "feed_type"});
  // A zero type means the reply gave none, and the edit is refused rather than guessed.
  if (out.type == 0)
    return core::NewCLIError(core::kErrInternal, "原帖未返回 feed_type，无法安全编辑，请稍后重试或检查帖子是否正常");
  return out;
}

// A short post published as Markdown is edited as plain text: new Markdown
// becomes the content, and without any new body the published source does.
void EditShortMarkdownAsPlain(AlterInput& in, Published& published) {
  // Type 1 is a short post. For example, a short Markdown post edited with new Markdown "x" gets
  // content "x" and no Markdown. Edited without any body, it gets its published source as content.
  // Either way it is handled as plain from here on.
  if (published.type != 1 || !published.markdown) return;
  if (!in.markdown.empty()) {
    in.content = in.markdown;
    in.markdown.clear();
  }
  if (in.content.empty()) in.content = published.source_markdown;
  published.markdown = false;
}

// The edited post: what the edit gives, the published title, body and
// topics where it gives none, the published media unless cleared.
OrigFeed MergeEdit(const AlterInput& in, const Published& published, bool has_topics) {
  const core::Value& post = published.post;
  OrigFeed orig;
  orig.type = published.type;
  orig.markdown = published.markdown;
  orig.title = in.title;
  if (orig.title.empty() && Member(post, "title").is_object())
    orig.title = core::TrimSpace(channel::richtext::DecodeDict(Member(post, "title")).text);

  if (!in.clear_images) orig.images = ListOf(post, "images");
  if (!in.clear_videos) orig.videos = ListOf(post, "videos");
  orig.files = ListOf(post, "files");

  // A Markdown post keeps content empty and carries either the new or the published source. A
  // plain post falls back to the decoded published body, and its source_markdown is set only when
  // Markdown was passed, which CheckEdit then refuses.
  if (orig.markdown) {
    orig.source_markdown = in.markdown.empty() ? published.source_markdown : in.markdown;
  } else {
    orig.content = in.content;
    if (orig.content.empty() && Member(post, "contents").is_object())
      orig.content = core::TrimSpace(channel::richtext::DecodeDictBodyText(Member(post, "contents")));
    orig.source_markdown = in.markdown;
  }

  // When the edit has topics, whether listed or inline in the content, the published topics are
  // dropped and only the listed ones are carried.
  if (has_topics) {
    orig.topics = in.topics;
    return orig;
  }
  // Both key spellings are read, entries with neither id nor name are skipped, and the rest are
  // stored under topic_id and topic_name.
  const core::Value* list = core::FirstMember(post, {"topicContents", "topic_contents"}, core::kAnyListMember);
  for (const core::Value& t : list ? list->to_list() : core::List{}) {
    if (!t.is_object()) continue;
    const std::string id = channel::FirstStr(t, {"topic_id", "topicId"});
    const std::string name = channel::FirstStr(t, {"topic_name", "topicName", "name"});
    if (!id.empty() || !name.empty()) orig.topics.push_back(core::Object{{"topic_id", id}, {"topic_name", name}});
  }
  return orig;
}

// New media of a long Markdown post edited without new Markdown would be
// uploaded but never shown: the refusal names how many were added (%d), the
// positions they would take after the kept ones (%d–%d) and the first (%d).
constexpr const char kUnplacedImages[] =
    "长贴 Markdown 模式新增了 %d 张图片，但未提供 --markdown-content。\n新图片上传后索引为 %d–%d，请通过 "
    "--markdown-content 提供更新后的正文，\n并在需要嵌入图片的位置加上 [(0,%d)](@img) "
    "等占位符；否则图片会被上传但无法显示。";
constexpr const char kUnplacedVideos[] =
    "长贴 Markdown 模式新增了 %d 个视频，但未提供 --markdown-content。\n新视频上传后索引为 %d–%d，请通过 "
    "--markdown-content 提供更新后的正文，\n并在需要嵌入视频的位置加上 [video:%d] "
    "等占位符；否则视频会被上传但无法显示。";

// Fills the refusal in the order added, first index, last index, first index. For example, 2 kept
// and 3 added give 3, 2, 4, 2.
core::Error UnplacedMedia(const char* refusal, int64_t kept, int64_t added) {
  return core::Validation(core::Format(refusal, {added, kept, kept + added - 1, kept}));
}

// The refusals of an edit, in their fixed order.
core::Error CheckEdit(const AlterInput& in, const OrigFeed& orig, bool has_topics) {
  if (orig.markdown && !in.content.empty())
    return core::Validation(
        "该帖子为 Markdown 模式发布，不能用 --content / content_file 修改正文。\n请改用 --markdown-content 传入新的 "
        "Markdown 正文。");
  if (!orig.markdown && !in.markdown.empty())
    return core::Validation(
        "该帖子为普通文本模式发布，不能用 --markdown-content 修改正文。\n请改用 --content 或 --content-file "
        "传入新的正文内容。");
  // Type 2 is a long post.
  const bool long_post = orig.type == 2;
  if (long_post && has_topics)
    return core::Validation(
        "长贴不支持话题标签，请移除话题参数（topic_names / --topic-name）或内容中的 #[话题]() 语法");
  if (!long_post && !in.image_files.empty() && !in.video_files.empty())
    return core::Validation("短贴不支持图片与视频混合发布：请只使用 --image/file_paths 或只使用 --video/video_paths");
  if (long_post && orig.title.empty()) return core::Validation("长贴（feed_type=2）必须提供标题");
  // Kept and new images and videos count toward a non-empty post; files do not.
  if (orig.content.empty() && orig.source_markdown.empty() && orig.images.empty() && in.image_files.empty() &&
      orig.videos.empty() && in.video_files.empty())
    return core::Validation("内容不能为空，请提供正文内容或图片/视频");

  const auto kept_images = static_cast<int64_t>(orig.images.size());
  const auto new_images = static_cast<int64_t>(in.image_files.size());
  const auto kept_videos = static_cast<int64_t>(orig.videos.size());
  const auto new_videos = static_cast<int64_t>(in.video_files.size());
  // Limits apply to the totals of kept plus new media for each kind.
  if (auto err = CheckMediaLimits(LimitsOf(orig.type), kept_images + new_images, kept_videos + new_videos)) return err;
  // Only a long Markdown post edited without new Markdown can leave new media unplaced. Images are
  // checked before videos, so at most one refusal is returned.
  if (!long_post || !orig.markdown || !in.markdown.empty()) return {};
  if (new_images > 0) return UnplacedMedia(kUnplacedImages, kept_images, new_images);
  if (new_videos > 0) return UnplacedMedia(kUnplacedVideos, kept_videos, new_videos);
  return {};
}

// The published post with the edit merged in, once every check has passed.
core::Result<OrigFeed> PrepareEdit(AlterInput& in) {
  // Fetch, conversion, merge and checks all finish before any upload. has_topics is computed after
  // the conversion, so inline topics in Markdown moved into the content are counted.
  auto published = FetchPublished(in);
  if (!published.ok()) return published.error();
  EditShortMarkdownAsPlain(in, *published);
  const bool has_topics = !in.topics.empty() || ContainsInlineTopics(in.content);
  OrigFeed orig = MergeEdit(in, *published, has_topics);
  if (auto err = CheckEdit(in, orig, has_topics)) return err;
  return orig;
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
  // The create_time string is turned into an integer through the same reader used for reply
  // fields.
  const int64_t create_time = channel::FirstInt(core::Object{{"create_time", in.create_time}}, {"create_time"});

  core::List images, kept_images;
  // New images are numbered after the kept count m. For example, with 2 kept the new ones get 2, 3
  // and so on.
  const size_t m = KeepPublished(orig.images, images, kept_images);
  for (size_t i = 0; i < new_images.size(); ++i) {
    const core::Value& rec = new_images[i];
    // The picture id is the first non-empty of task_id and md5.
    const std::string pic_id = core::FirstReplyText(rec, {"task_id", "md5"}, core::kNonEmptyText);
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
  // New videos are numbered after every image and every kept video. For example, 2 kept images, 1
  // new image and 1 kept video give n = 4: the new video gets display index 4 and pattern_id "5".
  const size_t n = videos.size() + images.size();
  for (size_t i = 0; i < new_videos.size(); ++i) {
    const core::Value& rec = new_videos[i];
    const std::string file_id = core::FirstReplyText(rec, {"task_id", "video_id", "file_uuid"}, core::kNonEmptyText);
    videos.push_back(core::Object{{"fileId", file_id},
                                  {"display_index", static_cast<int64_t>(n + i)},
                                  {"height", channel::FirstInt(rec, {"height"})},
                                  {"width", channel::FirstInt(rec, {"width"})},
                                  {"duration", channel::FirstInt(rec, {"duration"})},
                                  {"pattern_id", std::to_string(n + i + 1)},
                                  {"playUrl", ""}});
  }

  core::Value body;
  // The body is built only when there is text, a mention, a link or a topic; otherwise "contents"
  // holds a null value.
  if (!orig.content.empty() || !in.mentions.empty() || !in.links.empty() || !orig.topics.empty())
    body = MakeContents(orig.content, in.mentions, orig.type, in.links, orig.topics);
  core::Object contents{{"contents", std::move(body)}};
  if (orig.markdown) {
    contents["is_markdown"] = true;
    contents["source_markdown"] = orig.source_markdown;
  }
  // The layout lists put the new media first and the kept media after them, the reverse of the
  // document lists.
  core::List layout_images = new_images, layout_videos = new_videos;
  layout_images.insert(layout_images.end(), kept_images.begin(), kept_images.end());
  layout_videos.insert(layout_videos.end(), kept_videos.begin(), kept_videos.end());
  const std::string layout =
      MakePatternInfo(orig.type, orig.content, in.mentions, layout_images, layout_videos, in.links, orig.topics);

  core::Object doc = DocumentSkeleton();
  // At-users stays null unless mentions were given; given but empty mentions send an empty list.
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
  // No images and no videos are sent as null rather than as empty lists.
  doc["images"] = images.empty() ? core::Value() : core::Value(std::move(images));
  doc["patternInfo"] = layout;
  if (!orig.title.empty()) {
    // A title is added only when it is non-empty and MakeContents returns at least one element.
    core::Value title = MakeContents(orig.title, {}, orig.type, {}, {});
    if (title.list_size() > 0) doc["title"] = core::Object{{"contents", std::move(title)}};
  }
  doc["topic_contents"] = BuildTopicContents(orig.content, orig.topics);
  doc["videos"] = videos.empty() ? core::Value() : core::Value(std::move(videos));
  auto text = MarshalJSONNoEscape(doc);
  if (!text.ok()) return core::NewCLIError(core::kErrInternal, "序列化帖子数据失败: " + text.error().message());

  core::Object client = ClientMediaContent(new_images, new_videos);
  // Only long posts repeat the layout in the client content.
  if (orig.type == 2) client["patternInfo"] = layout;
  return std::make_pair(std::move(*text), std::move(client));
}

}  // namespace

// Every refusal comes before any upload, so a refused edit uploads nothing. One task id is shared
// by the uploads' payload and the document, and a failed upload stops before the edit call.
core::HandlerResult AlterFeed(const core::Params& params) {
  AlterInput in;
  if (auto err = ParseAlterInput(params, in)) return Fail(err);
  auto prepared = PrepareEdit(in);
  if (!prepared.ok()) return Fail(prepared.error());
  const OrigFeed& orig = *prepared;

  const std::string task_id = ClientTaskID();
  auto images = UploadImages(in.image_files, in.guild_id, in.channel_id);
  if (!images.ok()) return Fail(images.error());
  auto videos = UploadVideos(in.video_files, in.guild_id, in.channel_id);
  if (!videos.ok()) return Fail(videos.error());

  auto payload = BuildAlterPayload(in, orig, *images, *videos, task_id);
  if (!payload.ok()) return Fail(payload.error());
  // The "feed" argument is an empty object; the whole post travels as the "json_feed" string.
  auto reply = CallReply(
      kToolAlterFeed,
      {{"feed", core::Object{}}, {"json_feed", payload->first}, {"client_content", std::move(payload->second)}});
  if (!reply.ok()) return Fail(core::Validation("编辑帖子失败: " + reply.error().message()));
  return Answer(std::move(*reply), MessageHint("帖子编辑成功"));
}

}  // namespace commands::feed
