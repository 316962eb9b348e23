/*
 * Measures, cuts, wraps and colours terminal text. Widths come from code point tables through
 * RuneCells, skip escape sequences, and drive CutToWidth, WordWrap and Style::Render's padding.
 * Colours become escape sequences at the precision of the colour profile. The profile is detected
 * once, cached in an atomic that every Render call reads, and can be swapped through
 * slots::ExchangeColorProfile.
 */
#include "ui/style.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/utf8.h"
#include "platform/terminal.h"
#include "ui/effect_slots.h"

namespace ui {
namespace {

// -1 means not yet detected; otherwise a ColorProfile value.
std::atomic<int> g_profile{-1};

// Inclusive range. Both tables must stay sorted by lo and non-overlapping, since InTable
// binary-searches them.
struct Range {
  char32_t lo, hi;
};

// East-Asian wide (W) and full-width (F) code points.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
    {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
    {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
    {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// Combining and zero-width code points.
constexpr Range kZero[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

template <size_t N>
bool InTable(const Range (&t)[N], char32_t r) {
  // upper_bound finds the first range starting after r; only the range just before it can hold r.
  // 0x4E2D lands after {0x4E00, 0x9FFF} and is inside it; r below the first lo is false.
  auto it = std::upper_bound(std::begin(t), std::end(t), r, [](char32_t v, const Range& x) { return v < x.lo; });
  if (it == std::begin(t)) return false;
  --it;
  return r <= it->hi;
}

int RuneCells(char32_t r) {
  // C0 and C1 control characters take no cells; everything else below U+0300 is one cell without
  // searching either table.
  if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return 0;
  if (r < 0x300) return 1;
  // The zero-width table is consulted first; anything in neither table is one cell.
  if (InTable(kZero, r)) return 0;
  return InTable(kWide, r) ? 2 : 1;
}

// Length of an escape sequence starting at s[i] (s[i] == ESC), 0 if none.
size_t EscapeLength(std::string_view s, size_t i) {
  // A lone ESC at the end counts as one byte.
  if (i + 1 >= s.size()) return 1;
  if (s[i + 1] == '[') {
    // CSI: scan to the final byte in 0x40-0x7E, so "\x1b[38;5;141m" is 11 bytes. An unterminated
    // sequence swallows the rest of the string; any other ESC pair is two bytes.
    size_t j = i + 2;
    while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) j++;
    return j < s.size() ? j - i + 1 : s.size() - i;
  }
  return 2;
}

std::vector<std::string> SplitLines(std::string_view s) {
  // Always at least one piece: "" gives {""} and "a\n" gives {"a", ""}.
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

// Hard-cuts one word into pieces of at most `width` cells.
std::vector<std::string> CutWord(std::string_view w, int width) {
  std::vector<std::string> out(1);
  int cur = 0;
  for (size_t i = 0; i < w.size();) {
    size_t n;
    char32_t r = core::DecodeRune(w, i, &n);
    int c = RuneCells(r);
    // A new piece starts only when the current one is non-empty, so a rune wider than width still
    // gets a piece to itself; width 3 cuts "abcdefg" into "abc", "def", "g".
    if (cur + c > width && cur > 0) {
      out.emplace_back();
      cur = 0;
    }
    out.back().append(w.substr(i, n));
    cur += c;
    i += n;
  }
  return out;
}

// One of the sixteen basic colours (30-37, bright 90-97): greys by
// lightness, other colours by which channels stand out.
int Ansi16(uint32_t rgb) {
  int r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
  int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  // Near-grey colours (channel spread under 48) map by average lightness to black, bright black,
  // white or bright white.
  if (hi - lo < 48) {
    int light = (r + g + b) / 3;
    return light < 48 ? 30 : light < 128 ? 90 : light < 200 ? 37 : 97;
  }
  int mid = (hi + lo) / 2;
  // Each channel above the midpoint sets its bit: 0xFF0000 has mid 127, giving 31, and with hi
  // over 200 bright 91.
  int code = 30 + (r > mid ? 1 : 0) + (g > mid ? 2 : 0) + (b > mid ? 4 : 0);
  return hi > 200 ? code + 60 : code;
}

int Dist(uint32_t a, uint32_t b) {
  int dr = int(a >> 16 & 255) - int(b >> 16 & 255), dg = int(a >> 8 & 255) - int(b >> 8 & 255),
      db = int(a & 255) - int(b & 255);
  // Squared distance; it is only compared, so no root is taken.
  return dr * dr + dg * dg + db * db;
}

int To256(uint32_t rgb) {
  static const int kLevels[] = {0, 95, 135, 175, 215, 255};
  auto idx = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; i++)
      if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
    return best;
  };
  int r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
  // Nearest of six cube levels per channel, then the nearest step of the grey ramp 8, 18, ...,
  // 238; grey wins only if strictly closer. 0x808080: cube 135 is 147 away, grey index 12 is
  // exact, giving 244.
  int ri = idx(r), gi = idx(g), bi = idx(b);
  uint32_t cube = uint32_t(kLevels[ri]) << 16 | uint32_t(kLevels[gi]) << 8 | uint32_t(kLevels[bi]);
  int gray_i = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
  int gv = 8 + gray_i * 10;
  uint32_t gray = uint32_t(gv) << 16 | uint32_t(gv) << 8 | uint32_t(gv);
  if (Dist(rgb, gray) < Dist(rgb, cube)) return 232 + gray_i;
  return 16 + 36 * ri + 6 * gi + bi;
}

}  // namespace

ColorProfile CurrentColorProfile() {
  int p = g_profile.load();
  if (p < 0) {
    p = platform::DetectColorLevel();
    g_profile.store(p);
  }
  return static_cast<ColorProfile>(p);
}

namespace slots {
std::optional<ColorProfile> ExchangeColorProfile(std::optional<ColorProfile> p) {
  // Stores the new profile (nullopt resets to undetected) and returns the previous one, nullopt if
  // none was detected.
  int old = g_profile.exchange(p ? static_cast<int>(*p) : -1);
  if (old < 0) return std::nullopt;
  return static_cast<ColorProfile>(old);
}
}  // namespace slots

int CellWidth(std::string_view s) {
  int w = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b') {
      i += EscapeLength(s, i);
      continue;
    }
    size_t n;
    char32_t r = core::DecodeRune(s, i, &n);
    w += RuneCells(r);
    i += n;
  }
  return w;
}

std::string StripANSI(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b') {
      i += EscapeLength(s, i);
      continue;
    }
    out += s[i++];
  }
  return out;
}

