// Publishing and editing posts: checks, documents, layouts and answers.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "commands/feed/body.h"
#include "commands/feed/handlers.h"
#include "commands/feed/media.h"
#include "commands/feed/post_input.h"
#include "core/base64.h"
#include "core/json.h"
#include "effects/effects.h"
#include "support/fake_clock.h"
#include "support/scripted_caller.h"
#include "support/temp_home.h"

namespace commands::feed {
namespace {

using testsupport::CallerScope;
using testsupport::Dump;
using testsupport::J;

// The scripted publish reply returns this id, and the data checks expect it back as feed_id.
const std::string kFeed = "B_01000000ffffffff123456";

// Stand-in uploads: images become "https://img/<path>" with task id
// "T-<path>", videos "V-<path>"; "bad" paths fail.
class Posts : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetUnixNanos(1700000000123456789);
    fx_.clock(clock_);
    MediaOps ops;
    ops.upload_image = [this](const std::string& path, const std::string& guild, const std::string& channel, int64_t w,
                              int64_t h) -> core::Result<channel::upload::UploadedFile> {
      log += "image " + path + " " + guild + "/" + channel + " " + std::to_string(w) + "x" + std::to_string(h) + "\n";
      if (path.find("bad") != std::string::npos) return core::Error::Plain("文件不存在: " + path);
      return channel::upload::UploadedFile{"T-" + path, "M-" + path, "", 100, core::Base64Encode("ext:" + path)};
    };
    ops.image_record = [](std::string_view ext, int64_t w, int64_t h, const std::string& md5, int64_t size,
                          const std::string& uuid) {
      return core::Object{{"url", "https://img/" + std::string(ext.substr(4))},
                          {"width", w ? w : 800},
                          {"height", h ? h : 600},
                          {"md5", md5},
                          {"orig_size", size},
                          {"task_id", uuid}};
    };
    ops.upload_video = [this](const std::string& path, const std::string&, const std::string&, int64_t, int64_t,
                              int64_t, const std::string& cover) -> core::Result<core::Object> {
      log += "video " + path + " cover=" + cover + "\n";
      if (path.find("bad") != std::string::npos) return core::Error::Plain("upload failed");
      return core::Object{
          {"video_id", "V-" + path}, {"url", "https://v/" + path}, {"width", 640}, {"height", 360},
          {"duration", 5},           {"file_uuid", "U-" + path},   {"md5", "vm"},  {"cover_url", "https://c/" + path},
          {"task_id", "VT-" + path}};
    };
    ops.upload_comment_image = [](const std::string&, const std::string&,
                                  const std::string&) -> core::Result<core::Object> { return core::Object{}; };
    // Tests set ffmpeg to false so the video tool check fails and video publishing is refused.
    ops.ensure_ffmpeg = [this] { return ffmpeg; };
    ops.ffmpeg_hint = [] { return std::string("install ffmpeg"); };
    SetMediaForTest(ops);
  }
  // Resetting the hooks keeps these uploads from being used by tests outside this fixture.
  void TearDown() override { SetMediaForTest({}); }
  testsupport::FakeClock clock_;
  effects::Override fx_;

  // "type: message" of a failed run (and uploads made before it).
  std::string Refusal(const core::HandlerFunc& h, const std::string& params) {
    CallerScope mcp;
    mcp->OnStructured("get_feed_detail", detail);
    mcp->OnStructured("publish_feed", "{}");
    mcp->OnStructured("alter_feed", "{}");
    auto r = h(J(params).as_object());
    if (!r.err) return "no error";
    auto c = core::AsCLIError(r.err);
    return c->type + ": " + c->message;
  }

