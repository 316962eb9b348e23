// Handlers of the feed domain's read commands and post actions. Each takes
// the parameter map (only the keys a user set, plus standard input) and
// returns data, a display hint and an error. Read handlers never fail on
// the shape of a reply; only get-feed-detail answers not_found.
#pragma once

#include "core/registry.h"

namespace kiv::feed {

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

// One reply record as its row (comment previews and reply pages).
core::Object processReply(const core::Value& record);
// One interaction notice as {"type","guild_name","guild_id","feed_id",
// "summary","create_time"}.
core::Object cleanNotice(const core::Value& record);

}  // namespace kiv::feed
