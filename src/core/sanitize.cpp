// The terminal sanitiser: what every text from outside passes through
// before it reaches a terminal or the worker's log.
#include "core/sanitize.h"

#include <re2/re2.h>

#include <string>

#include "core/utf8.h"

namespace core {
namespace {

const RE2& ControlPattern() {
  static const RE2* re = [] {
    RE2::Options opts;
    opts.set_encoding(RE2::Options::EncodingLatin1);
    opts.set_dot_nl(true);
    return new RE2("\\x1b\\[[0-9;]*[a-zA-Z]|\\x1b\\][^\\x07]*\\x07|\\x1b[^\\[\\]()][^\\x1b]*", opts);
  }();
  return *re;
}

// C0 controls, DEL, C1 controls (U+009B is an 8-bit CSI that some
// terminals obey) and the bidirectional overrides and isolates, which
// reorder what follows them on screen.
bool IsControlRune(char32_t r) {
  return r < 0x20 || (r >= 0x7F && r <= 0x9F) || (r >= 0x202A && r <= 0x202E) || (r >= 0x2066 && r <= 0x2069);
}

}  // namespace

std::string SanitizeForTerminal(std::string_view s) {
  std::string text(s);
  if (text.find('\x1b') != std::string::npos) RE2::GlobalReplace(&text, ControlPattern(), "");
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n;
    char32_t r = DecodeRune(text, i, &n);
    if (r == '\n' || r == '\t' || !IsControlRune(r)) {
      if (r == kRuneError && n == 1)
        AppendUTF8(out, kRuneError);
      else
        out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

}  // namespace core
