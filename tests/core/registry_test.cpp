// The registry, the command subtree built from a domain, and help texts.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "core/cli.h"
#include "core/help.h"
#include "core/io.h"
#include "core/registry.h"

using core::Error;
using core::cli::Command;

using core::FlagPattern;
using core::cli::FlagKind;

namespace {

// Every test starts and ends with an empty registry. Otherwise registrations, the recorded table
// fault and changed settings such as the binary name or flat layout would carry into later tests.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { core::ResetRegistryForTest(); }
  void TearDown() override { core::ResetRegistryForTest(); }
};

// The one command is in group "read" and its flags cover every kind. They are a required ID with a
// pattern, two value lists (one help naming the values, one not) and defaults given as text, as
// the double 20.0 for an int, as text for an array and as true for a bool. The domain always names
// service "svc".
core::Domain TestDomain(const std::string& name) {
  core::Domain d;
  d.name = name;
  d.description = name + " commands";
  d.service = "svc";
  d.groups = {{"read", "查询:"}};
  core::CommandDef c;
  c.use = "get-thing";
  c.short_help = "get a thing";
  c.group = "read";
  // An empty handler is enough for the command to be runnable.
  c.handler = [](const core::Params&) { return core::HandlerResult{}; };
  c.flags = {
      {"thing-id", "", FlagKind::String, {}, "thing id", true, {}, FlagPattern::UnsignedID},
      {"join-type", "", FlagKind::String, {}, "how to join", false, {"open", "closed"}, FlagPattern::None},
      {"scope", "", FlagKind::String, "all", "scope: all or mine", false, {"all", "mine"}, FlagPattern::None},
      {"page-size", "", FlagKind::Int, 20.0, "rows per page", false, {}, FlagPattern::None},
      {"tag", "t", FlagKind::StringArray, "ignored", "tags", false, {}, FlagPattern::None},
      {"force", "", FlagKind::Bool, true, "force", false, {}, FlagPattern::None},
  };
  d.commands.push_back(c);
  return d;
}

// All sorts by name rather than by registration order: "manage", registered first, comes second.
// Unknown names give null or empty text instead of a fault.
TEST_F(RegistryTest, ListsSortedAndLookups) {
  core::RegisterService({"svc", "a service", "", "https://svc.example.com/mcp"});
  core::Register(TestDomain("manage"));
  core::Register(TestDomain("feed"));
  auto all = core::All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "feed");
  EXPECT_EQ(all[1].name, "manage");
  ASSERT_NE(core::Get("manage"), nullptr);
  EXPECT_EQ(core::Get("nope"), nullptr);
  EXPECT_EQ(core::GetServiceMCPURL("svc"), "https://svc.example.com/mcp");
  EXPECT_EQ(core::GetServiceMCPURL("other"), "");
}

// Registration faults are stored, not thrown, for TableError to report later. Each case resets,
// checks that no fault is pending, acts, and looks for the expected message as a substring.
TEST_F(RegistryTest, WrongTablesAreKeptForStartUpToReport) {
  struct Case {
    std::function<void()> act;
    std::string message;
  } cases[] = {
      {[] {
         // A service without an MCP server URL is refused.
         core::RegisterService({"svc", "", "", ""});
       },
       "service \"svc\": MCPServerURL is required"},
      {[] {
         core::Register(TestDomain("manage"));
         core::Register(TestDomain("manage"));
       },
       "domain: duplicate registration for \"manage\""},
      {[] {
         core::RegisterService({"svc", "", "", "https://x"});
         core::RegisterService({"svc", "", "", "https://y"});
       },
       "service: duplicate registration for \"svc\""},
      {[] {
         auto d = TestDomain("manage");
         d.commands[0].group = "nope";
         // BuildCommand records a fault when a command names an undeclared group. A null runner is
         // fine because nothing is executed.
         core::BuildCommand(d, nullptr);
       },
       "group \"nope\" is not declared"},
  };
  for (const auto& c : cases) {
    core::ResetRegistryForTest();
    EXPECT_FALSE(core::TableError());
    c.act();
    core::Error e = core::TableError();
    ASSERT_TRUE(e) << c.message;
    EXPECT_NE(e.message().find(c.message), std::string::npos) << e.message();
  }
  // The first fault is the one kept; the first registration stays.
  core::ResetRegistryForTest();
  // The second URL is dropped, and the later fault for "other" (empty URL) does not replace the
  // first message.
  core::RegisterService({"svc", "", "", "https://x"});
  core::RegisterService({"svc", "", "", "https://y"});
  core::RegisterService({"other", "", "", ""});
  EXPECT_EQ(core::TableError().message(), "service: duplicate registration for \"svc\"");
  EXPECT_EQ(core::GetServiceMCPURL("svc"), "https://x");
}

// The default name and non-flat layout hold until changed. CLICommand joins the name and the words
// with spaces, and with no words gives the name alone.
TEST_F(RegistryTest, SettingsAndCLICommand) {
  EXPECT_EQ(core::BinaryName(), "mivocli");
  EXPECT_FALSE(core::FlatDomains());
  core::SetBinaryName("brivant-channel-cli");
  EXPECT_EQ(core::CLICommand({"login", "status"}), "brivant-channel-cli login status");
  EXPECT_EQ(core::CLICommand({}), "brivant-channel-cli");
}