std::string CutToWidth(std::string_view line, int width) {
  // A line that fits is returned untouched, without a reset.
  if (CellWidth(line) <= width) return std::string(line);
  std::string out;
  int used = 0;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b') {  // styling takes no room: keep it
      size_t n = EscapeLength(line, i);
      out.append(line.substr(i, n));
      i += n;
      continue;
    }
    size_t n;
    char32_t r = core::DecodeRune(line, i, &n);
    // Stops at the first rune that would overflow, dropping any later styling; width 4 cuts
    // "ab中文x" to "ab中". The appended reset closes any colour left open.
    if (used + RuneCells(r) > width) break;
    out.append(line.substr(i, n));
    used += RuneCells(r);
    i += n;
  }
  return out + "\x1b[0m";
}

std::string ColorSequence(uint32_t rgb, bool background, ColorProfile p) {
  int r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
  switch (p) {
    case ColorProfile::None:
      return "";
    case ColorProfile::TrueColor:
      return "\x1b[" + std::string(background ? "48" : "38") + ";2;" + std::to_string(r) + ";" + std::to_string(g) +
             ";" + std::to_string(b) + "m";
    case ColorProfile::ANSI256:
      return "\x1b[" + std::string(background ? "48" : "38") + ";5;" + std::to_string(To256(rgb)) + "m";
    case ColorProfile::ANSI16: {
      int code = Ansi16(rgb);
      // Basic colour codes shift by 10 for background, 31 becoming 41.
      return "\x1b[" + std::to_string(code + (background ? 10 : 0)) + "m";
    }
  }
  return "";
}

std::string WordWrap(std::string_view text, int width) {
  // A width of zero or below leaves the text unwrapped.
  if (width <= 0) return std::string(text);
  std::string out;
  bool first_line = true;
  for (const std::string& line : SplitLines(text)) {
    if (!first_line) out += '\n';
    first_line = false;
    std::string cur;
    int cur_w = 0;
    bool started = false;
    size_t i = 0;
    // Words split at blanks and are rejoined with one blank while they fit: width 10 turns "hello
    // big world" into "hello big" and "world".
    while (i < line.size()) {
      size_t j = line.find(' ', i);
      if (j == std::string::npos) j = line.size();
      std::string_view word(line.data() + i, j - i);
      i = j < line.size() ? j + 1 : j;
      int ww = CellWidth(word);
      if (started && cur_w + 1 + ww <= width) {
        cur += ' ';
        cur += word;
        cur_w += 1 + ww;
        continue;
      }
      if (started) {
        out += cur;
        out += '\n';
        cur.clear();
        cur_w = 0;
      }
      started = true;
      if (ww <= width) {
        cur = std::string(word);
        cur_w = ww;
        continue;
      }
      // A word wider than the line is hard-cut; all but its last piece become full lines, and the
      // last stays open for following words.
      auto pieces = CutWord(word, width);
      for (size_t k = 0; k + 1 < pieces.size(); k++) out += pieces[k] + "\n";
      cur = pieces.back();
      cur_w = CellWidth(cur);
    }
    out += cur;
  }
  return out;
}

std::string Style::Render(std::string_view text) const {
  // The profile is read on every call, so ExchangeColorProfile takes effect at once.
  ColorProfile profile = CurrentColorProfile();
  std::string prefix;
  if (profile != ColorProfile::None) {
    if (bold_) prefix += "\x1b[1m";
    if (has_fg_) prefix += ColorSequence(fg_, false, profile);
  }
  // With a width set, text is wrapped, then each shorter line is padded with blanks to that width.
  std::vector<std::string> lines = SplitLines(width_ > 0 ? WordWrap(text, width_) : std::string(text));
  int widest = 0;
  // Negative margins count as none.
  std::string out(static_cast<size_t>(std::max(margin_top_, 0)), '\n');
  for (size_t i = 0; i < lines.size(); i++) {
    std::string& line = lines[i];
    int w = CellWidth(line);
    if (width_ > 0 && w < width_) {
      line.append(static_cast<size_t>(width_ - w), ' ');
      w = width_;
    }
    widest = std::max(widest, w);
    if (i > 0) out += '\n';
    // Each non-empty line gets its own prefix and reset, so styling never crosses a line break.
    out += prefix.empty() || line.empty() ? line : prefix + line + "\x1b[0m";
  }
  // The rule is as wide as the widest line and coloured only under a colour profile.
  if (has_border_) {
    std::string rule;
    for (int i = 0; i < widest; i++) rule += "─";
    std::string color = profile == ColorProfile::None ? "" : ColorSequence(border_, false, profile);
    out += '\n';
    out += color.empty() || rule.empty() ? rule : color + rule + "\x1b[0m";
  }
  return out;
}

}  // namespace ui
