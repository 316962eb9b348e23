// The root command in-process: log level, last-chance error report, the
// argument checks and the help pages of a test domain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <new>
#include <sstream>
#include <stdexcept>

#include "channel/table_builders.h"
#include "cmd/completion.h"
#include "cmd/root.h"
#include "core/io.h"
#include "core/registry.h"
#include "effects/effects.h"
#include "support/temp_home.h"

using core::Error;
using core::FlagPattern;
using core::cli::Command;
using core::cli::FlagKind;

namespace {

// Sends standard output and error to string streams for its lifetime. The override is declared
// after the streams, so it is destroyed before the streams it points at.
class Capture {
 public:
  Capture() { fx.out(out).err(err); }
  std::ostringstream out, err;
  effects::Override fx;
};

// The flag wins when set and is trimmed and lower-cased (' ERROR ' becomes 'error'). Otherwise
// verbose forces debug, otherwise the environment value is used, and empty everywhere gives info.
// An unknown flag value passes through unchanged.
TEST(RootLogLevel, FlagBeatsVerboseBeatsEnvironment) {
  struct Case {
    std::string flag;
    bool verbose;
    std::string env, want;
  };
  const Case cases[] = {
      {" ERROR ", false, "debug", "error"}, {"", true, "error", "debug"},
      {"", false, "warn", "warn"},          {"", false, "", "info"},
      {"nonsense", false, "", "nonsense"},  // applied as info by the log
  };
  for (const auto& c : cases) EXPECT_EQ(cmd::ResolveLogLevel(c.flag, c.verbose, c.env), c.want) << c.flag;
}

// A bare CLI record keeps its own type and hint, exits 1 and is written to standard error in human
// form.
TEST(RootUsageError, KeepsOwnRecordElseValidationWithHint) {
  {
    Capture cap;
    auto rec = core::APIError("boom").WithHint("try later");
    Error e = cmd::RenderUsageError(rec, {});
    EXPECT_EQ(core::ExitCodeFromError(e), 1);
    EXPECT_EQ(cap.err.str(), "✗ Error: boom\n  Hint: try later\n");
    EXPECT_EQ(cap.out.str(), "");
  }
  {
    // A wrapped record is not taken as it is.
    Capture cap;
    // The wrapped error becomes a validation error with exit 2 and the generic help hint. It is
    // rendered as JSON because -j is among the arguments.
    Error e = cmd::RenderUsageError(core::Wrapf("outer: %w", core::APIError("inner")), {"-j"});
    EXPECT_EQ(core::ExitCodeFromError(e), 2);
    EXPECT_EQ(cap.out.str(),
              "{\"error\":{\"hint\":\"运行 'brivant-channel-cli --help' 查看可用命令\",\"message\":\"outer: "
              "inner\",\"type\":\"validation\"},\"success\":false}\n");
  }
}

// JSON is chosen by scanning the raw arguments only up to '--'. Exactly -j or --json selects it,
// even --json=false, while look-alikes such as --jsonx, -jd and -J do not.
TEST(RootUsageError, JSONFromRawArgumentsBeforeDoubleDash) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"x", "-j"}, true},   {{"--json"}, true},          {{"--json=false"}, true},
      {{"--", "-j"}, false}, {{"--jsonx", "-jd"}, false}, {{"-J"}, false},
  };
  for (const auto& [args, json] : cases) {
    Capture cap;
    cmd::RenderUsageError(Error::Plain("bad"), args);
    // Each case writes to exactly one of the two streams.
    EXPECT_EQ(!cap.out.str().empty(), json) << args[0];
    EXPECT_EQ(!cap.err.str().empty(), !json) << args[0];
  }
}

