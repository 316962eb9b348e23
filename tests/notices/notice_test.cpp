/*
 * Tests how raw interaction, system and direct-message notices are read, cleaned and turned into
 * cards. Raw parses each JSON sample, the reader functions and the three cleaners turn it into
 * CleanedNotice values, and ToObject lets whole results be compared at once. FormatNoticeCard and
 * FormatNewNotices are checked as exact strings. Times render in the fixture's UTC+8 zone, so
 * 1700000000 reads as 2023-11-15 06:13:20. The global share_url_resolver hook is set by Cards and
 * cleared in TearDown, so no later test sees it.
 */
#include "notices/notice.h"
#include "core/json.h"
#include "notice_fixture.h"
#include "notices/clean.h"

using namespace notices;

namespace {

// On bad JSON the failure is recorded but an empty Value is returned, so the calling test keeps
// running instead of dereferencing a failed result.
core::Value Raw(const char* json) {
  auto v = core::ParseJSON(json);
  EXPECT_TRUE(v.ok()) << json;
  return v.ok() ? *v : core::Value();
}

class NoticeTest : public subtest::NoticeFixture {
 protected:
  // share_url_resolver must be cleared here because Cards installs a lambda that captures a local
  // vector; left in place, it would dangle into the next test.
  void TearDown() override {
    share_url_resolver = nullptr;
    NoticeFixture::TearDown();
  }
};

// A comment on my post: ids from the origin post's channel sign, the
// comment id from the composite notice-post id, the prefix cut off.
const char* kComment = R"({"type":"NOTICE_TYPE_PSV_DOCOMMENT",
  "originFeed":{"id":"abc_B_123","createTime":1700000000,"poster":{"id":"author1"},
    "channelInfo":{"guildName":"摄影","sign":{"guildId":"g1","channelId":"c1"}}},
  "origin_feed":{"id":"ignored"},
  "psvFeed":{"id":"x_c_77_B_9","createTime":"1700000100","poster":{"id":"cmtauthor"}},
  "pattonInfo":{"plainTxt":{"txtInfo":{"content":{"contents":[
    {"textContent":{"text":"  评论了我的帖子：  好"}},{"other":1},{"textContent":{"text":"看 "}}]}}}},
  "posterInfo":{"nick":"小明","tinyId":0,"tiny_id":"0","id":"u7"}})";

// A reply given as type number 2: comment object in the notice post, reply
// id from the schema, summary from "summary" since plainTxt holds no text.
const char* kReply = R"({"type":2,"feedId":"B_77","create_time":1700000000,
  "psvFeed":{"replyComment":{"id":"c_5","postUser":{"tinyId":"cu"},"createTime":"1700000050"},
    "channelInfo":{"guild_name":"G","sign":{"guild_id":"g2","channel_id":"c2"}}},
  "pattonInfo":{"plainTxt":{"operation":{"schema":"app://x?feed=1&reply_id=r1&b=2"}}},
  "summary":"回复了我的评论: 谢谢",
  "poster_info":{"nickName":"阿花","tiny_id":"u9"}})";

}  // namespace

