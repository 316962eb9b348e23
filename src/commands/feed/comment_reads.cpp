// Comment pages with reply previews, further reply pages, and the user's
// interaction notices.
#include <algorithm>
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

// Returns the "text" member only when it is a string; a missing key or any other type gives "".
std::string ContentText(const core::Object& content) {
  auto it = content.find("text");
  return it != content.end() && it->second.is_string() ? it->second.as_string() : std::string();
}

// [{"picUrl": url}] of the decoded body's image list.
core::ObjectList PictureRows(const core::Object& content) {
  core::ObjectList out;
  auto it = content.find("images");
  if (it == content.end()) return out;
  // Each entry is wrapped as it stands; nothing checks that it is a string.
  for (const core::Value& url : it->second.to_list()) out.push_back(core::Object{{"picUrl", url}});
  return out;
}

int64_t LikeCount(const core::Value& record) {
  const core::Value& info = Member(record, "likeInfo");
  // A missing or non-object "likeInfo" counts as 0 likes.
  return info.is_object() ? channel::FirstInt(info, {"count"}) : 0;
}

// The index is 1-based, because the caller passes i + 1. The readable time prefers a non-null
// "createTime" and otherwise formats "create_time".
core::Object CommentRow(const core::Value& record, size_t index) {
  const core::Value& poster = OrNull(core::FirstMap(record, {"postUser", "post_user"}));
  core::Object content = DecodeCommentContent(record);
  const core::Value* created = record.find_non_null("createTime");
  const int64_t reply_count = channel::FirstInt(record, {"replyCount", "reply_count"});

  core::Object row{
      {"comment_index", static_cast<int64_t>(index)},
      {"comment_id", channel::FirstStr(record, {"id"})},
      {"author_id", channel::FirstStr(poster, {"id", "tinyId"})},
      {"author", channel::FirstStr(poster, {"nick"})},
      {"content_text", ContentText(content)},
      {"create_time", channel::FormatTimestamp(created ? *created : Member(record, "create_time"))},
      {"create_time_raw", channel::FirstInt(record, {"createTime", "create_time"})},
      {"reply_count", reply_count},
      {"like_count", LikeCount(record)},
  };
  // Only nicks that are non-empty strings are collected. When the decoded body has no "at_users",
  // the loop runs over an empty list.
  core::StringList nicks;
  auto ats = content.find("at_users");
  for (const core::Value& user : ats == content.end() ? core::List() : ats->second.to_list()) {
    const core::Value* nick = user.is_object() ? user.find("nick") : nullptr;
    if (nick && nick->is_string() && !nick->as_string().empty()) nicks.push_back(nick->as_string());
  }
  if (!nicks.empty()) row["at_users"] = std::move(nicks);
  if (auto pictures = PictureRows(content); !pictures.empty()) row["images"] = std::move(pictures);
  row["content"] = std::move(content);

  // Falls back to "vec_reply" when "vecReply" is missing or is not a list.
  const core::Value* replies = record.find("vecReply");
  if (!replies || !replies->is_list()) replies = record.find("vec_reply");
  core::ObjectList previews;
  size_t listed = 0;
  if (replies && replies->is_list()) {
    // The count includes list entries that are not objects, even though those are skipped for the
    // previews. So has_more_replies compares the service's own list length with reply_count.
    listed = replies->list_size();
    for (const core::Value& reply : replies->to_list()) {
      if (reply.is_object()) previews.push_back(ProcessReply(reply));
    }
  }
  if (!previews.empty()) row["replies_preview"] = std::move(previews);
  // Example: 1 reply listed and reply_count 3 gives more = true, so the comment's attach_info is
  // kept for GetNextPageReplies. With reply_count 0 or 1 it stays false.
  const bool more = static_cast<int64_t>(listed) < reply_count;
  row["has_more_replies"] = more;
  if (more) {
    // The paging token is only copied when more replies exist and it is not empty.
    if (std::string token = channel::FirstStr(record, {"attachInfo", "attach_info"}); !token.empty())
      row["attach_info"] = token;
  }
  return row;
}

}  // namespace

