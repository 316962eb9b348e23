// Script shims of OpenClaw started through Node.js: entry scripts from the
// shim's text and from package.json, Node.js look-up, and the push.js last
// resort run by the real Node.js against the fake program.
#include "notices/shim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/io.h"
#include "core/json.h"
#include "effects/effects.h"
#include "notices/delivery.h"
#include "notices/worker_log.h"
#include "platform/fs.h"
#include "support/temp_home.h"

using namespace notices;
namespace fs = std::filesystem;

namespace {

using testsupport::ReadText;

class ShimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fx_.config(&platform::Config::path, home_.path() + "/nobin");
    for (auto field : {&platform::Config::nvm_home, &platform::Config::nvm_symlink, &platform::Config::app_data,
                       &platform::Config::program_files})
      fx_.config(field, "");
    fx_.config(&platform::Config::worker, false).err(err_);
  }
  std::string Put(const std::string& rel, const std::string& content) {
    std::string p = home_.path() + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string Home(const std::string& rel) { return home_.path() + "/" + rel; }

  testsupport::TempHome home_;
  std::ostringstream err_;
  effects::Override fx_;
};

TEST_F(ShimTest, EntryFromTheShimText) {
  struct Case {
    std::string name, text, entry;
  } cases[] = {
      {"dp0", "@ECHO off\r\n\"%dp0%\\node.exe\"  \"%dp0%\\node_modules\\oc\\bin\\run.js\" %*\r\n",
       "npm/node_modules/oc/bin/run.js"},
      {"tilde", "@\"%~dp0/node_modules/oc/bin/run.js\" %*", "npm/node_modules/oc/bin/run.js"},
      {"quoted", "NODE.EXE \"node_modules/oc/bin/run.js\" %*", "npm/node_modules/oc/bin/run.js"},
      {"bare", "node node_modules/oc/bin/run.js %*", "npm/node_modules/oc/bin/run.js"},
      {"mjs", "node \"%dp0%\\node_modules\\oc\\openclaw.mjs\" %*", ""},
  };
  Put("npm/node_modules/oc/bin/run.js", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shim = Put("npm/openclaw.cmd", c.text);
    fs::remove(Home("npm/node.exe"));
    EXPECT_FALSE(ResolveCmdToNode(shim).found);  // no Node.js anywhere
    Put("npm/node.exe", "");
    NodeLaunch nl = ResolveCmdToNode(shim);
    EXPECT_EQ(nl.found, !c.entry.empty());
    if (!c.entry.empty()) {
      EXPECT_EQ(nl.entry, Home(c.entry));
      EXPECT_EQ(nl.node, Home("npm/node.exe"));
    }
  }
}

TEST_F(ShimTest, EntryFromPackageJson) {
  // A scoped package beside ".bin", found through its "bin" member.
  std::string shim = Put("lib/node_modules/.bin/openclaw.cmd", "@echo off\r\n");
  Put("lib/node_modules/@acme/openclaw/package.json", R"({"bin":{"openclaw":"openclaw.mjs"},"main":"main.js"})");
  Put("lib/node_modules/@acme/openclaw/openclaw.mjs", "");
  EXPECT_EQ(ResolveEntryFromPackage(shim), Home("lib/node_modules/@acme/openclaw/openclaw.mjs"));
  // A plain package wins over the scoped one; a missing "bin" file falls to "main".
  Put("lib/node_modules/openclaw/package.json", R"({"bin":"gone.js","main":"main.js"})");
  Put("lib/node_modules/openclaw/main.js", "");
  EXPECT_EQ(ResolveEntryFromPackage(shim), Home("lib/node_modules/openclaw/main.js"));
  // Outside a ".bin" folder nothing is looked up.
  EXPECT_EQ(ResolveEntryFromPackage(Put("npm/openclaw.cmd", "")), "");

  // Known install folder: "bin" naming a missing file stops that package.
  Put(".npm-global/node_modules/openclaw/package.json", R"({"bin":{"openclaw":"x.mjs"},"main":"m.js"})");
  Put(".npm-global/node_modules/openclaw/m.js", "");
  Put(".npm-global/node_modules/openclaw/node", "");
  EXPECT_FALSE(ResolveOpenClawNodeDirect().found);
  Put(".npm-global/node_modules/openclaw/x.mjs", "");
  NodeLaunch nl = ResolveOpenClawNodeDirect();
  EXPECT_TRUE(nl.found);
  EXPECT_EQ(nl.entry, Home(".npm-global/node_modules/openclaw/x.mjs"));
  EXPECT_EQ(nl.node, Home(".npm-global/node_modules/openclaw/node"));
}