TEST(NoticeReaders, GetAnyStrAndParseTimestamp) {
  core::Value m = Raw(R"({"zero":0,"int":123456,"big":1000000,"t":true,"empty":"","obj":{},
                          "text0":"0","neg":-1.5,"frac":0.00001})");
  struct Case {
    std::initializer_list<std::string_view> keys;
    const char* want;
  };
  // A numeric 0, an empty string and an empty object are all passed over: {"zero","int"} yields
  // "123456" and {"empty","obj","t"} yields "true". The text "0" is kept although the number 0 is
  // not. Large and tiny numbers print in exponent form ("1e+06", "1e-05"), and no usable key
  // yields "".
  for (const Case& c :
       {Case{{"zero", "int"}, "123456"}, Case{{"big"}, "1e+06"}, Case{{"empty", "obj", "t"}, "true"},
        Case{{"text0"}, "0"}, Case{{"neg"}, "-1.5"}, Case{{"frac"}, "1e-05"}, Case{{"zero", "nope"}, ""}})
    EXPECT_EQ(FirstTellingStr(m, c.keys), c.want);
  EXPECT_EQ(FirstTellingStr(core::Value("text"), {"x"}), "");

  core::Value t = Raw(R"({"n":1.9,"s":" 42 ","z":"0","bad":"4x","b":true,"neg":"-7"})");
  struct TCase {
    const char* key;
    int64_t want;
  };
  // 1.9 is truncated to 1, spaces around " 42 " are trimmed and "-7" keeps its sign. Partly
  // numeric "4x", a boolean and a missing key all give 0.
  for (const TCase& c : {TCase{"n", 1}, TCase{"s", 42}, TCase{"z", 0}, TCase{"bad", 0}, TCase{"b", 0}, TCase{"neg", -7},
                         TCase{"missing", 0}})
    EXPECT_EQ(ParseTimestamp(t.find(c.key)), c.want) << c.key;

  // psvFeed's string time 1700000100 wins over originFeed's 1700000000.
  EXPECT_EQ(NoticeTimestamp(Raw(kComment)), 1700000100);
  // A zero psvFeed time and an empty createTime are passed over, so the result falls through to
  // create_time 9.
  EXPECT_EQ(NoticeTimestamp(Raw(R"({"psvFeed":{"createTime":0},"createTime":"","create_time":9})")), 9);
}

TEST(NoticeReaders, StableIDs) {
  struct Case {
    const char* raw;
    const char* id;
  };
  // The id is type, post and time joined by colons. The post comes from psvFeed's id or feedId,
  // else from the origin post. With no post, the notice's own createTime and the poster's tinyId
  // fill the last two parts ("T:99:u1"), and an object time is written as JSON.
  const Case cases[] = {
      {kComment, "NOTICE_TYPE_PSV_DOCOMMENT:x_c_77_B_9:1700000100"},
      {R"({"type":"T","psvFeed":{"feedId":"F","create_time":"5"}})", "T:F:5"},
      // Post only under the second origin key; a numeric time keeps its %v form.
      {R"({"type":"T","origineFeed":{"id":""},"originFeed":{"id":"B_1","createTime":1700000000}})", "T:B_1:1.7e+09"},
      {R"({"type":"T","createTime":"99","posterInfo":{"tinyId":"u1"}})", "T:99:u1"},
      {R"({"type":7,"psvFeed":{"createTime":{"a":1}}})", "7:{\"a\":1}:"},
  };
  for (const auto& c : cases) EXPECT_EQ(NoticeIDFromRaw(Raw(c.raw)), c.id) << c.raw;
}