// Builds one row each for comment previews and for reply pages. The readable create_time is
// formatted from "createTime" only, while create_time_raw also accepts "create_time".
core::Object ProcessReply(const core::Value& record) {
  const core::Value& poster = OrNull(core::FirstMap(record, {"postUser", "post_user"}));
  const core::Value& target = OrNull(core::FirstMap(record, {"targetUser", "target_user"}));
  core::Object content = DecodeCommentContent(record);
  core::Object row{
      {"reply_id", channel::FirstStr(record, {"id"})},
      {"author_id", channel::FirstStr(poster, {"id", "tinyId"})},
      {"author", channel::FirstStr(poster, {"nick"})},
      {"create_time", channel::FormatTimestamp(Member(record, "createTime"))},
      {"create_time_raw", channel::FirstInt(record, {"createTime", "create_time"})},
      {"target_user_id", channel::FirstStr(target, {"id", "tinyId"})},
      {"target_user", channel::FirstStr(target, {"nick"})},
      {"target_reply_id", channel::FirstStr(record, {"targetReplyId", "target_reply_id"})},
  };
  // The mention list is copied whole, and only when it has at least one entry.
  if (auto it = content.find("at_users"); it != content.end() && it->second.list_size() > 0)
    row["at_users"] = it->second;
  if (auto pictures = PictureRows(content); !pictures.empty()) row["images"] = std::move(pictures);
  row["content"] = std::move(content);
  return row;
}

// Validates the paging parameters, calls the service with its own key spellings, and turns each
// comment into a row. It also passes paging state back: attach_info and ext_info go out with the
// request and are echoed from the reply.
core::HandlerResult GetFeedComments(const core::Params& params) {
  const std::string feed_id = core::GetStr(params, "feed_id");
  const std::string guild_id = core::OptionalStr(params, "guild_id", "0");
  const std::string channel_id = core::OptionalStr(params, "channel_id", "0");
  const int64_t count = core::GetInt(params, "count", 20);
  const int64_t rank_type = core::GetInt(params, "rank_type", 0);
  // reply_list_num is capped at 10 but has no lower bound; only count and rank_type are
  // range-checked below.
  const int64_t reply_list_num = std::min<int64_t>(core::GetInt(params, "reply_list_num", 1), 10);
  const std::string attach_info = core::GetStr(params, "attach_info");
  // count must lie in 1..20 and rank_type in 0..2; anything else fails before any call.
  if (count <= 0) return Fail(core::Validation("count 必须大于 0"));
  if (count > 20) return Fail(core::Validation(core::Format("count 超出上限：%d（最大 20）", {count})));
  if (rank_type < 0 || rank_type > 2)
    return Fail(core::Validation(
        core::Format("rank_type 无效：%d，合法值为 0（默认）、1（时间正序）或 2（时间倒序）", {rank_type})));

  // The service expects these exact spellings, so the call is made raw.
  core::Object args{
      {"feedId", feed_id},
      {"channelSign", core::Object{{"guild_id", guild_id}, {"channel_id", channel_id}}},
      {"listNum", count},
      {"rankingType", rank_type},
      {"replyListNum", reply_list_num},
      {"render_sticker", true},
  };
  if (!attach_info.empty()) args["attach_info"] = attach_info;
  // ext_info is forwarded as given, of any type, unless it is missing or null.
  if (auto it = params.find("ext_info"); it != params.end() && !it->second.is_null()) args["ext_info"] = it->second;

  auto called = CallReply(kToolGetFeedComments, args, /*raw=*/true);
  if (!called.ok()) return Fail(called.error());
  const core::Value& reply = *called;

  core::ObjectList rows;
  if (const core::Value* list = reply.find("vecComment"); list && list->is_list()) {
    const core::List items = list->to_list();
    // Stops at count even if the service returns more. comment_index is the position in the
    // service list, so skipped non-object entries leave gaps in the numbering.
    for (size_t i = 0; i < items.size() && static_cast<int64_t>(i) < count; ++i) {
      if (items[i].is_object()) rows.push_back(CommentRow(items[i], i + 1));
    }
  }
  const size_t n = rows.size();
  core::Object out;
  if (n) out["comments"] = std::move(rows);
  // The finish flag is inverted, so a reply without isFinish/is_finish falls back to false and
  // reports has_more = true.
  const bool has_more = !LastBool(reply, {"isFinish", "is_finish"}, false);
  out["has_more"] = has_more;
  if (has_more) {
    // The misspelt "attchInfo" key is also accepted; the token is kept only while has_more is
    // true.
    if (std::string token = channel::FirstStr(reply, {"attachInfo", "attchInfo", "attach_info"}); !token.empty())
      out["attach_info"] = token;
  }
  // The first count key found is used, and it appears in the output only when positive.
  if (int64_t total =
          channel::FirstInt(reply, {"totalCommentCount", "total_comment_count", "commentCount", "comment_count"});
      total > 0)
    out["total"] = total;
  if (const core::Value* ext = reply.find_non_null("ext_info")) out["ext_info"] = *ext;
  // The guild and channel ids are echoed only when they differ from the "0" default.
  if (guild_id != "0") out["guild_id"] = guild_id;
  if (channel_id != "0") out["channel_id"] = channel_id;

  core::DisplayHint h;
  h.layout = "table";
  h.columns = {{"作者", "author", 10},
               {"内容", "content_text", 30},
               {"发布时间", "create_time", 20},
               {"点赞", "like_count", 6},
               {"回复", "reply_count", 6}};
  // The summary counts the rows kept, not the service's total.
  h.summary = core::Format("共 %d 条评论", {static_cast<int64_t>(n)});
  return Answer(std::move(out), std::move(h));
}