// RunGuarded turns any escaping exception into an internal error with exit 5 and reports it in the
// mode the arguments pick. A std::exception contributes its what() text, and anything else gets a
// fixed message.
TEST(RootRunGuarded, AnEscapingExceptionIsAnInternalError) {
  {
    Capture cap;
    Error e = cmd::RunGuarded([]() -> Error { throw std::runtime_error("boom"); }, {"x", "-j"});
    EXPECT_EQ(core::ExitCodeFromError(e), 5);
    EXPECT_EQ(cap.out.str(), "{\"error\":{\"message\":\"内部错误: boom\",\"type\":\"internal\"},\"success\":false}\n");
    EXPECT_EQ(cap.err.str(), "");
  }
  {
    Capture cap;
    Error e = cmd::RunGuarded([]() -> Error { throw 42; }, {"x"});
    EXPECT_EQ(core::ExitCodeFromError(e), 5);
    EXPECT_EQ(cap.out.str(), "");
    EXPECT_EQ(cap.err.str(), "✗ Error: 内部错误: 未知异常\n");
  }
  {
    // Without an exception the body's own outcome comes back untouched.
    Capture cap;
    Error e = cmd::RunGuarded([] { return core::NewExitError(3); }, {"-j"});
    EXPECT_EQ(core::ExitCodeFromError(e), 3);
    EXPECT_EQ(cap.out.str() + cap.err.str(), "");
  }
}

// Rebuilds the registry for each test with one service and a two-group domain. The delete row
// copies get and overrides only use, short help and group, so it keeps get's example, long help
// and required flag.
class RootTree : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetRegistryForTest();
    core::RegisterService({"kiv", "the service", "", "https://svc.example.com/mcp"});
    core::Domain d;
    d.name = "things";
    d.description = "Thing management";
    d.service = "kiv";
    d.groups = {{"read", "查询:"}, {"write", "写入:"}};
    core::CommandDef get;
    get.use = "get-thing";
    get.short_help = "Show a thing";
    get.long_help = "Shows one thing.";
    get.example = "brivant-channel-cli things get-thing --thing-id 1";
    get.group = "read";
    get.flags = {{"thing-id", "", FlagKind::String, {}, "thing id", true, {}, FlagPattern::UnsignedID}};
    get.handler = [](const core::Params&) { return core::HandlerResult{}; };
    core::CommandDef del = get;
    del.use = "delete-thing";
    del.short_help = "Delete a thing";
    del.group = "write";
    d.commands = {get, del};
    core::Register(d);
    root = cmd::NewRootCommand();
    // Installs the argument checks that the later test shows turning stray words such as 'bogus'
    // or 'extra' into unknown-command errors.
    cmd::ApplyDefaultArgsValidators(*root);
  }
  // Clears the registry so tests outside this fixture start from an empty table.
  void TearDown() override { core::ResetRegistryForTest(); }
  std::unique_ptr<Command> root;
};