TEST_F(NoticeTest, CleansInteractionNotices) {
  // Guild and channel come from originFeed's channelInfo sign, not from origin_feed. feed_id
  // "B_123" drops the "abc_" prefix. comment_id "c_77" is cut from "x_c_77_B_9" between its prefix
  // and "_B_". The summary joins only the textContent pieces, then trims them and removes the
  // "评论了我的帖子：" prefix, leaving "好看". poster_id comes out "0", not the "u7" under id.
  CleanedNotice comment = CleanNotice(Raw(kComment));
  EXPECT_EQ(comment.ToObject(), (core::Object{
                                    {"type", "评论"},
                                    {"guild_name", "摄影"},
                                    {"guild_id", "g1"},
                                    {"channel_id", "c1"},
                                    {"feed_id", "B_123"},
                                    {"poster_nick", "小明"},
                                    {"poster_id", "0"},
                                    {"summary", "好看"},
                                    {"create_time", "2023-11-15 06:15:00"},
                                    {"create_time_unix", int64_t{1700000100}},
                                    {"source", "interact"},
                                    // A numeric creation time arrives in its %v form.
                                    {"feed_create_time_raw", "1.7e+09"},
                                    {"feed_author_id", "author1"},
                                    {"comment_id", "c_77"},
                                    {"comment_author_id", "cmtauthor"},
                                    {"comment_create_time", "1700000100"},
                                }));

  // Type number 2 maps to 回复, and snake_case spellings (guild_name, poster_info, nickName,
  // tiny_id) are read too. The notice time is the top-level create_time, not replyComment's
  // 1700000050, which only fills comment_create_time. reply_id is the reply_id query value in the
  // schema. With no origin post, no feed author or raw feed time appears.
  CleanedNotice reply = CleanNotice(Raw(kReply));
  EXPECT_EQ(reply.ToObject(), (core::Object{
                                  {"type", "回复"},
                                  {"guild_name", "G"},
                                  {"guild_id", "g2"},
                                  {"channel_id", "c2"},
                                  {"feed_id", "B_77"},
                                  {"poster_nick", "阿花"},
                                  {"poster_id", "u9"},
                                  {"summary", "谢谢"},
                                  {"create_time", "2023-11-15 06:13:20"},
                                  {"create_time_unix", int64_t{1700000000}},
                                  {"source", "interact"},
                                  {"comment_id", "c_5"},
                                  {"comment_author_id", "cu"},
                                  {"comment_create_time", "1700000050"},
                                  {"reply_id", "r1"},
                              }));

  struct Case {
    const char* raw;
    const char* type;
    const char* summary;
  };
  // The type is matched by substring: DOLIKE_REPLY is checked before LIKE, FAVOR gives 收藏, and
  // unknown names are kept as they are. Numeric codes 7, 12, 13 and 3 work as numbers or strings.
  // The summary falls back from summary to desc, to the origin title, and to a plainTxt given as a
  // plain string.
  const Case cases[] = {
      {R"({"type":"NOTICE_TYPE_PSV_DOLIKE_REPLY","summary":"x"})", "回复点赞", "x"},
      {R"({"type":"NEW_FAVOR_KIND","summary":"x"})", "收藏", "x"},
      {R"({"type":"SOMETHING_LIKE","summary":"x"})", "点赞", "x"},
      {R"({"type":"ABC","summary":"x"})", "ABC", "x"},
      {R"({"type":7,"summary":"@了我：看看"})", "@我", "看看"},
      {R"({"type":"12","summary":"评论了我的帖子：好"})", "评论", "好"},
      {R"({"type":"13","desc":"  赞了你 "})", "点赞", "赞了你"},
      // Only a prefix: the origin post's title (rich text keeps one line).
      {R"({"type":"3","summary":" 赞了我的帖子： ","origin_feed":{"title":"标题"}})", "点赞", "标题"},
      {R"({"type":"3","pattonInfo":{"plainTxt":"收藏了我的帖子, 收好"}})", "点赞", "收好"},
  };
  for (const auto& c : cases) {
    CleanedNotice n = CleanNotice(Raw(c.raw));
    EXPECT_EQ(n.type, c.type) << c.raw;
    EXPECT_EQ(n.summary, c.summary) << c.raw;
    // None of these samples has a time field, so create_time_unix stays unset.
    EXPECT_FALSE(n.create_time_unix) << c.raw;
  }
  // A reply without a comment object: id from the notice post, no author
  // taken from the poster (only comments do that).
  CleanedNotice r = CleanNotice(Raw(R"({"type":"NOTICE_TYPE_PSV_DOREPLY",
      "psvFeed":{"id":"x_c_8_B_1","poster":{"id":"p"}},"posterInfo":{"nick":"n","id":"q"}})"));
  EXPECT_EQ(r.comment_id, "c_8");
  EXPECT_FALSE(r.comment_author_id);
  EXPECT_EQ(r.feed_id, "B_1");
}

