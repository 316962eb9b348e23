// The configuration read from an environment block: names, spellings and
// defaults of every variable.
#include "platform/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

platform::Config Read(std::vector<std::string> entries) {
  std::vector<const char*> env;
  for (const auto& e : entries) env.push_back(e.c_str());
  env.push_back(nullptr);
  return platform::ReadConfig(env.data());
}

TEST(ReadConfig, EmptyEnvironmentGivesTheDefaults) {
  platform::Config c = Read({});
  EXPECT_EQ(c.home, "");
  EXPECT_EQ(c.path, "");
  EXPECT_EQ(c.temp_dir, "/tmp");
  EXPECT_FALSE(c.worker);
  EXPECT_EQ(c.replaces_worker, 0);
  EXPECT_FALSE(c.no_color);
  EXPECT_FALSE(c.kitty_window);
  EXPECT_FALSE(c.worker_timing);
  EXPECT_FALSE(c.inherit_environment);
  EXPECT_TRUE(c.child_env.empty());
}

TEST(ReadConfig, EveryVariableReachesItsField) {
  const std::vector<std::string> env = {"MIVO_ORBIX_MCP_URL= http://u ",
                                        "MIVO_ORBIX_MCP_ENV=pre",
                                        "MIVO_ORBIX_DOTENV=~/x.env",
                                        "BRIVANT_CHANNEL_MCPORTER_SERVICE=svc",
                                        "MIVOCLI_LOG_LEVEL=Debug",
                                        "MIVOCLI_DAEMON_WORKER=1",
                                        "MIVOCLI_DAEMON_REPLACES=4242",
                                        "OPENCLAW_STATE_DIR=/s",
                                        "HOME=/h",
                                        "PATH=/a:/b",
                                        "TMPDIR=/t",
                                        "TERM=xterm",
                                        "TERM_PROGRAM=tp",
                                        "COLORTERM=truecolor",
                                        "NO_COLOR=1",
                                        "KITTY_WINDOW_ID=",
                                        "DBUS_SESSION_BUS_ADDRESS=unix:x",
                                        "DISPLAY=:0",
                                        "XDG_RUNTIME_DIR=/run/u",
                                        "PROGRAMFILES=/pf",
                                        "APPDATA=/ad",
                                        "NVM_HOME=/nh",
                                        "NVM_SYMLINK=/ns",
                                        "HOME=/second"};
  platform::Config c = Read(env);
  EXPECT_EQ(c.mcp_url, " http://u ");  // trimmed where it is used
  EXPECT_EQ(c.mcp_env, "pre");
  EXPECT_EQ(c.dotenv, "~/x.env");
  EXPECT_EQ(c.mcporter_service, "svc");
  EXPECT_EQ(c.log_level, "Debug");
  EXPECT_TRUE(c.worker);
  EXPECT_EQ(c.replaces_worker, 4242);
  EXPECT_EQ(c.openclaw_state_dir, "/s");
  EXPECT_EQ(c.home, "/h");  // the first entry of a name counts
  EXPECT_EQ(c.path, "/a:/b");
  EXPECT_EQ(c.temp_dir, "/t");
  EXPECT_EQ(c.term, "xterm");
  EXPECT_EQ(c.term_program, "tp");
  EXPECT_EQ(c.colorterm, "truecolor");
  EXPECT_TRUE(c.no_color);
  EXPECT_TRUE(c.kitty_window);  // set, even empty
  EXPECT_EQ(c.session_bus_address, "unix:x");
  EXPECT_EQ(c.display, ":0");
  EXPECT_EQ(c.runtime_dir, "/run/u");
  EXPECT_EQ(c.program_files, "/pf");
  EXPECT_EQ(c.app_data, "/ad");
  EXPECT_EQ(c.nvm_home, "/nh");
  EXPECT_EQ(c.nvm_symlink, "/ns");
  // Nothing else of the block is kept: children of a configuration read
  // from a block get no environment unless it says so.
  EXPECT_FALSE(c.inherit_environment);
  EXPECT_TRUE(c.child_env.empty());
}

