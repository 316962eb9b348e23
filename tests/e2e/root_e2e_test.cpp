// Start-up, root help, version, completion and parser errors of the built
// program.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/e2e_helpers.h"
#include "platform/process.h"

namespace {

// The hint that every usage error under the root command carries; errors under a sub-command carry
// that sub-command's own hint instead.
const char kRootHint[] = "运行 'brivant-channel-cli --help' 查看可用命令";

// Builds the exact stdout line for a validation error in JSON mode. Keys come out sorted: error
// before success, and hint, message, type inside error. The message and hint are spliced in raw,
// so callers pass them already JSON-escaped, as the \\\" sequences in the case table show.
std::string Envelope(const std::string& message, const std::string& hint) {
  return "{\"error\":{\"hint\":\"" + hint + "\",\"message\":\"" + message +
         "\",\"type\":\"validation\"},\"success\":false}\n";
}

// With no arguments the program exits 0 and prints root help on standard error only. rfind with
// position 0 serves as a prefix test for the title. The hidden flow group and the __complete
// command must stay out of the listing.
TEST(RootE2E, BareProgramPrintsRootHelpOnStandardError) {
  auto r = e2e::Run(std::vector<std::string>{});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("brivant-channel-cli — Brivant频道命令行工具\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("\nDomains:\n"), std::string::npos);
  EXPECT_NE(r.err.find("\nCommands:\n  completion  生成 shell 补全脚本\n  doctor  "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  help        查看帮助信息\n"), std::string::npos);
  EXPECT_EQ(r.err.find("  flow "), std::string::npos);
  EXPECT_EQ(r.err.find("__complete"), std::string::npos);
}

TEST(RootE2E, VersionInJSON) {
  auto r = e2e::Run({"version", "-j"});
  EXPECT_EQ(r.status, 0);
  // Exact bytes: compact single-line JSON with a trailing newline.
  EXPECT_EQ(r.out, "{\"data\":{\"version\":\"1.0.10\"},\"success\":true}\n");
}

// Checks each generated completion script with the shell's own syntax-only mode. bash is required;
// zsh and fish are checked only when found on PATH.
TEST(RootE2E, CompletionScriptsAreAcceptedByTheShell) {
  auto r = e2e::Run({"completion", "bash"});
  ASSERT_EQ(r.status, 0) << r.err;
  e2e::TempDir dir;
  std::string path = dir.WriteFile("c.bash", r.out);
  platform::ProcessOptions o;
  o.argv = {"bash", "-n", path};
  // Capturing standard error lets a failed syntax check show the shell's complaint in the failure
  // message.
  o.err = platform::StreamMode::Capture;
  auto check = platform::RunProcess(o);
  ASSERT_TRUE(check.ok());
  EXPECT_TRUE(check->Succeeded()) << check->err;

  for (const auto& [shell, argv] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"zsh", {"zsh", "-n"}}, {"fish", {"fish", "--no-execute"}}}) {
    if (platform::LookPath(argv[0]).empty()) continue;
    auto s = e2e::Run({"completion", shell});
    ASSERT_EQ(s.status, 0);
    // Reuses o with its capture setting; the shell's argv is replaced, and the script path is
    // appended last.
    o.argv = argv;
    o.argv.push_back(dir.WriteFile("c." + shell, s.out));
    auto c = platform::RunProcess(o);
    ASSERT_TRUE(c.ok());
    EXPECT_TRUE(c->Succeeded()) << shell << c->err;
  }
}

TEST(RootE2E, CompletionRequestAnswersCandidates) {
  auto r = e2e::Run({"__complete", "ver"});
  EXPECT_EQ(r.status, 0);
  // Each candidate is a name, a tab and its description on its own line. The answer ends with a
  // ':' line; for "ver" the only candidate is version, and the trailer is :4.
  EXPECT_EQ(r.out, "version\t打印版本号\n:4\n");
}

// Every case exits 2. When JSON output is in effect, the envelope goes to stdout and stderr stays
// empty; otherwise two human lines go to stderr. -j counts before or after the bad flag, and the
// table expects --json=false to count as well. After "--", or when bundled with an unknown
// shorthand as in -jd, -j does not count, so those cases are human.
TEST(RootE2E, UsageErrorsAsEnvelopeOrHumanLines) {
  struct Case {
    std::vector<std::string> args;
    bool json;
    std::string message, hint;
  };
  // Errors under manage point to manage's own help instead of the root hint.
  const std::string sub_hint = "运行 'brivant-channel-cli manage --help' 查看可用子命令";
  const Case cases[] = {
      {{"completion"}, false, "accepts 1 arg(s), received 0", kRootHint},
      {{"completion", "tcsh", "-j"},
       true,
       "invalid argument \\\"tcsh\\\" for \\\"brivant-channel-cli completion\\\"",
       kRootHint},
      {{"--bogus", "-j"}, true, "unknown flag: --bogus", kRootHint},
      {{"--bogus", "--json=false"}, true, "unknown flag: --bogus", kRootHint},
      {{"-j", "--bogus"}, true, "unknown flag: --bogus", kRootHint},
      {{"--bogus", "--", "-j"}, false, "unknown flag: --bogus", kRootHint},
      {{"--bogus", "-jd"}, false, "unknown flag: --bogus", kRootHint},
      {{"version", "-jx"}, true, "unknown shorthand flag: \\\"x\\\" in -x", kRootHint},
      {{"version", "extra", "-j"},
       true,
       "unknown command \\\"extra\\\" for \\\"brivant-channel-cli version\\\"",
       kRootHint},
      {{"manage", "bogus", "-j"},
       true,
       "unknown command \\\"bogus\\\" for \\\"brivant-channel-cli manage\\\"",
       sub_hint},
      {{"manage", "bogus"}, false, "unknown command \"bogus\" for \"brivant-channel-cli manage\"", sub_hint},
      {{"versio", "-j"},
       true,
       "unknown command \\\"versio\\\" for \\\"brivant-channel-cli\\\"\\n\\nDid you mean this?\\n\\tversion\\n",
       kRootHint},
  };
  for (const auto& c : cases) {
    auto r = e2e::Run(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    if (c.json) {
      EXPECT_EQ(r.out, Envelope(c.message, c.hint));
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.out, "");
      // In human mode the message is printed unescaped, so the manage case spells its quotes
      // plainly.
      EXPECT_EQ(r.err, "✗ Error: " + c.message + "\n  Hint: " + c.hint + "\n");
    }
  }
}

}  // namespace
