/*
 * Tests the notice baseline that decides which fetched notices are new and which stored notices
 * can be referred to by number. It covers per-source watermarks, deduplication with a ref counter
 * shared by all sources, conversion from cleaned notices, lookup and push marking, the DM channel
 * comparison, and the reset for a new user. Most tests build a Baseline by hand and call the free
 * functions directly. The fixture tests write files under the fixture's sub_ directory and load
 * and save them through BaselineManager.
 */
#include "notices/baseline.h"
#include "notice_fixture.h"
#include "notices/state.h"

using namespace notices;
using subtest::Golden;
using testsupport::FileMode;
using testsupport::ReadText;

namespace {

// Adds nothing to NoticeFixture; the tests that use it rely on its sub_ directory, Put and Golden.
class BaselineTest : public subtest::NoticeFixture {};

// Sets only feed, poster and type, the fields the post/poster/type dedupe case compares, so two
// calls with the same feed produce equal notices.
RecentNotice Notice(std::string feed, std::string poster = "p", std::string type = "评论") {
  RecentNotice n;
  n.feed_id = std::move(feed);
  n.poster_id = std::move(poster);
  n.type = std::move(type);
  return n;
}

// Collects refs in list order so a whole numbering can be checked in one comparison.
std::vector<int64_t> Refs(const std::vector<RecentNotice>& list) {
  std::vector<int64_t> out;
  for (const auto& n : list) out.push_back(n.ref);
  return out;
}

}  // namespace

TEST(BaselineRules, WatermarkWithSeveralNoticesAtOneTime) {
  Baseline b;
  const std::string src = kSourceInteract;
  EXPECT_TRUE(IsNewNotice(b, src, 0, "a"));  // never fetched: at 0 an unknown id is new
  AdvanceWatermark(b, src, 100, {"a", "b", "a"});
  // Ids at the watermark time are kept as given, including the repeated "a".
  EXPECT_EQ(b.sources.at(src).at_watermark, (std::vector<std::string>{"a", "b", "a"}));
  struct Case {
    int64_t time;
    const char* id;
    bool is_new;
  };
  // 101 is after the watermark, so even a known id is new; at 100, "c" is not listed so it is new
  // while "a" and "b" are not; 99 is before the watermark and is never new.
  for (const Case& c : {Case{101, "a", true}, Case{100, "c", true}, Case{100, "a", false}, Case{100, "b", false},
                        Case{99, "zzz", false}})
    EXPECT_EQ(IsNewNotice(b, src, c.time, c.id), c.is_new) << c.time << " " << c.id;

  AdvanceWatermark(b, src, 100, {"c", "a", "d", "c"});  // same time: merged without repeats
  // "c" and "d" are appended once each; "a" is already there and is not added again; the earlier
  // duplicate "a" stays.
  EXPECT_EQ(b.sources.at(src).at_watermark, (std::vector<std::string>{"a", "b", "a", "c", "d"}));
  AdvanceWatermark(b, src, 99, {"old"});  // older: nothing changes
  EXPECT_EQ(b.sources.at(src).watermark, 100);
  AdvanceWatermark(b, src, 120, {"e"});  // newer: replaced
  EXPECT_EQ(b.sources.at(src).at_watermark, (std::vector<std::string>{"e"}));
}

// Each case stores one notice and then offers another; a duplicate takes the stored notice's ref 1
// and leaves the list at one entry, while a distinct notice gets ref 2.
TEST(BaselineRules, DedupeKeysAndRefs) {
  struct Case {
    const char* what;
    RecentNotice stored, given;
    bool same;
  };
  RecentNotice sys1, sys2, dm1, dm2, dmNoTs1, dmNoTs2, reply1, reply2;
  sys1.notice_id = sys2.notice_id = "n1";
  sys2.feed_id = "different";  // the notice id alone decides
  dm1.source = dm2.source = kSourceDM;
  dm1.guild_id = dm2.guild_id = "g";
  dm1.summary = dm2.summary = "hi";
  // Same guild and summary but different times, so these DM notices stay distinct.
  dm1.timestamp = 5;
  dm2.timestamp = 6;
  dmNoTs1 = dm1;
  dmNoTs2 = dm1;
  dmNoTs1.timestamp = 0;
  dmNoTs2.timestamp = -3;  // both read as no time
  reply1 = Notice("f");
  reply2 = Notice("f");
  reply1.comment_id = reply2.comment_id = "c";
  // reply2 differs from reply1 only by reply_id.
  reply2.reply_id = "r";
  const Case cases[] = {
      {"notice id", sys1, sys2, true},
      {"dm, other time", dm1, dm2, false},
      {"dm, no time", dmNoTs1, dmNoTs2, true},
      {"post, poster, type", Notice("f"), Notice("f"), true},
      {"other poster", Notice("f"), Notice("f", "q"), false},
      {"other type", Notice("f"), Notice("f", "p", "回复"), false},
      {"reply id", reply1, reply2, false},
  };
  for (const auto& c : cases) {
    Baseline b;
    // DM cases run under kSourceDM; the others run under the interact source.
    std::string src = c.stored.source == kSourceDM ? kSourceDM : kSourceInteract;
    std::vector<RecentNotice> first{c.stored}, second{c.given};
    AppendRecentNotices(b, src, first);
    AppendRecentNotices(b, src, second);
    // AppendRecentNotices writes each ref back into the vector it was given.
    EXPECT_EQ(second[0].ref, c.same ? 1 : 2) << c.what;
    EXPECT_EQ(b.next_ref, c.same ? 1 : 2) << c.what;
    EXPECT_EQ(b.sources[src].recent_notices.size(), c.same ? 1u : 2u) << c.what;
  }
}

