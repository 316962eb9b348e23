// Comments, replies, likes and post deletion.
#include <chrono>
#include <optional>
#include <string>

#include "channel/convert.h"
#include "commands/feed/body.h"
#include "commands/feed/handlers.h"
#include "commands/feed/media.h"
#include "commands/feed/readers.h"
#include "commands/feed/refs.h"
#include "commands/feed/result.h"
#include "commands/feed/tools.h"
#include "core/format.h"
#include "core/json.h"
#include "core/params.h"

namespace commands::feed {

namespace {

using core::GetStr;

// Shared validation and confirmation messages for the handlers below.
constexpr const char kNeedFeedID[] = "参数 feed-id 不能为空（请通过 --feed-id 或 --ref 提供）";
constexpr const char kConfirmHint[] = "请添加 --yes 参数确认执行删除";

// The channel sign with the ids that are not empty; none when both are.
std::optional<core::Object> ChannelSign(const std::string& guild_id, const std::string& channel_id) {
  core::Object sign;
  if (!guild_id.empty()) sign["guild_id"] = guild_id;
  if (!channel_id.empty()) sign["channel_id"] = channel_id;
  if (sign.empty()) return std::nullopt;
  return sign;
}

// channel_info is added only when the guild or channel id is non-empty; the poster id may be
// empty.
core::Object FeedObject(const std::string& feed_id, const std::string& author_id, const std::string& create_time,
                        const std::string& guild_id, const std::string& channel_id) {
  core::Object feed{{"id", feed_id}, {"poster", core::Object{{"id", author_id}}}, {"create_time", create_time}};
  if (auto sign = ChannelSign(guild_id, channel_id)) feed["channel_info"] = core::Object{{"sign", std::move(*sign)}};
  return feed;
}

core::Object User(const std::string& id) { return core::Object{{"id", id}}; }

// What a published comment or reply is made of.
struct Body {
  // The raw "content" text; it is both parsed into the body document and echoed back in the
  // publish result.
  std::string content;
  // Kept apart from mentions so that PublishResult echoes only the object form the caller passed.
  core::ObjectList at_users;  // the input's "at_users" objects
  core::ObjectList mentions;  // those, then the "at_user" values
  core::ObjectList links;
  // The first given "images" record, or the upload result of "image_path"; none when neither is
  // present.
  std::optional<core::Value> image;
};

// The body parameters; the first bad "at_user" id ends the command.
core::Result<Body> ReadBody(const core::Params& params) {
  // Only the "at_user" strings pass ValidateAtUserID. The "at_users" objects are taken as they are
  // and go first in mentions.
  Body b;
  b.content = GetStr(params, "content");
  b.at_users = core::GetMapSlice(params, "at_users").value_or(core::ObjectList{});
  b.mentions = b.at_users;
  for (const std::string& v : core::GetStringSlice(params, "at_user").value_or(core::StringList{})) {
    auto [id, nick] = SplitAtUser(v);
    if (std::string msg = ValidateAtUserID(id); !msg.empty()) return core::Validation(msg);
    b.mentions.push_back(core::Object{{"id", id}, {"nick", nick}});
  }
  b.links = core::GetMapSlice(params, "urls").value_or(core::ObjectList{});
  for (const std::string& v : core::GetStringSlice(params, "link").value_or(core::StringList{})) {
    const size_t bar = v.find('|');
    b.links.push_back(bar == std::string::npos
                          ? core::Object{{"url", v}, {"displayText", ""}}
                          : core::Object{{"url", v.substr(0, bar)}, {"displayText", v.substr(bar + 1)}});
  }
  return b;
}

// Links and mentions alone do not count as a body; only content, image_path or a non-empty
// "images" list do.
bool HasNoBody(const core::Params& params) {
  return GetStr(params, "content").empty() && GetStr(params, "image_path").empty() &&
         core::GetMapSlice(params, "images").value_or(core::ObjectList{}).empty();
}

// The picture of a comment or reply: the input's first "images" record, else
// the uploaded "image_path" file, else none.
core::Error AttachImage(const core::Params& params, const std::string& guild_id, const std::string& channel_id,
                        const char* failure, Body& b) {
  // Given records take precedence, so the upload is attempted only when there are none and
  // image_path is set.
  auto images = core::GetMapSlice(params, "images").value_or(core::ObjectList{});
  if (!images.empty()) {
    b.image = core::Value(images.front());
    return {};
  }
  const std::string path = GetStr(params, "image_path");
  if (path.empty()) return {};
  auto up = Media().upload_comment_image(path, guild_id, channel_id);
  // `failure` is a format whose %v receives the upload error.
  if (!up.ok()) return core::Validation(core::Format(failure, {up.error()}));
  b.image = core::Value(std::move(*up));
  return {};
}

// Mentions are placed before the text's own items, and the given links after them, as
// BuildJSONContents orders them.
std::string BodyDocument(const Body& b) {
  return CommentBodyDocument(BuildJSONContents(b.content, b.mentions, b.links), b.image ? &*b.image : nullptr);
}

// The answer to a published comment or reply.
core::Object PublishResult(const core::Value& reply, const char* item_key, const char* id_alias, const char* time_label,
                           const char* id_label, const Body& b, const std::string& guild_id,
                           const std::string& channel_id, const std::string& feed_id) {
  // `item_key` selects the created object in the reply. Its time is read from "createTime" and
  // falls back to "create_time" when that is empty.
  const core::Value& item = Member(reply, item_key);
  std::string created = channel::FirstStr(item, {"createTime"});
  if (created.empty()) created = channel::FirstStr(item, {"create_time"});
  core::Object out{{time_label, channel::FormatTimestamp(core::Value(created))}};
  if (std::string id = channel::FirstStr(item, {"id", id_alias}); !id.empty()) out[id_label] = id;
  if (!b.content.empty()) out["content"] = b.content;
  if (!b.at_users.empty()) out["at_users"] = b.at_users;
  // The share link is looked up on every publish; an empty result leaves the key out.
  if (std::string url = QueryFeedShareURL(guild_id, channel_id, feed_id); !url.empty()) out["帖子链接"] = url;
  return out;
}

// Integer division truncates: 5500000000 ns becomes "5".
std::string NowSeconds() { return std::to_string(NowNanos() / 1000000000); }

// Deleting needs the user's own --yes ("__yes" is set only by the flag).
bool Confirmed(const core::Params& params) { return core::GetBool(params, "__yes", false); }

}  // namespace

// Sends the feed with an empty poster id and always sends a channel sign, even with empty ids,
// unlike FeedObject.
core::HandlerResult DelFeed(const core::Params& params) {
  core::Object feed{
      {"id", GetStr(params, "feed_id")},
      {"poster", User("")},
      {"create_time", GetStr(params, "create_time")},
      {"channel_info", core::Object{{"sign", core::Object{{"guild_id", GetStr(params, "guild_id")},
                                                          {"channel_id", GetStr(params, "channel_id")}}}}}};
  auto reply = CallReply(kToolDelFeed, {{"feed", std::move(feed)}});
  if (!reply.ok()) return Fail(reply.error());
  return Answer(std::move(*reply), MessageHint("帖子已删除"));
}

core::HandlerResult DoComment(const core::Params& params) {
  std::string feed_id = GetStr(params, "feed_id");
  std::string create_time = GetStr(params, "feed_create_time");
  const int64_t comment_type = core::GetInt(params, "comment_type", 1);
  std::string guild_id = GetStr(params, "guild_id");
  std::string channel_id = GetStr(params, "channel_id");
  const int64_t ref = core::GetInt(params, "ref", 0);
  // The notice fills fields only when feed_id is not given, and explicit values win over the
  // notice's.
  if (ref >= 1 && feed_id.empty()) {
    auto n = ResolveNoticeRef(ref);
    if (!n.ok()) return Fail(n.error());
    feed_id = n->feed_id;
    if (create_time.empty()) create_time = n->feed_create_time;
    if (guild_id.empty()) guild_id = n->guild_id;
    if (channel_id.empty()) channel_id = n->channel_id;
  }
  if (feed_id.empty()) return Fail(core::Validation(kNeedFeedID));

  core::Object feed = FeedObject(feed_id, "", create_time, guild_id, channel_id);
  core::Object comment{{"post_user", User("")}};
  std::string json_comment;
  std::optional<Body> body;
  // comment_type 1 publishes a comment; any other value takes the delete path.
  if (comment_type == 1) {
    // The empty-body check runs before any mention is validated or any image is uploaded.
    if (HasNoBody(params)) return Fail(core::Validation("发表评论时 content 和 image_path 不能同时为空"));
    auto read = ReadBody(params);
    if (!read.ok()) return Fail(read.error());
    body = std::move(*read);
    // The new comment's create_time is the current time in seconds.
    comment["create_time"] = NowSeconds();
    comment["content"] = body->content;
    if (auto err = AttachImage(params, guild_id, channel_id, "评论图片上传失败: %v", *body)) return Fail(err);
    json_comment = BodyDocument(*body);
  } else {
    if (!Confirmed(params))
      return Fail(core::Validation("删除评论是不可逆操作，需要 --yes 确认").WithHint(kConfirmHint));
    const std::string comment_id = GetStr(params, "comment_id");
    const std::string author_id = GetStr(params, "comment_author_id");
    if (comment_id.empty()) return Fail(core::Validation("删除评论时 comment_id 不能为空"));
    if (author_id.empty()) return Fail(core::Validation("删除评论时 comment_author_id 不能为空"));
    comment = core::Object{{"id", comment_id}, {"post_user", User(author_id)}};
    // The delete body carries only the comment id.
    json_comment = *core::WriteJSON(core::Object{{"id", comment_id}}, core::JsonOptions{.escape_html = true});
  }

  auto reply = CallReply(kToolDoComment, {{"comment_type", comment_type},
                                          {"feed", std::move(feed)},
                                          {"comment", std::move(comment)},
                                          {"json_comment", json_comment}});
  if (!reply.ok()) return Fail(reply.error());
  // `body` is set only on the publish path, so its absence means a deletion.
  if (!body) return Answer(std::move(*reply), MessageHint("评论已删除"));
  return Answer(
      PublishResult(*reply, "comment", "commentId", "评论时间", "comment_id", *body, guild_id, channel_id, feed_id),
      MessageHint("评论发布成功"));
}

core::HandlerResult DoReply(const core::Params& params) {
  std::string feed_id = GetStr(params, "feed_id");
  std::string feed_author_id = GetStr(params, "feed_author_id");
  std::string feed_create_time = GetStr(params, "feed_create_time");
  std::string comment_id = GetStr(params, "comment_id");
  std::string comment_author_id = GetStr(params, "comment_author_id");
  std::string comment_create_time = GetStr(params, "comment_create_time");
  const int64_t reply_type = core::GetInt(params, "reply_type", 1);
  const std::string replier_id = GetStr(params, "replier_id");
  std::string guild_id = GetStr(params, "guild_id");
  std::string channel_id = GetStr(params, "channel_id");
  const int64_t ref = core::GetInt(params, "ref", 0);

  // The notice is kept so the reply target can default from it further down.
  std::optional<NoticeRefResolved> notice;
  if (ref >= 1 && feed_id.empty()) {
    auto n = ResolveNoticeRef(ref);
    if (!n.ok()) return Fail(n.error());
    notice = std::move(*n);
    feed_id = notice->feed_id;
    auto keep = [](std::string& v, const std::string& from) {
      if (v.empty()) v = from;
    };
    keep(feed_author_id, notice->feed_author_id);
    keep(feed_create_time, notice->feed_create_time);
    keep(guild_id, notice->guild_id);
    keep(channel_id, notice->channel_id);
    // The comment fields come from the notice only when no comment_id was given, so a given id is
    // never paired with the notice's author or time.
    if (comment_id.empty()) {
      comment_id = notice->comment_id;
      keep(comment_author_id, notice->comment_author_id);
      keep(comment_create_time, notice->comment_create_time);
    }
    // If any of the three comment fields is still blank, the comment is looked up. A notice of the
    // "回复" type passes no nick; other types pass the notice poster's nick. A lookup that finds
    // nothing fails only when comment_id is still empty.
    if (comment_id.empty() || comment_author_id.empty() || comment_create_time.empty()) {
      const std::string nick = notice->type == "回复" ? std::string() : notice->poster_nick;
      auto found = ResolveCommentFromRef(feed_id, guild_id, channel_id, nick, comment_id);
      if (!found.ok()) return Fail(found.error());
      if (*found) {
        keep(comment_id, (*found)->comment_id);
        keep(comment_author_id, (*found)->comment_author_id);
        keep(comment_create_time, (*found)->comment_create_time);
      } else if (comment_id.empty()) {
        return Fail(core::Validation("未找到可回复的评论，请尝试使用 do-comment 评论帖子"));
      }
    }
  }
  if (feed_id.empty()) return Fail(core::Validation(kNeedFeedID));

  core::Object feed = FeedObject(feed_id, feed_author_id, feed_create_time, guild_id, channel_id);
  core::Object comment{
      {"id", comment_id}, {"post_user", User(comment_author_id)}, {"create_time", comment_create_time}};
  core::Object reply_obj;
  if (!replier_id.empty()) reply_obj["post_user"] = User(replier_id);

  std::string target_reply = GetStr(params, "target_reply_id");
  std::string target_user = GetStr(params, "target_user_id");
  std::string target_nick = GetStr(params, "target_user_nick");
  // The notice supplies the reply target only when no target_reply_id was given and the notice
  // names a reply.
  if (target_reply.empty() && notice && !notice->reply_id.empty()) {
    target_reply = notice->reply_id;
    if (target_user.empty()) target_user = notice->poster_id;
    if (target_nick.empty()) target_nick = notice->poster_nick;
  }
  // The target user is sent only together with a target reply id, and the nick only with a target
  // user.
  if (!target_reply.empty()) {
    reply_obj["target_reply_id"] = target_reply;
    if (!target_user.empty()) {
      core::Object user = User(target_user);
      if (!target_nick.empty()) user["nick"] = target_nick;
      reply_obj["target_user"] = std::move(user);
    }
  }

  std::string json_reply;
  std::optional<Body> body;
  if (reply_type == 1) {
    // replier_id may be left empty when a ref is given.
    if (replier_id.empty() && ref == 0) return Fail(core::Validation("发表回复时 replier_id 不能为空"));
    if (HasNoBody(params)) return Fail(core::Validation("发表回复时 content 和 image_path 不能同时为空"));
    auto read = ReadBody(params);
    if (!read.ok()) return Fail(read.error());
    body = std::move(*read);
    // The target user becomes a mention only when neither "at_users" nor "at_user" gave one, and
    // only with both an id and a nick.
    if (body->mentions.empty() && !target_user.empty() && !target_nick.empty())
      body->mentions.push_back(core::Object{{"id", target_user}, {"nick", target_nick}});
    if (auto err = AttachImage(params, guild_id, channel_id, "回复图片上传失败: %v", *body)) return Fail(err);
    json_reply = BodyDocument(*body);
  } else {
    if (!Confirmed(params))
      return Fail(core::Validation("删除回复是不可逆操作，需要 --yes 确认").WithHint(kConfirmHint));
    const std::string reply_id = GetStr(params, "reply_id");
    if (reply_id.empty()) return Fail(core::Validation("删除回复时 reply_id 不能为空"));
    if (replier_id.empty()) return Fail(core::Validation("删除回复时 replier_id 不能为空 (回复人用户 ID)"));
    reply_obj["id"] = reply_id;
    // Deleting sends an empty body document.
    json_reply = "{}";
  }

  auto reply = CallReply(kToolDoReply, {{"reply_type", reply_type},
                                        {"feed", std::move(feed)},
                                        {"comment", std::move(comment)},
                                        {"reply", std::move(reply_obj)},
                                        {"json_reply", json_reply}});
  if (!reply.ok()) return Fail(reply.error());
  if (!body) return Answer(std::move(*reply), MessageHint("回复已删除"));
  return Answer(PublishResult(*reply, "reply", "replyId", "回复时间", "reply_id", *body, guild_id, channel_id, feed_id),
                MessageHint("回复发布成功"));
}

// like_type 3 and 5 set status 1, and every other value sets 0; 5 and 6 act on a reply. Example:
// type 6 targets reply_id with status 0. The comment's own like_info status is 1 only for type 3.
core::HandlerResult DoLike(const core::Params& params) {
  const int64_t like_type = core::GetInt(params, "like_type", 3);
  const std::string comment_id = GetStr(params, "comment_id");
  core::Object feed =
      FeedObject(GetStr(params, "feed_id"), GetStr(params, "feed_author_id"), GetStr(params, "feed_create_time"),
                 GetStr(params, "guild_id"), GetStr(params, "channel_id"));
  const bool on_reply = like_type == 5 || like_type == 6;
  const std::string reply_id = GetStr(params, "reply_id");
  if (on_reply && reply_id.empty()) return Fail(core::Validation("点赞回复时 reply_id 不能为空"));

  const int64_t status = like_type == 3 || like_type == 5 ? 1 : 0;
  core::Object args{
      {"like_type", like_type},
      {"like", core::Object{{"id", on_reply ? reply_id : comment_id}, {"status", status}}},
      {"feed", std::move(feed)},
      {"comment", core::Object{{"id", comment_id},
                               {"post_user", User(GetStr(params, "comment_author_id"))},
                               {"like_info", core::Object{{"id", comment_id},
                                                          {"status", like_type == 3 ? 1 : 0},
                                                          {"count", core::GetInt(params, "comment_like_count", 0)}}}}},
  };
  // The reply author is required only for reply likes. This check runs after the arguments are
  // built but before any call is made.
  if (on_reply) {
    const std::string author = GetStr(params, "reply_author_id");
    if (author.empty()) return Fail(core::Validation("点赞/取消回复时 reply_author_id 不能为空"));
    args["reply"] = core::Object{
        {"id", reply_id},
        {"post_user", User(author)},
        {"like_info",
         core::Object{{"id", reply_id}, {"status", status}, {"count", core::GetInt(params, "reply_like_count", 0)}}}};
  }
  auto reply = CallReply(kToolDoLike, args);
  if (!reply.ok()) return Fail(reply.error());
  // The message follows status: 1 reports a like, 0 an unlike.
  return Answer(std::move(*reply), MessageHint(status == 1 ? "点赞成功" : "取消点赞成功"));
}

}  // namespace commands::feed
