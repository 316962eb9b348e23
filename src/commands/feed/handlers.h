// Handlers of the feed domain's read commands and post actions. Each takes
// the parameter map (only the keys a user set, plus standard input) and
// returns data, a display hint and an error. Read handlers never fail on
// the shape of a reply; only get-feed-detail answers not_found.
#pragma once

#include "core/registry.h"

namespace commands::feed {

// Post lists and search: {"feeds" (summary rows), "has_more",
// "feed_attach_info", "total"} and {"total", "has_more", "guild_feeds",
// "highlight_words", "next_page_cookie"} ("table"). The shortcuts call
// GetGuildFeeds with "guild_id", "get_type" and "count", and
// SearchGuildFeeds with their own map.
core::HandlerResult GetGuildFeeds(const core::Params& params);
core::HandlerResult GetChannelTimelineFeeds(const core::Params& params);
core::HandlerResult SearchGuildFeeds(const core::Params& params);
// One post: {"feed": post detail record} ("feed" card); "feed_id" alone
// is enough.
core::HandlerResult GetFeedDetail(const core::Params& params);
// {"feed_id", "share_url"} ("detail"); an empty link is no error.
core::HandlerResult GetFeedShareURL(const core::Params& params);

// Post actions ("message" with a fixed summary).
core::HandlerResult DoFeedPrefer(const core::Params& params);
core::HandlerResult TopFeed(const core::Params& params);
core::HandlerResult SetFeedEssence(const core::Params& params);
core::HandlerResult PushEssenceFeed(const core::Params& params);
core::HandlerResult MoveFeed(const core::Params& params);

// Comments with reply previews, further reply pages, interaction notices.
core::HandlerResult GetFeedComments(const core::Params& params);
core::HandlerResult GetNextPageReplies(const core::Params& params);
core::HandlerResult GetNotices(const core::Params& params);

// Post writing: publish (a result record, "message" "帖子发布成功") and
// edit (the service's reply, "message" "帖子编辑成功"). Every failure is a
// validation error except those the edit names (not_found, internal).
// The quick-publish shortcut calls PublishFeed with its own map.
core::HandlerResult PublishFeed(const core::Params& params);
core::HandlerResult AlterFeed(const core::Params& params);

// Post deletion (the reply, "帖子已删除"); the sign always holds both ids.
core::HandlerResult DelFeed(const core::Params& params);
// Comments and replies: comment_type / reply_type 1 publishes (a result
// record with the time, the new id, content, the input's "at_users" and the
// post's share link), any other value deletes and needs "__yes" (set only
// by the --yes flag). "ref" >= 1 without "feed_id" fills the ids from the
// stored notice of that number. The search-and-comment shortcut calls
// DoComment with its own map.
core::HandlerResult DoComment(const core::Params& params);
core::HandlerResult DoReply(const core::Params& params);
// Comment and reply likes: like_type 3/4 (comment), 5/6 (reply).
core::HandlerResult DoLike(const core::Params& params);

// One reply record as its row (comment previews and reply pages).
core::Object ProcessReply(const core::Value& record);
// One interaction notice as {"type","guild_name","guild_id","feed_id",
// "summary","create_time"}.
core::Object CleanNotice(const core::Value& record);

}  // namespace commands::feed
