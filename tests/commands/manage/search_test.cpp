/*
 * Runs GuildMemberSearch and SearchGuildContent against scripted replies, checking both the
 * request arguments and the reshaped data. For member search, has_more depends on whether the page
 * came back full and on nextPos. match_count comes from a numeric memberNum, otherwise from the
 * rows kept, and rows are cut down to a few fields plus a readable join time. For content search,
 * the scope picks the tab mask and decides how result items are split into channels, feeds and
 * authors. Channel hits are then enriched with guild info and a share link unless there are many
 * of them.
 */
#include <gtest/gtest.h>

#include "commands/manage/handlers.h"
#include "support/scripted_caller.h"

namespace commands::manage {
namespace {

using testsupport::CallerScope;
using testsupport::Dump;
using testsupport::ErrText;

// In the first case, 20 elements against the default num of 20 make a full page, so has_more is
// true and next_pos is echoed back. In the third case, 80 asked is sent as 50, and 20 elements do
// not fill it, so has_more is false despite nextPos "9". A text memberNum is not used, so
// match_count falls back to the single member row.
TEST(GuildMemberSearch, RowsCountAndPaging) {
  struct Case {
    const char* name;
    core::Params params;
    std::string reply;
    int64_t num_sent;
    std::string head;  // the answer before "members"
    std::string tail;  // and after it
  } cases[] = {
      {"full page continues",
       {{"guild_id", "7"}, {"keyword", "a"}},
       R"("memberNum":90,"nextPos":"40")",
       20,
       R"({"has_more":true,"match_count":90,)",
       R"(,"next_pos":"40"})"},
      {"nextPos 0 ends", {{"guild_id", "7"}}, R"("nextPos":"0")", 20, R"({"has_more":false,"match_count":1,)", "}"},
      {"text memberNum is ignored",
       {{"guild_id", "7"}, {"num", "80"}},
       R"("memberNum":"90","nextPos":"9")",
       50,
       R"({"has_more":false,"match_count":1,)",
       "}"},
  };
  for (const auto& c : cases) {
    CallerScope mcp;
    // 20 list elements for the first case: one member and 19 non-objects.
    std::string list = R"({"uin":"1","avatarMeta":{},"nicknameType":1,"nickname":"n","joinTime":946684800})";
    // The nineteen zeros count towards filling the page but are dropped from members.
    for (int i = 0; i < 19; ++i) list += ",0";
    mcp->OnStructured("guild_member_search", R"({"rptMemberList":[)" + list + "]," + c.reply + "}");
    auto r = GuildMemberSearch(c.params);
    ASSERT_FALSE(r.err) << c.name;
    // Of the member's fields only joinTime and nickname are kept; uin, avatarMeta and nicknameType
    // are removed. joinTime_human is added next to joinTime.
    EXPECT_EQ(
        Dump(r.data),
        c.head + R"("members":[{"joinTime":946684800,"joinTime_human":"2000-01-01 08:00:00","nickname":"n"}])" + c.tail)
        << c.name;
    // num is sent as a JSON number, not as text.
    EXPECT_EQ(Dump(mcp->calls[0].args["num"]), std::to_string(c.num_sent)) << c.name;
  }
  CallerScope mcp;
  mcp->OnStructured("guild_member_search", "{}");
  auto r = GuildMemberSearch({{"guild_id", "7"}, {"keyword", "k"}, {"pos", "5"}});
  // Default request: avatars off, num 20, pos passed as the text given, and the all-member source.
  EXPECT_EQ(Dump(mcp->calls[0].args),
            R"({"fill_option":{"avatar":false},"guild_id":"7","keyword":"k","num":20,"pos":"5",)"
            R"("source_id":"ALL_MEMBER_LIST"})");
  // An empty reply still gives an empty members list and a match_count of 0.
  EXPECT_EQ(Dump(r.data), R"({"has_more":false,"match_count":0,"members":[]})");
  EXPECT_EQ(r.hint->summary, "搜索 \"k\" 匹配 0 人");
  // Zero and negative num are refused before any call, so the call count stays at the one made
  // above.
  for (const char* num : {"0", "-3"}) {
    EXPECT_EQ(ErrText(GuildMemberSearch({{"guild_id", "7"}, {"num", num}})), "validation: 参数 num 必须大于 0");
  }
  EXPECT_EQ(mcp->calls.size(), 1u);
}

// Builds n comma-joined items with ids "1" to "n", each named "x".
std::string Items(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i)
    s += (i > 1 ? "," : "") + std::string(R"({"id":")") + std::to_string(i) + R"(","name":"x"})";
  return s;
}

TEST(SearchGuildContent, ChannelHitsEnrichedUpToTen) {
  CallerScope mcp;
  // Three items with ids, plus a bare string and an object without an id, which both pass through
  // as they came. sessionInfo becomes next_page_token, with has_more true.
  mcp->OnStructured("search_guild_content", R"({"tabContentResult":{"resultItems":[)" + Items(3) +
                                                R"(,"odd",{"name":"no id"}]},"sessionInfo":"S2","total":5})");
  mcp->OnStructured("get_guild_info",
                    R"({"rspGuildInfo":[{"msgGuildInfo":{"bytesGuildName":"6aKR6YGTQQ==","uint32MemberNum":12}}]})");
  mcp->OnStructured("get_share_url", R"({"url":"https://s/1"})");
  auto r = SearchGuildContent({{"keyword", "猫"}});
  ASSERT_FALSE(r.err);
  // The name comes from the guild info reply, not from the item's "x".
  const std::string row = R"({"guild_id":"%","member_count":12,"name":"频道A","share_url":"https://s/1"})";
  auto row_for = [&](const char* id) { return std::string(row).replace(row.find('%'), 1, id); };
  EXPECT_EQ(Dump(r.data), R"({"channels":[)" + row_for("1") + "," + row_for("2") + "," + row_for("3") +
                              R"(,"odd",{"name":"no id"}],"has_more":true,"next_page_token":"S2","total":5})");
  // 1 + 2×3: the search, then one guild info call and one share URL call for each of the three
  // ids.
  ASSERT_EQ(mcp->calls.size(), 7u);  // the search and two calls per guild
  // Channel scope uses tab_mask "3" and smart ranking. session_info is sent empty on a first page.
  EXPECT_EQ(Dump(mcp->calls[0].args),
            R"({"channel_condition_filter":{"rank_type":"CHANNEL_RANK_TYPE_SMART"},)"
            R"("disable_correction_query":false,"key_word":"猫","session_info":"","tab":{"tab_mask":"3"}})");
  EXPECT_EQ(r.hint->summary, "搜索 \"猫\" (scope=channel)");
  ASSERT_EQ(r.hint->sections.size(), 1u);

  mcp->calls.clear();
  // snake_case reply keys are read too, and key_word is accepted in place of keyword. With 11
  // hits, no per-guild calls are made and a hint that counts them is added. The eleventh row
  // carries only its guild_id.
  mcp->OnStructured("search_guild_content", R"({"tab_content_result":{"result_items":[)" + Items(11) + "]}}");
  r = SearchGuildContent({{"key_word", "k"}, {"next_page_token", "T"}});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(mcp->calls.size(), 1u);
  EXPECT_EQ(Dump(mcp->calls[0].args["session_info"]), "\"T\"");
  EXPECT_EQ(Dump(*r.data.find("share_url_hint")),
            "\"Brivant频道数量较多（11个），如需查看某个Brivant频道的分享链接，请告诉我具体是哪个\"");
  EXPECT_EQ(Dump(r.data.find("channels")->as_object_list()[10]), R"({"guild_id":"11"})");
}

// Under "all", ids starting with "B_" become feeds, ids starting with "author_" become authors
// with the prefix removed, other ids become channels, and the empty id is dropped. FEED, matched
// despite its case, turns every item with an id into a feed. author turns every item with an id
// into an author row. The summary echoes the scope as given.
TEST(SearchGuildContent, ScopesRouteItems) {
  const std::string items =
      R"({"tabContentResult":{"resultItems":[{"id":"B_abc","name":"帖"},{"id":"author_42","name":"作"},)"
      R"({"id":"123","name":"频"},{"id":""}]}})";
  struct Case {
    const char* scope;
    const char* mask;
    std::string want;
  } cases[] = {
      {"all", "1",
       R"({"authors":[{"author_id":"42","name":"作"}],"channels":[{"guild_id":"123","name":"频"}],)"
       R"("feeds":[{"feed_id":"B_abc","title":"帖"}],"has_more":false})"},
      {"FEED", "4",
       R"({"feeds":[{"feed_id":"B_abc","title":"帖"},{"feed_id":"author_42","title":"作"},)"
       R"({"feed_id":"123","title":"频"}],"has_more":false})"},
      {"author", "5",
       // every item with an id is an author row, "B_" ones included
       R"({"authors":[{"author_id":"B_abc","name":"帖"},{"author_id":"42","name":"作"},)"
       R"({"author_id":"123","name":"频"}],"has_more":false})"},
  };
  for (const auto& c : cases) {
    CallerScope mcp;
    mcp->OnStructured("search_guild_content", items);
    auto r = SearchGuildContent({{"keyword", "k"}, {"scope", c.scope}});
    ASSERT_FALSE(r.err);
    EXPECT_EQ(Dump(r.data), c.want) << c.scope;
    EXPECT_EQ(Dump(mcp->calls[0].args["tab"]), std::string(R"({"tab_mask":")") + c.mask + "\"}");
    EXPECT_EQ(r.hint->summary, std::string("搜索 \"k\" (scope=") + c.scope + ")");
  }
}

}  // namespace
}  // namespace commands::manage