TEST(BaselineRules, SharedRefCounterWrapsAndListIsCut) {
  Baseline b;
  // Starting near the top shows the wrap: 998 gives 999 to "a", then wraps to 1 for "b"; the
  // repeated "a" gets 0; "c" gets 2, the last value assigned.
  b.next_ref = 998;
  std::vector<RecentNotice> given{Notice("a"), Notice("b"), Notice("a"), Notice("c")};
  AppendRecentNotices(b, kSourceInteract, given);
  // A repeat inside one call gets 0 and is not stored; 999 wraps to 1.
  EXPECT_EQ(Refs(given), (std::vector<int64_t>{999, 1, 0, 2}));
  // The source is also stamped onto each given notice.
  EXPECT_EQ(given[3].source, kSourceInteract);
  EXPECT_EQ(b.next_ref, 2);
  // Stored in the given order, with the in-call repeat left out.
  EXPECT_EQ(Refs(b.sources[kSourceInteract].recent_notices), (std::vector<int64_t>{999, 1, 2}));

  // The counter is shared: the next source continues it.
  RecentNotice sys;
  sys.notice_id = "n";
  std::vector<RecentNotice> s{sys};
  AppendRecentNotices(b, kSourceSystem, s);
  // Continues from 2 even though the source differs.
  EXPECT_EQ(s[0].ref, 3);

  // 100 stored, 3 new: the new ones, then the first 97 stored.
  Baseline full;
  std::vector<RecentNotice> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back(Notice("old" + std::to_string(i)));
  // Stored with old0 at the front and old99 at the back.
  AppendRecentNotices(full, kSourceInteract, hundred);
  std::vector<RecentNotice> three{Notice("n1"), Notice("n2"), Notice("n3")};
  AppendRecentNotices(full, kSourceInteract, three);
  const auto& list = full.sources[kSourceInteract].recent_notices;
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list[0].feed_id, "n1");
  EXPECT_EQ(list[2].feed_id, "n3");
  EXPECT_EQ(list[3].feed_id, "old0");
  // The 3 new notices go to the front and the list is cut at 100, so old97 to old99 fall off the
  // end.
  EXPECT_EQ(list[99].feed_id, "old96");
}

TEST_F(BaselineTest, FromCleanedNotices) {
  // The second entry has no feed, notice or other id; the DM summary is 31 characters; the last
  // entry carries an action list with an empty id and a non-string title.
  std::vector<CleanedNotice> cleaned = {
      {.summary = std::string(30, 'x'), .feed_id = "B_1", .feed_create_time_raw = "1.7e+09", .create_time_unix = 7},
      {.source = "interact", .summary = "x"},  // nothing to find it by: skipped
      {.source = "dm", .summary = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一"},
      {.notice_id = "n",
       .action_list = core::List{core::Object{{"actionId", "agree"}, {"title", "同意"}},
                                 core::Object{{"actionId", ""}, {"title", "x"}},
                                 core::Object{{"actionId", "refuse"}, {"title", 3}}}},
  };
  auto out = RecentNoticesFromCleaned(cleaned);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].summary, std::string(30, 'x'));  // exactly 30: whole
  EXPECT_EQ(out[0].timestamp, 7);
  EXPECT_EQ(out[0].feed_create_time, "1.7e+09");
  EXPECT_EQ(out[0].poster_id, "");  // none: empty
  EXPECT_EQ(out[0].fetched_at, 1700000000);
  // 31 characters are cut to the first 30 followed by "…".
  EXPECT_EQ(out[1].summary, "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十…");
  // Actions become "id:title" joined by commas; the entry with an empty actionId is dropped, and
  // the numeric title 3 becomes an empty title.
  EXPECT_EQ(out[2].notice_action_list, "agree:同意,refuse:");
}

