// Human output of a post list and a post card, compared with stored texts
// (colour sequences removed). BCLI_UPDATE_GOLDEN=1 rewrites the files.
#include <gtest/gtest.h>

#include "commands/feed/handlers.h"
#include "support/golden.h"
#include "support/scripted_caller.h"

namespace commands::feed {
namespace {

using testsupport::CallerScope;

// Stops the test on a handler error. Otherwise it renders the result as a terminal user would see
// it and compares that text with the named file in the golden directory.
void ExpectGolden(const std::string& name, const core::HandlerResult& r) {
  ASSERT_FALSE(r.err) << r.err.message();
  testsupport::CompareGolden("tests/commands/feed/golden", name, testsupport::RenderHuman(r));
}

// Covers a title given as rich text and as a plain string, nickName versus poster.nick, and a page
// that is not finished.
TEST(FeedHumanGolden, GuildFeedList) {
  CallerScope mcp;
  mcp->OnStructured("get_guild_feeds", R"({"isFinish":false,"feedAttachInfo":"n","feeds":[
      {"id":"B_1","title":{"contents":[{"type":1,"textContent":{"text":"周末活动报名开始啦"}}]},"nickName":"小明",
       "createTime":1700000000,"totalPrefer":{"count":12},"commentCount":3},
      {"id":"B_2","title":"An English title that is rather long and will be cut to fit the column",
       "poster":{"nick":"Someone With A Long Nick"},"createTime":1700003600,"preferCount":1234567}]})");
  ExpectGolden("get-guild-feeds.txt", GetGuildFeeds({{"guild_id", "1"}}));
}

// The card includes a share link, so get_share_url is scripted alongside get_feed_detail on the
// same caller.
TEST(FeedHumanGolden, PostCard) {
  CallerScope mcp;
  // Mentions, line breaks, images, videos and the channel sign ids all feed into the rendered
  // card.
  mcp->OnStructured("get_feed_detail", R"({"feed":{"id":"B_01000000ffffffff123456",
      "title":{"contents":[{"type":1,"textContent":{"text":"新版本更新说明"}}]},
      "contents":{"contents":[{"type":1,"textContent":{"text":"修复了若干问题，感谢 "}},
                              {"type":2,"atContent":{"user":{"id":"9","nick":"测试组"}}},
                              {"type":1,"textContent":{"text":" 的反馈。\n下个版本见！"}}]},
      "poster":{"nick":"管理员","id":"77"},"createTime":1700000000,"commentCount":5,"preferCount":42,
      "images":[{"picUrl":"https://img.example.com/a.png"}],"videos":[{"playUrl":"https://v.example.com/v.mp4"}],
      "channelInfo":{"name":"公告","guildName":"示例频道","sign":{"guild_id":"11","channel_id":"22"}}}})");
  mcp->OnStructured("get_share_url", R"({"url":"https://s.example.com/f/1"})");
  ExpectGolden("get-feed-detail.txt", GetFeedDetail({{"feed_id", "B_01000000ffffffff123456"}}));
}

// One scripted caller serves both handlers. An empty notices list still renders output, and that
// text is kept in its own golden file.
TEST(FeedHumanGolden, CommentsAndEmptyNotices) {
  CallerScope mcp;
  mcp->OnStructured("get_feed_comments", R"({"vecComment":[{"id":"c1","postUser":{"nick":"甲"},"content":"沙发!",
      "createTime":1700000000,"replyCount":2,"likeInfo":{"count":1}}]})");
  ExpectGolden("get-feed-comments.txt", GetFeedComments({{"feed_id", "F"}}));
  mcp->OnStructured("get_interact_notice", R"({"notices":[]})");
  ExpectGolden("get-notices-empty.txt", GetNotices({}));
}

}  // namespace
}  // namespace commands::feed