  // Runs a successful publish or edit; `doc` receives the parsed document.
  core::HandlerResult Run(const core::HandlerFunc& h, const std::string& params, const std::string& tool) {
    CallerScope mcp;
    mcp->OnStructured("publish_feed", R"({"feed":{"id":")" + kFeed + R"(","create_time":"1700000000"}})");
    mcp->OnStructured("alter_feed", R"({"ok":true})");
    mcp->OnStructured("get_share_url", R"({"url":"https://s/f"})");
    mcp->OnStructured("get_feed_detail", detail);
    auto r = h(J(params).as_object());
    EXPECT_FALSE(r.err) << r.err.message();
    for (const auto& call : mcp->calls) {
      if (call.tool != tool) continue;
      args = call.args;
      json_feed = call.args.at("json_feed").as_string();
      doc = J(json_feed);
    }
    return r;
  }

  // One line per upload, kept across runs until a test clears it.
  std::string log;
  bool ffmpeg = true;
  // The get_feed_detail reply for edits; with "{}" an edit finds no post.
  std::string detail = "{}";
  core::Object args;
  std::string json_feed;
  core::Value doc;
};

// Each row gets past every check before the one it trips, so the table follows the order of the
// checks. A numeric guild_id is shown as "1.234567e+06" and refused, while "00" passes as a guild
// id. Length limits count ASCII characters as half units, so 201 'a' in a title count as 100. The
// images total 19: 10 records plus 9 paths.
TEST_F(Posts, PublishRefusalsInCheckOrder) {
  const std::string ids = R"("guild_id":"1","channel_id":"2",)";
  const std::string both = "请同时提供 guild_id 和 channel_id；若要以作者身份全局发帖，两者均不传（或均传 0）。";
  struct Case {
    std::string params, want;
  } cases[] = {
      {R"({"channel_id":"2","content":"x"})",
       "缺少 guild_id：检测到 channel_id 已传入，但 guild_id 为空或 0。\n" + both},
      {R"({"guild_id":"1","channel_id":"0"})",
       "缺少 channel_id：检测到 guild_id 已传入，但 channel_id 为空或 0。\n" + both},
      {R"({"guild_id":1234567,"channel_id":"2"})", "guild_id 格式错误：\"1.234567e+06\" 不是有效的数字 ID"},
      {R"({"guild_id":"00","channel_id":"-2"})", "channel_id 格式错误：\"-2\" 不是有效的数字 ID"},
      {"{" + ids + R"("markdown_content":"m","content":"c"})", "markdown_content 与 content 不可同时传，请二选一"},
      {"{" + ids + R"("markdown_content":"m","content_file":"f"})",
       "markdown_content 与 content_file 不可同时传，请二选一"},
      {"{" + ids + R"("content":"c","content_file":"f"})", "content 和 content_file 不能同时使用，请只传其中一个"},
      {"{" + ids + R"("content_file":"./no/../missing.txt"})",
       "读取 content_file 失败: open missing.txt: no such file or directory"},
      {"{" + ids + R"("content":"## 标题"})",
       "检测到 content 中含有 Markdown 语法（如 ## 标题、**粗体**、- 列表、> 引用、```代码块``` 等）。\n"
       "--content 为纯文本模式，Markdown 语法不会被渲染，页面上会原样显示为符号。\n"
       "如需发布 Markdown 格式帖子，请提供 --title 并改用 --markdown-content（仅长贴支持）"},
      {"{" + ids + R"("content":"x","at_users":"a","at_user":["1"]})",
       R"(at_users 必须是数组格式，例如：[{"id":"tinyid","nick":"昵称"}])"},
      {"{" + ids + R"("content":"x","at_user":["12345678901:a","１２３:b"]})",
       "at-user ID \"１２３\" 看起来是 MIVO 号（长度 ≤ 10 位），请使用 tinyid（通常为 10 位以上的内部用户 ID）。"
       "可通过 get-feed-detail 或 get-feed-comments 返回的 author_id 字段获取 tinyid"},
      {"{" + ids + R"("content":"x","topic_names":"t"})", "topic_names 不能为空数组，请填写至少一个有效话题名"},
      {"{" + ids + R"("content":"x","topic_names":["a"," "]})", "topic_names[1] 的话题名不能为空"},
      {"{" + ids + R"("content":"x","topic_name":[]})", "--topic-name 不能为空，请填写有效话题名"},
      {"{" + ids + R"("content":"x","topic_name":[" "]})", "--topic-name 话题名不能为空"},
      {"{" + ids + R"("content":"x","link":[" |t"]})", "--link 的 URL 不能为空，格式：url|显示文字"},
      {"{" + ids + R"("content":"x","link":["example.com|t"]})", "--link URL 格式无效：\"example.com\""},
      {"{" + ids + R"("content":"x","link":["https://a/%zz"]})", "--link URL 格式无效：\"https://a/%zz\""},
      {"{" + ids + R"("content":"x","image":["a.jpg"],"video_paths":[{"file_path":"v.mp4"}]})",
       "短贴不支持图片与视频混合发布：请只使用 --image/file_paths 或只使用 --video/video_paths"},
      {"{" + ids + R"("title":"t","feed_type":3})", "feed_type 无效：3，合法值为 1（短贴）或 2（长贴）"},
      {"{" + ids + R"("markdown_content":"m"})",
       "短贴不支持 Markdown 发布，Markdown 仅长贴可用\n请提供 --title 升级为长贴后再使用 --markdown-content"},
      {"{" + ids + R"("title":"t","at_user":["12345678901:a"],"urls":[{"url":"u"}],"topic_name":["x"]})",
       "内容不能为空，请提供正文内容或图片/视频"},
      {"{" + ids + R"("feed_type":2,"content":"x"})", "长贴（feed_type=2）必须提供标题（title 参数）。"},
      {"{" + ids + R"j("title":"t","content":"x #[话题]()"})j",
       "长贴不支持话题标签，请改用短贴（去掉 title 或设置 feed_type=1）或移除话题参数"},
      {"{" + ids + R"("title":")" + std::string(201, 'a') + R"(","content":"x"})",
       "标题超过字数限制：100 字（上限 100 字）"},
      {"{" + ids + R"("content":")" + std::string(2001, 'a') + R"("})",
       "短贴正文超过字数限制：1000 字（上限 1000 字）。"},
      {"{" + ids + R"("content":"x","image":["a.jpg","b.MP4"]})",
       "file_paths 中包含视频文件：[b.MP4]。\n视频文件必须通过 video_paths 参数传入，用 file_paths 传视频会因 "
       "business_type=1002（图片）导致上传失败。\n请将视频路径移到 video_paths 参数后重试。"},
      {"{" + ids +
           R"("content":"x","images":[{},{},{},{},{},{},{},{},{},{}],"image":["1","2","3","4","5","6","7","8","9"]})",
       "图片数量超出限制：19 张（上限 18 张）"},
      {"{" + ids + R"("title":"t","video":["1","2","3","4","5","6"]})", "视频数量超出限制：6 个（长贴上限 5 个）"},
      {"{" + ids + R"("title":"t","markdown_content":"m","video":["v.mp4"]})",
       "传入了 1 个 video_paths，但 markdown_content 中没有任何 [video:N] 占位符。\n请在 markdown_content "
       "中需要插入视频的位置写上 [video:0]（第1个视频）、[video:1]（第2个）等占位符。"},
      {"{" + ids + R"("title":"t","markdown_content":"m","image_paths":[{"file_path":"a.png"}],"images":[{}]})",
       "传入了 1 个 image_paths，但 markdown_content 中没有任何 [(0,N)](@img) 占位符。\n请在 markdown_content "
       "中需要插入图片的位置写上 [(0,0)](@img)（第1张）、[(0,1)](@img)（第2张）等占位符。"},
      // After the checks: uploads, then the refusals that need them.
      {"{" + ids + R"("content":"x","image":["ok.jpg","bad.jpg"]})",
       "file_paths[1] (bad.jpg) 上传失败: 文件不存在: bad.jpg"},
      {"{" + ids + R"("content":"x","image_paths":[{"file_path":""}]})", "file_paths[0].file_path 为空"},
      {"{" + ids + R"("content":"x","video":["./bad.mp4"]})", "video_paths[0] (bad.mp4) 上传失败: upload failed"},
      {"{" + ids + R"("title":"t","markdown_content":"[video:1]","video":["v.mp4"]})",
       "Markdown 中引用了 [video:1]，但只上传了 1 个视频（索引从 0 开始）"},
      {"{" + ids + R"("title":"t","markdown_content":"m","at_users":[{"id":"1"}]})",
       "markdown 模式不支持 at_users / --at-user 参数。\n请在 markdown_content 中直接使用以下格式：\n"
       "  [@昵称](mmivoapi://markdown/mention?at_type=1&at_tinyid=<tinyid>)"},
  };
  // Every refusal in the table has the validation type.
  for (const auto& c : cases) EXPECT_EQ(Refusal(PublishFeed, c.params), "validation: " + c.want) << c.params;

  // With the video tool unavailable, the error carries the hook's hint, and it comes before any
  // tool call.
  ffmpeg = false;
  CallerScope mcp;
  auto r = PublishFeed(J("{" + ids + R"("content":"x","video":["v.mp4"]})").as_object());
  auto c = core::AsCLIError(r.err);
  EXPECT_EQ(c->message + " | " + c->hint, "ffmpeg 不可用，无法上传视频 | install ffmpeg");
  EXPECT_TRUE(mcp->calls.empty());
}

// A title of 100 wide characters is exactly at its limit. 20000 ASCII characters of body in a
// titled post (10000 units) pass. 2000 ASCII characters in a short post come to 1000 units, which
// is exactly the limit.
TEST_F(Posts, PublishLimitsPass) {
  // Exactly at the limits: 100 wide characters of title, 1000 units of body.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "中";
  EXPECT_EQ(Refusal(PublishFeed, R"({"title":")" + wide + R"(","content":")" + std::string(20000, 'b') + R"("})"),
            "no error");
  EXPECT_EQ(Refusal(PublishFeed, R"({"content":")" + std::string(2000, 'b') + R"(","link":["/p?q=1|t"]})"), "no error");
  // The invalid byte 0xff counts 1, 中 counts 1 and "a" counts 0.5, which gives 2.5.
  EXPECT_EQ(ContentLength("\xff中a"), 2.5);
  // Halves round to even: 100.5 shows as 100 and 101.5 as 102.
  EXPECT_EQ(LengthText(100.5), "100");
  EXPECT_EQ(LengthText(101.5), "102");
  for (const char* ok : {"https://a.b/c?d=%20", "/x", "mailto:x", "http://[::1]:80/", "https://u:p@h/"})
    EXPECT_TRUE(IsRequestURI(ok)) << ok;
  for (const char* bad : {"", "a b", ":x", "1a:b", "http://h:xx/", "https://h/\x01", "https://h/%4"})
    EXPECT_FALSE(IsRequestURI(bad)) << bad;
  // Ten-digit values are seconds and are multiplied by 1e9. Thirteen-digit values are milliseconds
  // and are multiplied by 1e6. 2^62 is out of range and gives 0.
  EXPECT_EQ(SecondsToNanos(1700000000), int64_t{1700000000000000000});
  EXPECT_EQ(SecondsToNanos(1700000000123), int64_t{1700000000123000000});
  EXPECT_EQ(SecondsToNanos(int64_t{1} << 62), 0);
  // Paths are cleaned as text only: "." and repeated slashes go, "b/.." cancels, ".." cannot climb
  // above "/", and an empty result becomes ".".
  EXPECT_EQ(CleanPath("./a//b/../c/"), "a/c");
  EXPECT_EQ(CleanPath("/../x"), "/x");
  EXPECT_EQ(CleanPath("a/.."), ".");
  EXPECT_EQ(CleanPath(""), ".");
}

// The fixed members every post document carries, as written.
const char kFixed[] = R"("feed_risk_info":{"declaration_type":0,"iconUrl":"","risk_content":""},"feed_source_type":0,)";
// These three blocks appear in that order and unchanged in every expected document, so a change to
// them breaks all the full-document comparisons.
const char kPlace[] = R"("media_lock_count":0,)";
const char kPoi[] =
    R"("poi":{"ad_info":{"adcode":0,"city":"","district":"","province":""},"address":"","location":{"lat":0,"lng":0},)"
    R"("poi_id":"","title":""},"poster":{"icon":{"iconUrl":""},"id":"","nick":""},"recommend_channels":[],"tagInfos":[],)"
    R"("third_bar":{"button_scheme":"","content_scheme":"","id":""},)";

// The content markup becomes separate elements: @[Ann](id) a mention, #[话题](7) a topic and
// [a<b](url) a link, each with pattern_id "1". Plain text keeps "&" raw. The layout starts with an
// empty paragraph and ends with a type 11 node. The topic is also copied into topic_contents,
// while at_users stays null.
TEST_F(Posts, PublishTextWithMentionTopicAndLink) {
  auto r = Run(
      PublishFeed,
      R"j({"guild_id":"1","channel_id":"2","content":"hi & @[Ann](144115218677563000) #[话题](7) [a<b](https://x.y/?a=1&b=2)"})j",
      "publish_feed");
  const std::string task = doc.find("client_task_id")->as_string();
  // 36 characters is the 8-4-4-4-12 hex form of an id.
  EXPECT_EQ(task.size(), 36u);
  const std::string layout = R"([{"nodes":[{"type":1}],"type":1},{"nodes":[{"content":"hi \u0026 ","type":1},)"
                             R"({"content":"@Ann","id":"144115218677563000","type":3},{"content":" ","type":1},)"
                             R"({"content":"#话题","id":"7","topicName":"话题","type":8},{"content":" ","type":1},)"
                             R"({"content":"a\u003cb","type":1},{"type":11}],"type":1}])";
  EXPECT_EQ(
      json_feed,
      R"({"at_users":null,"channelInfo":{"is_square":true,"name":"","sign":{"channel_id":"2","channel_type":0,"guild_id":"1"}},)"
      R"("client_task_id":")" +
          task +
          R"(","contents":{"contents":[)"
          R"({"pattern_id":"","text_content":{"text":"hi & "},"type":1},)"
          R"({"at_content":{"type":1,"user":{"id":"144115218677563000","nick":"Ann"}},"pattern_id":"1","type":2},)"
          R"({"pattern_id":"","text_content":{"text":" "},"type":1},)"
          R"({"pattern_id":"1","topic_content":{"show_status":1,"topic_id":"7","topic_name":"#话题"},"type":8},)"
          R"({"pattern_id":"","text_content":{"text":" "},"type":1},)"
          R"({"pattern_id":"1","type":3,"url_content":{"displayText":"a<b","type":10,"url":"https://x.y/?a=1&b=2"}}]},)"
          R"("createTime":0,"createTimeNs":0,)" +
          std::string(kFixed) + R"("feed_type":1,"files":[],"id":"","images":null,)" + kPlace + R"("patternInfo":)" +
          core::QuoteJSON(layout) + "," + kPoi +
          R"("title":{"contents":null},"topic_contents":[{"show_status":1,"topic_id":"7","topic_name":"#话题"}],"videos":null})");
  // Alongside json_feed, the call carries the channel sign with an empty poster id, and
  // client_content is empty because there is no media.
  EXPECT_EQ(Dump(args.at("feed")), R"({"channel_info":{"sign":{"channel_id":"2","guild_id":"1"}},"poster":{"id":""}})");
  EXPECT_EQ(Dump(args.at("client_content")), "{}");
  // The reply's text create_time "1700000000" comes back as the number create_time_raw.
  EXPECT_EQ(Dump(r.data), R"({"create_time_raw":1700000000,"feed_id":")" + kFeed + R"(","share_url":"https://s/f"})");
  EXPECT_EQ(r.hint->summary, "帖子发布成功");
}

// Source of 0x11 bytes only.
class ElevensRandom : public platform::Random {
 public:
  // Every byte is 0x11, so every id that comes from random bytes is predictable.
  std::string Bytes(size_t n) override { return std::string(n, '\x11'); }
};

// The client task id and every block id of a long post's layout come from
// the random effect.
TEST_F(Posts, IdsComeFromTheRandomEffect) {
  ElevensRandom random;
  effects::Override fx;
  fx.random(random);
  Run(PublishFeed, R"j({"guild_id":"1","channel_id":"2","title":"T","content":"a\n[x](https://e.com/a)"})j",
      "publish_feed");
  // Setting the 4.1 version and variant bits on all-0x11 bytes gives the block id below: 0x11
  // becomes 0x41 in the version byte and 0x91 in the variant byte.
  EXPECT_EQ(doc.find("client_task_id")->as_string(), "08888888-4444-4444-4444-111111112222");
  const std::string layout = doc.find("patternInfo")->as_string();
  const std::string block = "11111111-1111-4111-9111-111111111111";
  // Counts how many times the known block id appears. The regex then counts every id in that hex
  // form, so an id that did not come from the random source would make the two counts differ.
  size_t blocks = 0;
  for (size_t at = layout.find(block); at != std::string::npos; at = layout.find(block, at + 1)) ++blocks;
  EXPECT_EQ(blocks, 2u) << layout;  // the leading paragraph and the link
  const std::regex any_id(R"("id":"[0-9A-F]{8}-[0-9A-F]{4}-)");
  EXPECT_EQ(static_cast<size_t>(
                std::distance(std::sregex_iterator(layout.begin(), layout.end(), any_id), std::sregex_iterator())),
            blocks)
      << layout;
}

// The single ./a/../p.jpg path is cleaned to p.jpg and is the only upload, so --image wins over
// file_paths. Without guild and channel the upload gets "0/0" and zero size. Short posts point
// picUrl at a local thumbnail path keyed by the client task id. The record passed in keeps its md5
// m0 as its id there.
TEST_F(Posts, PublishMedia) {
  // Short post: local thumbnail paths, layout paragraphs per image, and the
  // input's image records counted first.
  auto r = Run(PublishFeed,
               R"({"content":"pics","images":[{"picUrl":"https://old","md5":"m0","width":1,"height":2}],)"
               R"("image_paths":null,"file_paths":[{"file_path":"ignored.jpg"}],"image":["./a/../p.jpg"]})",
               "publish_feed");
  EXPECT_EQ(log, "image p.jpg 0/0 0x0\n");
  const std::string task = doc.find("client_task_id")->as_string();
  auto images = doc.find("images")->to_list();
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(Dump(images[1]),
            R"({"display_index":1,"height":600,"imageMD5":"","isFromGameShare":false,"is_gif":false,)"
            R"("is_orig":false,"layerPicUrl":"","orig_size":0,"pattern_id":"T-p.jpg","picId":"T-p.jpg",)"
            R"("picUrl":"/guildFeedPublish/localMedia/)" +
                task + R"(/T-p.jpg/thumb.jpg","vecImageUrl":[],"width":800})");
  EXPECT_EQ(images[0].find("picUrl")->as_string(), "/guildFeedPublish/localMedia/" + task + "/m0/thumb.jpg");
  // client_content lists both images with their upload records; the record passed in uses its md5
  // as its task id and has an empty url.
  EXPECT_EQ(Dump(args.at("client_content")),
            R"({"clientImageContents":[{"md5":"m0","orig_size":0,"task_id":"m0","url":""},)"
            R"({"md5":"M-p.jpg","orig_size":100,"task_id":"T-p.jpg","url":"https://img/p.jpg"}]})");
  EXPECT_NE(
      doc.find("patternInfo")
          ->as_string()
          .find(
              R"({"nodes":[{"height":600,"id":"T-p.jpg","taskId":"T-p.jpg","type":6,"width":800},{"type":11}],"type":1})"),
      std::string::npos);
  // image_count counts the record passed in and the uploaded image, and post_mode shows that no
  // guild or channel was given.
  EXPECT_EQ(Dump(r.data), R"({"create_time_raw":1700000000,"feed_id":")" + kFeed +
                              R"(","image_count":2,"post_mode":"作者身份（全局发帖）","share_url":"https://s/f"})");

  // Long plain post: own URLs, videos after the images in position and id.
  log.clear();
  // All images upload before any video. The cover path is cleaned to cov.jpg, and a video without
  // cover_path uploads with an empty cover.
  Run(PublishFeed,
      R"({"guild_id":"1","channel_id":"2","title":"T","content":"c","image":["1.jpg","2.jpg","3.jpg"],)"
      R"("video_paths":[{"file_path":"a.mp4","cover_path":"./c/../cov.jpg"}],"video":["b.mp4"]})",
      "publish_feed");
  EXPECT_EQ(
      log,
      "image 1.jpg 1/2 0x0\nimage 2.jpg 1/2 0x0\nimage 3.jpg 1/2 0x0\nvideo a.mp4 cover=cov.jpg\nvideo b.mp4 cover=\n");
  // Unlike short posts, long posts use the uploaded image's own URL.
  EXPECT_EQ(doc.find("images")->to_list()[2].find("picUrl")->as_string(), "https://img/3.jpg");
  auto videos = doc.find("videos")->to_list();
  ASSERT_EQ(videos.size(), 2u);
  // After three images the videos take display_index 3 and 4. Their pattern_id, 4 and 5, is one
  // more than that, and each cover shares its video's pattern_id.
  for (size_t j = 0; j < 2; ++j) {
    EXPECT_EQ(videos[j].find("display_index")->number(), 3 + j);
    EXPECT_EQ(videos[j].find("pattern_id")->as_string(), std::to_string(4 + j));
    EXPECT_EQ(videos[j].find("cover")->find("pattern_id")->as_string(), std::to_string(4 + j));
  }
  const std::string cover = videos[0].find("cover")->find("picUrl")->as_string();
  EXPECT_TRUE(
      cover.starts_with("/guildFeedPublish/localMedia/" + doc.find("client_task_id")->as_string() + "/VT-a.mp4/thumb_"))
      << cover;
  EXPECT_EQ(Dump(args.at("client_content").find("clientVideoContents")->to_list()[1]),
            R"({"cover_url":"https://c/b.mp4","task_id":"VT-b.mp4","video_id":"V-b.mp4"})");
  EXPECT_NE(doc.find("patternInfo")->as_string().find(R"("id":"5")"), std::string::npos);
  EXPECT_EQ(Dump(*doc.find("title")), R"({"contents":[{"pattern_id":"","text_content":{"text":"T"},"type":1}]})");

  // Markdown long post: placeholders place the media and the video node
  // replaces its placeholder.
  auto md = Run(PublishFeed,
                R"({"guild_id":"1","channel_id":"2","title":"T","markdown_content":"[video:0] x [(0,0)](@img) )" +
                    std::string(60, 'y') + R"(","image":["i.png"],"video":["v.mp4"]})",
                "publish_feed");
  EXPECT_EQ(
      Dump(*doc.find("contents")),
      R"({"is_markdown":true,"source_markdown":"[](mmivoapi://markdown/node?id=video&file_id=V-v.mp4) x [(0,0)](@img) )" +
          std::string(60, 'y') + R"("})");
  EXPECT_EQ(doc.find("images")->to_list()[0].find("display_index")->number(), 1);
  EXPECT_EQ(doc.find("videos")->to_list()[0].find("display_index")->number(), 0);
  EXPECT_EQ(doc.find("videos")->to_list()[0].find("pattern_id")->as_string(), "VT-v.mp4");
  EXPECT_EQ(Dump(*doc.find("at_users")), "[]");
  EXPECT_EQ(doc.find("patternInfo")->as_string(), "");
  EXPECT_EQ(md.data.find("content_mode")->as_string(), "Markdown");
  // The preview shows the source as written, placeholder included, cut at 50 characters (26 plus
  // 24 'y') and followed by "……".
  EXPECT_EQ(md.data.find("content_preview")->as_string(), "[video:0] x [(0,0)](@img) " + std::string(24, 'y') + "……");
}

