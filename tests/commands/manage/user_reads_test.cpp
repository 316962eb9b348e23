/*
 * Checks the request filters GetUserInfo and GetMyJoinGuildInfo send and how they fold their
 * replies. Fields in camelCase, snake_case and encoded bytes forms are merged into flat records.
 * Joined guilds are split by role into created, managed and joined lists, and share links are
 * fetched only for the first ten list entries.
 */
#include <gtest/gtest.h>

#include "commands/manage/handlers.h"
#include "support/scripted_caller.h"

namespace commands::manage {
namespace {

using testsupport::CallerScope;
using testsupport::Dump;

// Filter flags sent on every GetUserInfo call. A guild id adds uint32_member_name.
const char* kBaseFilter = R"("uint32_city":1,"uint32_country":1,"uint32_gender":1,"uint32_is_guild_author":1,)"
                          R"("uint32_nick_name":1,"uint32_province":1)";

TEST(GetUserInfo, RequestShapes) {
  CallerScope mcp;
  mcp->OnStructured("get_user_info", "{}");
  // The result is not checked here, only the arguments of the latest call.
  GetUserInfo({});
  EXPECT_EQ(Dump(mcp->calls.back().args), std::string(R"({"msg_filter":{)") + kBaseFilter + "}}");
  // The guild id is trimmed, " 12 " becoming "12".
  GetUserInfo({{"guild_id", " 12 "}});
  EXPECT_EQ(Dump(mcp->calls.back().args),
            R"({"guild_id":"12","msg_filter":{"uint32_city":1,"uint32_country":1,"uint32_gender":1,)"
            R"("uint32_is_guild_author":1,"uint32_member_name":1,"uint32_nick_name":1,"uint32_province":1}})");
  // member_tinyid (standard input only) wins over tiny_id.
  GetUserInfo({{"tiny_id", "7"}, {"member_tinyid", "8"}});
  EXPECT_EQ(Dump(mcp->calls.back().args),
            std::string(R"({"msg_filter":{)") + kBaseFilter + R"(},"uint64_member_tinyid":"8"})");
  // An empty member_tinyid does not override, so tiny_id is sent.
  GetUserInfo({{"tiny_id", "7"}, {"member_tinyid", ""}});
  EXPECT_EQ(Dump(mcp->calls.back().args["uint64_member_tinyid"]), R"("7")");
}

TEST(GetUserInfo, Record) {
  struct Case {
    core::Params params;
    std::string reply, want;
  } cases[] = {
      // In a guild the member name wins; gender 2; the first non-null
      // author key decides even when a later one says 1.
      {{{"guild_id", "3"}},
       R"({"guildId":3,"msgUserInfo":{"bytesNickName":"Z2xvYmFs","bytesMemberName":"bWVtYmVy",
           "uint32Gender":2,"bytesCity":"","bytes_city":"c","isGuildAuthor":false,"uint32IsGuildAuthor":1}})",
       R"({"city":"c","gender":"女","global_nickname":"global","guild_id":"3","is_guild_author":false,)"
       R"("member_name":"member","nickname":"member"})"},
      // A blank member name falls back to the global nickname.
      {{{"guild_id", "3"}},
       R"({"msgUserInfo":{"nickName":"g","memberName":"  ","uint32_gender":0,"uint32_is_guild_author":1}})",
       R"({"gender":"未知","global_nickname":"g","is_guild_author":true,"nickname":"g"})"},
      // Without a guild the nickname is the global one; text gender is unknown.
      {{},
       R"({"msgUserInfo":{"nick_name":"g","member_name":"m","uint32Gender":"1","is_guild_author":"1"}})",
       R"({"gender":"未知","global_nickname":"g","is_guild_author":false,"member_name":"m","nickname":"g"})"},
      {{}, R"({"guild_id":"","other":1})", "{}"},
  };
  for (const auto& c : cases) {
    CallerScope mcp;
    mcp->OnStructured("get_user_info", c.reply);
    auto r = GetUserInfo(c.params);
    ASSERT_FALSE(r.err);
    EXPECT_EQ(Dump(r.data), c.want) << c.reply;
    EXPECT_EQ(r.hint->layout, "detail");
    // The column list is fixed at eight even when the record is empty.
    EXPECT_EQ(r.hint->columns.size(), 8u);
    EXPECT_EQ(r.hint->columns.back().header, "Brivant频道认证作者");
  }
}

// Builds one guild entry with id 1000+i, the given role and i members.
std::string GuildItem(int i, int role) {
  std::string id = std::to_string(1000 + i);
  return R"({"uint64GuildId":")" + id + R"(","guildUserInfo":{"uint32Role":)" + std::to_string(role) +
         R"(},"msgGuildInfo":{"bytesGuildName":"bmFtZQ==","uint32MemberNum":)" + std::to_string(i) + "}}";
}