// Usage text is derived from each definition. A required flag gets a prefix marker, and allowed
// values are appended in parentheses unless the help already names them all. Defaults become text:
// 20.0 shows as "20", and the array shows "[]" whatever default it was given.
TEST_F(RegistryTest, FlagsFromDefinitions) {
  auto dc = core::BuildCommand(TestDomain("manage"), nullptr);
  Command* c = dc->FindChild("get-thing");
  ASSERT_NE(c, nullptr);
  auto& fs = c->Flags();
  EXPECT_EQ(fs.Lookup("thing-id")->usage, "[必填] thing id");
  EXPECT_EQ(fs.Lookup("join-type")->usage, "how to join (可选值: open, closed)");
  EXPECT_EQ(fs.Lookup("scope")->usage, "scope: all or mine");  // every value already named
  EXPECT_EQ(fs.Lookup("scope")->default_text, "all");
  EXPECT_EQ(fs.Lookup("page-size")->default_text, "20");
  EXPECT_EQ(fs.Lookup("tag")->default_text, "[]");
  EXPECT_TRUE(fs.Lookup("force")->bool_value);
  const core::Domain d = TestDomain("manage");
  for (const auto& f : d.commands[0].flags) EXPECT_EQ(fs.Lookup(f.name)->kind, f.type) << f.name;
  EXPECT_EQ(c->group_id, "read");
  // The domain's group table holds its single declared group.
  EXPECT_EQ(dc->Groups().size(), 1u);
}

// A command with a handler goes through the runner passed to BuildCommand, and a command with its
// own run is called directly. Either way the domain and definition can be read from the Command
// during execution.
TEST_F(RegistryTest, RunStoresValuesAndCallsRunnerOrOwnRun) {
  auto d = TestDomain("manage");
  core::CommandDef own;
  own.use = "shortcut";
  own.run = [](Command& c, const std::vector<std::string>&) {
    return Error::Plain("own:" + core::GetDomainName(c) + ":" + core::GetCommandDef(c)->use);
  };
  d.commands.push_back(own);
  std::string seen;
  auto root = std::make_unique<Command>("prog", "");
  // The runner records the service, domain and command as seen through the Command, and checks
  // that it was handed a handler.
  root->AddCommand(core::BuildCommand(d, [&](Command& c, const core::HandlerFunc& h) {
    seen = core::GetServiceName(c) + "/" + core::GetDomainName(c) + "/" + core::GetCommandDef(c)->use;
    EXPECT_TRUE(static_cast<bool>(h));
    return Error();
  }));
  Command* get = root->FindChild("manage")->FindChild("get-thing");
  // Before Execute nothing ties the Command to its definition, so this is null.
  EXPECT_EQ(core::GetCommandDef(*get), nullptr);  // only while running
  // Repeated -t values stay separate items, and the comma in "a,b" is not split.
  ASSERT_FALSE(root->Execute({"manage", "get-thing", "-t", "a,b", "-t", "c"}));
  EXPECT_EQ(seen, "svc/manage/get-thing");
  EXPECT_EQ(get->GetStringArray("tag"), (std::vector<std::string>{"a,b", "c"}));
  // The message shows that the own run could read the domain name and its definition.
  EXPECT_EQ(root->Execute({"manage", "shortcut"}).message(), "own:manage:shortcut");
}

// Registers the service word that the flat layout removes from examples.
TEST_F(RegistryTest, HelpTextSplitAndRewrite) {
  core::RegisterService({"kiv", "", "", "https://x"});
  // Default name: nothing is rewritten.
  auto [l0, e0] = core::SplitHelpText("  Long text.\n---\n  mivocli kiv feed get-guild-feeds\n  mivocli x \n");
  // Each part is trimmed at both ends, but inner lines keep their indentation and lose trailing
  // spaces.
  EXPECT_EQ(l0, "Long text.");
  EXPECT_EQ(e0, "mivocli kiv feed get-guild-feeds\n  mivocli x");

  // With a new binary name, the default name is replaced throughout and CRLF becomes LF. In flat
  // layout the service word after the name and the "kiv." prefix of a schema path are also
  // dropped.
  core::SetBinaryName("brivant-channel-cli");
  core::SetFlatDomains(true);
  auto [l, e] = core::SplitHelpText(
      "Saved in ~/.mivocli/logs by mivocli.\r\n---\r\n"
      "  mivocli kiv feed get-guild-feeds --guild-id 1\r\n"
      "  mivocli schema kiv.manage.kick-guild-member\r\n");
  EXPECT_EQ(l, "Saved in ~/.mivocli/logs by brivant-channel-cli.");
  EXPECT_EQ(e,
            "brivant-channel-cli feed get-guild-feeds --guild-id 1\n"
            "  brivant-channel-cli schema manage.kick-guild-member");

  // Without the separator everything is long help; the service word stays
  // in the non-flat layout.
  core::SetFlatDomains(false);
  // A line that only begins with three dashes does not split. The name is still rewritten, but the
  // service word stays because the layout is not flat.
  auto [l2, e2] = core::SplitHelpText("mivocli kiv feed x\n--- not a separator");
  EXPECT_EQ(l2, "brivant-channel-cli kiv feed x\n--- not a separator");
  EXPECT_EQ(e2, "");
}

// LoadHelp gives an empty pair both when the domain names no help folder and when the named one
// does not exist.
TEST_F(RegistryTest, MissingHelpFolderOrFileGivesNothing) {
  core::Domain d;
  EXPECT_EQ(core::LoadHelp(d, "x"), (std::pair<std::string, std::string>{}));
  d.help_dir = "no/such/helptext";
  EXPECT_EQ(core::LoadHelp(d, "x"), (std::pair<std::string, std::string>{}));
}

}  // namespace
