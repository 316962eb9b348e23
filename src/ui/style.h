// Terminal text styling: 24-bit colours, bold, fixed widths and a bottom
// rule, degraded to what the terminal on standard error can show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

// What the terminal can show, from least to most.
enum class ColorProfile { None = 0, ANSI16 = 1, ANSI256 = 2, TrueColor = 3 };

// The profile used by every style. Detected once from the environment and
// standard error on first use; tests install one (see src/effects/).
ColorProfile CurrentColorProfile();

// Columns a text takes inside a styled block: East-Asian wide and full-width
// characters count two, combining marks zero, everything else one.
// (The layouts' own measuring rule is DisplayWidth in render.h.)
int CellWidth(std::string_view s);

// The SGR sequence that selects a 24-bit foreground (or background) colour
// under a profile; empty for ColorProfile::None.
std::string ColorSequence(uint32_t rgb, bool background, ColorProfile p);

// Cuts a styled line to `width` cells (escape sequences kept, not counted).
std::string CutToWidth(std::string_view line, int width);

// Removes SGR and other CSI sequences (for tests and width measuring).
std::string StripANSI(std::string_view s);

class Style {
 public:
  constexpr Style() = default;
  constexpr Style Fg(uint32_t rgb) const {
    Style s = *this;
    s.fg_ = rgb;
    s.has_fg_ = true;
    return s;
  }
  constexpr Style Bold() const {
    Style s = *this;
    s.bold_ = true;
    return s;
  }
  // Fixed width: shorter lines are padded with blanks, longer text is
  // word-wrapped onto further lines (measured with CellWidth).
  constexpr Style Width(int w) const {
    Style s = *this;
    s.width_ = w;
    return s;
  }
  // A rule of "─" under the text, as wide as its widest line.
  constexpr Style BorderBottom(uint32_t rgb) const {
    Style s = *this;
    s.border_ = rgb;
    s.has_border_ = true;
    return s;
  }
  // Blank lines above the text.
  constexpr Style MarginTop(int n) const {
    Style s = *this;
    s.margin_top_ = n;
    return s;
  }

  // The styled text (no final line break).
  std::string Render(std::string_view text) const;

 private:
  uint32_t fg_ = 0;
  bool has_fg_ = false;
  bool bold_ = false;
  int width_ = 0;
  uint32_t border_ = 0;
  bool has_border_ = false;
  int margin_top_ = 0;
};

// Word-wraps text to `width` columns (CellWidth): breaks at blanks, and cuts
// words longer than the width. Existing line breaks are kept.
std::string WordWrap(std::string_view text, int width);

}  // namespace ui
