// The result layouts: table, detail, sections, message, errors and the JSON
// fallback.
#include "ui/render.h"

#include <algorithm>
#include <ostream>

#include "core/format.h"
#include "core/io.h"
#include "core/json.h"
#include "ui/image.h"
#include "ui/prompt.h"

namespace ui {
namespace {

// Section titles get one blank line before them from MarginTop(1); the width-20 label styles pad
// every label to 20 cells so values line up in one column.
constexpr Style kSectionTitleStyle = Style().Bold().Fg(0x58a6ff).MarginTop(1);
constexpr Style kSectionLabelStyle = Style().Fg(0x8b949e).Width(20);
constexpr Style kDetailLabelStyle = Style().Bold().Fg(0x58a6ff).Width(20);
constexpr Style kValueStyle = Style().Fg(0xe6edf3);
// Long detail strings wrap at 80 cells through Style's word wrap.
constexpr Style kDetailWrapStyle = Style().Fg(0xe6edf3).Width(80);

// Line writes to standard error, one line per call; only RenderJSON uses standard output.
void Line(std::string_view s) { core::Stderr() << s << '\n'; }

void NoData() { Line(kDimStyle.Render("(no data)")); }

bool EndsWith(std::string_view s, std::string_view suf) {
  return s.size() >= suf.size() && s.substr(s.size() - suf.size()) == suf;
}

// Drops the six-character "_human" suffix: "size_human" is labelled "size".
std::string StripHuman(const std::string& key) { return EndsWith(key, "_human") ? key.substr(0, key.size() - 6) : key; }

// Returned by reference for absent fields, so a row missing a column still yields a cell.
const core::Value kMissing;

const core::Value& Member(const core::Object& row, const std::string& field) {
  auto it = row.find(field);
  return it == row.end() ? kMissing : it->second;
}

// The plain text form of a message hint's data.
std::string PlainText(const core::Value& v) { return v.is_string() ? v.as_string() : core::FormatV(v); }

}  // namespace

void RenderJSON(const core::Value& v) {
  // If serialising fails, nothing at all is printed.
  auto text = core::WriteJSON(v, core::JsonOptions{false, 2});
  if (!text) return;
  core::Stdout() << *text << '\n';
  core::Stdout().flush();
}

void RenderTable(const std::vector<core::Column>& columns, const core::ObjectList& rows) {
  if (columns.empty() || rows.empty()) {
    NoData();
    return;
  }
  std::vector<int> widths;
  for (const auto& c : columns) {
    // Column width: the declared width (or header width) grown to the widest formatted cell, then
    // capped at 50; header "name" with cells "alice" and "bob" gives 5.
    int w = c.width > 0 ? c.width : DisplayWidth(c.header);
    for (const auto& row : rows) w = std::max(w, DisplayWidth(FormatValue(Member(row, c.field))));
    widths.push_back(std::min(w, 50));
  }
  std::string header;
  for (size_t i = 0; i < columns.size(); i++) {
    if (i) header += "  ";
    header += PadRight(columns[i].header, widths[i]);
  }
  Line(kHeaderStyle.Render(header));
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < columns.size(); i++) {
      if (i) line += "  ";
      std::string cell = FormatValue(Member(row, columns[i].field));
      // Only cells are cut to width; columns are joined by two blanks.
      if (DisplayWidth(cell) > widths[i]) cell = Truncate(cell, widths[i]);
      line += PadRight(cell, widths[i]);
    }
    Line(kCellStyle.Render(line));
  }
}

void RenderDetail(const core::Object& input) {
  if (input.empty()) {
    NoData();
    return;
  }
  core::Object data = input;
  // A lone member holding an object or record is unwrapped one level, so {"user": {...}} shows the
  // user's fields.
  if (data.size() == 1)
    if (auto inner = ToMap(data.begin()->second)) data = std::move(*inner);

  static const char* const kFixedHidden[] = {"title_richtext", "content_richtext", "create_time_raw", "author_id",
                                             "feed_id"};
  for (const auto& [key, value] : data) {  // std::map: byte order
    // When "key_human" exists the raw key is skipped; the human one is shown under the stripped
    // label.
    if (data.count(key + "_human")) continue;
    if (std::find(std::begin(kFixedHidden), std::end(kFixedHidden), key) != std::end(kFixedHidden)) continue;
    std::string label = kDetailLabelStyle.Render(SanitizeForTerminal(StripHuman(key)) + ":");
    if (value.is_string()) {
      const std::string& text = value.as_string();
      std::string clean = SanitizeForTerminal(text);
      // Picture fields whose text starts with "http" print the link and then, if rendering yields
      // anything, the picture on its own line.
      if (IsImageURLField(key) && text.size() > 3 && text.compare(0, 4, "http") == 0) {
        Line(label + " " + kValueStyle.Render(clean));
        std::string picture = RenderImageFromURL(text, 24, 12);
        if (!picture.empty()) Line(picture);
        continue;
      }
      // Text wider than 60 cells goes under its label, indented two blanks and wrapped; it is
      // already sanitised, so FormatValue is not applied.
      if (DisplayWidth(clean) > 60) {
        Line(label);
        Line("  " + kDetailWrapStyle.Render(clean));
        continue;
      }
    }
    Line(label + " " + kValueStyle.Render(FormatValue(value)));
  }
}

