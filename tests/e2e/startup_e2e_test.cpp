// The built program's start-up stays free of the large libraries, which
// are loaded on first use.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "e2e/e2e_helpers.h"
#include "platform/process.h"

namespace {

TEST(ProgramStartUp, LinksNoneOfTheLibrariesLoadedOnFirstUse) {
  if (platform::LookPath("readelf").empty()) GTEST_SKIP() << "readelf missing";
  platform::ProcessOptions o;
  o.argv = {"readelf", "-d", e2e::BinaryPath()};
  auto r = platform::RunProcess(o);
  ASSERT_TRUE(r.ok() && r->Succeeded()) << (r.ok() ? r->err : r.error().message());
  ASSERT_NE(r->out.find("(NEEDED)"), std::string::npos) << r->out;
  for (const char* lib :
       {"libsecret", "libglib", "libgio", "libgobject", "libcurl", "libqrencode", "libcrypto", "libssl"})
    EXPECT_EQ(r->out.find(lib), std::string::npos) << lib << " is linked:\n" << r->out;
}

// The program under /bin/sh, for redirections the runner does not offer.
e2e::RunResult RunInShell(const std::string& redirections, const std::string& args) {
  e2e::RunOptions o;
  o.binary = "/bin/sh";
  o.args = {"-c", "exec \"$0\" " + args + " " + redirections, e2e::BinaryPath()};
  return e2e::Run(o);
}

std::string LogFileOf(const e2e::RunResult& r) {
  std::ifstream in(r.home + "/.mivocli/logs/brivant-channel-cli.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ProgramStartUp, ClosedStandardStreamsAreTheNullDevice) {
  // Closed, standard output and error once went into the log file, which
  // took their descriptor; closed input failed a dry run.
  for (const char* redir : {">&-", "2>&-", ">&- 2>&-"}) {
    auto r = RunInShell(redir, "version --json");
    EXPECT_EQ(r.status, 0) << redir << r.err;
    EXPECT_EQ(LogFileOf(r).find("\"data\""), std::string::npos) << redir << LogFileOf(r);
  }
  auto help = RunInShell("2>&-", "--help");
  EXPECT_EQ(LogFileOf(help).find("Global Options"), std::string::npos);
  auto dry = RunInShell("<&-", "manage search-and-join --keyword x --dry-run --json");
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("\"dry_run\":true"), std::string::npos) << dry.out;
}

TEST(ProgramStartUp, AnAnswerLostOnStandardOutputFails) {
  for (const char* args : {"version --json", "schema --json"}) {
    auto r = RunInShell("> /dev/full", args);
    EXPECT_EQ(r.status, 5) << args;
    EXPECT_EQ(r.err, "写入标准输出失败: no space left on device\n") << args;
  }
}

}  // namespace