// A [video:N] placeholder left without a video is published as written,
// with a warning on the program's standard error.
TEST_F(Posts, UnreplacedVideoPlaceholderWarns) {
  // The effects override sends the program's standard error into err, so the warning can be read
  // here.
  std::ostringstream err;
  fx_.err(err);
  Run(PublishFeed,
      R"({"guild_id":"1","channel_id":"2","title":"T","markdown_content":"[video:0] )" + std::string(60, 'y') + R"("})",
      "publish_feed");
  EXPECT_EQ(Dump(*doc.find("contents")),
            R"({"is_markdown":true,"source_markdown":"[video:0] )" + std::string(60, 'y') + R"("})");
  EXPECT_EQ(err.str(),
            "[publish_feed] 警告：markdown_content 中存在未替换的 [video:N] 占位符。如需发本地视频，请传入 "
            "video_paths 参数。\n");
}

// A retCode error keeps only its code and the text after the tag, with the trailing blank removed.
// Without a guild, 10004 adds advice about author permission. An error without a retCode is quoted
// whole. Every failure has the validation type, even though the scripted error is an auth error.
TEST_F(Posts, PublishFailures) {
  struct Case {
    std::string params, error, want;
  } cases[] = {
      {R"({"content":"x"})", "调用失败 (retCode=10004): [backend] 无权限 ",
       "发帖失败（错误码 10004）：无权限。当前为作者身份全局发帖，请确认账号具备作者权限；若没有，请改为传入 guild_id "
       "和 "
       "channel_id 在指定频道发帖"},
      {R"({"guild_id":"1","channel_id":"2","content":"x"})", "调用失败 (retCode=10004): 无权限",
       "发帖失败（错误码 10004）：无权限"},
      {R"({"content":"x"})", "network down", "发帖失败：network down"},
  };
  for (const auto& c : cases) {
    CallerScope mcp;
    mcp->OnError("publish_feed", core::AuthError(c.error));
    auto r = PublishFeed(J(c.params).as_object());
    auto e = core::AsCLIError(r.err);
    EXPECT_EQ(e->type + ": " + e->message, "validation: " + c.want);
  }
}