void RenderSections(const core::Object& data, const std::vector<core::SectionDef>& sections) {
  if (data.empty()) {
    NoData();
    return;
  }
  bool printed = false;
  // First pass: scalar members that are neither sections nor *_hint or *_note members nor raw
  // twins of a *_human key, in key order.
  for (const auto& [key, value] : data) {
    bool is_section = std::any_of(sections.begin(), sections.end(), [&](const auto& s) { return s.key == key; });
    if (is_section || value.is_null() || value.kind() == core::Kind::List || value.is_object() || value.is_record() ||
        EndsWith(key, "_hint") || EndsWith(key, "_note") || data.count(key + "_human"))
      continue;
    Line(kSectionLabelStyle.Render(SanitizeForTerminal(StripHuman(key)) + ":") + " " +
         kValueStyle.Render(FormatValue(value)));
    printed = true;
  }
  if (printed) Line("");

  // Second pass follows the sections' declared order; missing, null and empty-row sections are
  // left out, and row lists get a "(N)" count in the title.
  for (const auto& sec : sections) {
    auto it = data.find(sec.key);
    if (it == data.end() || it->second.is_null()) continue;
    auto rows = ToRows(it->second);
    if (rows && rows->empty()) continue;
    std::string title = rows ? core::Format("%s (%d)", {sec.title, static_cast<int64_t>(rows->size())}) : sec.title;
    Line(kSectionTitleStyle.Render(title));
    // Non-row values print as one formatted line; rows without declared columns print as "
    // key=value" pairs.
    if (!rows) {
      Line(kValueStyle.Render(FormatValue(it->second)));
    } else if (!sec.columns.empty()) {
      RenderTable(sec.columns, *rows);
    } else {
      for (const auto& row : *rows) {
        std::string line;
        for (const auto& [k, v] : row) line += "  " + SanitizeForTerminal(k) + "=" + FormatValue(v);
        Line(kCellStyle.Render(line));
      }
    }
  }
}

void RenderMessage(std::string_view text, bool ok) {
  std::string mark = ok ? kSuccessStyle.Render("✓ ") : kErrorStyle.Render("✗ ");
  Line(mark + SanitizeForTerminal(text));
}

void RenderError(const RunContext& ctx, std::string_view message, std::string_view hint) {
  // Outside human mode the error becomes a JSON object on standard output, with "hint" only when
  // one is given.
  if (!ctx.IsHuman()) {
    core::Record err{{"error", std::string(message)}};
    if (!hint.empty()) err.add("hint", std::string(hint));
    RenderJSON(err);
    return;
  }
  Line(kErrorStyle.Render("✗ Error: ") + SanitizeForTerminal(message));
  if (!hint.empty()) Line(kDimStyle.Render("  Hint: ") + SanitizeForTerminal(hint));
}

void RenderResult(const RunContext& ctx, const core::Value& data, const std::optional<core::DisplayHint>& hint) {
  // This path returns before the summary and the next-step menu.
  if (ctx.IsJSON() || !hint) {
    RenderJSON(data);
    return;
  }
  const std::string& layout = hint->layout;
  auto map = ToMap(data);
  if (layout == "table") {
    std::optional<core::ObjectList> rows = ToRows(data);
    // Data that is not itself rows: the first member, in key order, that converts to rows is
    // tabulated; failing that, the whole value goes out as JSON.
    if (!rows && map)
      for (const auto& [k, v] : *map)
        if ((rows = ToRows(v))) break;
    if (rows)
      RenderTable(hint->columns, *rows);
    else
      RenderJSON(data);
  } else if (layout == "detail" && map) {
    RenderDetail(*map);
  } else if (layout == "sections" && map) {
    RenderSections(*map, hint->sections);
  } else if (layout == "feed" && map) {
    RenderFeedCard(*map);
  } else if (layout == "message") {
    // The summary replaces the data as the message text and is then not repeated below.
    RenderMessage(hint->summary.empty() ? PlainText(data) : hint->summary, true);
  } else {
    RenderJSON(data);
  }
  if (!hint->summary.empty() && layout != "message") {
    Line("");
    Line(kDimStyle.Render(SanitizeForTerminal(hint->summary)));
  }
  if (!hint->actions.empty()) {
    Line("");
    // The chosen action is only echoed here; nothing runs it.
    if (auto chosen = PromptNextAction(hint->actions)) {
      Line("");
      Line(kDimStyle.Render("Selected: ") + kAccentStyle.Render(SanitizeForTerminal(chosen->label)));
    }
  }
  core::Stderr().flush();
}

}  // namespace ui
