/*
 * Exercises the picker model, key decoding and the terminal prompts. Raw terminal bytes go through
 * ui::DecodeKeys into Key values, which VimSelect::Update consumes. The tests then read the
 * model's public cursor, offset, query, searching, done and page_size fields, along with Result()
 * and View(). The Prompts fixture installs a scripted terminal through effects::Override, so
 * PromptSelect, PromptConfirm and PromptNextAction take their input from `reads` and write into
 * `drawn`. When the reads run out before an answer, the select prompt returns an empty answer and
 * the confirm prompt returns false.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "support/scripted_terminal.h"
#include "ui/keys.h"
#include "ui/loop.h"
#include "ui/picker.h"
#include "ui/prompt.h"
#include "ui_test_helpers.h"

using ui::Key;
using ui::KeyType;
using ui::Msg;
using ui::SelectOption;
using ui::VimSelect;

namespace {

// Builds n selectable rows labelled "row i" with value "vi" and an empty third field; Rows(3) has
// values v0, v1 and v2, which the tests expect back from Result().
std::vector<SelectOption> Rows(int n) {
  std::vector<SelectOption> rows;
  for (int i = 0; i < n; i++) rows.push_back({"row " + std::to_string(i), "v" + std::to_string(i), ""});
  return rows;
}

// The cursor skips this row and Enter on it never finishes, so it acts as a separator; its label
// holds "分隔", which the search test looks for.
const SelectOption kSep{"── 分隔 ──", "__noop__", ""};

// Feeds keys written the way a terminal sends them, one read each.
void Type(VimSelect& m, std::initializer_list<std::string> reads) {
  // A read is decoded as a whole, so "jj" becomes one Runes key rather than two presses; every
  // decoded key then reaches Update in order.
  for (const auto& bytes : reads)
    for (const Key& k : ui::DecodeKeys(bytes)) m.Update(Msg::OfKey(k));
}

// Each case gives one read, the key types it decodes to and, when text is set, the text of the
// last key. Both the "ESC [" and "ESC O" arrow forms decode, "1;5C" still gives Right, DEL and BS
// both give Backspace, a lone space is Space, and a run of printable or CJK text stays one Runes
// key.
TEST(KeyDecoding, Sequences) {
  struct Case {
    std::string bytes;
    std::vector<KeyType> want;
    std::string text;
  } cases[] = {
      {"\x1b[A", {KeyType::Up}, ""},
      {"\x1bOB", {KeyType::Down}, ""},
      {"\x1b[5~\x1b[6~", {KeyType::PageUp, KeyType::PageDown}, ""},
      {"\x1b[1;5C", {KeyType::Right}, ""},
      {"\x1b", {KeyType::Esc}, ""},
      {"\r", {KeyType::Enter}, ""},
      {"\x7f", {KeyType::Backspace}, ""},
      {"\x08", {KeyType::Backspace}, ""},
      {"\x03", {KeyType::CtrlC}, ""},
      {" ", {KeyType::Space}, ""},
      {"ab c", {KeyType::Runes}, "ab c"},
      {"中", {KeyType::Runes}, "中"},
      {"\x1bx", {KeyType::Runes}, "x"},
      {"a\x1b[Bb", {KeyType::Runes, KeyType::Down, KeyType::Runes}, "b"},
  };
  for (const auto& c : cases) {
    auto keys = ui::DecodeKeys(c.bytes);
    std::vector<KeyType> got;
    for (const auto& k : keys) got.push_back(k.type);
    EXPECT_EQ(got, c.want) << c.bytes;
    // Only the last key's text is checked, so in the mixed read the leading "a" is checked by type
    // alone.
    if (!c.text.empty()) {
      EXPECT_EQ(keys.back().text, c.text) << c.bytes;
    }
  }
  // ESC followed by a letter yields that letter as Runes (checked in the table) with alt set
  // (checked here).
  EXPECT_TRUE(ui::DecodeKeys("\x1bx")[0].alt);
}

// A start value equal to a row's value starts the cursor there. An empty start value matches row
// "b", whose value is empty, so the cursor is 1. With no match the cursor is 0. A match on a
// separator moves forward and wraps to row 0.
TEST(Picker, StartingRow) {
  auto rows = Rows(3);
  rows[2] = kSep;
  EXPECT_EQ(VimSelect("", rows, "__noop__", {}, {}).cursor, 0);  // wraps past the end
  rows = {{"a", "x", ""}, {"b", "", ""}, {"c", "y", ""}};
  EXPECT_EQ(VimSelect("", rows, "", {}, {}).cursor, 1);
  EXPECT_EQ(VimSelect("", Rows(3), "", {}, {}).cursor, 0);
  EXPECT_EQ(VimSelect("", Rows(3), "v2", {}, {}).cursor, 2);
}

// Rows 0 and 4 are separators, so 1 to 3 are the only rows the cursor may reach. Moving past
// either end wraps, and g and G land on the first and last selectable rows.
TEST(Picker, MovesWrapAndSkipSeparators) {
  auto rows = Rows(5);
  rows[0] = kSep;
  rows[4] = kSep;
  VimSelect m("", rows, "", {}, {});
  EXPECT_EQ(m.cursor, 1);
  Type(m, {"k"});
  EXPECT_EQ(m.cursor, 3);  // up from the first selectable row wraps past both separators
  Type(m, {"j"});
  EXPECT_EQ(m.cursor, 1);
  Type(m, {"\x1b[B", "\x1b[B"});
  EXPECT_EQ(m.cursor, 3);
  Type(m, {"g"});
  EXPECT_EQ(m.cursor, 1);
  Type(m, {"G"});
  EXPECT_EQ(m.cursor, 3);

  // No size message is sent, and the numbers fit a page of 10 rows. PageDown from 20 gives 30,
  // which wraps to 5 in 25 rows, and offset follows to 5. PageUp from 5 gives -5, which wraps to
  // 20, and offset becomes 20 - 10 + 1 = 11 so the cursor sits on the last visible line.
  VimSelect paged("", Rows(25), "v20", {}, {});
  paged.Update(Msg::OfKey(Key::Of(KeyType::PageDown)));
  EXPECT_EQ(paged.cursor, 5);
  EXPECT_EQ(paged.offset, 5);
  paged.Update(Msg::OfKey(Key::Of(KeyType::PageUp)));
  EXPECT_EQ(paged.cursor, 20);
  EXPECT_EQ(paged.offset, 11);
}

// A fresh 4-row picker plays each case. Enter answers with the cursor row's value. Esc and b
// finish with an empty answer, q and Ctrl-C with __quit__, and h, H and r with fixed values.
// Without PageNav, [, ] and s do nothing, and so does an unknown rune or a read of two characters.
// Inside a search, Ctrl-C ends with an empty answer; the first Enter closes the search on its
// match and the second chooses it.
TEST(Picker, Answers) {
  struct Case {
    std::vector<std::string> reads;
    std::string want;
    bool done;
  } cases[] = {
      {{"j", "\r"}, "v1", true},
      {{"\x1b"}, "", true},
      {{"b"}, "", true},
      {{"q"}, "__quit__", true},
      {{"\x03"}, "__quit__", true},
      {{"h"}, "__home__", true},
      {{"H"}, "__mivo_home__", true},
      {{"r"}, "__guild_home__", true},
      {{"["}, "", false},
      {{"]"}, "", false},
      {{"s"}, "", false},
      {{"中"}, "", false},
      {{"jj"}, "", false},  // one read of two characters is ignored
      {{"/", "\x03"}, "", true},
      {{"/", "row 2", "\r", "\r"}, "v2", true},
  };
  for (const auto& c : cases) {
    VimSelect m("", Rows(4), "", {}, {});
    for (const auto& r : c.reads) Type(m, {r});
    EXPECT_EQ(m.done, c.done) << c.reads.front();
    EXPECT_EQ(m.Result(), c.want) << c.reads.front();
    if (!c.done) {
      EXPECT_EQ(m.cursor, 0) << c.reads.front();
    }
  }
  // With all three PageNav flags set, the same keys finish at once with the previous, next and
  // sort-toggle values.
  for (auto [key, want] : std::vector<std::pair<std::string, std::string>>{
           {"[", "__prev__"}, {"]", "__next__"}, {"s", "__sort_toggle__"}}) {
    VimSelect m("", Rows(2), "", ui::PageNav{true, true, true}, {});
    Type(m, {key});
    EXPECT_EQ(m.Result(), want);
  }
}

// In a list of separators only, Enter does nothing and Esc still finishes with an empty answer. A
// search may land on a separator's label, but Enter there still does not finish.
TEST(Picker, SeparatorsOnlyAndSearchOnSeparator) {
  VimSelect only("", {kSep, kSep}, "", {}, {});
  Type(only, {"\r"});
  EXPECT_FALSE(only.done);
  Type(only, {"\x1b"});
  EXPECT_TRUE(only.done);
  EXPECT_EQ(only.Result(), "");

  VimSelect m("", {{"alpha", "a", ""}, kSep, {"beta", "b", ""}}, "", {}, {});
  Type(m, {"/", "分隔", "\r"});
  EXPECT_EQ(m.cursor, 1);
  Type(m, {"\r"});
  EXPECT_FALSE(m.done);
}

// Backspace drops the typed space, and Esc leaves search mode while keeping the query "abc".
// Matching ignores case: n steps from row 0 to "ABC two" at row 2 and wraps back to 0, while N
// steps backward. The footer shows the n/N hint once a query is kept.
TEST(Picker, SearchKeepsQueryAndSteps) {
  std::vector<SelectOption> rows = {{"abc one", "1", ""}, {"other", "2", ""}, {"ABC two", "3", ""}, {"x", "4", ""}};
  VimSelect m("", rows, "", {}, {});
  Type(m, {"/", "a", "b", "c", " ", "\x7f", "\x1b"});
  EXPECT_FALSE(m.searching);
  EXPECT_EQ(m.query, "abc");
  EXPECT_EQ(m.cursor, 0);
  Type(m, {"n"});
  EXPECT_EQ(m.cursor, 2);
  Type(m, {"n"});
  EXPECT_EQ(m.cursor, 0);
  Type(m, {"N"});
  EXPECT_EQ(m.cursor, 2);
  EXPECT_NE(ui::StripANSI(m.View()).find("n/N 下/上一个匹配"), std::string::npos);
}

// The panels start at rows 0, 3 and 6, and row 3 is a separator. Right lands on row 4, the second
// panel's first selectable row. G and g stay inside the panel (rows 4 and 5). Right and Left stop
// at the last and first panels instead of wrapping.
TEST(Picker, PanelsJumpAndBound) {
  auto rows = Rows(7);
  rows[3] = kSep;
  ui::PanelConfig panels{{"甲", "乙", "丙"}, {0, 3, 6}};
  VimSelect m("", rows, "", {}, panels);
  Type(m, {"\x1b[C"});
  EXPECT_EQ(m.cursor, 4);  // the second panel starts with a separator
  Type(m, {"G"});
  EXPECT_EQ(m.cursor, 5);
  Type(m, {"g"});
  EXPECT_EQ(m.cursor, 4);
  Type(m, {"\x1b[C", "\x1b[C"});
  EXPECT_EQ(m.cursor, 6);
  Type(m, {"\x1b[D"});
  EXPECT_EQ(m.cursor, 4);
  Type(m, {"\x1b[D", "\x1b[D"});
  EXPECT_EQ(m.cursor, 0);
}

// With colour off, View is plain text. A height of 8 gives page_size 4 because the title, panel
// bar, rule and footer take the other four lines; the two rows are followed by two empty lines to
// fill the page. Only "[ 上页" appears, matching the single PageNav flag set.
TEST(Picker, ViewLayout) {
  effects::Override fx;
  fx.color(ui::ColorProfile::None);
  std::vector<SelectOption> rows = {{"一", "1", "说明"}, {"two", "2", ""}};
  VimSelect m("选择", rows, "", ui::PageNav{true, false, false}, ui::PanelConfig{{"A", "B"}, {0, 1}});
  m.Update(Msg::OfSize(80, 8));
  EXPECT_EQ(m.page_size, 4);
  std::string want =
      "选择\n"
      "[ A ]    B    ← →跳转板块\n" +
      std::string("────────────────────────────────────────\n") +
      "> 一  说明\n"
      "  two\n"
      "\n"
      "\n"
      "↑↓/jk 选择  enter 确认  b 返回  r Brivant频道主页  h 首页  q 退出  / 搜索  g/G 顶/底  ←→ 切换模块  [ 上页";
  EXPECT_EQ(m.View(), want);
  // While searching, the last line becomes the query with a block cursor.
  Type(m, {"/", "t"});
  EXPECT_EQ(m.View().substr(m.View().rfind('\n') + 1), "/t█");
  // Esc ends the search and Enter chooses; a finished picker draws nothing.
  Type(m, {"\x1b", "\r"});
  EXPECT_EQ(m.View(), "");

  // The "(1/N)" counter appears only when the rows overflow the page. With 40 rows in a 30-line
  // window, the view is exactly 30 lines and ends with the counter.
  VimSelect few("", Rows(8), "", {}, {});
  few.Update(Msg::OfSize(80, 30));
  EXPECT_EQ(few.View().find("(1/"), std::string::npos);
  VimSelect many("", Rows(40), "", {}, {});
  many.Update(Msg::OfSize(80, 30));
  std::string view = many.View();
  EXPECT_EQ(view.substr(view.size() - 8), "  (1/40)");
  EXPECT_EQ(std::count(view.begin(), view.end(), '\n'), 29);
}

// Prompts against a terminal that plays reads from a script.
class Prompts : public ::testing::Test {
 protected:
  // Terminals made by the factory hold pointers to `reads` and `drawn`, so a test can refill
  // `reads` or clear `drawn` between prompts and the next prompt sees the change.
  void SetUp() override { fx_.terminal(testsupport::ScriptedTerminal::Factory(&reads, &drawn)); }
  std::deque<std::string> reads;
  std::string drawn;
  effects::Override fx_;
};

TEST_F(Prompts, SelectThroughTheLoop) {
  reads = {"j", "\r"};
  EXPECT_EQ(ui::PromptSelect("t", Rows(3), ""), "v1");
  EXPECT_NE(ui::StripANSI(drawn).find("> row 1"), std::string::npos);
  EXPECT_EQ(drawn.substr(drawn.size() - 6), "\x1b[?25h");  // cursor shown again

  reads = {"j"};  // input ends before an answer
  EXPECT_EQ(ui::PromptSelect("t", Rows(3), ""), "");
  drawn.clear();
  // An empty option list returns an empty answer without drawing.
  EXPECT_EQ(ui::PromptSelect("t", {}, ""), "");
  EXPECT_EQ(drawn, "");  // an empty list draws nothing
}

// Enter accepts the preselected confirm button, while Right followed by Enter picks cancel. l then
// h comes back to confirm, n answers no at once, and Tab then y answers yes. Esc, Ctrl-C and
// running out of input all give false.
TEST_F(Prompts, Confirm) {
  struct Case {
    std::deque<std::string> keys;
    bool want;
  } cases[] = {
      {{"\r"}, true},           {{"\x1b"}, false}, {{"\x03"}, false},   {{"\x1b[C", "\r"}, false},
      {{"l", "h", "\r"}, true}, {{"n"}, false},    {{"\t", "y"}, true}, {{}, false},
  };
  for (auto& c : cases) {
    reads = c.keys;
    uitest::Capture cap;
    EXPECT_EQ(ui::PromptConfirm("删除吗？"), c.want);
  }
  reads = {"\r"};
  drawn.clear();
  ui::PromptConfirm("删除吗？");
  std::string plain = ui::StripANSI(drawn);
  EXPECT_NE(plain.find("[ 确认 ]"), std::string::npos);
  EXPECT_NE(plain.find("取消"), std::string::npos);
}

// One action is listed above a Done row. j then Enter picks Done, which yields no value, and "Next
// steps:" goes to standard error. Enter alone picks the action, while q or an empty action list
// also yields no value.
TEST_F(Prompts, NextAction) {
  std::vector<core::Action> actions = {{"查看详情", "cli feed get", {}}};
  {
    uitest::Capture cap;
    reads = {"j", "\r"};
    EXPECT_FALSE(ui::PromptNextAction(actions).has_value());
    EXPECT_EQ(cap.Err(), "Next steps:\n");
  }
  std::string plain = ui::StripANSI(drawn);
  EXPECT_NE(plain.find("What would you like to do next?"), std::string::npos);
  EXPECT_NE(plain.find("> 查看详情  cli feed get"), std::string::npos);
  EXPECT_NE(plain.find("  Done (exit)"), std::string::npos);
  reads = {"\r"};
  auto chosen = ui::PromptNextAction(actions);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->label, "查看详情");
  reads = {"q"};
  EXPECT_FALSE(ui::PromptNextAction(actions).has_value());
  EXPECT_FALSE(ui::PromptNextAction({}).has_value());
}

// The terminal factory returns a null pointer here; the select prompt then answers empty and the
// confirm prompt answers false.
TEST(PromptsWithoutTerminal, AnswerBackAndNo) {
  effects::Override fx;
  fx.terminal([] { return std::unique_ptr<ui::Terminal>(); });
  EXPECT_EQ(ui::PromptSelect("t", Rows(2), ""), "");
  EXPECT_FALSE(ui::PromptConfirm("q"));
}

}  // namespace