TEST_F(NoticeTest, CleansSystemNoticesAndDirectMessages) {
  // The first type-2 title segment gives the nick, so 李四 is ignored, and type 3.0 counts as type
  // 3. guild_id "g7" comes from the first type-3 segment even though its content is empty, while
  // guild_name comes from the first one that has content. Subtitle pieces are joined, skipping
  // empty and non-object items. Only the first jump button with a URL is used, labelled by its
  // param text. Non-object actions are dropped, and noticeType 3.0 becomes the integer 3.
  core::Value raw = Raw(R"({"noticeId":"n1",
    "title":[{"type":2,"content":"张三"},{"type":3.0,"content":"","id":"g7"},
             {"type":3,"content":"我的频道","id":"g8"},{"type":2,"content":"李四"}],
    "subTitle":[{"content":"申请加入"},{"content":""},"x",{"content":"频道"}],
    "comment":[{"content":"我想加入"}],
    "createTs":"1700000000","create_time":5,
    "actionList":[{"actionId":"agree","title":"同意"},5,{"actionId":"refuse","title":"拒绝"}],
    "noticeType":3.0,
    "jumpButtons":[{"type":{"paramH5":{"url":""}}},
                   {"type":{"paramH5":{"url":"https://x/1"}},"param":{"text":"查看"}},
                   {"type":{"paramH5":{"url":"https://x/2"}}}]})");
  CleanedNotice sys = CleanSystemNotice(raw);
  EXPECT_EQ(sys.ToObject(), (core::Object{
                                {"type", "系统通知"},
                                {"guild_name", "我的频道"},
                                {"guild_id", "g7"},
                                {"poster_nick", "张三"},
                                {"summary", "申请加入频道，查看：https://x/1"},
                                {"comment", "我想加入"},
                                {"create_time", "2023-11-15 06:13"},
                                {"source", "system"},
                                {"notice_id", "n1"},
                                {"action_list", core::List{Raw(R"({"actionId":"agree","title":"同意"})"),
                                                           Raw(R"({"actionId":"refuse","title":"拒绝"})")}},
                                {"notice_type", int64_t{3}},
                            }));
  // createTs wins over create_time 5.
  EXPECT_EQ(SystemNoticeTimestamp(raw), 1700000000);
  // Without createTs, create_time stays empty even though "77" exists, and with no button text the
  // label defaults to 链接. SystemNoticeTimestamp still falls back to create_time when createTs is
  // 0.
  CleanedNotice bare = CleanSystemNotice(Raw(R"({"create_time":"77","jumpButtons":[
      {"type":{"paramH5":{"url":"https://y"}}}]})"));
  EXPECT_EQ(bare.create_time, "");
  EXPECT_EQ(bare.summary, "，链接：https://y");
  EXPECT_FALSE(bare.action_list || bare.notice_type);
  EXPECT_EQ(SystemNoticeTimestamp(Raw(R"({"createTs":0,"create_time":"77"})")), 77);

  // A direct message copies the nick into guild_name and parses its string time.
  CleanedNotice dm = CleanDMNotice("g", "c", "阿花", "你好", "1700000000");
  EXPECT_EQ(dm.ToObject(), (core::Object{{"source", "dm"},
                                         {"type", "私信"},
                                         {"guild_id", "g"},
                                         {"channel_id", "c"},
                                         {"poster_nick", "阿花"},
                                         {"summary", "你好"},
                                         {"create_time", "2023-11-15 06:13:20"},
                                         {"create_time_unix", int64_t{1700000000}},
                                         {"guild_name", "阿花"}}));
  struct Case {
    const char* time;
    int64_t unix;
  };
  // A leading space stops parsing and gives 0. Out-of-range values clamp to INT64_MAX or INT64_MIN
  // instead of wrapping.
  for (const Case& c : {Case{"", 0}, Case{" 5", 0}, Case{"-12", -12}, Case{"99999999999999999999", INT64_MAX},
                        Case{"-99999999999999999999", INT64_MIN}})
    EXPECT_EQ(CleanDMNotice("g", "c", "n", "t", c.time).create_time_unix, c.unix) << c.time;

  auto channels = ExtractDMList(Raw(R"({"rptMyDirectMessageInfo":[
      {"guildId":"g","channelId":"c","lastestMsgSeq":{"uint64Seq":12,"uint64Time":"1700000000"}},
      {"guild_id":"g2"},
      {"guild_id":"g3","channel_id":"c3","lastestMsgSeq":"x"}]})"));
  // Camel and snake keys both work. An entry missing its channel is dropped, a numeric seq is
  // written as text, and a non-object lastestMsgSeq leaves seq and time empty.
  EXPECT_EQ(channels, (std::vector<DMChannelBaseline>{{"g", "c", "12", "1700000000"}, {"g3", "c3", "", ""}}));
  EXPECT_TRUE(ExtractDMList(Raw("{}")).empty());
}

