// Names of the channel service's tools that the feed commands call. Every
// call goes through mcp::CallMCP (argument keys turned into camelCase)
// except the comment page of get-feed-comments, which is sent with
// mcp::CallMCPRaw because the service expects its mixed key spellings.
#pragma once

namespace commands::feed {

inline constexpr const char* kToolGetGuildFeeds = "get_guild_feeds";
inline constexpr const char* kToolGetChannelTimelineFeeds = "get_channel_timeline_feeds";
inline constexpr const char* kToolSearchGuildFeed = "get_search_guild_feed";
inline constexpr const char* kToolGetFeedDetail = "get_feed_detail";
inline constexpr const char* kToolGetShareURL = "get_share_url";
inline constexpr const char* kToolDoFeedPrefer = "do_feed_prefer";
inline constexpr const char* kToolTopFeedAction = "top_feed_action";
inline constexpr const char* kToolBatchEssence = "batch_essence";
inline constexpr const char* kToolPushEssenceFeed = "push_essence_feed";
inline constexpr const char* kToolMoveFeed = "move_feed";
inline constexpr const char* kToolGetFeedComments = "get_feed_comments";
inline constexpr const char* kToolGetNextPageReplies = "get_next_page_replies";
inline constexpr const char* kToolGetInteractNotice = "get_interact_notice";
inline constexpr const char* kToolPublishFeed = "publish_feed";
inline constexpr const char* kToolAlterFeed = "alter_feed";
inline constexpr const char* kToolDelFeed = "del_feed";
inline constexpr const char* kToolDoComment = "do_comment";
inline constexpr const char* kToolDoReply = "do_reply";
inline constexpr const char* kToolDoLike = "do_like";

}  // namespace commands::feed