// Checks the opening text and the order of sections: Domains, then Commands, then Global Options.
// Building the root also sets the binary name and the flat domain layout.
TEST_F(RootTree, RootHelpListsGroupsAndGlobalOptions) {
  std::string help = cmd::RootHelpText(*root);
  EXPECT_EQ(help.rfind("brivant-channel-cli — Brivant频道命令行工具\n\n管理Brivant频道", 0), 0u);
  EXPECT_NE(help.find("\n\nDomains:\n  things      Thing management\n\nCommands:\n  completion  生成 shell 补全脚本\n"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("  version     打印版本号\n\nGlobal Options:\n  -d, --dry-run"), std::string::npos) << help;
  EXPECT_EQ(help.find("flow "), std::string::npos);
  EXPECT_EQ(core::BinaryName(), "brivant-channel-cli");
  EXPECT_TRUE(core::FlatDomains());
}

// Domain help lists actions under their group titles in the order of d.groups. An action's help
// starts with its long help and example. Showing help is not an error, so Execute returns an empty
// Error.
TEST_F(RootTree, DomainHelpAndUnknownAction) {
  {
    Capture cap;
    ASSERT_FALSE(root->Execute({"things"}));
    EXPECT_EQ(cap.err.str().rfind("Thing management\n\nUsage:\n  brivant-channel-cli things [flags]\n"
                                  "  brivant-channel-cli things [action]\n\n\n  查询:\n    get-thing    Show a thing\n"
                                  "  写入:\n    delete-thing Delete a thing\n\nFlags:\n",
                                  0),
              0u)
        << cap.err.str();
  }
  {
    Capture cap;
    ASSERT_FALSE(root->Execute({"things", "get-thing", "--help"}));
    EXPECT_EQ(cap.err.str().rfind("Shows one thing.\n\nUsage:\n  brivant-channel-cli things get-thing [flags]\n\n"
                                  "Examples:\nbrivant-channel-cli things get-thing --thing-id 1\n\nFlags:\n",
                                  0),
              0u)
        << cap.err.str();
    EXPECT_NE(cap.err.str().find("[必填] thing id"), std::string::npos);
  }
  Capture cap;
  Error e = root->Execute({"things", "bogus"});
  // An unknown action gets its own validation record whose hint points at the domain's help, not
  // the root's.
  ASSERT_NE(e.own_cli(), nullptr);
  EXPECT_EQ(e.own_cli()->type, "validation");
  EXPECT_EQ(e.message(), "unknown command \"bogus\" for \"brivant-channel-cli things\"");
  EXPECT_EQ(e.own_cli()->hint, "运行 'brivant-channel-cli things --help' 查看可用子命令");
  EXPECT_EQ(root->Execute({"things", "get-thing", "extra"}).message(),
            "unknown command \"extra\" for \"brivant-channel-cli things get-thing\"");
}

// Once the pre-run has chosen JSON (standard output is no terminal), an
// exception escaping the command, out of memory included, still gives
// exactly one error envelope.
TEST_F(RootTree, AnEscapingExceptionInJSONModeIsOneEnvelope) {
  // Skipped on a terminal, because the pre-run picks JSON only when standard output is not one.
  if (::isatty(STDOUT_FILENO)) GTEST_SKIP() << "standard output is a terminal";
  auto boom = std::make_unique<Command>("boom", "throws");
  // std::bad_alloc passes out of Execute to RunGuarded, and its what() text ends up in the single
  // envelope on standard output.
  boom->run = [](Command&, const std::vector<std::string>&) -> Error { throw std::bad_alloc(); };
  root->AddCommand(std::move(boom));
  Capture cap;
  Error e = cmd::RunGuarded([&] { return root->Execute({"boom"}); }, {"boom"});
  EXPECT_EQ(core::ExitCodeFromError(e), 5);
  EXPECT_EQ(cap.out.str(),
            "{\"error\":{\"message\":\"内部错误: std::bad_alloc\",\"type\":\"internal\"},\"success\":false}\n");
  EXPECT_EQ(cap.err.str(), "");
}

// The pre-run stores a RunContext on the command that ran and sets the global json flag. version
// ends through the ErrExit0 sentinel and not an empty Error, and SetVersion also feeds
// core::CLIVersion.
TEST_F(RootTree, PreRunStoresRunContextAndJSONFlag) {
  cmd::SetVersion("9.9.9");
  Capture cap;
  ASSERT_TRUE(root->Execute({"version", "--json"}).is(core::ErrExit0()));
  EXPECT_EQ(cap.out.str(), "{\"data\":{\"version\":\"9.9.9\"},\"success\":true}\n");
  EXPECT_EQ(core::CLIVersion(), "9.9.9");
  Command* v = root->FindChild("version");
  const auto* kept = v->Values().Get<ui::RunContext>();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->mode, ui::OutputMode::JSON);
  EXPECT_TRUE(cmd::Globals().json);
}

// Registering the same domain twice makes the table check stop start-up. The plain registration
// message goes to standard error with exit 2 even though -j asked for JSON, and version never
// runs.
TEST_F(RootTree, AFaultyBuiltInTableStopsStartUp) {
  testsupport::TempHome home;
  core::Register(core::Domain{*core::Get("things")});  // registered twice
  Capture cap;
  Error e = cmd::Execute({"version", "-j"});
  EXPECT_EQ(core::ExitCodeFromError(e), 2);
  EXPECT_EQ(cap.err.str(), "domain: duplicate registration for \"things\"\n");
  EXPECT_EQ(cap.out.str(), "");
}

