#include <gtest/gtest.h>

#include <sstream>

#include "channel/guild_info.h"
#include "commands/manage/helpers.h"
#include "core/io.h"
#include "effects/effects.h"
#include "support/scripted_caller.h"

namespace commands::manage {
namespace {

using testsupport::CallerScope;
using testsupport::J;

std::string ErrText(const core::Error& e) {
  auto c = core::AsCLIError(e);
  if (!c) return "";
  EXPECT_EQ(c->type, "validation");
  EXPECT_EQ(c->hint, "");
  return c->message;
}

TEST(NormalizePositiveID, Cases) {
  struct Case {
    std::string in, want, err;
  } cases[] = {
      {" 123.0 ", "123", ""},
      {"12.7", "12", ""},
      {"abc", "abc", ""},
      {"00", "00", ""},
      {"-5", "-5", ""},
      // A JSON number of seven digits arrives in exponent form: refused, never
      // cut to another id.
      {"1.234567e+06", "", "参数 guild_id 必须是十进制数字 ID，收到 1.234567e+06（数字 ID 请以字符串传入）"},
      {"0", "", "参数 guild_id 必须大于 0"},
      {"0.0", "", "参数 guild_id 必须大于 0"},
      {".5", "", "参数 guild_id 必须大于 0"},
      {"   ", "", "参数 guild_id 不能为空"},
  };
  for (const auto& c : cases) {
    auto r = NormalizePositiveID(c.in, "guild_id");
    if (c.err.empty()) {
      ASSERT_TRUE(r.ok()) << c.in;
      EXPECT_EQ(*r, c.want) << c.in;
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(ErrText(r.error()), c.err) << c.in;
    }
  }
}

TEST(ParseParams, GuildRoleAndRequired) {
  core::Object p{{"guild_id", 42.0}, {"role_id", ""}, {"name", "  x "}};
  EXPECT_EQ(*ParseGuildIDStr(p), "42");
  EXPECT_EQ(ErrText(ParseRoleIDStr(p).error()), "参数 role_id 不能为空");
  EXPECT_EQ(*ParseRequiredNonEmpty(p, "name"), "x");
  EXPECT_EQ(ErrText(ParseRequiredNonEmpty(p, "text").error()), "参数 text 不能为空");
}

TEST(ParseStringIDs, TrimsAndNamesBlankItem) {
  auto ok = ParseStringIDs({" 1", "2 "}, "tiny_ids");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(testsupport::Dump(*ok), R"(["1","2"])");
  EXPECT_EQ(ErrText(ParseStringIDs({"1", " ", "3"}, "tiny_ids").error()), "tiny_ids[1] 不能为空");
  EXPECT_EQ(ErrText(ParseStringIDs({}, "tiny_ids").error()), "参数 tiny_ids 不能为空");
}

TEST(ValidateGuildName, LengthAndPublicCharacters) {
  const std::string sixteen = "一二三四五六七八九十一二三四五六";
  struct Case {
    std::string name;
    bool is_public;
    std::string err;
  } cases[] = {
      {"频道_Ab9", true, ""},
      {"a b", true, "公开Brivant频道名称只能包含中文、英文字母和数字"},
      {"", true, "公开Brivant频道名称只能包含中文、英文字母和数字"},
      {"é", true, "公开Brivant频道名称只能包含中文、英文字母和数字"},
      {"a b!", false, ""},
      {sixteen, true, "Brivant频道名不能超过15个字，当前16个字"},
      {sixteen, false, "Brivant频道名不能超过15个字，当前16个字"},
      // An invalid byte counts as one character.
      {std::string(15, 'a') + "\xff", false, "Brivant频道名不能超过15个字，当前16个字"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrText(ValidateGuildName(c.name, c.is_public)), c.err) << c.name;
  }
}

TEST(ValidateGuildProfileAndNumber, Limits) {
  std::string p300;
  for (int i = 0; i < 300; ++i) p300 += "字";
  EXPECT_FALSE(ValidateGuildProfile(p300));
  EXPECT_EQ(ErrText(ValidateGuildProfile(p300 + "a")), "Brivant频道简介不能超过300个字符，当前301个字符");

  const std::string bad = "参数 guild_number 只能包含英文和数字，长度需为 10~14";
  EXPECT_FALSE(ValidateGuildNumber("abcde12345"));
  EXPECT_FALSE(ValidateGuildNumber(" abcdefgh123456 "));
  EXPECT_EQ(ErrText(ValidateGuildNumber("abcd12345")), bad);
  EXPECT_EQ(ErrText(ValidateGuildNumber("abcdefgh1234567")), bad);
  EXPECT_EQ(ErrText(ValidateGuildNumber("abcde_12345")), bad);
  EXPECT_EQ(ErrText(ValidateGuildNumber("abcde-12345")), bad);
  EXPECT_EQ(ErrText(ValidateGuildNumber("  ")), "参数 guild_number 不能为空");
}

TEST(BuildRoleGroupPayload, WidthAndEncoding) {
  const std::string han15 = "一二三四五六七八九十一二三四五";
  auto ok = BuildRoleGroupPayload(" " + han15 + " ");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(testsupport::Dump(ok->filter), R"({"name":1})");
  EXPECT_EQ(testsupport::Dump(ok->info), R"({"name":"5LiA5LqM5LiJ5Zub5LqU5YWt5LiD5YWr5Lmd5Y2B5LiA5LqM5LiJ5Zub5LqU"})");
  EXPECT_TRUE(BuildRoleGroupPayload(std::string(30, 'a')).ok());
  EXPECT_EQ(ErrText(BuildRoleGroupPayload(han15 + "六").error()),
            "身份组名称最多 30 个字符（中文 2 / 英文数字 1），当前 32 个");
  EXPECT_EQ(ErrText(BuildRoleGroupPayload("  ").error()), "参数 name 不能为空");
  EXPECT_EQ(RoleGroupNameWidth("a\xff"), 3);
}

TEST(CheckSecRets, AnyNonNullFindingFails) {
  EXPECT_EQ(ErrText(CheckSecRets(J(R"({"structuredContent":{"sec_rets":[]}})"))), "安全审核未通过: []");
  EXPECT_FALSE(CheckSecRets(J(R"({"structuredContent":{"sec_rets":null}})")));
  EXPECT_FALSE(CheckSecRets(J(R"({"structuredContent":{"ok":1}})")));
  // Found at the result's top level too; keys sorted and <>& escaped.
  EXPECT_EQ(ErrText(CheckSecRets(J(R"({"structuredContent":{},"secRet":{"b":"<x>","a":0}})"))),
            R"(安全审核未通过: {"a":0,"b":"\u003cx\u003e"})");
  // Content is searched before the result for each key in turn.
  EXPECT_EQ(ErrText(CheckSecRets(J(R"({"secRets":1,"structuredContent":{"secRets":false}})"))),
            "安全审核未通过: false");
}

TEST(ShareURL, ParsedFromStructuredContentOnly) {
  EXPECT_EQ(ParseShareURLFromResult(J(R"({"structuredContent":{"url":"","shareUrl":"s"}})")), "s");
  EXPECT_EQ(ParseShareURLFromResult(J(R"({"structuredContent":{"url":"u","shareUrl":"s"}})")), "u");
  EXPECT_EQ(ParseShareURLFromResult(J(R"({"url":"top","structuredContent":"x"})")), "");

  CallerScope mcp;
  mcp->OnStructured("get_share_url", R"({"url":"https://s/1"})");
  EXPECT_EQ(FetchGuildShareURL("9"), "https://s/1");
  ASSERT_EQ(mcp->calls.size(), 1u);
  EXPECT_EQ(testsupport::Dump(mcp->calls[0].args), R"({"guild_id":"9","is_short_link":true})");
  mcp->OnError("get_share_url", core::APIError("boom"));
  EXPECT_EQ(FetchGuildShareURL("9"), "");
}

TEST(ResolveGuildName, PlainNameThenBytesThenRaw) {
  CallerScope mcp;
  std::ostringstream err;
  effects::Override fx;
  fx.err(err);
  mcp->OnStructured("get_guild_info",
                    R"({"rspGuildInfo":[{"msgGuildInfo":{"guildName":"plain","bytesGuildName":"aGVsbG8="}}]})");
  EXPECT_EQ(channel::ResolveGuildName("5"), "plain");
  EXPECT_EQ(testsupport::Dump(mcp->calls[0].args),
            R"({"filter":{"info":{"uint32_create_time":1,"uint32_face_seq":1,"uint32_guild_name":1,)"
            R"("uint32_guild_number":1,"uint32_member_num":1,"uint32_profile":1,)"
            R"("uint32_vistor_interaction_all_switch":1}},"req_guild_infos":[{"guild_id":"5"}]})");
  mcp->OnStructured("get_guild_info", R"({"rsp_guild_info":[{"msg_guild_info":{"bytes_guild_name":"aGVsbG8="}}]})");
  EXPECT_EQ(channel::ResolveGuildName("5"), "hello");
  mcp->OnStructured("get_guild_info", R"({"rspGuildInfo":[{"msgGuildInfo":{"bytesGuildName":"not base64"}}]})");
  EXPECT_EQ(channel::ResolveGuildName("5"), "not base64");
  EXPECT_EQ(err.str(), "");
  mcp->OnError("get_guild_info", core::APIError("down"));
  EXPECT_EQ(channel::ResolveGuildName("5"), "");
  EXPECT_EQ(err.str(), "[resolveGuildName] MCP 调用失败 guild_id=5: down\n");
}

TEST(ReplyReaders, ToIntIsEmptyStrGetInner) {
  core::Value d(-3.7), t("1"), b(true), n;
  EXPECT_EQ(ToInt(&d), -3);
  EXPECT_EQ(ToInt(&t), 0);
  EXPECT_EQ(ToInt(&b), 0);
  EXPECT_EQ(ToInt(nullptr), 0);
  core::Value blank(" \t"), zero(0.0), empty_list(core::List{});
  EXPECT_TRUE(IsEmptyStr(nullptr));
  EXPECT_TRUE(IsEmptyStr(&n));
  EXPECT_TRUE(IsEmptyStr(&blank));
  EXPECT_FALSE(IsEmptyStr(&zero));
  EXPECT_FALSE(IsEmptyStr(&empty_list));
  core::Object rec = J(R"({"guildInfo":{"a":1},"msgGuildInfo":"text"})").as_object();
  EXPECT_EQ(testsupport::Dump(GetInner(rec)), R"({"a":1})");
  core::Object flat{{"x", 1}};
  EXPECT_EQ(&GetInner(flat), &flat);
}

}  // namespace
}  // namespace commands::manage