TEST_F(ShimTest, NodeFromNvmVersionsInNameOrder) {
  Put("nvm/v20.1.0/node.exe", "");
  Put("nvm/v18.0.0/node.exe", "");
  EXPECT_EQ(FindNodeExe(Home("empty")), "");
  fx_.config(&platform::Config::nvm_home, Home("nvm"));
  EXPECT_EQ(FindNodeExe(Home("empty")), Home("nvm/v18.0.0/node.exe"));
}

TEST_F(ShimTest, PushScriptCarriesTheMessageIntactAndIsRemoved) {
  // A program folder whose name would break a JS string literal if spliced.
  std::string dir = Home("we\"ird dir");
  fs::create_directories(dir);
  std::string bin = dir + "/openclaw.cmd";
  fs::copy_file(BCLI_FAKE_OPENCLAW, bin);
  fs::create_symlink("/usr/bin/node", dir + "/node");
  std::string log = Home("runs.jsonl");
  fx_.child_env("FAKE_OPENCLAW_LOG", log);
  std::string msg = "line 1\n\"q\" 'a' `b` $X %Y% & | \\ 中文";

  ResolvedTarget t{"agent:a:x", "a", "sid", ""};
  DeliverCommand cmd = BuildDeliverCmd(bin, msg, t);
  ASSERT_FALSE(cmd.temp_dir.empty()) << err_.str();
  EXPECT_EQ(fs::path(cmd.temp_dir).filename().string().rfind("mivocli-notify-", 0), 0u);
  EXPECT_EQ(testsupport::FileMode(cmd.temp_dir + "/push.js"), 0600u);
  EXPECT_EQ(ReadText(cmd.temp_dir + "/message.txt"), msg);
  EXPECT_EQ(cmd.argv, (std::vector<std::string>{dir + "/node", cmd.temp_dir + "/push.js"}));
  fs::remove_all(cmd.temp_dir);

  // The whole delivery: Node.js runs push.js, which runs the program.
  EXPECT_FALSE(DeliverToTarget(bin, msg, t)) << err_.str();
  auto rec = core::ParseJSON(ReadText(log).substr(0, ReadText(log).find('\n')));
  ASSERT_TRUE(rec.ok());
  EXPECT_EQ(core::MarshalJSON(*rec->find("argv")),
            core::MarshalJSON(core::Value(core::List{"agent", "--session-id", "sid", "--deliver", "--message", msg})));
  EXPECT_NE(err_.str().find("使用 node.js 包装脚本绕过 cmd.exe 参数限制"), std::string::npos);
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
    EXPECT_NE(e.path().filename().string().rfind("mivocli-notify-", 0), 0u) << e.path();
}

TEST_F(ShimTest, WithoutNodeTheProgramRunsDirectly) {
  std::string bin = Put("npm/openclaw.BAT", "");
  ResolvedTarget t{"agent:a:x", "a", "sid", ""};
  DeliverCommand cmd = BuildDeliverCmd(bin, "m", t);
  EXPECT_EQ(cmd.argv, (std::vector<std::string>{bin, "agent", "--session-id", "sid", "--message", "m", "--deliver"}));
  EXPECT_TRUE(cmd.temp_dir.empty());
  EXPECT_NE(err_.str().find("警告: 未找到 node.exe"), std::string::npos);
}

}  // namespace