// Standard output on a full disk: every write fails.
class FullBuf : public std::streambuf {
 protected:
  // Both single-character and bulk writes report failure, so a stream over this buffer goes bad on
  // its first write.
  int overflow(int) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

// Both spellings of the JSON flag must end as an internal error with exit 5 once the answer cannot
// be written.
TEST_F(RootTree, AnAnswerThatCannotBeWrittenIsAnInternalError) {
  testsupport::TempHome home;
  for (std::vector<std::string> args :
       {std::vector<std::string>{"version", "--json"}, std::vector<std::string>{"version", "-j"}}) {
    FullBuf full;
    std::ostream out(&full);
    std::ostringstream err;
    effects::Override fx;
    fx.out(out).err(err);
    Error e = cmd::Execute(args);
    EXPECT_EQ(core::ExitCodeFromError(e), 5) << args[1];
    // rfind equals find only when the text occurs once or not at all, and the next check rules out
    // not at all, so the failure is reported exactly once.
    EXPECT_EQ(err.str().rfind("写入标准输出失败: "), err.str().find("写入标准输出失败: ")) << err.str();
    EXPECT_NE(err.str().find("写入标准输出失败: "), std::string::npos) << err.str();
  }
}

// Each supported shell's script calls back into the program's hidden completion command and has
// its name placeholder replaced. An unsupported shell yields an empty string.
TEST(RootCompletion, ScriptsNameTheProgramAndCallBack) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    std::string s = cmd::CompletionScript(shell, "brivant-channel-cli");
    EXPECT_NE(s.find("__complete"), std::string::npos) << shell;
    EXPECT_NE(s.find("brivant-channel-cli"), std::string::npos) << shell;
    EXPECT_EQ(s.find("@NAME@"), std::string::npos) << shell;
  }
  EXPECT_EQ(cmd::CompletionScript("tcsh", "x"), "");
}

}  // namespace

// Names of the command's children, and of theirs in brackets.
static std::string Shape(const Command& c) {
  // Recurses depth-first and joins siblings with spaces in the order Commands() returns, which the
  // cases show as alphabetical. For example, 'things' with two actions gives 'things[delete-thing
  // get-thing]'.
  std::string out;
  for (Command* ch : c.Commands()) {
    out += (out.empty() ? "" : " ") + ch->Name();
    if (ch->HasSubCommands()) out += "[" + Shape(*ch) + "]";
  }
  return out;
}