core::HandlerResult GetNextPageReplies(const core::Params& params) {
  const std::string attach_info = core::GetStr(params, "attach_info");
  // Refuses the first page: this handler only continues from a token taken from a comment row.
  if (attach_info.empty())
    return Fail(
        core::Validation("attach_info 不能为空：首次翻页请从 get-feed-comments 返回的评论对象中取 attach_info 字段"));
  // page_size defaults to 20 and is capped at 50, with no lower bound; the guild and channel ids
  // are sent empty when not given.
  core::Object args{
      {"feed_id", core::GetStr(params, "feed_id")},
      {"comment_id", core::GetStr(params, "comment_id")},
      {"channel_sign", core::Object{{"guild_id", core::GetStr(params, "guild_id")},
                                    {"channel_id", core::GetStr(params, "channel_id")}}},
      {"page_size", std::min<int64_t>(core::GetInt(params, "count", 20), 50)},
      {"render_sticker", true},
      {"attach_info", attach_info},
  };
  auto called = CallReply(kToolGetNextPageReplies, args);
  if (!called.ok()) return Fail(called.error());
  const core::Value& reply = *called;

  core::ObjectList rows;
  for (const core::Value& record : Member(reply, "replies").to_list()) {
    if (!record.is_object()) continue;
    core::Object row = ProcessReply(record);
    // like_count and content_text are added on top of ProcessReply's fields. content_text is read
    // back from the "content" object that ProcessReply moved into the row.
    row["like_count"] = LikeCount(record);
    row["content_text"] = ContentText(row["content"].as_object());
    rows.push_back(std::move(row));
  }
  const size_t n = rows.size();
  // Unlike the comment list, a missing "hasMore" means no further page.
  const bool has_more = LastBool(reply, {"hasMore", "has_more"}, false);
  core::Object out{{"total_reply_count", channel::FirstInt(reply, {"totalReplyCount", "total_reply_count"})},
                   {"has_more", has_more}};
  if (n) out["replies"] = std::move(rows);
  if (has_more) {
    if (std::string token = channel::FirstStr(reply, {"attachInfo", "attach_info"}); !token.empty())
      out["attach_info"] = token;
  }

  core::DisplayHint h;
  h.layout = "table";
  h.columns = {
      {"作者", "author", 10}, {"内容", "content_text", 30}, {"发布时间", "create_time", 20}, {"点赞", "like_count", 6}};
  h.summary = core::Format("共 %d 条回复", {static_cast<int64_t>(n)});
  return Answer(std::move(out), std::move(h));
}

core::HandlerResult GetNotices(const core::Params& params) {
  core::Object args;
  // page_num defaults to 20 and is sent only when positive; zero or negative values leave it out.
  if (int64_t page_num = core::GetInt(params, "page_num", 20); page_num > 0) args["page_num"] = page_num;
  if (std::string token = core::GetStr(params, "attach_info"); !token.empty()) args["attach_info"] = token;
  std::string guild_id = core::GetStr(params, "guild_id");
  // An empty guild id is sent as "0".
  args["guild_id"] = guild_id.empty() ? std::string("0") : guild_id;

  auto called = CallReply(kToolGetInteractNotice, args);
  if (!called.ok()) return Fail(called.error());
  const core::Value& reply = *called;

  const core::Value& notices = Member(reply, "notices");
  core::ObjectList rows;
  for (const core::Value& record : notices.to_list()) {
    if (record.is_object()) rows.push_back(CleanNotice(record));
  }
  const std::string token = channel::FirstStr(reply, {"attachInfo", "attach_info"});
  // has_more needs both a non-empty token and a non-empty notices list, so a token that comes with
  // an empty page ends paging.
  const bool has_more = !token.empty() && notices.is_list() && notices.list_size() > 0;
  core::Object out{{"has_more", has_more}};
  if (has_more) out["attach_info"] = token;
  // With no rows, the answer carries only has_more (and the token) plus a message hint instead of
  // a table.
  if (rows.empty()) return Answer(std::move(out), MessageHint("暂无新的互动消息"));

  const size_t n = rows.size();
  out["notices"] = std::move(rows);
  core::DisplayHint h;
  h.layout = "table";
  h.columns = {{"类型", "type", 12},
               {"Brivant频道", "guild_name", 16},
               {"内容摘要", "summary", 30},
               {"时间", "create_time", 20}};
  h.summary = core::Format("共 %d 条互动消息", {static_cast<int64_t>(n)});
  return Answer(std::move(out), std::move(h));
}

}  // namespace commands::feed