// Ends with a comma and no brace; rows join it as "{" + kAlterIDs + params without their own "{".
const std::string kAlterIDs = R"("feed_id":"B_9","guild_id":"1","channel_id":"2","create_time":"1700000000",)";

// The first six rows fail on the parameters alone, before the detail reply matters. The rows after
// them depend on the published post: none at all, no feed_type, a mode that doesn't match the body
// given, long-post rules, and counts that include the published media. The last row counts three
// published images, so the new ones take indexes 3 and 4.
TEST_F(Posts, AlterRefusals) {
  struct Case {
    std::string detail, params, want;
  } cases[] = {
      {"{}", R"({"title":"t","at_users":{"id":"1"}})",
       R"(validation: at_users 必须是数组格式，例如：[{"id":"tinyid","nick":"昵称"}])"},
      {"{}", R"({"content":"c","markdown_content":"m","at_user":["1"]})",
       "validation: markdown_content 与 content 不可同时传，请只传其中一个"},
      {"{}", R"({"content":"c","at_user":["123:x"]})",
       "validation: at-user ID \"123\" 看起来是 MIVO 号（长度 ≤ 10 位），请使用 tinyid（通常为 10 位以上的内部用户 "
       "ID）。"
       "可通过 get-feed-detail 或 get-feed-comments 返回的 author_id 字段获取 tinyid"},
      {"{}", R"({"markdown_content":"m","content_file":"f"})",
       "validation: markdown_content 与 content_file 不可同时传，请只传其中一个"},
      {"{}", R"({"topic_name":["t"],"at_user":["12345678901:n"]})",
       "validation: 至少需要提供 title、content、markdown_content、file_paths、video_paths、clear_images、clear_videos "
       "或 "
       "urls(--link) 之一"},
      {"{}", R"({"image_paths":null,"file_paths":[{"file_path":"x.jpg"}],"link":["/p|t"],"image":["a.MOV"]})",
       "validation: file_paths 中包含视频文件：[a.MOV]。\n视频文件必须通过 video_paths 参数传入，用 file_paths "
       "传视频会因 "
       "business_type=1002（图片）导致上传失败。\n请将视频路径移到 video_paths 参数后重试。"},
      {"{}", R"({"title":"t"})", "not_found: 帖子不存在或已删除: B_9"},
      {R"({"feed":{"id":"B_9"}})", R"({"title":"t"})",
       "internal: 原帖未返回 feed_type，无法安全编辑，请稍后重试或检查帖子是否正常"},
      {R"({"feed":{"feedType":2,"contents":{"isMarkdown":true,"sourceMarkdown":"# s"}}})", R"({"content":"c"})",
       "validation: 该帖子为 Markdown 模式发布，不能用 --content / content_file 修改正文。\n请改用 --markdown-content "
       "传入新的 "
       "Markdown 正文。"},
      {R"({"feed":{"feedType":2,"title":{"contents":[]}}})", R"({"markdown_content":"m"})",
       "validation: 该帖子为普通文本模式发布，不能用 --markdown-content 修改正文。\n请改用 --content 或 --content-file "
       "传入新的正文内容。"},
      {R"({"feed":{"feedType":2}})", R"({"title":"t","topic_name":["x"]})",
       "validation: 长贴不支持话题标签，请移除话题参数（topic_names / --topic-name）或内容中的 #[话题]() 语法"},
      {R"({"feed":{"feedType":1}})", R"({"image":["a.jpg"],"video":["v.mp4"]})",
       "validation: 短贴不支持图片与视频混合发布：请只使用 --image/file_paths 或只使用 --video/video_paths"},
      {R"({"feed":{"feedType":2,"title":"plain"}})", R"({"content":"c"})",
       "validation: 长贴（feed_type=2）必须提供标题"},
      {R"({"feed":{"feedType":1,"images":[{}]}})", R"({"clear_images":true})",
       "validation: 内容不能为空，请提供正文内容或图片/视频"},
      {R"({"feed":{"feedType":1,"images":[{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}]}})",
       R"({"image":["a","b"]})", "validation: 图片数量超出限制：19 张（上限 18 张）"},
      {R"({"feed":{"feedType":1,"videos":[{}]}})", R"({"video":["v"]})",
       "validation: 视频数量超出限制：2 个（短贴上限 1 个）"},
      // Every type but 1 has the long post's limits.
      {R"({"feed":{"feedType":3,"videos":[{},{},{},{},{}]}})", R"({"video":["v"]})",
       "validation: 视频数量超出限制：6 个（长贴上限 5 个）"},
      {R"({"feed":{"feedType":2,"title":{"contents":[{"type":1,"textContent":{"text":"T"}}]},"images":[{},{},{}],)"
       R"("contents":{"is_markdown":true,"source_markdown":"s"}}})",
       R"({"image":["a","b"]})",
       "validation: 长贴 Markdown 模式新增了 2 张图片，但未提供 --markdown-content。\n新图片上传后索引为 3–4，请通过 "
       "--markdown-content 提供更新后的正文，\n并在需要嵌入图片的位置加上 [(0,3)](@img) "
       "等占位符；否则图片会被上传但无法显示。"},
  };
  // detail changes for each row before Refusal scripts it.
  for (const auto& c : cases) {
    detail = c.detail;
    EXPECT_EQ(Refusal(AlterFeed, "{" + kAlterIDs + c.params.substr(1)), c.want) << c.params;
  }
  // No row reaches an upload, so every refusal comes before any media is uploaded.
  EXPECT_TRUE(log.empty()) << log;

  // A failed detail fetch and a failed alter_feed call each get their own prefix, and both are
  // reported as validation errors.
  CallerScope mcp;
  mcp->OnError("get_feed_detail", core::AuthError("未登录"));
  auto r = AlterFeed(J("{" + kAlterIDs + R"("title":"t"})").as_object());
  EXPECT_EQ(core::AsCLIError(r.err)->type + ": " + r.err.message(), "validation: 获取原帖失败: 未登录");
  mcp->OnStructured("get_feed_detail", R"({"feed":{"feedType":1}})");
  mcp->OnError("alter_feed", core::AuthError("token expired"));
  r = AlterFeed(J("{" + kAlterIDs + R"("content":"new"})").as_object());
  EXPECT_EQ(core::AsCLIError(r.err)->type + ": " + r.err.message(), "validation: 编辑帖子失败: token expired");
}

