/*
 * Tests the schema listing, detail lookup and fuzzy search against a small fixed registry built in
 * SetUp: three domains over two services, registered out of name order, with flat domain paths on
 * by default. SchemaList and SchemaDetail return core::Value trees, and Written renders them
 * through WriteIndentedJSON into a captured stream, so the exact-JSON tests pin key order,
 * left-out keys and escaping. ListedUses flattens a search result into "domain.use" strings so
 * tests can check order. FuzzyContains and ToLowerUnicode are checked directly, outside the
 * fixture.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cmd/schema.h"
#include "core/io.h"
#include "core/registry.h"
#include "core/utf8.h"
#include "effects/effects.h"

using core::FlagPattern;
using core::cli::FlagKind;

namespace {

// Builds a domain whose publish command has one flag of each shape the detail output must render:
// required with a pattern, a shorthand, a double and an int default, a bool default, an
// allowed-value list and a string array. The other commands give a second group, a high-risk write
// and a hidden command.
core::Domain FeedDomain() {
  core::Domain d;
  d.name = "feed";
  d.description = "帖子";
  d.service = "kiv";
  d.groups = {{"read", "查询:"}, {"write", "写入:"}, {"shortcut", "快捷命令:"}};
  core::CommandDef pub;
  pub.use = "publish-feed";
  // The angle brackets and ampersand come back raw in both exact-JSON tests, so the writer must
  // leave them unescaped.
  pub.short_help = "发表帖子 <正文> & 图片";
  pub.group = "write";
  // Each row reads name, shorthand, kind, default, help, required, allowed values, pattern;
  // count's default is the double 20.0, yet the detail JSON expects it printed as 20.
  pub.flags = {
      {"guild-id", "", FlagKind::String, {}, "频道 ID", true, {}, FlagPattern::UnsignedID},
      {"title", "t", FlagKind::String, {}, "标题 <b>", false, {}, FlagPattern::None},
      {"count", "", FlagKind::Int, core::Value(20.0), "数量", false, {}, FlagPattern::None},
      {"size", "", FlagKind::Int, core::Value(10), "每页", false, {}, FlagPattern::None},
      {"draft", "", FlagKind::Bool, core::Value(false), "草稿", false, {}, FlagPattern::None},
      {"format", "", FlagKind::String, core::Value("text"), "", false, {"text", "markdown"}, FlagPattern::None},
      {"image", "", FlagKind::StringArray, {}, "图片", false, {}, FlagPattern::None},
  };
  core::CommandDef get;
  get.use = "get-feed-detail";
  get.short_help = "查看帖子详情";
  get.group = "read";
  core::CommandDef del;
  del.use = "delete-feed";
  del.short_help = "删除帖子";
  del.group = "write";
  // Shows up in the listing and the detail as "high-risk-write".
  del.risk = core::Risk::HighRiskWrite;
  core::CommandDef hidden;
  hidden.use = "old-publish";
  hidden.short_help = "旧版发帖";
  // Hidden commands still appear in the listing and in search results; old-publish is expected in
  // both.
  hidden.hidden = true;
  hidden.group = "shortcut";
  d.commands = {pub, get, del, hidden};
  return d;
}

// kick-guild-member has no group, and the listing then leaves out both its group and its risk
// keys.
core::Domain ManageDomain() {
  core::Domain d;
  d.name = "manage";
  d.description = "管理";
  d.service = "kiv";
  d.groups = {{"query", "查询:"}};
  core::CommandDef info;
  info.use = "get-guild-info";
  info.short_help = "查看频道信息";
  info.group = "query";
  core::CommandDef kick;
  kick.use = "kick-guild-member";
  kick.short_help = "移出成员";
  d.commands = {info, kick};
  return d;
}

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetRegistryForTest();
    // Two services let non-flat mode sort by service before domain: alpha sorts first by name but
    // last once it is under zeta.
    core::RegisterService({"kiv", "频道服务", "", "https://mcp.example.com/kiv"});
    core::RegisterService({"zeta", "其他", "", "https://mcp.example.com/zeta"});
    // Registered out of name order on purpose.
    core::Register(ManageDomain());
    core::Register(FeedDomain());
    core::Domain other;
    other.name = "alpha";
    other.service = "zeta";
    core::CommandDef x;
    x.use = "ping";
    x.short_help = "探测";
    other.commands = {x};
    core::Register(other);
    core::SetBinaryName("brivant-channel-cli");
    // Flat mode makes paths "domain.action"; tests that need "service.domain.action" switch it off
    // themselves.
    core::SetFlatDomains(true);
    fx_.out(out_);
  }
  void TearDown() override { core::ResetRegistryForTest(); }
  // Clears the stream first so each call returns only this value's text; a falsy return from the
  // writer means success.
  std::string Written(const core::Value& v) {
    out_.str("");
    EXPECT_FALSE(cmd::WriteIndentedJSON(v));
    return out_.str();
  }
  // Pairs every listed command with its domain, in the order SchemaList returns them.
  std::vector<std::string> ListedUses(const std::string& q) {
    std::vector<std::string> uses;
    core::Value list = cmd::SchemaList(q);
    for (const auto& d : list.as_list()) {
      for (const auto& c : d.find("commands")->as_list()) {
        uses.push_back(d.find("domain")->as_string() + "." + c.find("use")->as_string());
      }
    }
    return uses;
  }
  std::ostringstream out_;
  effects::Override fx_;
};

// An empty query lists every domain sorted by name even though they were registered manage, feed,
// alpha; commands keep their registration order, and flat mode adds no service key.
TEST_F(SchemaTest, ListFlatExactJSON) {
  EXPECT_EQ(Written(cmd::SchemaList("")),
            R"([
  {
    "domain": "alpha",
    "commands": [
      {
        "use": "ping",
        "short": "探测"
      }
    ]
  },
  {
    "domain": "feed",
    "commands": [
      {
        "use": "publish-feed",
        "short": "发表帖子 <正文> & 图片",
        "group": "write",
        "risk": "write"
      },
      {
        "use": "get-feed-detail",
        "short": "查看帖子详情",
        "group": "read",
        "risk": "read"
      },
      {
        "use": "delete-feed",
        "short": "删除帖子",
        "group": "write",
        "risk": "high-risk-write"
      },
      {
        "use": "old-publish",
        "short": "旧版发帖",
        "group": "shortcut"
      }
    ]
  },
  {
    "domain": "manage",
    "commands": [
      {
        "use": "get-guild-info",
        "short": "查看频道信息",
        "group": "query",
        "risk": "read"
      },
      {
        "use": "kick-guild-member",
        "short": "移出成员"
      }
    ]
  }
]
)");
}

// Without flat domains each entry carries its service, and sorting puts the service first, so
// zeta.alpha moves from first to last.
TEST_F(SchemaTest, ListNonFlatCarriesServiceAndSortsByServiceFirst) {
  core::SetFlatDomains(false);
  core::Value list = cmd::SchemaList("");
  ASSERT_EQ(list.list_size(), 3u);
  std::vector<std::string> order;
  for (const auto& d : list.as_list())
    order.push_back(d.find("service")->as_string() + "." + d.find("domain")->as_string());
  EXPECT_EQ(order, (std::vector<std::string>{"kiv.feed", "kiv.manage", "zeta.alpha"}));
  // The search sees the service in the path.
  EXPECT_EQ(ListedUses("kiv.manage.kick"), std::vector<std::string>{"manage.kick-guild-member"});
}

TEST_F(SchemaTest, SearchMatchesPathOrShortTextFuzzily) {
  struct Case {
    std::string q;
    std::vector<std::string> want;
  };
  // PUBFEED matching like pubfeed shows the query is lower-cased; "manage." keeps its dot and
  // still matches both commands of that domain.
  for (const Case& c : std::vector<Case>{
           {"pubfeed", {"feed.publish-feed"}},
           {"PUBFEED", {"feed.publish-feed"}},
           {"发帖", {"feed.publish-feed", "feed.old-publish"}},  // short text only
           {"详情", {"feed.get-feed-detail"}},
           {"manage.", {"manage.get-guild-info", "manage.kick-guild-member"}},
           {"zzzz", {}},
       }) {
    EXPECT_EQ(ListedUses(c.q), c.want) << c.q;
  }
  // No match gives an empty array, not null.
  EXPECT_EQ(Written(cmd::SchemaList("nothing-matches-this")), "[]\n");
}

// Detail keys come in a fixed order; per flag that is name, type, required, pattern, default,
// enum, description.
TEST_F(SchemaTest, DetailExactJSON) {
  auto v = cmd::SchemaDetail("feed.publish-feed");
  ASSERT_TRUE(v.ok()) << v.error().message();
  // Flags with required false, no pattern or no default leave those keys out, while description
  // stays even when empty, as for format.
  EXPECT_EQ(Written(*v), R"({
  "command": "feed.publish-feed",
  "description": "发表帖子 <正文> & 图片",
  "group": "write",
  "risk": "write",
  "flags": [
    {
      "name": "guild-id",
      "type": "string",
      "required": true,
      "pattern": "uint",
      "description": "频道 ID"
    },
    {
      "name": "title",
      "type": "string",
      "description": "标题 <b>"
    },
    {
      "name": "count",
      "type": "int",
      "default": 20,
      "description": "数量"
    },
    {
      "name": "size",
      "type": "int",
      "default": 10,
      "description": "每页"
    },
    {
      "name": "draft",
      "type": "bool",
      "default": false,
      "description": "草稿"
    },
    {
      "name": "format",
      "type": "string",
      "default": "text",
      "enum": [
        "text",
        "markdown"
      ],
      "description": ""
    },
    {
      "name": "image",
      "type": "string_array",
      "description": "图片"
    }
  ]
}
)");
  // A command without flags or help file: only the always-present keys.
  EXPECT_EQ(Written(*cmd::SchemaDetail("manage.kick-guild-member")),
            "{\n  \"command\": \"manage.kick-guild-member\",\n  \"description\": \"移出成员\"\n}\n");
}

// Flat mode needs exactly two dotted parts and non-flat mode three, and in non-flat mode the
// service part must be the domain's own service.
TEST_F(SchemaTest, DetailFailures) {
  struct Case {
    bool flat;
    std::string path;
    std::string msg;
  };
  for (const Case& c : std::vector<Case>{
           {true, "kiv.feed.publish-feed", "命令路径格式: domain.action (例: feed.publish-feed)"},
           {true, "feed", "命令路径格式: domain.action (例: feed.publish-feed)"},
           {true, "zzz.x", "未找到域 \"zzz\""},
           {true, "feed.nope", "未找到命令 \"nope\" (域: feed)"},
           {false, "feed.publish-feed", "命令路径格式: service.domain.action (例: kiv.feed.publish-feed)"},
           {false, "zeta.feed.publish-feed", "域 \"feed\" 属于服务 \"kiv\", 而非 \"zeta\""},
           {false, "kiv.zzz.x", "未找到域 \"zzz\""},
           {false, "kiv.feed.nope", "未找到命令 \"nope\" (域: feed)"},
       }) {
    core::SetFlatDomains(c.flat);
    auto r = cmd::SchemaDetail(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().message(), c.msg);
    EXPECT_EQ(r.error().cli(), nullptr) << "a plain error, so the root adds its usage hint";
  }
  // The success case echoes the full three-part path as "command".
  core::SetFlatDomains(false);
  auto ok = cmd::SchemaDetail("kiv.feed.get-feed-detail");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->find("command")->as_string(), "kiv.feed.get-feed-detail");
}

// Each code point of the query must appear in the text in order but not side by side; an empty
// query always matches, and "ca" fails on "abc" because order counts.
TEST(SchemaFuzzy, ComparesCodePointsNotBytes) {
  EXPECT_TRUE(cmd::FuzzyContains("feed.publish-feed", "pubfeed"));
  EXPECT_TRUE(cmd::FuzzyContains("anything", ""));
  EXPECT_TRUE(cmd::FuzzyContains("搜索帖子并评论", "搜评"));
  EXPECT_FALSE(cmd::FuzzyContains("feed", "feeds"));
  EXPECT_FALSE(cmd::FuzzyContains("abc", "ca"));
  // "取" (E5 8F 96) is a byte subsequence of "发帖" (E5 8F 91 E5 B8 96).
  EXPECT_FALSE(cmd::FuzzyContains("发帖", "取"));
}

// Latin, Cyrillic, Greek and fullwidth capitals are lowered; CJK text passes through unchanged.
TEST(SchemaFuzzy, LowerCaseIsUnicodeAware) {
  EXPECT_EQ(core::ToLowerUnicode("Publish-FEED"), "publish-feed");
  EXPECT_EQ(core::ToLowerUnicode("ÄÖÜ ДОМ Ω ＡＢ"), "äöü дом ω ａｂ");
  EXPECT_EQ(core::ToLowerUnicode("发帖"), "发帖");
}

}  // namespace