TEST_F(NoticeTest, Cards) {
  CleanedNotice comment = CleanNotice(Raw(kComment));
  // Number 12 adds " #12" to the heading. The card shows only the HH:MM of the time.
  EXPECT_EQ(FormatNoticeCard(comment, 12),
            "新评论 #12\n小明 06:15 评论了你的帖子：好看\n来自「摄影」\n* 引用并说「回复他 xxx」");

  std::vector<std::string> asked;
  share_url_resolver = [&](const std::string& g, const std::string& c, const std::string& f) {
    asked.push_back(g + "/" + c + "/" + f);
    return f == "B_123" ? "https://share.example.com/p/B_123" : "";
  };
  // Number 0 gives no "#" part. The 原帖 line appears only when the resolver returns a non-empty
  // link.
  EXPECT_EQ(FormatNoticeCard(comment, 0),
            "新评论\n小明 06:15 评论了你的帖子：好看\n来自「摄影」\n原帖：https://share.example.com/p/"
            "B_123\n* 引用并说「回复他 xxx」");
  EXPECT_EQ(asked, (std::vector<std::string>{"g1/c1/B_123"}));

  struct Case {
    CleanedNotice n;
    const char* card;
  };
  // A missing nick shows as 某人, and a missing time leaves a double space. A guild name of ten
  // digits such as "1234567890" gets no 来自 line, while the nine-digit "123456789" does. Full times
  // are cut to 07:08, and an unknown type shows its name, followed by "：s" only when a summary
  // exists.
  const Case cases[] = {
      {CleanSystemNotice(Raw(R"({"title":[{"type":2,"content":"张三"},{"type":3,"content":"频道A"}],
          "subTitle":[{"content":"申请加入"}],"comment":[{"content":"想加入"}],"createTs":1700000000})")),
       "新通知\n张三 06:13 申请加入\n来自「频道A」\n理由：想加入\n* 引用并说「同意」或「拒绝」"},
      {CleanDMNotice("1234567890", "c", "阿花", "你好", "1700000000"),
       "新私信\n阿花 06:13 发来私信：你好\n* 引用并说「回复私信 xxx」"},
      {CleanDMNotice("g", "c", "", "", ""), "新私信\n某人  发来私信\n* 引用并说「回复私信 xxx」"},
      {{.source = "interact", .type = "评论", .guild_name = "1234567890", .feed_id = "B_9"},
       "新评论\n某人  评论了你的帖子：\n* 引用并说「回复他 xxx」"},
      {{.type = "评论点赞", .guild_name = "123456789", .create_time = "2024-05-06 07:08:09"},
       "新点赞\n某人 07:08 赞了你的帖子\n来自「123456789」"},
      {{.type = "帖子点赞", .poster_nick = "甲"}, "新点赞\n甲  赞了你的帖子"},
      {{.type = "@我", .create_time = "07:08"}, "新@提及\n某人 07:08 在帖子中@了你\n* 引用并说「回复他 xxx」"},
      {{.type = "收藏"}, "新收藏\n某人  收藏了你的帖子"},
      {{.type = "ABC", .summary = "s"}, "新通知\n某人  ABC：s"},
      {{.type = "ABC"}, "新通知\n某人  ABC"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNoticeCard(c.n, -1), c.card);

  share_url_resolver = nullptr;
  // Cards are joined with one blank line and carry no numbers. An empty list gives an empty
  // string.
  EXPECT_EQ(FormatNewNotices({}), "");
  EXPECT_EQ(FormatNewNotices({{.type = "收藏"}, {.type = "ABC"}}), "新收藏\n某人  收藏了你的帖子\n\n新通知\n某人  ABC");
}
