/*
 * Runs the post action handlers (prefer, top, essence, push and move) against a scripted caller
 * and checks each result as one line of text. Outcome gives all five action tools the same reply,
 * runs one handler, and returns either the error's type and message or the single recorded call's
 * tool and arguments, then the returned data and the summary. The Outcomes table compares those
 * lines. A second test checks that when the tool call itself fails, its error and hint come back
 * as they are, with no data.
 */
#include <gtest/gtest.h>

#include "commands/feed/handlers.h"
#include "support/scripted_caller.h"

namespace commands::feed {
namespace {

using testsupport::CallerScope;
using testsupport::Dump;
using testsupport::J;

// The outcome as one line: the error, or tool, arguments, data and summary.
std::string Outcome(const core::HandlerFunc& h, const std::string& params, const std::string& reply = "{}") {
  // The scope is local to Outcome, so mcp->calls holds only this handler's calls and nothing
  // carries over between table rows.
  CallerScope mcp;
  // Each tool gets the same reply, so a row need not name the tool its handler calls; the tool
  // name at the front of the result line shows which one was used.
  for (const char* tool : {"do_feed_prefer", "top_feed_action", "batch_essence", "push_essence_feed", "move_feed"})
    mcp->OnStructured(tool, reply);
  auto r = h(J(params).as_object());
  if (r.err) {
    auto c = core::AsCLIError(r.err);
    // No expected text ends in "(after a call)", so every refusal in the table must happen before
    // the tool is called.
    return c->type + ": " + c->message + (mcp->calls.empty() ? "" : " (after a call)");
  }
  // A success must make exactly one call, because the line below reads only calls[0]; a second
  // call would otherwise go unchecked.
  EXPECT_EQ(mcp->calls.size(), 1u);
  EXPECT_EQ(r.hint->layout, "message");
  // Example: DoFeedPrefer with {"feed_id":"F"} and reply {"ok":1} gives the arguments
  // {"action":1,"feed_id":"F"}, so action defaults to 1, and the data is the reply unchanged.
  return mcp->calls[0].tool + " " + Dump(mcp->calls[0].args) + " -> " + Dump(r.data) + " | " + r.hint->summary;
}

// The rows show that text numbers such as "3" are sent as numbers, a blank channel_id is dropped,
// and some handlers overwrite reply members: TopFeed's action becomes a text label,
// SetFeedEssence's feed_id becomes the requested id, and MoveFeed's target_channel_id becomes the
// requested channel. TopFeed checks feed_id, user_id, create_time and guild_id in that order, and
// checks action last.
TEST(PostActions, Outcomes) {
  struct Case {
    core::HandlerFunc h;
    std::string params, reply, want;
  } cases[] = {
      {DoFeedPrefer, R"({"feed_id":"F"})", R"({"ok":1})",
       R"(do_feed_prefer {"action":1,"feed_id":"F"} -> {"ok":1} | 帖子点赞成功)"},
      {DoFeedPrefer, R"({"feed_id":"F","action":"3","guild_id":"1","channel_id":" "})", "{}",
       R"(do_feed_prefer {"action":3,"feed_id":"F","guild_id":"1"} -> {} | 取消帖子点赞成功)"},
      {TopFeed, R"({"feed_id":"F","user_id":"u","create_time":"9","guild_id":"1"})", R"({"action":"raw","x":2})",
       R"(top_feed_action {"action":1,"create_time":"9","feed_id":"F","guild_id":"1","top_type":1,"user_id":"u"})"
       R"( -> {"action":"置顶","feed_id":"F","x":2} | 帖子置顶成功)"},
      {TopFeed, R"({"feed_id":"F","user_id":"u","create_time":"9","guild_id":"1","action":2,"top_type":7})", "{}",
       R"(top_feed_action {"action":2,"create_time":"9","feed_id":"F","guild_id":"1","top_type":7,"user_id":"u"})"
       R"( -> {"action":"取消置顶","feed_id":"F"} | 帖子取消置顶成功)"},
      {TopFeed, R"({"action":3})", "{}", "validation: feed_id 不能为空"},
      {TopFeed, R"({"feed_id":"F"})", "{}", "validation: user_id (帖子发表者) 不能为空"},
      {TopFeed, R"({"feed_id":"F","user_id":"u"})", "{}", "validation: create_time 不能为空"},
      {TopFeed, R"({"feed_id":"F","user_id":"u","create_time":"9"})", "{}", "validation: guild_id 不能为空"},
      {TopFeed, R"({"feed_id":"F","user_id":"u","create_time":"9","guild_id":"1","action":3})", "{}",
       "validation: action 仅支持 1(置顶) 或 2(取消置顶)"},
      {SetFeedEssence, R"({"feed_id":"F","guild_id":"1"})", R"({"feed_id":"other"})",
       R"(batch_essence {"action":1,"feed_ids":["F"]} -> {"action":"设置精华","feed_id":"F"} | 设置精华成功)"},
      {SetFeedEssence, R"({"feed_id":"F","action":2})", "{}",
       R"(batch_essence {"action":2,"feed_ids":["F"]} -> {"action":"取消精华","feed_id":"F"} | 取消精华成功)"},
      {SetFeedEssence, R"({"action":2})", "{}", "validation: feed_id 不能为空"},
      {SetFeedEssence, R"({"feed_id":"F","action":0})", "{}", "validation: action 仅支持 1(设置精华) 或 2(取消精华)"},
      {PushEssenceFeed, R"({"feed_id":"F"})", R"({"countInfo":{"remainingCount":2,"maxCount":null},"other":1})",
       R"(push_essence_feed {"feed_id":"F"} -> {"feed_id":"F","max_count":null,"remaining_count":2} | 精华帖推送成功)"},
      {PushEssenceFeed, R"({"feed_id":"F"})", R"({"countInfo":"x"})",
       R"(push_essence_feed {"feed_id":"F"} -> {"feed_id":"F"} | 精华帖推送成功)"},
      {PushEssenceFeed, "{}", "{}", "validation: feed_id 不能为空"},
      {MoveFeed, R"({"guild_id":"1","channel_id":"3","original_channel_id":"2","feed_id":"F"})",
       R"({"target_channel_id":"old","moved":true})",
       R"(move_feed {"channel_id":"3","feed_id":"F","guild_id":"1","original_channel_id":"2"})"
       R"( -> {"feed_id":"F","moved":true,"target_channel_id":"3"} | 帖子移动成功)"},
      // Compared as texts: "03" is another channel than "3".
      {MoveFeed, R"({"channel_id":"03","original_channel_id":"3"})", "{}",
       R"(move_feed {"channel_id":"03","feed_id":"","guild_id":"","original_channel_id":"3"})"
       R"( -> {"feed_id":"","target_channel_id":"03"} | 帖子移动成功)"},
      {MoveFeed, R"({"guild_id":"1","channel_id":"3","original_channel_id":"3","feed_id":"F"})", "{}",
       "validation: 目标版块与当前版块相同，无需移动"},
  };
  // Several rows share a handler, so the params text labels any failure.
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.h, c.params, c.reply), c.want) << c.params;
}

// The scripted error is a network error with a hint; the type and hint are still there afterwards,
// so the handler returns the call's error without wrapping it in a validation error.
TEST(PostActions, FailedCallPassesThrough) {
  CallerScope mcp;
  mcp->OnError("do_feed_prefer", core::NetworkError("down").WithHint("retry"));
  auto r = DoFeedPrefer({{"feed_id", "F"}});
  auto c = core::AsCLIError(r.err);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->type, "network");
  EXPECT_EQ(c->hint, "retry");
  EXPECT_TRUE(r.data.is_null());
}

}  // namespace
}  // namespace commands::feed
