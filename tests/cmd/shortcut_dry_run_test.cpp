// A dry run of a shortcut, through the whole command tree: the first call
// and a resume answer the runner's dry-run object, call no tool and leave
// the session files as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cmd/register_all.h"
#include "cmd/root.h"
#include "core/cli.h"
#include "core/registry.h"
#include "effects/effects.h"
#include "mcp/client.h"
#include "platform/stdin.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;

// Records every tool call and answers none.
class RecordingCaller : public mcp::Caller {
 public:
  // Records the tool name before failing, so any tool a dry run reached would show up in calls
  // even though the command then failed.
  core::Result<core::Value> Call(const std::string& tool, const core::Object&) override {
    calls.push_back(tool);
    return core::Error::Plain("no tool in a dry run");
  }
  // Goes through Call so raw calls are recorded too.
  core::Result<core::Value> CallRaw(const std::string& tool, const core::Object& args) override {
    return Call(tool, args);
  }
  std::vector<std::string> calls;
};

class ShortcutDryRun : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetRegistryForTest();
    cmd::RegisterAll();
  }
  void TearDown() override { core::ResetRegistryForTest(); }

  // Runs the program's tree on `args`; standard output.
  std::string Run(std::vector<std::string> args) {
    // Each run gets its own streams and effect override; stdin is marked as absent so no command
    // waits on input, and error output is captured and dropped.
    std::ostringstream out, err;
    effects::Override fx;
    fx.out(out).err(err).stdin_kind(platform::InputKind::None).caller(caller_);
    auto root = cmd::NewRootCommand();
    root->Execute(args);
    return out.str();
  }

  // Every file below the shortcut sessions' folder with its content.
  std::map<std::string, std::string> Sessions() const {
    std::map<std::string, std::string> files;
    // Sessions live under the temporary home, so nothing outside the test is read.
    const fs::path dir = home_.path() + "/.mivocli/shortcuts";
    // A missing folder gives an empty map rather than an error.
    if (!fs::exists(dir)) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) files[e.path().string()] = testsupport::ReadText(e.path().string());
    return files;
  }

  testsupport::TempHome home_;
  std::shared_ptr<RecordingCaller> caller_ = std::make_shared<RecordingCaller>();
};

// A seeded session gives the resume cases a file to read; the snapshot taken before any run must
// match after each run, so no session file may be written, changed or removed.
TEST_F(ShortcutDryRun, EveryFeedShortcutAnswersTheDryRunAndCallsNothing) {
  const std::string session = home_.path() + "/.mivocli/shortcuts/s1.json";
  fs::create_directories(fs::path(session).parent_path());
  std::ofstream(session) << R"({"id":"s1","step":2})";
  const auto before = Sessions();
  struct Case {
    std::vector<std::string> args;
    std::string params;
  } cases[] = {
      {{"feed", "delete-and-mute", "--guild-id", "7", "--query", "广告", "-d", "--yes", "--json"},
       R"({"guild_id":"7","query":"广告"})"},
      {{"feed", "delete-and-mute", "--resume-id", "s1", "--pick", "1", "--dry-run", "--yes", "--json"},
       R"({"pick":"1","resume_id":"s1"})"},
      {{"feed", "search-and-comment", "--guild-id", "7", "--query", "猫", "--content", "好", "-d", "--json"},
       R"({"content":"好","guild_id":"7","query":"猫"})"},
      {{"feed", "search-and-comment", "--resume-id", "s1", "--pick", "0", "-d", "--json"},
       R"({"pick":"0","resume_id":"s1"})"},
      {{"feed", "latest-feeds-detail", "-d", "--json"}, "{}"},
      {{"feed", "hot-feeds-detail", "--resume-id", "s1", "--pick", "2", "-d", "--json"},
       R"({"pick":"2","resume_id":"s1"})"},
      {{"feed", "quick-publish", "--content", "正文", "-d", "--json"}, R"({"content":"正文"})"},
  };
  // params holds the given flags under underscore names in key order, without -d, --dry-run, --yes
  // or --json; -d and --dry-run both select the dry run.
  for (const auto& c : cases) {
    const std::string use = c.args[1];
    EXPECT_EQ(Run(c.args), R"({"data":{"command":"brivant-channel-cli feed )" + use + R"(","dry_run":true,"params":)" +
                               c.params + "},\"success\":true}\n")
        << testing::PrintToString(c.args);
    // calls builds up across cases, so this fails on the first case that reaches a tool.
    EXPECT_TRUE(caller_->calls.empty()) << testing::PrintToString(caller_->calls);
    EXPECT_EQ(Sessions(), before) << testing::PrintToString(c.args);
  }
}

}  // namespace
