/*
 * Turns a notice's reference number into the post and comment it concerns, and finds a comment on
 * a post from that post's comment list. ResolveNoticeRef reads the notice state and baseline from
 * the default notice directory. It refuses when notices are not active, when no record has that
 * number, or when the record has no post id. ResolveCommentFromRef fetches one page of comments
 * through the comments tool and picks one by comment id, or by author nick, or else the first.
 * "Nothing found" is an empty optional rather than an error, so callers can go on without a
 * comment.
 */
#include "channel/convert.h"
#include "commands/feed/readers.h"
#include "commands/feed/refs.h"
#include "commands/feed/tools.h"
#include "core/format.h"
#include "core/reply_text.h"
#include "mcp/client.h"
#include "notices/baseline.h"
#include "notices/state.h"

namespace commands::feed {

core::Result<NoticeRefResolved> ResolveNoticeRef(int64_t ref) {
  const notices::StateManager sm = notices::NewStateManager(notices::DefaultNoticeDir());
  auto state = sm.LoadState();
  // A state that fails to load and a state that is inactive both give the same "notices not
  // enabled" validation error.
  if (!state.ok() || !state->active) return core::Validation("频道消息通知未开启，无法通过 --ref 查找通知");
  auto baseline = notices::NewBaselineManager(sm.Path("baseline.json")).Load();
  // The baseline is read from baseline.json inside the state manager's directory. A read failure
  // is a plain error, not a validation error.
  if (!baseline.ok()) return core::Error::Plain(core::Format("读取通知基线失败: %v", {baseline.error()}));
  const notices::RecentNotice* n = notices::FindRecentNoticeByRef(*baseline, ref);
  if (!n) return core::Validation(core::Format("未找到编号 #%d 的通知记录", {ref}));
  if (n->feed_id.empty()) return core::Validation(core::Format("#%d 的通知不支持评论/回复（无帖子关联）", {ref}));
  // Aggregate initialisation: the order of these fields must match the member order of
  // NoticeRefResolved.
  return NoticeRefResolved{n->feed_id,     n->guild_id,  n->channel_id, n->feed_create_time,  n->feed_author_id,
                           n->poster_nick, n->poster_id, n->comment_id, n->comment_author_id, n->comment_create_time,
                           n->reply_id,    n->type};
}

namespace {

// Reads the comment id under any of its three key spellings; the same reader is used for matching
// and for the result.
std::string CommentID(const core::Value& c) { return channel::FirstStr(c, {"id", "commentId", "comment_id"}); }

}  // namespace

core::Result<std::optional<CommentResolved>> ResolveCommentFromRef(const std::string& feed_id,
                                                                   const std::string& guild_id,
                                                                   const std::string& channel_id,
                                                                   const std::string& nick,
                                                                   const std::string& comment_id) {
  // Only this single page of comments is searched, so a comment outside it resolves to nothing.
  core::Object args{{"feedId", feed_id},
                    {"channelSign", core::Object{{"guild_id", guild_id}, {"channel_id", channel_id}}},
                    {"listNum", 20},
                    {"rankingType", 2},
                    {"replyListNum", 0}};
  auto result = mcp::CallMCP(kToolGetFeedComments, args);
  if (!result.ok()) return core::Error::Plain(core::Format("获取评论列表失败: %v", {result.error()}));
  const core::Value reply(channel::GetStructuredContent(*result));
  const core::Value& list = Member(reply, "vecComment");
  // A missing, non-list or empty comment list gives an empty optional, not an error.
  if (!list.is_list() || list.list_size() == 0) return std::optional<CommentResolved>();
  const core::List comments = list.to_list();

  const core::Value* picked = nullptr;
  if (!comment_id.empty()) {
    // A known comment id is never paired with another comment's author and
    // time: only that comment counts.
    for (const core::Value& c : comments) {
      // Entries that are not objects are skipped, and the first comment whose id matches wins.
      if (c.is_object() && CommentID(c) == comment_id) {
        picked = &c;
        break;
      }
    }
  } else {
    // With no comment id, the first comment whose author nick equals nick is taken. An empty nick
    // skips this search.
    if (!nick.empty()) {
      for (const core::Value& c : comments) {
        const core::Value& author = c.is_object() ? OrNull(core::FirstMap(c, {"postUser", "post_user"})) : kNull;
        if (author.is_object() && channel::FirstStr(author, {"nick", "nickName", "nick_name"}) == nick) {
          picked = &c;
          break;
        }
      }
    }
    // Fallback when no nick matched or no nick was given: the first comment, if it is an object. A
    // given comment id never reaches this fallback.
    if (!picked && comments.front().is_object()) picked = &comments.front();
  }
  // A picked comment that has no id is treated as not found.
  if (!picked || CommentID(*picked).empty()) return std::optional<CommentResolved>();

  CommentResolved out{CommentID(*picked), {}, {}};
  // Tries postUser before post_user and stops at the first key that yields a non-empty author id;
  // if neither does, the author id stays empty.
  for (const char* key : {"postUser", "post_user"}) {
    const core::Value& user = Member(*picked, key);
    if (user.is_object()) out.comment_author_id = channel::FirstStr(user, {"id", "tinyId", "tiny_id"});
    if (!out.comment_author_id.empty()) break;
  }
  // The create time is read as reply text under either spelling and may stay empty.
  out.comment_create_time = core::FirstReplyText(*picked, {"createTime", "create_time"}, core::kNonEmptyText);
  return std::optional<CommentResolved>(std::move(out));
}

}  // namespace commands::feed