// Only an entry's whole name before its first '=' selects a variable.
TEST(ReadConfig, NamesMatchWhole) {
  platform::Config c = Read({"HOM=/a", "HOMEX=/b", "HOME", "=HOME=/c", "home=/d", "PATH=/p=q", "PAT=/x",
                             "TERM_PROGRA=x", "TERM_PROGRAMS=y", "NO_COLORS=1", "HOME=/e"});
  EXPECT_EQ(c.home, "/e");
  EXPECT_EQ(c.path, "/p=q");
  EXPECT_EQ(c.term_program, "");
  EXPECT_EQ(c.term, "");
  EXPECT_FALSE(c.no_color);
  EXPECT_EQ(Read({"HOME=" + std::string(1 << 16, 'h')}).home.size(), 1u << 16);
  // Names longer than any the program reads, sharing its longest name's bytes.
  c = Read({"BRIVANT_CHANNEL_MCPORTER_SERVICEX=x",
            "BRIVANT_CHANNEL_MCPORTER_SERVICE" + std::string(1 << 16, '_') + "=y", std::string(1 << 16, 'z') + "=z",
            "BRIVANT_CHANNEL_MCPORTER_SERVICE=svc"});
  EXPECT_EQ(c.mcporter_service, "svc");
}

// The process's own configuration hands its environment on to children.
TEST(SystemConfig, ChildrenInheritTheProcessEnvironment) {
  EXPECT_TRUE(platform::SystemConfig()->inherit_environment);
  EXPECT_TRUE(platform::SystemConfig()->child_env.empty());
}

TEST(ReadConfig, SpellingsAndOddValues) {
  struct Case {
    std::vector<std::string> env;
    std::string http, https, no_proxy, temp;
    bool worker, no_color;
    int64_t replaces;
  } cases[] = {
      // Upper case first, lower case when the upper one is missing or empty.
      {{"http_proxy=l", "HTTP_PROXY=U"}, "U", "", "", "/tmp", false, false, 0},
      {{"HTTP_PROXY=", "http_proxy=l", "https_proxy=s", "no_proxy=n"}, "l", "s", "n", "/tmp", false, false, 0},
      {{"NO_PROXY=N", "no_proxy=n"}, "", "", "N", "/tmp", false, false, 0},
      // The first temporary-folder variable that is set, even empty.
      {{"TEMP=/te", "TMP=/tm"}, "", "", "", "/tm", false, false, 0},
      {{"TMPDIR=", "TMP=/tm"}, "", "", "", "", false, false, 0},
      {{"TEMPDIR=/td", "X=1"}, "", "", "", "/td", false, false, 0},
      // The worker mark is exactly "1"; the replaced id is read as atoll reads it.
      {{"MIVOCLI_DAEMON_WORKER=true", "MIVOCLI_DAEMON_REPLACES=12x"}, "", "", "", "/tmp", false, false, 12},
      {{"MIVOCLI_DAEMON_WORKER=1 ", "MIVOCLI_DAEMON_REPLACES=x"}, "", "", "", "/tmp", false, false, 0},
      {{"NO_COLOR="}, "", "", "", "/tmp", false, false, 0},
      {{"NO_COLOR=0"}, "", "", "", "/tmp", false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.env));
    platform::Config got = Read(c.env);
    EXPECT_EQ(got.http_proxy, c.http);
    EXPECT_EQ(got.https_proxy, c.https);
    EXPECT_EQ(got.no_proxy, c.no_proxy);
    EXPECT_EQ(got.temp_dir, c.temp);
    EXPECT_EQ(got.worker, c.worker);
    EXPECT_EQ(got.no_color, c.no_color);
    EXPECT_EQ(got.replaces_worker, c.replaces);
  }
}

// The test-only variables are read by test builds alone.
TEST(ReadConfig, TestOnlyVariables) {
  platform::Config c =
      Read({"BRIVANT_CHANNEL_SIGNIN_ORIGIN=http://127.0.0.1:9", "BRIVANT_CHANNEL_WORKER_TIMING=10,20,30"});
#ifdef BCLI_TEST_OVERRIDES
  EXPECT_EQ(c.signin_origin, "http://127.0.0.1:9");
  ASSERT_TRUE(c.worker_timing);
  EXPECT_EQ(c.worker_timing->heartbeat.count(), 10);
  EXPECT_EQ(c.worker_timing->first_wait.count(), 20);
  EXPECT_EQ(c.worker_timing->backoff.count(), 30);
  EXPECT_FALSE(Read({"BRIVANT_CHANNEL_WORKER_TIMING=10,20"}).worker_timing);
#else
  EXPECT_EQ(c.signin_origin, "");
  EXPECT_FALSE(c.worker_timing);
#endif
}

}  // namespace
