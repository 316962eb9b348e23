/*
 * Tests how RenderFeedCard lays out a post when no picture can be drawn. The fixture selects
 * half-block pictures and installs an images hook that records each URL and returns an HTTP 404
 * error. Every picture therefore falls back to a text link, and each test checks both the URLs
 * that were fetched and the text Capture collects from the error stream.
 */
#include <gtest/gtest.h>

#include "effects/effects.h"
#include "ui/image.h"
#include "ui/render.h"
#include "ui_test_helpers.h"

using core::List;
using core::Object;
using core::ObjectList;
using core::StringList;
using core::Value;
using uitest::Capture;

namespace {

// Every picture fetch fails, and is recorded.
class FailingFetches : public ::testing::Test {
 protected:
  void SetUp() override {
    fx_.image_protocol(ui::ImageProtocol::HalfBlocks)
        .images([this](const std::string& url) -> core::Result<std::string> {
          // Recorded in call order, so the tests can check both which pictures were tried and in
          // what order.
          fetched.push_back(url);
          return core::Error::Plain("HTTP 404");
        });
  }
  std::vector<std::string> fetched;
  effects::Override fx_;
};

// The 50-character line drawn under a title.
std::string Rule() {
  std::string r;
  for (int i = 0; i < 50; i++) r += "─";
  return r;
}

// The cover is fetched first, then the images; empty entries are skipped. Of the videos, only
// non-empty strings count, so the empty one and the number 3 are dropped. The empty channel_name
// is left out of the meta line. 12.9 likes show as 12, while a comment count given as the string
// "12" shows as 0.
TEST_F(FailingFetches, FullCardListsLinksWhenNoPictureDraws) {
  Capture cap;
  Object post = {
      {"title", "标题"},
      {"content", "正文"},
      {"cover", "https://img/c.png"},
      {"images", StringList{"https://img/1.png", "", "https://img/2.png"}},
      {"videos", List{Value("https://v/1.mp4"), Value(""), Value(3)}},
      {"author", "作者"},
      {"guild_name", "频道"},
      {"channel_name", ""},
      {"create_time", "2024-01-02 03:04:05"},
      {"prefer_count", 12.9},
      {"comment_count", "12"},
      {"share_url", "https://share/x"},
  };
  ui::RenderFeedCard(post);
  EXPECT_EQ(fetched, (std::vector<std::string>{"https://img/c.png", "https://img/1.png", "https://img/2.png"}));
  std::string expected = "\n标题\n" + Rule() + "\n正文" + std::string(74, ' ') + "\n" +
                         "[3 张图片]\n"
                         "  📷 图片1: https://img/c.png\n"
                         "  📷 图片2: https://img/1.png\n"
                         "  📷 图片3: https://img/2.png\n"
                         "[1 个视频]\n"
                         "  🎬 视频1: https://v/1.mp4\n"
                         "\n"
                         "作者 | 频道 | 2024-01-02 03:04:05\n"
                         "点赞 12  评论 0  https://share/x\n"
                         "\n";
  EXPECT_EQ(cap.Err(), expected);
}

// The cover plus eight images make nine pictures, but only six fetches are tried. The card then
// opens with a count of the rest (9 − 6 = 3) before listing all nine links.
TEST_F(FailingFetches, TriesSixPicturesAndCountsTheRest) {
  Capture cap;
  StringList images;
  for (int i = 1; i <= 8; i++) images.push_back("https://img/" + std::to_string(i));
  ui::RenderFeedCard(Object{{"cover", "https://img/c"}, {"images", images}});
  EXPECT_EQ(fetched.size(), 6u);
  EXPECT_EQ(fetched.front(), "https://img/c");
  std::string out = cap.Err();
  EXPECT_EQ(out.rfind("  ... 还有 3 张图片\n[9 张图片]\n", 0), 0u) << out;
  EXPECT_NE(out.find("  📷 图片9: https://img/8\n"), std::string::npos);
  // No title: no rule; no meta: the counters follow the empty line.
  EXPECT_EQ(out.find("─"), std::string::npos);
  EXPECT_NE(out.find("\n\n点赞 0  评论 0\n\n"), std::string::npos);
}

// An object whose only member is "feed" is unwrapped. Record lists are read from picUrl or url for
// pictures and playUrl or url for videos; the empty picUrl is skipped, and an int64 comment count
// shows as is.
TEST_F(FailingFetches, SoleFeedMemberIsUnwrappedAndRecordListsAreRead) {
  Capture cap;
  Object inner = {
      {"title", "T"},
      {"images", ObjectList{{{"picUrl", "https://img/p"}}, {{"url", "https://img/u"}}, {{"picUrl", ""}}}},
      {"videos", ObjectList{{{"playUrl", "https://v/p"}, {"duration", 3}}, {{"url", "https://v/u"}}}},
      {"comment_count", int64_t{5}},
  };
  ui::RenderFeedCard(Object{{"feed", inner}});
  EXPECT_EQ(fetched, (std::vector<std::string>{"https://img/p", "https://img/u"}));
  std::string out = cap.Err();
  EXPECT_NE(out.find("[2 个视频]\n  🎬 视频1: https://v/p\n  🎬 视频2: https://v/u\n"), std::string::npos);
  EXPECT_NE(out.find("点赞 0  评论 5"), std::string::npos);

  // Next to any other member, "feed" is not unwrapped and the outer object is drawn.
  Capture whole;  // "feed" beside another member: the object is the post
  ui::RenderFeedCard(Object{{"feed", inner}, {"title", "outer"}});
  EXPECT_NE(whole.Err().find("outer"), std::string::npos);
}

// The escape sequence is removed from the printed link, but the fetch gets the URL byte for byte.
TEST_F(FailingFetches, LinksAreSanitisedButFetchedUnchanged) {
  Capture cap;
  ui::RenderFeedCard(Object{{"cover", "https://img/\x1b[2Jx"}});
  EXPECT_EQ(fetched, std::vector<std::string>{"https://img/\x1b[2Jx"});
  // RawErr is searched so that any escape that got through would be found.
  EXPECT_EQ(cap.RawErr().find("\x1b[2J"), std::string::npos);
}

}  // namespace
