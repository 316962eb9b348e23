/*
 * Walks UTF-8 text one code point at a time. DecodeRune reads a code point and its byte width, and
 * AppendUTF8 writes one back. The lower-casing and repair helpers loop over their input with both,
 * copying or replacing each invalid byte on its own so that no input byte is skipped.
 */
#include "base/utf8.h"

#include <locale.h>
#include <clocale>
#include <cwctype>

namespace base {

char32_t DecodeRune(std::string_view s, size_t i, size_t* width) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  size_t n = s.size();
  unsigned char c0 = b(i);
  *width = 1;
  if (c0 < 0x80) return c0;
  int need;
  char32_t r;
  char32_t min;
  // Lead bytes C0, C1 and F5 to FF are rejected at once, because any sequence they start would be
  // overlong or above U+10FFFF.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 1, r = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 2, r = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 3, r = c0 & 0x07, min = 0x10000;
  } else {
    return kRuneError;
  }
  for (int k = 1; k <= need; ++k) {
    // A sequence cut off by the end of the text yields kRuneError with width 1, so the caller
    // resumes at the very next byte.
    if (i + k >= n) return kRuneError;
    unsigned char c = b(i + k);
    if ((c & 0xC0) != 0x80) return kRuneError;
    r = (r << 6) | (c & 0x3F);
  }
  // Overlong forms are rejected here: E0 80 80 decodes to 0, which is below 0x800. Values past
  // U+10FFFF and surrogates are also rejected, and width stays 1.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kRuneError;
  *width = static_cast<size_t>(need) + 1;
  return r;
}

void AppendUTF8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ToLowerUnicode(std::string_view s) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t w = 1;
    char32_t r = DecodeRune(s, i, &w);
    // Only a failed decode pairs kRuneError with width 1. A real U+FFFD in the text has width 3
    // and goes through the general branch.
    if (r == kRuneError && w == 1) {
      out.push_back(s[i]);
    } else if (r < 0x80) {
      out.push_back(static_cast<char>(r >= 'A' && r <= 'Z' ? r + 32 : r));
    } else {
      // When the C.UTF-8 locale could not be created, letters beyond ASCII are kept as they are.
      char32_t lower = utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), utf8)) : r;
      AppendUTF8(out, lower);
    }
    i += w;
  }
  return out;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t w;
    char32_t r = DecodeRune(s, i, &w);
    // A stray byte becomes the three-byte U+FFFD. Valid sequences, including an encoded U+FFFD,
    // are copied byte for byte.
    if (r == kRuneError && w == 1)
      AppendUTF8(out, kRuneError);
    else
      out.append(s.substr(i, w));
    i += w;
  }
  return out;
}

}  // namespace base
