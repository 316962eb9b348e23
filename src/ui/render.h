// Showing a handler's result to a person: tables, details, sections, post
// cards and messages on standard error, or indented JSON on standard output
// when the display hint cannot be applied.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/display_hint.h"
#include "core/sanitize.h"
#include "core/value.h"
#include "ui/context.h"
#include "ui/style.h"

namespace ui {

// The palette shared by the whole program.
inline constexpr Style kTitleStyle = Style().Bold().Fg(0x58a6ff);
inline constexpr Style kSuccessStyle = Style().Fg(0x3fb950);
inline constexpr Style kErrorStyle = Style().Fg(0xf85149);
inline constexpr Style kWarnStyle = Style().Fg(0xd29922);
inline constexpr Style kDimStyle = Style().Fg(0x8b949e);
inline constexpr Style kAccentStyle = Style().Fg(0xbc8cff);
inline constexpr Style kHeaderStyle = Style().Bold().Fg(0x58a6ff).BorderBottom(0x30363d);
inline constexpr Style kCellStyle = Style().Fg(0xe6edf3);

// Shows data by the hint (missing hint or JSON context: indented JSON on
// standard output), then the hint's summary and its next-step menu.
void RenderResult(const RunContext& ctx, const core::Value& data, const std::optional<core::DisplayHint>& hint);

void RenderTable(const std::vector<core::Column>& columns, const core::ObjectList& rows);
void RenderDetail(const core::Object& data);
void RenderSections(const core::Object& data, const std::vector<core::SectionDef>& sections);
// "✓ text" (ok) or "✗ text".
void RenderMessage(std::string_view text, bool ok);
// Human: "✗ Error: message" and "  Hint: hint"; JSON: {"error","hint"} on stdout.
void RenderError(const RunContext& ctx, std::string_view message, std::string_view hint);
// The value as JSON indented by two blanks, keys sorted, on standard output.
void RenderJSON(const core::Value& v);

// A post card ("feed" layout).
void RenderFeedCard(const core::Object& post);

// One value as a printable cell: "-" for null, yes/no, whole floats as
// integers, "{k: v, ...}" (at most three members), "[N items]", sanitised text.
std::string FormatValue(const core::Value& v);
// Null -> "", text sanitised, anything else in its plain text form, sanitised.
std::string SafeString(const core::Value& v);
// Blanks appended up to `width` (DisplayWidth).
std::string PadRight(std::string_view s, int width);
// Cuts a cell wider than `width`: keeps code points until the running width
// reaches `width`, then appends "…".
std::string Truncate(std::string_view s, int width);
// The layouts' width rule: 1 for code points up to 0x7F, 2 for every other
// code point and for each invalid byte.
int DisplayWidth(std::string_view s);
// Strips terminal control sequences and control characters (line feed and
// tab stay); invalid bytes become U+FFFD.
using core::SanitizeForTerminal;
// Whether a detail key names a picture link (avatar, cover, icon, *_pic, *_image).
bool IsImageURLField(std::string_view key);

// A value as table rows: a list of objects (even empty) or the objects of a
// generic list (only when there is at least one).
std::optional<core::ObjectList> ToRows(const core::Value& v);
// An object, or a record as an object; nullopt for anything else.
std::optional<core::Object> ToMap(const core::Value& v);

}  // namespace ui
