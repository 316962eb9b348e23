// Small UTF-8 walker shared by the writers and the width rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kRuneError = 0xFFFD;

// Decodes one code point at s[i]. Sets `width` to the bytes consumed (1 for
// an invalid byte, which yields kRuneError).
char32_t DecodeRune(std::string_view s, size_t i, size_t* width);

void AppendUTF8(std::string& out, char32_t r);

// Lower-cases the ASCII letters A-Z only; every other byte is kept.
std::string ToLowerASCII(std::string_view s);

// Lower-cases every letter (all scripts, not only ASCII); stray bytes kept.
std::string ToLowerUnicode(std::string_view s);

// Replaces every invalid byte with U+FFFD.
std::string ToValidUTF8(std::string_view s);

}  // namespace base
