// The prompts on a real terminal: tmux runs this test program as a small
// demo (chosen by BCLI_UI_DEMO) with standard input redirected from a file,
// sends keys and reads the screen. The prompts draw on the terminal itself,
// so the test framework's own lines on standard output are dropped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "support/missing_tool.h"
#include "support/shell.h"
#include "support/tmux.h"
#include "ui/prompt.h"

namespace {

// ---- the demo side --------------------------------------------------------

void WriteResult(const std::string& text) { std::ofstream(std::getenv("BCLI_UI_DEMO_OUT")) << text; }

bool RunDemoIfAsked() {
  const char* demo = std::getenv("BCLI_UI_DEMO");
  if (!demo || !std::getenv("BCLI_UI_DEMO_OUT")) return false;
  std::string kind = demo;
  if (kind == "select") {
    std::vector<ui::SelectOption> rows;
    for (int i = 0; i < 30; i++) {
      if (i == 10) rows.push_back({"── 第二组 ──", ui::kNoopValue, ""});
      rows.push_back({"row " + std::to_string(i), "v" + std::to_string(i), i % 5 == 0 ? "说明" : ""});
    }
    ui::PanelConfig panels{{"第一组", "第二组"}, {0, 10}};
    WriteResult("[" + ui::PromptSelectPanel("选择一行", rows, "", ui::PageNav{true, true, false}, panels) + "]");
  } else if (kind == "confirm") {
    WriteResult(ui::PromptConfirm("确定删除这条帖子吗？") ? "true" : "false");
  } else if (kind == "next") {
    auto a = ui::PromptNextAction({{"查看详情", "cli feed get-feed-detail", {}}});
    WriteResult(a ? a->label : "none");
  }
  std::cerr.flush();
  std::_Exit(0);
}

// The demo runs once the program has started (every static object of the
// code under test initialised), before any test.
class DemoEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { RunDemoIfAsked(); }
};
[[maybe_unused]] ::testing::Environment* const kDemo = ::testing::AddGlobalTestEnvironment(new DemoEnvironment);

// ---- the driving side -----------------------------------------------------

using testsupport::Shell;

std::string SelfPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

class Tmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::Tmux::Installed()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux not installed");
    char tmpl[] = "/tmp/bcli-ui-tmux-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::ofstream(dir_ + "/stdin.txt") << "{\"piped\": true}\n";
  }
  void TearDown() override {
    term_.Stop();
    if (!dir_.empty()) Shell("rm -rf '" + dir_ + "'");
  }

  // Each demo gets a tmux server of its own; the previous one is stopped.
  void Start(const std::string& demo, int w = 160, int h = 20) {
    Shell("rm -f '" + dir_ + "/out'");
    term_.Start("BCLI_UI_DEMO=" + demo + " BCLI_UI_DEMO_OUT='" + dir_ + "/out' NO_COLOR=1 '" + SelfPath() + "' < '" +
                    dir_ + "/stdin.txt' > /dev/null",
                w, h);
  }
  void Keys(const std::string& keys) { term_.Keys(keys); }
  std::string Screen() { return term_.Screen(); }
  bool WaitScreen(const std::function<bool(const std::string&)>& ok) { return term_.WaitScreen(ok); }
  bool Shows(const std::string& text) { return term_.Shows(text); }
  std::string Result() { return testsupport::Tmux::WaitFileText(dir_ + "/out"); }

  testsupport::Tmux term_;
  std::string dir_;
};

TEST_F(Tmux, PickerMovesPagesSearchesAndChooses) {
  Start("select");
  ASSERT_TRUE(Shows("g/G 顶/底")) << Screen();
  std::string s = Screen();
  EXPECT_NE(s.find("选择一行"), std::string::npos);
  EXPECT_NE(s.find("[ 第一组 ]"), std::string::npos);
  EXPECT_NE(s.find("> row 0  说明"), std::string::npos);
  EXPECT_NE(s.find("[ 上页  ] 下页  (1/31)"), std::string::npos) << s;

  Keys("j j");
  EXPECT_TRUE(Shows("> row 2")) << Screen();
  Keys("NPage");  // 16 rows a page: row 2 + 16 = index 18 = "row 17"
  EXPECT_TRUE(Shows("> row 17")) << Screen();
  EXPECT_TRUE(Shows("[ 第二组 ]")) << Screen();
  Keys("Left");
  EXPECT_TRUE(Shows("> row 0")) << Screen();
  Keys("Right");
  EXPECT_TRUE(Shows("> row 10")) << Screen();  // the separator is skipped

  Keys("/ r o w Space 2");
  EXPECT_TRUE(Shows("/row 2█")) << Screen();
  EXPECT_TRUE(Shows("> row 20")) << Screen();
  Keys("Escape");
  EXPECT_TRUE(Shows("n/N 下/上一个匹配")) << Screen();
  Keys("n");
  EXPECT_TRUE(Shows("> row 21")) << Screen();
  Keys("N N");
  EXPECT_TRUE(Shows("> row 2\n")) << Screen();

  // A narrower, lower window: the page shrinks and the footer is cut to fit.
  term_.Resize(70, 12);
  EXPECT_TRUE(WaitScreen([](const std::string& s) {
    return s.find("> row 2\n") != std::string::npos && s.find("row 10") == std::string::npos &&
           s.find("q 退出") != std::string::npos;
  })) << Screen();
  Keys("Enter");
  EXPECT_EQ(Result(), "[v2]");
  // The picker leaves nothing behind.
  EXPECT_TRUE(WaitScreen([](const std::string& s) { return s.find("g/G") == std::string::npos; })) << Screen();
}

TEST_F(Tmux, PickerQuitAndBack) {
  for (auto [keys, want] : std::vector<std::pair<std::string, std::string>>{
           {"C-c", "[__quit__]"}, {"Escape", "[]"}, {"/ x C-c", "[]"}, {"]", "[__next__]"}}) {
    Start("select");
    ASSERT_TRUE(Shows("g/G 顶/底")) << Screen();
    Keys(keys);
    EXPECT_EQ(Result(), want) << keys;
  }
}

TEST_F(Tmux, ConfirmAndNextSteps) {
  for (auto [keys, want] : std::vector<std::pair<std::string, std::string>>{
           {"Enter", "true"}, {"Right Enter", "false"}, {"Escape", "false"}, {"C-c", "false"}}) {
    Start("confirm");
    ASSERT_TRUE(Shows("[ 确认 ]")) << Screen();
    EXPECT_TRUE(Shows("确定删除这条帖子吗？"));
    Keys(keys);
    EXPECT_EQ(Result(), want) << keys;
  }
  Start("next");
  ASSERT_TRUE(Shows("What would you like to do next?")) << Screen();
  EXPECT_TRUE(Shows("  Done (exit)"));
  Keys("Enter");
  EXPECT_EQ(Result(), "查看详情");
}

}  // namespace
