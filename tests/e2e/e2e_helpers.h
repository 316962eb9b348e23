// Runs the built program as a child process for end-to-end tests: given
// arguments, environment and standard input; captures standard output,
// standard error and the exit status. HOME is a fresh temporary folder
// unless the test gives one. The child runs in a session of its own with no
// controlling terminal, so interactive prompts answer as without a terminal.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/mcp_server.h"

namespace e2e {

// A temporary folder removed (with its content) on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string Join(const std::string& rel) const;
  // Writes a file below the folder (parents created), returns its path.
  std::string WriteFile(const std::string& rel, const std::string& content, int mode = 0600) const;

 private:
  std::string path_;
};

// How standard input reaches the program.
enum class StdinMode {
  DevNull,  // /dev/null (default when no stdin text is given)
  File,     // the text in a regular file (default when stdin text is given)
  Pipe,     // a pipe already holding the text, closed after it
};

struct RunOptions {
  std::vector<std::string> args;
  // Extra environment (overrides). The child gets only PATH, LANG, TZ, HOME
  // and these; a value of std::nullopt removes the name.
  std::map<std::string, std::optional<std::string>> env;
  // HOME for the child; empty: a fresh temporary folder kept for the
  // lifetime of the result (RunResult::home).
  std::string home;
  std::optional<std::string> stdin_text;
  std::optional<StdinMode> stdin_mode;
  std::string cwd;  // working folder; empty: HOME
  double timeout_seconds = 60;
  std::string binary;  // empty: the program under test (BinaryPath)
};

struct RunResult {
  int status = -1;  // exit status; 128+N after signal N
  bool timed_out = false;
  std::string out;                    // standard output
  std::string err;                    // standard error
  std::string home;                   // HOME the child ran with
  std::shared_ptr<TempDir> home_dir;  // owns a fresh HOME when one was made
};

RunResult Run(const RunOptions& opts);
// Run with arguments only (fresh HOME, /dev/null input).
RunResult Run(std::vector<std::string> args);

// Path of the program under test: $BCLI_E2E_BINARY when set (scripts/test.sh
// points it at the release program of scripts/build.sh), else the program of
// this build folder.
std::string BinaryPath();

// Whether that program reads the test-only variables that point it at the
// sign-in stand-in and shorten the worker's waits (built with
// -DBCLI_TEST_OVERRIDES=ON, as scripts/test.sh does).
bool ReadsTestOverrides();

// Skips a test that needs those variables when the program ignores them.
#define E2E_REQUIRE_TEST_OVERRIDES()                                                                 \
  do {                                                                                               \
    if (!::e2e::ReadsTestOverrides())                                                                \
      GTEST_SKIP() << "needs a program built with -DBCLI_TEST_OVERRIDES=ON (" << ::e2e::BinaryPath() \
                   << " ignores the test-only variables)";                                           \
  } while (0)

// The token the service fixture signs in with.
inline constexpr const char* kToken = "tok-e2e";

// The usual set-up of a test that runs the program against the service: the
// MCP stand-in, a home folder of the test's own and a dotenv file with the
// token that the program is pointed at.
class ServiceTest : public ::testing::Test {
 protected:
  // The options that run the program with `args` against the stand-in,
  // signed in, with `stdin_text` as input when it is not empty.
  RunOptions Options(std::vector<std::string> args, const std::string& stdin_text = "") const;
  RunResult RunSignedIn(std::vector<std::string> args, const std::string& stdin_text = "") const;
  // The same run as one shell command line (NO_COLOR set), for a terminal.
  std::string ShellLine(const std::string& args) const;
  // "call <tool> <arguments>\n" for each tool call the stand-in saw
  // (arguments as sent, keys sorted).
  std::string CallLines() const;

  fakes::McpServer mcp_;
  TempDir home_;
  std::string dotenv_ = home_.WriteFile("creds.env", std::string("MIVO_ORBIX_TOKEN=") + kToken + "\n");
};

}  // namespace e2e
