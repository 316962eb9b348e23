/*
 * Checks the human and JSON renderers against captured output, with Capture collecting standard
 * output and standard error. Human layouts (tables, details, sections, messages and errors) write
 * to standard error. JSON goes to standard output, and it is also what gets printed when a hint is
 * missing or unknown, in JSON mode, and in the Auto context used here. Width, truncation,
 * formatting, sanitizing and style helpers are tested directly, with effects::Override fixing the
 * colour profile or the image loader.
 */
#include <gtest/gtest.h>

#include "ui/image.h"
#include "ui/render.h"
#include "ui_test_helpers.h"

using core::Column;
using core::DisplayHint;
using core::List;
using core::Object;
using core::ObjectList;
using core::Value;
using uitest::Capture;

namespace {

// The two contexts differ only in output mode, so any difference in output between them comes from
// the mode alone.
const ui::RunContext kHuman{ui::OutputMode::Human, true, 80, "1.0.10"};
const ui::RunContext kJSON{ui::OutputMode::JSON, true, 80, "1.0.10"};

DisplayHint Hint(std::string layout, std::vector<Column> cols = {}, std::string summary = "") {
  DisplayHint h;
  h.layout = std::move(layout);
  h.columns = std::move(cols);
  h.summary = std::move(summary);
  return h;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// Each column is as wide as its widest header or cell, capped at 50. The 60 x's are cut to 49 plus
// "…", which makes 50, and the header "备注" (4 columns) gets 46 spaces. A missing id shows "-" and
// 12.0 prints as "12". The rule is 6 + 2 + 2 + 2 + 50 = 62 columns.
TEST(RenderTable, WidthsCutsAndChineseText) {
  Capture cap;
  ObjectList rows = {
      {{"name", "频道一"}, {"id", 12.0}, {"note", Repeat("x", 60)}},
      {{"name", "ab"}, {"note", "短"}},
  };
  ui::RenderTable({{"名称", "name", 0}, {"ID", "id", 0}, {"备注", "note", 0}}, rows);
  std::string expected = "名称    ID  备注" + std::string(46, ' ') + "\n" + Repeat("─", 62) + "\n" + "频道一  12  " +
                         Repeat("x", 49) + "…\n" + "ab      -   短" + std::string(48, ' ') + "\n";
  EXPECT_EQ(cap.Err(), expected);
  EXPECT_EQ(cap.Out(), "");
}

// A column's third field is a starting width: "12345" is padded to 20. The 55-column header is
// printed whole, while its cells are still padded to the cap of 50. In the second table, a
// 30-column cell widens the column past its start width of 20, and the rule follows.
TEST(RenderTable, StartWidthAndWideHeader) {
  Capture cap;
  std::string long_header = Repeat("H", 55);
  ui::RenderTable({{"ab", "a", 20}, {long_header, "b", 0}}, {{{"a", "12345"}, {"b", "x"}}});
  std::string out = cap.Err();
  // Column one stays 20 wide; the 55-column header is printed whole.
  EXPECT_EQ(out.substr(0, out.find('\n')), "ab" + std::string(18, ' ') + "  " + long_header);
  EXPECT_NE(out.find("12345" + std::string(15, ' ') + "  x" + std::string(49, ' ') + "\n"), std::string::npos);

  Capture wide;
  ui::RenderTable({{"ab", "a", 20}}, {{{"a", Repeat("y", 30)}}});
  EXPECT_EQ(wide.Err(), "ab" + std::string(28, ' ') + "\n" + Repeat("─", 30) + "\n" + Repeat("y", 30) + "\n");
}

TEST(RenderTable, CutCellOfWideCharactersEndsWider) {
  // A 50-column cap cut of Chinese text: 25 characters reach 50, so 24 stay
  // and "…" (two columns) makes the cell 50; an odd cap gives one more.
  EXPECT_EQ(ui::Truncate(Repeat("中", 30), 50), Repeat("中", 24) + "…");
  EXPECT_EQ(ui::Truncate(Repeat("中", 30), 5), Repeat("中", 2) + "…");
  EXPECT_EQ(ui::DisplayWidth(ui::Truncate(Repeat("中", 30), 5)), 6);
  EXPECT_EQ(ui::Truncate("abc", 5), "abc");
  // Padding counts display columns: "中a" is 3 wide and gets two spaces, while text already wider
  // than the target is left unchanged.
  EXPECT_EQ(ui::PadRight("中a", 5), "中a  ");
  EXPECT_EQ(ui::PadRight("abcdef", 3), "abcdef");
  // The a counts 1 and the "…" counts 2, so the invalid byte counts 2 columns.
  EXPECT_EQ(ui::DisplayWidth("a\xff…"), 5);
}

// An empty row list prints "(no data)", while an empty generic list prints "[]" as JSON. For an
// object, the list of rows inside it becomes the table, skipping the non-object item, followed by
// a blank line and the summary. With no list at all, the JSON has sorted keys and "<&>" left as
// is, and the summary still goes to standard error.
TEST(RenderResult, TableHintFallbacks) {
  std::vector<Column> cols = {{"名称", "name", 0}};
  {
    Capture cap;
    ui::RenderResult(kHuman, Value(ObjectList{}), Hint("table", cols));
    EXPECT_EQ(cap.Err(), "(no data)\n");
    EXPECT_EQ(cap.Out(), "");
  }
  {
    Capture cap;
    ui::RenderResult(kHuman, Value(List{}), Hint("table", cols));
    EXPECT_EQ(cap.Out(), "[]\n");
    EXPECT_EQ(cap.Err(), "");
  }
  {
    Capture cap;  // an object holding one list of rows and a count
    Object data = {{"count", 1}, {"items", List{Value(Object{{"name", "a"}}), Value("skip")}}};
    ui::RenderResult(kHuman, data, Hint("table", cols, "共 1 个"));
    EXPECT_EQ(cap.Err(), "名称\n────\na   \n\n共 1 个\n");
  }
  {
    Capture cap;  // no list of rows anywhere: JSON, then the summary
    ui::RenderResult(kHuman, Object{{"b", "<&>"}, {"a", 1}}, Hint("table", cols, "s"));
    EXPECT_EQ(cap.Out(), "{\n  \"a\": 1,\n  \"b\": \"<&>\"\n}\n");
    EXPECT_EQ(cap.Err(), "\ns\n");
  }
}

TEST(RenderResult, JSONModeAndMissingHintPrintJSONOnly) {
  for (const auto& [ctx, hint] : std::vector<std::pair<ui::RunContext, std::optional<DisplayHint>>>{
           {kJSON, Hint("detail")},
           {kHuman, std::nullopt},
           {ui::RunContext{ui::OutputMode::Auto, false, 80, ""}, Hint("message", {}, "done")},
           {kHuman, Hint("unknown")}}) {
    Capture cap;
    ui::RenderResult(ctx, Object{{"k", "v"}}, hint);
    EXPECT_EQ(cap.Out(), "{\n  \"k\": \"v\"\n}\n");
    EXPECT_EQ(cap.Err(), "");
  }
}

// A string value prints after a check mark. For an object, the summary is printed instead. With
// false, RenderMessage uses a cross, and the escape sequence never reaches the written bytes.
TEST(RenderResult, MessageLayout) {
  Capture cap;
  ui::RenderResult(kHuman, Value("ok"), Hint("message"));
  ui::RenderResult(kHuman, Object{{"x", 1}}, Hint("message", {}, "已完成"));
  EXPECT_EQ(cap.Err(), "✓ ok\n✓ 已完成\n");
  Capture cap2;
  ui::RenderMessage("bad\x1b[31m red", false);
  EXPECT_EQ(cap2.RawErr().find("\x1b[31m"), std::string::npos);
  EXPECT_EQ(cap2.Err(), "✗ bad red\n");
}

// Keys print in sorted order. create_time shows its _human twin's text, and the twin gets no line
// of its own. feed_id and author_id are hidden, and the escape sequence inside a key is removed.
// The 60-column ASCII value stays on its label's line, while the 62-column Chinese text moves
// below it, indented by two spaces and padded with 80 - 62 spaces.
TEST(RenderDetail, LabelsHumanTwinsHiddenKeysAndLongText) {
  Capture cap;
  Object data = {
      {"create_time", 1700000000.0},
      {"create_time_human", "2023-11-15 06:13:20"},
      {"feed_id", "hidden"},
      {"author_id", "hidden"},
      {"name", "频道"},
      {"exact", Repeat("a", 60)},
      {"intro", Repeat("长", 31)},
      {"flag", true},
      {"evil\x1b]0;title\x07key", 1},
  };
  ui::RenderDetail(data);
  // A label is the key and a colon padded to 20 columns: "create_time" is 11 + 1 + 8 spaces.
  std::string label = [](std::string l) { return l + ":" + std::string(20 - 1 - l.size(), ' '); }("create_time");
  std::string expected =
      label + " 2023-11-15 06:13:20\n" + "evilkey:" + std::string(12, ' ') + " 1\n" + "exact:" + std::string(14, ' ') +
      " " + Repeat("a", 60) + "\n" + "flag:" + std::string(15, ' ') + " yes\n" + "intro:" + std::string(14, ' ') +
      "\n" + "  " + Repeat("长", 31) + std::string(80 - 62, ' ') + "\n" + "name:" + std::string(15, ' ') + " 频道\n";
  EXPECT_EQ(cap.Err(), expected);
}

// An object whose only field is an object prints that inner object's fields, and an empty object
// prints "(no data)".
TEST(RenderDetail, UnwrapsSoleObjectAndEmpty) {
  Capture cap;
  ui::RenderDetail(Object{{"guild", Object{{"id", "7"}}}});
  ui::RenderDetail(Object{});
  EXPECT_EQ(cap.Err(), "id:" + std::string(17, ' ') + " 7\n(no data)\n");
}

TEST(RenderDetail, PictureFieldShowsLinkAndPicture) {
  std::vector<std::string> asked;
  effects::Override fx;
  // The loader records each URL it is asked for and always fails.
  fx.image_protocol(ui::ImageProtocol::HalfBlocks).images([&](const std::string& url) -> core::Result<std::string> {
    asked.push_back(url);
    return core::Error::Plain("HTTP 404");
  });
  Capture cap;
  ui::RenderDetail(Object{{"avatar_url", "https://a.example.com/x.png"}, {"icon", "htt"}, {"name", "n"}});
  // Only the full URL is requested, not "htt", and the link line is still printed after the load
  // fails.
  EXPECT_EQ(asked, std::vector<std::string>{"https://a.example.com/x.png"});
  EXPECT_NE(cap.Err().find("avatar_url:          https://a.example.com/x.png\n"), std::string::npos);
}

TEST(RenderSections, HeaderSectionsAndCounts) {
  Capture cap;
  Object data = {
      {"guild_name", "频道"},
      {"total", 3},
      {"next_hint", "hidden"},
      {"a_note", "hidden"},
      {"meta", Object{{"x", 1}}},
      {"nothing", nullptr},
      {"members", ObjectList{{{"nick", "a"}, {"role", "x"}}, {{"nick", "b"}}, {{"nick", "c"}}}},
      {"empty_rows", ObjectList{}},
      {"empty_generic", List{}},
      {"pairs", ObjectList{{{"k", "v"}, {"n", 2.5}}}},
  };
  // Top-level scalars print as detail lines, while next_hint, a_note, the nested object and the
  // null are left out. The members section shows its count and a table. The empty row list and the
  // absent key print nothing. The empty generic list shows "[0 items]" without a count, and rows
  // with no columns print as k=v pairs.
  ui::RenderSections(data, {{"members", "成员", {{"昵称", "nick", 0}}},
                            {"empty_rows", "无", {}},
                            {"empty_generic", "空列表", {}},
                            {"pairs", "键值", {}},
                            {"absent", "缺", {}}});
  std::string expected = "guild_name:" + std::string(9, ' ') + " 频道\n" + "total:" + std::string(14, ' ') + " 3\n" +
                         "\n" + "\n成员 (3)\n昵称\n────\na   \nb   \nc   \n" + "\n空列表\n[0 items]\n" +
                         "\n键值 (1)\n  k=v  n=2.5\n";
  EXPECT_EQ(cap.Err(), expected);
}

TEST(FormatValue, Forms) {
  struct Case {
    Value v;
    std::string want;
  } cases[] = {
      {3.0, "3"},
      {2.5, "2.5"},
      {1e20, "1e+20"},
      {0.00001, "1e-05"},
      {-7.0, "-7"},
      {true, "yes"},
      {false, "no"},
      {nullptr, "-"},
      {Object{}, "{}"},
      {Object{{"a", 1}, {"b", "x"}}, "{a: 1, b: x}"},
      {Object{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}, "{a: 1, b: 2, c: 3, ...}"},
      {List{1, 2, 3}, "[3 items]"},
      {core::StringList{"a", "b"}, "[a b]"},
      {int64_t{42}, "42"},
      {"a\x1b[1mb", "ab"},
  };
  // Whole numbers drop their decimals, while very large or small ones use exponent form. Objects
  // show at most three entries before "...", generic lists show only their length, string lists
  // are joined with spaces, and escape sequences are removed from strings.
  for (const auto& c : cases) EXPECT_EQ(ui::FormatValue(c.v), c.want) << c.want;
  EXPECT_EQ(ui::SafeString(nullptr), "");
  // SafeString turns null into an empty string, where FormatValue gives "-".
  EXPECT_EQ(ui::SafeString(12.0), "12");
}

TEST(Sanitize, Cases) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a\x1b[31mred\x1b[0m", "ared"},
      {"a\x07"
       "b",
       "ab"},
      {"tab\tand\nline", "tab\tand\nline"},
      {"x\x1b]0;title\x07y", "xy"},
      {"keep\x1b"
       "cthis is eaten\x1b[1mz",
       "keepz"},
      {"\x1b(B plain", "(B plain"},
      {"bad\xff"
       "byte",
       "bad\xef\xbf\xbd"
       "byte"},
      {"del\x7f and \xc2\x9b[31m c1\xc2\x80\xc2\x9f go", "del and [31m c1 go"},
      {"bidi \xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9x", "bidi x"},
      {"kept \xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xc2\xa0",
       "kept \xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xc2\xa0"},
      {"cr\rnul", "crnul"},
      {"中文", "中文"},
  };
  // Whole escape sequences and BEL are removed, while tab and newline stay. ESC c removes the text
  // up to the next sequence. A lone ESC before "(B" drops only the ESC. An invalid byte is
  // replaced by a three-byte sequence rather than dropped. DEL, CR and two-byte control characters
  // go, which leaves the literal "[31m". The bidi case loses its marks, while the "kept" case
  // passes through unchanged.
  for (const auto& c : cases) EXPECT_EQ(ui::SanitizeForTerminal(c.in), c.want) << c.in;
}

TEST(RenderError, HumanAndJSON) {
  {
    Capture cap;
    ui::RenderError(kHuman, "失败了", "");
    ui::RenderError(kHuman, "m", "try again");
    // The hint line appears only when a hint is given.
    EXPECT_EQ(cap.Err(), "✗ Error: 失败了\n✗ Error: m\n  Hint: try again\n");
  }
  {
    Capture cap;
    ui::RenderError(kJSON, "m", "");
    ui::RenderError(kJSON, "m", "h");
    // In JSON mode the error is an object on standard output, and the "hint" key appears only when
    // the hint is non-empty.
    EXPECT_EQ(cap.Out(), "{\n  \"error\": \"m\"\n}\n{\n  \"error\": \"m\",\n  \"hint\": \"h\"\n}\n");
    EXPECT_EQ(cap.Err(), "");
  }
}

TEST(Style, DegradesAndWraps) {
  effects::Override fx;
  fx.color(ui::ColorProfile::None);
  EXPECT_EQ(ui::kTitleStyle.Render("t"), "t");
  fx.color(ui::ColorProfile::TrueColor);
  EXPECT_EQ(ui::kTitleStyle.Render("t"), "\x1b[1m\x1b[38;2;88;166;255mt\x1b[0m");
  fx.color(ui::ColorProfile::ANSI256);
  EXPECT_EQ(ui::kErrorStyle.Render("t"), "\x1b[38;5;203mt\x1b[0m");
  fx.color(ui::ColorProfile::ANSI16);
  EXPECT_EQ(ui::kSuccessStyle.Render("t"), "\x1b[32mt\x1b[0m");
  fx.color(ui::ColorProfile::None);
  // East-Asian width inside styles; words move to the next line whole.
  EXPECT_EQ(ui::CellWidth("中a😀"), 5);
  EXPECT_EQ(ui::WordWrap("aa bb cc", 5), "aa bb\ncc");
  EXPECT_EQ(ui::WordWrap("中文中文中", 4), "中文\n中文\n中");
  EXPECT_EQ(ui::Style().Width(4).Render("中"), "中  ");
}

}  // namespace
