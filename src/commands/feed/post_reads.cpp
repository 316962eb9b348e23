// Post reading: guild home-page lists, channel timelines, search, one
// post's detail record and its share link.
#include <string>

#include "channel/convert.h"
#include "commands/feed/handlers.h"
#include "commands/feed/readers.h"
#include "commands/feed/result.h"
#include "commands/feed/tools.h"
#include "core/format.h"
#include "core/params.h"
#include "core/reply_text.h"

namespace commands::feed {

namespace {

// Table hint shared by the guild and channel list answers. The summary counts the cleaned rows
// returned on this page, not the service's total.
core::DisplayHint FeedListHint(size_t rows) {
  core::DisplayHint h;
  h.layout = "table";
  h.columns = {{"标题", "title", 40},
               {"作者", "author", 10},
               {"发布时间", "create_time", 20},
               {"点赞", "prefer_count", 6},
               {"评论", "comment_count", 6}};
  h.summary = core::Format("共 %d 条帖子", {static_cast<int64_t>(rows)});
  return h;
}

// One page of a post list: the reply, and the answer's "feeds" and
// "has_more".
struct FeedPage {
  // The raw reply, kept so callers can read paging tokens and totals that FetchFeedPage does not
  // copy.
  core::Value reply;
  // The answer under construction; callers add their own members before returning it.
  core::Object out;
  size_t rows = 0;
  bool has_more = false;
};

// Calls the tool, cleans the "feeds" rows and sets "has_more" to the inverse of the reply's
// "isFinish" flag. A failed call's error is passed back unchanged.
core::Result<FeedPage> FetchFeedPage(const char* tool, const core::Object& args) {
  auto reply = CallReply(tool, args);
  if (!reply.ok()) return reply.error();
  FeedPage page;
  page.reply = std::move(*reply);
  core::ObjectList rows = CleanFeedSummaries(page.reply.find("feeds"));
  page.rows = rows.size();
  // "feeds" is left out entirely when no rows survive cleaning, so an empty page carries only
  // "has_more".
  if (page.rows) page.out["feeds"] = std::move(rows);
  page.has_more = !IsTrue(page.reply, "isFinish");
  page.out["has_more"] = page.has_more;
  return page;
}

}  // namespace

core::HandlerResult GetGuildFeeds(const core::Params& in) {
  // Copied so that a default sort option can be added without touching the caller's parameters.
  core::Params params = in;
  const int64_t get_type = core::GetInt(params, "get_type", 2);
  // get_type 2, the default, gets sort_option 1 unless the key is present. A present but empty
  // value blocks the default, and then no sort_option is sent at all.
  if (get_type == 2 && !params.count("sort_option")) params["sort_option"] = int64_t{1};

  core::Object args{{"get_type", get_type}};
  // Only non-empty ids are forwarded; neither is required here.
  for (const char* key : {"guild_id", "guild_number"}) {
    if (std::string v = core::GetStr(params, key); !v.empty()) args[key] = v;
  }
  const int64_t count = core::GetInt(params, "count", 20);
  // A count of 0 or below is refused before any call. For example, count=-5 fails with -5 quoted.
  if (count <= 0) return Fail(core::Validation(core::Format("count 必须大于 0，当前值为 %d", {count})));
  args["count"] = count;
  // Sent only when the parameter reads as a non-empty string, which includes the default added
  // above for get_type 2.
  if (!core::GetStr(params, "sort_option").empty()) args["sort_option"] = core::GetInt(params, "sort_option", 1);
  if (std::string v = core::GetStr(params, "feed_attach_info"); !v.empty()) args["feed_attach_info"] = v;

  auto page = FetchFeedPage(kToolGetGuildFeeds, args);
  if (!page.ok()) return Fail(page.error());
  core::Object& out = page->out;
  // The paging token is returned only while more pages exist, so its absence tells the caller to
  // stop. camelCase is tried before snake_case.
  if (page->has_more) {
    if (std::string token = channel::FirstStr(page->reply, {"feedAttachInfo", "feed_attach_info"}); !token.empty())
      out["feed_attach_info"] = token;
  }
  // The total is copied exactly as the reply gives it, whatever its type.
  if (const core::Value* total = page->reply.find("totalFeedsCount")) out["total"] = *total;
  return Answer(std::move(out), FeedListHint(page->rows));
}

core::HandlerResult GetChannelTimelineFeeds(const core::Params& params) {
  const std::string guild_id = core::GetStr(params, "guild_id");
  const std::string channel_id = core::GetStr(params, "channel_id");
  // Both ids must be present and not "0", because the channel sign below is built from the pair.
  if (guild_id.empty() || guild_id == "0")
    return Fail(core::Validation("缺少 guild_id：请提供有效的Brivant频道 ID（非零）"));
  if (channel_id.empty() || channel_id == "0")
    return Fail(core::Validation("缺少 channel_id：请提供有效的版块 ID（非零）"));

  core::Object args{
      {"channel_sign", core::Object{{"guild_id", guild_id}, {"channel_id", channel_id}}},
      {"from", int64_t{1}},
      {"render_sticker", true},
      {"sort_option", core::GetInt(params, "sort_option", 1)},
  };
  // A missing, zero or negative count is omitted rather than refused, unlike in GetGuildFeeds.
  if (int64_t count = core::GetInt(params, "count", 0); count > 0) args["count"] = count;
  // The service spells its paging key "feed_attch_info"; both spellings are
  // accepted from the caller.
  std::string token = core::GetStr(params, "feed_attch_info");
  if (token.empty()) token = core::GetStr(params, "feed_attach_info");
  if (!token.empty()) args["feed_attch_info"] = token;

  auto page = FetchFeedPage(kToolGetChannelTimelineFeeds, args);
  if (!page.ok()) return Fail(page.error());
  core::Object& out = page->out;
  if (page->has_more) {
    // Four spellings of the next token are tried in order, and only non-empty text is taken. The
    // caller always gets it back as "feed_attach_info".
    std::string next = core::FirstReplyText(
        page->reply, {"feedAttchInfo", "feed_attch_info", "feedAttachInfo", "feed_attach_info"}, core::kNonEmptyText);
    if (!next.empty()) out["feed_attach_info"] = next;
  }
  // The total is reported only when positive, so a zero or absent count leaves "total" out.
  if (int64_t total = channel::FirstInt(page->reply, {"totalCount", "total_count", "totalFeedsCount"}); total > 0)
    out["total"] = total;
  return Answer(std::move(out), FeedListHint(page->rows));
}

core::HandlerResult SearchGuildFeeds(const core::Params& params) {
  const std::string guild_id = core::GetStr(params, "guild_id");
  if (guild_id.empty() || guild_id == "0") return Fail(core::Validation("缺少 guild_id：请提供有效的Brivant频道 ID"));
  std::string query = core::GetStr(params, "query");
  // "keyword" is used only when "query" is empty.
  if (query.empty()) query = core::GetStr(params, "keyword");
  if (query.empty()) return Fail(core::Validation("参数 query 或 keyword 必须填写其中一个"));

  core::Object args{{"guild_id", guild_id}, {"query", query}};
  if (std::string cookie = core::GetStr(params, "next_page_cookie"); !cookie.empty()) args["cookie"] = cookie;
  // A non-null search_type from the caller is forwarded as is; otherwise type 2 with feed_type 0
  // is sent.
  auto st = params.find("search_type");
  args["search_type"] = (st != params.end() && !st->second.is_null())
                            ? st->second
                            : core::Value(core::Object{{"type", int64_t{2}}, {"feed_type", int64_t{0}}});

  auto called = CallReply(kToolSearchGuildFeed, args);
  if (!called.ok()) return Fail(called.error());
  const core::Value& reply = *called;
  // The result block may be camelCase or snake_case. A missing or non-object block becomes an
  // empty object, so the reads below find none of their members.
  const core::Value* found = reply.find("unionResult");
  if (!found || !found->is_object()) found = reply.find("union_result");
  const core::Value block = (found && found->is_object()) ? *found : core::Value(core::Object{});

  const int64_t total = channel::FirstInt(block, {"totalCount", "total_count", "feedTotal", "feed_total"});
  const bool has_more = !IsTrue(block, "feedIsEnd");
  // Unlike the list commands, a search answer always carries total and has_more.
  core::Object out{{"total", total}, {"has_more", has_more}};
  const core::Value* list = block.find("guildFeeds");
  if (!list || !list->is_list()) list = block.find("guild_feeds");
  if (core::ObjectList rows = CleanFeedSummaries(list); !rows.empty()) out["guild_feeds"] = std::move(rows);
  // Highlight words are read from the top-level reply, not the result block, and only a non-empty
  // list is copied.
  if (const core::Value* words =
          core::FirstMember(reply, {"highlightWords", "highlight_words"}, core::kNonEmptyListMember))
    out["highlight_words"] = *words;
  if (has_more) {
    if (std::string cookie = core::FirstReplyText(block, {"feedCookie", "feed_cookie"}, core::kNonEmptyText);
        !cookie.empty())
      out["next_page_cookie"] = cookie;
  }

  core::DisplayHint h;
  h.layout = "table";
  h.columns = {
      {"标题", "title", 30}, {"作者", "author", 12}, {"发布时间", "create_time", 20}, {"点赞", "prefer_count", 6}};
  // The summary quotes the query as sent, for example 搜索 "猫"：共 3 条结果.
  h.summary = "搜索 \"" + query + "\"：" + core::Format("共 %d 条结果", {total});
  return Answer(std::move(out), std::move(h));
}

namespace {

// A body counts as Markdown only when its contents object has a true isMarkdown or is_markdown
// flag. Strings and other values never do.
bool IsMarkdownBody(const core::Value& contents) {
  if (!contents.is_object()) return false;
  return IsTrue(contents, "isMarkdown") || IsTrue(contents, "is_markdown");
}

// Plain bodies are decoded from an object or string; anything else yields null. Markdown bodies
// prefer stored source text, snake_case first. When source exists, an empty decoded richtext
// receives it as both text and source_markdown; otherwise the contents are decoded. Every Markdown
// result is flagged is_markdown.
core::Value BodyRichtext(const core::Value& contents, bool markdown) {
  if (!markdown) {
    if (contents.is_object() || contents.is_string()) return DecodeRichtext(contents);
    return nullptr;
  }
  std::string source;
  if (const core::Value* s = contents.find("source_markdown"); s && s->is_string()) source = s->as_string();
  if (source.empty())
    if (const core::Value* s = contents.find("sourceMarkdown"); s && s->is_string()) source = s->as_string();
  core::Object body;
  if (!source.empty()) {
    body = DecodeRichtext(kNull);
    body["text"] = source;
    body["source_markdown"] = source;
  } else {
    body = DecodeRichtext(contents);
  }
  body["is_markdown"] = true;
  return body;
}

// Returns an empty string when the decoded value has no string "text", including when it is null.
std::string RichText(const core::Value& decoded) {
  const core::Value* t = decoded.find("text");
  return t && t->is_string() ? t->as_string() : std::string();
}

// Guild or channel id: the post's own, then its channel sign, then the
// caller's parameter.
std::string ResolveID(const core::Value& post, const core::Params& params, std::string_view camel,
                      std::string_view snake) {
  // Example: a post without guildId but with channelInfo.sign.guildId takes the sign's value. The
  // caller's parameter is used only when both are empty.
  std::string id = channel::FirstStr(post, {camel, snake});
  if (id.empty()) id = channel::FirstStr(Member(Member(post, "channelInfo"), "sign"), {camel, snake});
  if (id.empty()) id = core::GetStr(params, snake);
  return id;
}

// Only object entries with a non-null picUrl are kept, reduced to their non-empty id, URL and size
// members.
core::ObjectList DetailImages(const core::Value& post) {
  core::ObjectList out;
  for (const core::Value& img : Member(post, "images").to_list()) {
    if (img.is_object() && img.find_non_null("picUrl"))
      out.push_back(FilterNonEmpty(img, {"picId", "picUrl", "width", "height"}));
  }
  return out;
}

// Every object entry is kept, even one without a play URL. A cover object is reduced the same way
// as an image.
core::ObjectList DetailVideos(const core::Value& post) {
  core::ObjectList out;
  for (const core::Value& video : Member(post, "videos").to_list()) {
    if (!video.is_object()) continue;
    core::Object row = FilterNonEmpty(video, {"fileId", "playUrl", "duration", "width", "height"});
    if (const core::Value* cover = video.find("cover"); cover && cover->is_object())
      row["cover"] = FilterNonEmpty(*cover, {"picId", "picUrl", "width", "height"});
    out.push_back(std::move(row));
  }
  return out;
}

// totalPrefer is read first. A zero there, or no such object, falls back to the flat count
// members, so a real zero and a missing count give the same result.
int64_t DetailLikeCount(const core::Value& post) {
  int64_t count = 0;
  if (const core::Value* tp = post.find("totalPrefer"); tp && tp->is_object())
    count = channel::FirstInt(*tp, {"count", "totalCount", "preferCount"});
  if (count == 0) count = channel::FirstInt(post, {"preferCount", "prefer_count", "likeCount", "like_count"});
  return count;
}

}  // namespace

core::HandlerResult GetFeedDetail(const core::Params& params) {
  const std::string feed_id = core::GetStr(params, "feed_id");
  // The feed id is sent even when empty. A reply whose feed lacks a non-empty id is reported below
  // as not found, quoting the requested id.
  core::Object args{{"feed_id", feed_id}};
  for (const char* key : {"guild_id", "channel_id", "author_id", "create_time"}) {
    if (std::string v = core::GetStr(params, key); !v.empty()) args[key] = v;
  }
  auto called = CallReply(kToolGetFeedDetail, args);
  if (!called.ok()) return Fail(called.error());
  const core::Value& reply = *called;
  const core::Value* found = reply.find("feed");
  if (!found || !found->is_object() || channel::FirstStr(*found, {"id"}).empty())
    return Fail(core::NewCLIError(core::kErrNotFound, core::Format("帖子不存在或已删除：%s", {feed_id})));
  const core::Value& post = *found;
  const core::Value& contents = Member(post, "contents");
  const core::Value& title = Member(post, "title");
  const core::Value& poster = Member(post, "poster");
  const core::Value& channel = Member(post, "channelInfo");
  const bool markdown = IsMarkdownBody(contents);

  // The title is decoded only from an object or string; otherwise its richtext is null and its
  // text empty.
  core::Value title_rt = (title.is_object() || title.is_string()) ? core::Value(DecodeRichtext(title)) : kNull;
  core::Value content_rt = BodyRichtext(contents, markdown);
  const std::string post_id = channel::FirstStr(post, {"id"});
  core::Object rec{
      {"feed_id", post_id},
      {"feed_type", channel::FirstInt(post, {"feedType", "feed_type"})},
      {"title", RichText(title_rt)},
      {"content", RichText(content_rt)},
      {"title_richtext", title_rt},
      {"content_richtext", content_rt},
      {"author", channel::FirstStr(poster, {"nick"})},
      {"author_id", channel::FirstStr(poster, {"id", "tinyId"})},
      {"create_time", channel::FormatTimestamp(Member(post, "createTime"))},
      {"create_time_raw", channel::FirstInt(post, {"createTime"})},
      {"comment_count", channel::FirstInt(post, {"commentCount", "comment_count"})},
      {"prefer_count", DetailLikeCount(post)},
  };
  if (markdown) rec["is_markdown"] = true;
  // Mentions are taken from the decoded body and copied only when that list is non-empty.
  if (const core::Value* ats = content_rt.find("at_users"); ats && ats->list_size() > 0) rec["at_users"] = *ats;
  if (auto images = DetailImages(post); !images.empty()) rec["images"] = std::move(images);
  if (const core::Value* cover = Member(post, "cover").find("picUrl");
      cover && cover->is_string() && !cover->as_string().empty())
    rec["cover"] = *cover;
  if (auto videos = DetailVideos(post); !videos.empty()) rec["videos"] = std::move(videos);
  // The camelCase list is tried first, and a list without any object entry is skipped. The first
  // list that has one sets topic_names, which is null when no names can be extracted.
  for (const char* key : {"topicContents", "topic_contents"}) {
    const core::Value* topics = post.find(key);
    if (!topics || !topics->is_list()) continue;
    bool has_record = false;
    for (const core::Value& t : topics->to_list()) has_record = has_record || t.is_object();
    if (!has_record) continue;
    core::StringList names = ExtractTopicNames(*topics);
    rec["topic_names"] = names.empty() ? core::Value() : core::Value(std::move(names));
    break;
  }
  // Ids are resolved before the share link is queried. An empty link leaves share_url out.
  const std::string guild_id = ResolveID(post, params, "guildId", "guild_id");
  const std::string channel_id = ResolveID(post, params, "channelId", "channel_id");
  if (std::string url = QueryFeedShareURL(guild_id, channel_id, post_id); !url.empty()) rec["share_url"] = url;
  if (!guild_id.empty()) rec["guild_id"] = guild_id;
  if (!channel_id.empty()) rec["channel_id"] = channel_id;
  // The channel name passes through NormalizeChannelName and is dropped when that yields nothing.
  if (std::string v = NormalizeChannelName(channel::FirstStr(channel, {"name"})); !v.empty()) rec["channel_name"] = v;
  if (std::string v = channel::FirstStr(channel, {"guildName"}); !v.empty()) rec["guild_name"] = v;

  core::DisplayHint h;
  h.layout = "feed";
  return Answer(core::Object{{"feed", std::move(rec)}}, std::move(h));
}

// Only guild_id is required. An empty channel_id or feed_id goes to the query as given, and
// share_url is present even when the query returns nothing.
core::HandlerResult GetFeedShareURL(const core::Params& params) {
  const std::string feed_id = core::GetStr(params, "feed_id");
  const std::string guild_id = core::GetStr(params, "guild_id");
  const std::string channel_id = core::GetStr(params, "channel_id");
  if (guild_id.empty())
    return Fail(
        core::Validation("缺少必填参数 guild-id：请先调用 get-feed-detail --feed-id <id> 获取 guild_id，再传入本命令"));
  core::Object out{{"feed_id", feed_id}, {"share_url", QueryFeedShareURL(guild_id, channel_id, feed_id)}};
  core::DisplayHint h;
  h.layout = "detail";
  return Answer(std::move(out), std::move(h));
}

}  // namespace commands::feed