// Published images are kept in the document with their list position as display_index, so p0's 9
// becomes 0, and the "junk" entry is dropped. The published body is flattened to text with the
// mention written as "@Bo". The kept topic follows as its own element. An explicit empty at_users
// stays [] and a short post has no title.
TEST_F(Posts, AlterShortPost) {
  // Two published images kept, one new: published first in the document,
  // new first in the layout. Published topics are kept when none is given.
  detail =
      R"({"feed":{"feedType":1,"images":[{"picId":"p0","picUrl":"u0","display_index":9},"junk",{"picId":"p2"}],)"
      R"("contents":{"contents":[{"type":1,"textContent":{"text":"old "}},{"type":2,"atContent":{"user":{"id":"5","nick":"Bo"}}}]},)"
      R"("topicContents":[{"topicId":"7","topicName":"话题"},{"topicId":""}]}})";
  auto r = Run(AlterFeed, "{" + kAlterIDs + R"("image":["n.jpg"],"at_users":[]})", "alter_feed");
  EXPECT_EQ(r.hint->summary, "帖子编辑成功");
  EXPECT_EQ(Dump(r.data), R"({"ok":true})");
  const std::string task = doc.find("client_task_id")->as_string();
  EXPECT_EQ(Dump(*doc.find("images")),
            R"([{"display_index":0,"picId":"p0","picUrl":"u0"},{"display_index":2,"picId":"p2"},)"
            R"({"display_index":2,"height":600,"pattern_id":"T-n.jpg","picId":"T-n.jpg",)"
            R"("picUrl":"/guildFeedPublish/localMedia/)" +
                task + R"(/T-n.jpg/thumb.jpg","width":800}])");
  EXPECT_EQ(Dump(*doc.find("contents")),
            R"({"contents":[{"pattern_id":"","text_content":{"text":"old @Bo"},"type":1},)"
            R"({"pattern_id":"1","topic_content":{"show_status":1,"topic_id":"7","topic_name":"#话题"},"type":8}]})");
  EXPECT_EQ(Dump(*doc.find("topic_contents")), R"([{"show_status":1,"topic_id":"7","topic_name":"#话题"}])");
  EXPECT_EQ(Dump(*doc.find("at_users")), "[]");
  EXPECT_EQ(doc.find("title"), nullptr);
  // createTime is the create_time parameter, and createTimeNs is that value in nanoseconds.
  EXPECT_EQ(doc.find("createTime")->number(), 1700000000);
  EXPECT_NE(json_feed.find(R"("createTimeNs":1700000000000000000,)"), std::string::npos);
  // Edits send is_square false and channel_type 7; publishing with a guild sends true and 0.
  EXPECT_EQ(Dump(*doc.find("channelInfo")),
            R"({"is_square":false,"name":"","sign":{"channel_id":"2","channel_type":7,"guild_id":"1"}})");
  EXPECT_EQ(Dump(*doc.find("files")), "[]");
  const std::string layout = doc.find("patternInfo")->as_string();
  EXPECT_LT(layout.find(R"("id":"T-n.jpg")"), layout.find(R"("id":"")")) << layout;
  // client_content lists only the newly uploaded image, not the kept ones, and the feed argument
  // is empty.
  EXPECT_EQ(
      Dump(args.at("client_content")),
      R"({"clientImageContents":[{"md5":"M-n.jpg","orig_size":100,"task_id":"T-n.jpg","url":"https://img/n.jpg"}]})");
  EXPECT_EQ(Dump(args.at("feed")), "{}");

  // An inline topic replaces the published ones; a millisecond create
  // time keeps its nanoseconds in range.
  Run(AlterFeed,
      R"({"feed_id":"B_9","guild_id":"1","channel_id":"2","create_time":"1700000000123","content":"#[新]() x"})",
      "alter_feed");
  EXPECT_EQ(Dump(*doc.find("topic_contents")), R"([{"show_status":1,"topic_name":"#新"}])");
  EXPECT_NE(json_feed.find(R"("createTime":1700000000123,"createTimeNs":1700000000123000000,)"), std::string::npos)
      << json_feed;
}

// Only the title changes, so the published source_markdown (taken over an empty sourceMarkdown) is
// sent back, with contents null. The published files and videos are kept, and the video gets
// display_index 0. client_content carries the same layout text as the document.
TEST_F(Posts, AlterLongPosts) {
  // Markdown long post, title only: the published source is sent back.
  detail = R"({"feed":{"feedType":2,"title":{"contents":[{"type":1,"textContent":{"text":" 旧标题 "}}]},)"
           R"("contents":{"isMarkdown":true,"sourceMarkdown":"","source_markdown":"# 源 [video:0]"},"files":[{"f":1}],)"
           R"("videos":[{"fileId":"v0"}]}})";
  Run(AlterFeed, "{" + kAlterIDs + R"("title":"新标题"})", "alter_feed");
  EXPECT_EQ(Dump(*doc.find("contents")), R"({"contents":null,"is_markdown":true,"source_markdown":"# 源 [video:0]"})");
  EXPECT_EQ(Dump(*doc.find("title")), R"({"contents":[{"pattern_id":"","text_content":{"text":"新标题"},"type":1}]})");
  EXPECT_EQ(Dump(*doc.find("files")), R"([{"f":1}])");
  EXPECT_EQ(Dump(*doc.find("videos")), R"([{"display_index":0,"fileId":"v0"}])");
  EXPECT_EQ(args.at("client_content").find("patternInfo")->as_string(), doc.find("patternInfo")->as_string());

  // Plain long post with a new video after two kept images and one kept
  // video; the published title is kept.
  detail = R"({"feed":{"feedType":2,"title":{"contents":[{"type":1,"textContent":{"text":" 旧标题 "}}]},)"
           R"("images":[{"picId":"a"},{"picId":"b"}],"videos":[{"fileId":"v0"}]}})";
  Run(AlterFeed, "{" + kAlterIDs + R"("video":["n.mp4"]})", "alter_feed");
  EXPECT_EQ(Dump(*doc.find("title")), R"({"contents":[{"pattern_id":"","text_content":{"text":"旧标题"},"type":1}]})");
  auto videos = doc.find("videos")->to_list();
  ASSERT_EQ(videos.size(), 2u);
  EXPECT_EQ(Dump(videos[1]), R"({"display_index":3,"duration":5,"fileId":"VT-n.mp4","height":360,"pattern_id":"4",)"
                             R"("playUrl":"","width":640})");
  EXPECT_EQ(Dump(args.at("client_content").find("clientVideoContents")->to_list()),
            R"([{"cover_url":"https://c/n.mp4","task_id":"VT-n.mp4","video_id":"V-n.mp4"}])");

  // A short post marked as Markdown is edited as plain text.
  detail = R"({"feed":{"feedType":1,"contents":{"isMarkdown":true,"sourceMarkdown":"src"}}})";
  Run(AlterFeed, "{" + kAlterIDs + R"("markdown_content":"x"})", "alter_feed");
  EXPECT_EQ(Dump(*doc.find("contents")), R"({"contents":[{"pattern_id":"","text_content":{"text":"x"},"type":1}]})");
}

}  // namespace
}  // namespace commands::feed