TEST(BaselineRules, FindUnpushedResetAndDMCompare) {
  Baseline b;
  // Pushes straight into the source list, bypassing AppendRecentNotices, so refs can repeat across
  // and within sources.
  auto put = [&](const std::string& src, std::vector<int64_t> refs) {
    for (auto r : refs) {
      RecentNotice n;
      n.ref = r;
      n.source = src;
      n.feed_id = src + std::to_string(r);
      b.GetSource(src).recent_notices.push_back(n);
    }
  };
  put("aaa", {5});
  put(kSourceDM, {5, 6});
  put(kSourceSystem, {6, 7});
  put(kSourceInteract, {7, 8, 7});
  put("zzz", {9});
  struct Case {
    int64_t ref;
    const char* feed;
  };
  // interact, system, dm, then the others by name; front to back.
  for (const Case& c : {Case{7, "interact7"}, Case{6, "system6"}, Case{5, "dm5"}, Case{9, "zzz9"}, Case{42, ""}}) {
    RecentNotice* n = FindRecentNoticeByRef(b, c.ref);
    EXPECT_EQ(n ? n->feed_id : "", c.feed) << c.ref;
  }
  // The stored notice itself is returned, so it can be marked.
  MarkRecentNoticePushed(*FindRecentNoticeByRef(b, 8));
  // Index 1 holds ref 8.
  EXPECT_TRUE(b.sources[kSourceInteract].recent_notices[1].pushed);
  std::vector<std::string> unpushed;
  for (const auto& n : UnpushedRecentNotices(b)) unpushed.push_back(n.feed_id);
  // Same source order as the lookup; only the marked ref 8 is left out.
  EXPECT_EQ(unpushed,
            (std::vector<std::string>{"interact7", "interact7", "system6", "system7", "dm5", "dm6", "aaa5", "zzz9"}));

  b.dm = DMBaseline{{{"g1", "c1", "5", ""}, {"g2", "c2", "9", ""}, {"g1", "c9", "6", ""}}};
  std::vector<DMChannelBaseline> now = {{"g3", "c3", "1", ""}, {"g1", "cX", "7", ""}, {"g2", "c2", "9", ""}};
  // g3/c3 has no stored entry, so it is new with an empty old sequence; g1/cX is not new and is
  // compared with the stored g1 sequence 6; g2/c2 is unchanged at 9 and gives no diff.
  EXPECT_EQ(CompareDMBaseline(b.dm, now),
            (std::vector<DMChannelDiff>{{"g3", "c3", "", "1", true}, {"g1", "cX", "6", "7", false}}));
  // With no stored DM baseline, every channel is reported as new.
  EXPECT_EQ(CompareDMBaseline(std::nullopt, {{"g", "c", "", ""}}),
            (std::vector<DMChannelDiff>{{"g", "c", "", "", true}}));

  b.next_ref = 9;
  // Clears all sources, the DM baseline and the counter, and records the new user id.
  ResetForNewUser(b, "u2");
  EXPECT_TRUE(b.sources.empty());
  EXPECT_FALSE(b.dm);
  EXPECT_EQ(b.next_ref, 0);
  EXPECT_EQ(b.my_tiny_id, "u2");
}

TEST_F(BaselineTest, FileIsByteExactAndDropsOldIDs) {
  BaselineManager bm = NewStateManager(sub_).GetBaselineManager();
  Put("baseline.json", Golden("baseline.json"));
  auto b = bm.Load();
  ASSERT_TRUE(b.ok());
  // Save returns a falsy value when it succeeds.
  ASSERT_FALSE(bm.Save(*b));
  // Loading and saving the golden file reproduces it byte for byte, and the file is written with
  // mode 0600.
  EXPECT_EQ(ReadText(sub_ + "/baseline.json"), Golden("baseline.json"));
  EXPECT_EQ(FileMode(sub_ + "/baseline.json"), 0600u);
  // The summary holds the U+2028 character after loading, and the byte-exact check above shows it
  // is written back in the golden file's form.
  EXPECT_EQ(b->sources.at("interact").recent_notices.at(0).summary, "a\u2028b");

  // Old "ids" fields, both at the top level and inside a source, are dropped on save, while the
  // watermark is kept.
  Put("baseline.json", R"({"ids":["x"],"sources":{"s":{"watermark":3,"ids":["y"]}}})");
  b = bm.Load();
  ASSERT_FALSE(bm.Save(*b));
  EXPECT_EQ(ReadText(sub_ + "/baseline.json"), R"({"sources":{"s":{"watermark":3}}})");
  ASSERT_FALSE(bm.Save(Baseline{}));
  // An empty Baseline writes an empty sources object.
  EXPECT_EQ(ReadText(sub_ + "/baseline.json"), R"({"sources":{}})");
}