// NewRootCommandFor builds only the path to a command it can name from the arguments, skipping
// global flags along the way. Anything that needs every name gets the whole tree: no arguments, a
// misspelling, help, schema, completion, or a flag that swallows the next word.
TEST_F(RootTree, StartUpBuildsThePathOfAKnownCommandOnly) {
  const std::string all = Shape(*cmd::NewRootCommand());
  struct Case {
    std::vector<std::string> args;
    std::string want;  // empty: the whole tree
  };
  // A domain named alone, or with an unknown action, keeps all of its actions, while a known
  // action keeps just itself.
  const Case cases[] = {
      {{"version", "-j"}, "version"},
      {{"--log-level", "debug", "-h", "version"}, "version"},
      {{"things", "get-thing", "--thing-id", "1"}, "things[get-thing]"},
      {{"-j", "things"}, "things[delete-thing get-thing]"},
      {{"things", "bogus"}, "things[delete-thing get-thing]"},
      {{}, ""},
      {{"--help", "version"}, "version"},
      {{"--log-level", "version"}, ""},  // "version" is the flag's value
      {{"verison"}, ""},                 // suggestions need every name
      {{"help", "version"}, ""},
      {{"schema"}, ""},
      {{"completion", "bash"}, ""},
      {{"__complete", "th"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shape(*cmd::NewRootCommandFor(c.args)), c.want.empty() ? all : c.want) << testing::PrintToString(c.args);
  }
}

// A domain registered by the function that makes its table.
int g_lazy_made = 0;
// Counts its calls so tests can tell whether the table was built. Its single row comes from
// channel::Row.
core::Domain LazyDomain() {
  ++g_lazy_made;
  core::Domain d;
  d.name = "lazy";
  d.description = "Made when needed";
  d.service = "kiv";
  d.commands = {channel::Row("do-lazy", "Do it", "", [](const core::Params&) { return core::HandlerResult{}; })};
  return d;
}

// A lazily registered domain is built only when the arguments could reach it. A path to another
// known domain or a built-in leaves it unmade. A bare start, help, a misspelling, schema,
// completion or its own name builds it.
TEST_F(RootTree, ADomainTableIsMadeOnlyForALineThatNeedsIt) {
  struct Case {
    std::vector<std::string> args;
    bool made;
    std::string shape;  // empty: not checked
  };
  const Case cases[] = {
      {{"version", "-j"}, false, "version"},
      {{"--help", "version"}, false, "version"},
      {{"things", "get-thing"}, false, "things[get-thing]"},
      {{"lazy", "do-lazy"}, true, "lazy[do-lazy]"},
      {{"lazy"}, true, "lazy[do-lazy]"},
      {{}, true, ""},
      {{"--help"}, true, ""},
      {{"lazzy"}, true, ""},  // suggestions among its names
      {{"schema"}, true, ""},
      {{"__complete", "l"}, true, ""},
  };
  // Copied out before the loop, because each reset empties the registry that holds it.
  const core::Domain things = *core::Get("things");
  for (const auto& c : cases) {
    // Each case resets the registry and the counter, so it starts with the lazy table unmade.
    core::ResetRegistryForTest();
    core::RegisterService({"kiv", "the service", "", "https://svc.example.com/mcp"});
    core::Register(things);
    core::Register("lazy", LazyDomain);
    g_lazy_made = 0;
    auto tree = cmd::NewRootCommandFor(c.args);
    EXPECT_EQ(g_lazy_made, c.made ? 1 : 0) << testing::PrintToString(c.args);
    if (!c.shape.empty()) {
      EXPECT_EQ(Shape(*tree), c.shape) << testing::PrintToString(c.args);
    }
    if (c.made) {
      EXPECT_NE(tree->FindChild("lazy"), nullptr) << testing::PrintToString(c.args);
    }
  }
  // Made once, kept for later lookups.
  ASSERT_NE(core::Get("lazy"), nullptr);
  EXPECT_EQ(core::Get("lazy"), core::Get("lazy"));
  // Two domains remain, things and lazy, because the last case left lazy built.
  EXPECT_EQ(core::All().size(), 2u);
  EXPECT_EQ(g_lazy_made, 1);
  // A name taken by a table registered either way is a fault.
  core::Register("lazy", LazyDomain);
  // The duplicate is read back through TableError and is reported the same way as one between two
  // plain tables.
  EXPECT_EQ(core::TableError().message(), "domain: duplicate registration for \"lazy\"");
}

// Even when start-up builds only the version path, every registered table is still checked. The
// undeclared group stops the run with exit 2 and a message on standard error.
TEST_F(RootTree, APathStartUpStillChecksEveryTable) {
  testsupport::TempHome home;
  core::Domain bad;
  bad.name = "broken";
  core::CommandDef row;
  row.use = "x";
  row.group = "nope";
  bad.commands = {row};
  core::Register(bad);
  Capture cap;
  Error e = cmd::Execute({"version", "-j"});
  EXPECT_EQ(core::ExitCodeFromError(e), 2);
  EXPECT_EQ(cap.err.str(), "command \"x\" of domain \"broken\": group \"nope\" is not declared\n");
}