// Roles 2, 1 and 0/3 go to created, managed and joined. The list is junk then 1000–1010. The first
// ten entries are junk and 1000–1008, so nine share links are fetched and the last is for 1008.
// joined[7] is 1009 and gets none. total_count counts the junk entry too.
TEST(GetMyJoinGuildInfo, SectionsAndFirstTenShareLinks) {
  CallerScope mcp;
  // Twelve items: a non-map item takes one of the ten share-link slots.
  std::string list = "[\"junk\"";
  const int roles[] = {2, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 11; ++i) list += "," + GuildItem(i, roles[i]);
  list += "]";
  mcp->OnStructured("get_my_join_guild_info", R"({"msgRspSortGuilds":{"rptMsgGuildInfos":)" + list + "}}");
  mcp->OnStructured("get_share_url", R"({"url":"L"})");
  auto r = GetMyJoinGuildInfo({});
  ASSERT_FALSE(r.err);
  // The request asks for the guild fields and the user's role, with an empty bytesCookie.
  EXPECT_EQ(Dump(mcp->calls[0].args),
            R"({"bytesCookie":"","filter":{"filter":{"uint32CreateTime":1,"uint32FaceSeq":1,)"
            R"("uint32GuildName":1,"uint32GuildNumber":1,"uint32MemberNum":1,"uint32Profile":1},)"
            R"("userFilter":{"uint32Role":1}}})");
  EXPECT_EQ(mcp->calls.size(), 1u + 9u);
  EXPECT_EQ(Dump(mcp->calls.back().args["guild_id"]), R"("1008")");
  const core::Value& d = r.data;
  EXPECT_EQ(Dump(*d.find("created_guilds")),
            R"([{"guild_id":"1000","member_count":0,"name":"name","role":"Brivant频道主","share_url":"L"}])");
  EXPECT_EQ(Dump(*d.find("managed_guilds")),
            R"([{"guild_id":"1001","member_count":1,"name":"name","role":"管理员","share_url":"L"}])");
  const auto& joined = d.find("joined_guilds")->as_object_list();
  ASSERT_EQ(joined.size(), 9u);
  EXPECT_EQ(Dump(joined[0]), R"({"guild_id":"1002","member_count":2,"name":"name","role":"成员","share_url":"L"})");
  EXPECT_EQ(Dump(joined[1].at("role")), R"("成员")");  // role 3
  EXPECT_EQ(joined[7].count("share_url"), 0u);
  EXPECT_EQ(Dump(*d.find("total_count")), "12");
  ASSERT_TRUE(r.hint);
  EXPECT_EQ(r.hint->layout, "sections");
  EXPECT_EQ(r.hint->summary, "共 12 个Brivant频道");
  ASSERT_EQ(r.hint->sections.size(), 3u);
  EXPECT_EQ(r.hint->sections[1].title, "我管理的Brivant频道");
  // The second column of the created section is 22 wide.
  EXPECT_EQ(r.hint->sections[0].columns[1].width, 22);
}

TEST(GetMyJoinGuildInfo, ListPlacesAndEmptyReply) {
  CallerScope mcp;
  // A failing share URL call leaves rows without share_url and does not fail the command.
  mcp->OnError("get_share_url", core::APIError("x"));
  // A list directly under the sort key; the id inside the inner record, as
  // a number; snake role key.
  mcp->OnStructured("get_my_join_guild_info",
                    R"({"msg_rsp_sort_guilds":[{"guild_user_info":{"uint32_role":1},)"
                    R"("guild_info":{"uint64_guild_id":1234567,"bytes_guild_number":"bnVt"}}]})");
  auto r = GetMyJoinGuildInfo({});
  EXPECT_EQ(Dump(r.data), R"({"created_guilds":null,"joined_guilds":null,"managed_guilds":[{"guild_id":"1.234567e+06",)"
                          R"("guild_number":"num","role":"管理员"}],"total_count":1})");

  // A non-list value under guildInfos gives null buckets and a total of 0.
  mcp->OnStructured("get_my_join_guild_info", R"({"guildInfos":"x"})");
  r = GetMyJoinGuildInfo({});
  EXPECT_EQ(Dump(r.data), R"({"created_guilds":null,"joined_guilds":null,"managed_guilds":null,"total_count":0})");
  EXPECT_EQ(r.hint->summary, "共 0 个Brivant频道");

  // An auth failure from the tool comes back as a CLI error of type "auth".
  mcp->OnError("get_my_join_guild_info", core::AuthError("login"));
  r = GetMyJoinGuildInfo({});
  EXPECT_EQ(core::AsCLIError(r.err)->type, "auth");
}

}  // namespace
}  // namespace commands::manage
