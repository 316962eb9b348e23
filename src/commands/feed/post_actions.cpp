// Post actions: like, pin, essence, essence notice and move. Each makes one
// tool call and answers with a short confirmation.
#include <string>

#include "channel/convert.h"
#include "commands/feed/handlers.h"
#include "commands/feed/result.h"
#include "commands/feed/tools.h"
#include "core/format.h"
#include "core/params.h"

namespace commands::feed {

// action defaults to 1 and is not validated: any other value is sent as is and reported with the
// cancel message.
core::HandlerResult DoFeedPrefer(const core::Params& params) {
  const int64_t action = core::GetInt(params, "action", 1);
  core::Object args{{"feed_id", core::GetStr(params, "feed_id")}, {"action", action}};
  // guild_id and channel_id are added only when non-empty, so the tool never receives empty values
  // for them.
  for (const char* key : {"guild_id", "channel_id"}) {
    if (std::string v = core::GetStr(params, key); !v.empty()) args[key] = v;
  }
  auto reply = CallReply(kToolDoFeedPrefer, args);
  if (!reply.ok()) return Fail(reply.error());
  return Answer(std::move(*reply), MessageHint(action == 1 ? "帖子点赞成功" : "取消帖子点赞成功"));
}

// Pins or unpins a post. feed_id, user_id, create_time and guild_id are all required, and action
// must be 1 or 2. top_type defaults to 1 and is forwarded without a check.
core::HandlerResult TopFeed(const core::Params& params) {
  const std::string feed_id = core::GetStr(params, "feed_id");
  const std::string user_id = core::GetStr(params, "user_id");
  const std::string create_time = core::GetStr(params, "create_time");
  const std::string guild_id = core::GetStr(params, "guild_id");
  const int64_t action = core::GetInt(params, "action", 1);
  if (feed_id.empty()) return Fail(core::Validation("feed_id 不能为空"));
  if (user_id.empty()) return Fail(core::Validation("user_id (帖子发表者) 不能为空"));
  if (create_time.empty()) return Fail(core::Validation("create_time 不能为空"));
  if (guild_id.empty()) return Fail(core::Validation("guild_id 不能为空"));
  if (action != 1 && action != 2) return Fail(core::Validation("action 仅支持 1(置顶) 或 2(取消置顶)"));

  core::Object args{{"feed_id", feed_id},   {"user_id", user_id}, {"create_time", create_time},
                    {"guild_id", guild_id}, {"action", action},   {"top_type", core::GetInt(params, "top_type", 1)}};
  auto reply = CallReply(kToolTopFeedAction, args);
  if (!reply.ok()) return Fail(reply.error());
  const std::string label = action == 1 ? "置顶" : "取消置顶";
  // The tool reply is treated as an object, and its action and feed_id keys are overwritten with
  // the readable label and the requested id.
  core::Object& out = reply->as_object();
  out["action"] = label;
  out["feed_id"] = feed_id;
  return Answer(std::move(*reply), MessageHint(core::Format("帖子%s成功", {label})));
}

// Sets or clears essence on one post by sending it as a one-element feed_ids list to the batch
// tool. action must be 1 or 2.
core::HandlerResult SetFeedEssence(const core::Params& params) {
  const std::string feed_id = core::GetStr(params, "feed_id");
  const int64_t action = core::GetInt(params, "action", 1);
  if (feed_id.empty()) return Fail(core::Validation("feed_id 不能为空"));
  if (action != 1 && action != 2) return Fail(core::Validation("action 仅支持 1(设置精华) 或 2(取消精华)"));

  // Wraps the single id in a list because the tool takes a batch.
  auto reply = CallReply(kToolBatchEssence, {{"feed_ids", core::StringList{feed_id}}, {"action", action}});
  if (!reply.ok()) return Fail(reply.error());
  const std::string label = action == 1 ? "设置精华" : "取消精华";
  core::Object& out = reply->as_object();
  out["action"] = label;
  out["feed_id"] = feed_id;
  return Answer(std::move(*reply), MessageHint(core::Format("%s成功", {label})));
}

// Pushes an essence post. Only feed_id is required.
core::HandlerResult PushEssenceFeed(const core::Params& params) {
  const std::string feed_id = core::GetStr(params, "feed_id");
  if (feed_id.empty()) return Fail(core::Validation("feed_id 不能为空"));
  auto reply = CallReply(kToolPushEssenceFeed, {{"feed_id", feed_id}});
  if (!reply.ok()) return Fail(reply.error());

  // The answer is built fresh rather than from the reply. Only remainingCount and maxCount under
  // countInfo are carried over, and only when present, so other reply fields are dropped.
  core::Object out{{"feed_id", feed_id}};
  if (const core::Value* info = reply->find("countInfo"); info && info->is_object()) {
    if (const core::Value* v = info->find("remainingCount")) out["remaining_count"] = *v;
    if (const core::Value* v = info->find("maxCount")) out["max_count"] = *v;
  }
  return Answer(std::move(out), MessageHint("精华帖推送成功"));
}

// Moves a post to another channel. No field is required here; the only local check refuses a move
// to the same channel.
core::HandlerResult MoveFeed(const core::Params& params) {
  const std::string guild_id = core::GetStr(params, "guild_id");
  const std::string channel_id = core::GetStr(params, "channel_id");
  const std::string original = core::GetStr(params, "original_channel_id");
  const std::string feed_id = core::GetStr(params, "feed_id");
  // An empty target never trips this check, so an empty channel_id is passed on to the tool
  // unchanged.
  if (!channel_id.empty() && channel_id == original) return Fail(core::Validation("目标版块与当前版块相同，无需移动"));

  auto reply = CallReply(
      kToolMoveFeed,
      {{"guild_id", guild_id}, {"channel_id", channel_id}, {"original_channel_id", original}, {"feed_id", feed_id}});
  if (!reply.ok()) return Fail(reply.error());
  core::Object& out = reply->as_object();
  out["feed_id"] = feed_id;
  // The target channel is echoed as target_channel_id alongside the reply's own fields.
  out["target_channel_id"] = channel_id;
  return Answer(std::move(*reply), MessageHint("帖子移动成功"));
}

}  // namespace commands::feed
