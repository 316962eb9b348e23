// The text forms of values ("%v", "%q") and a small formatter for the
// program's quoted messages ("%s", "%d", "%v", "%q", "%w", "%T", "%%").
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/error.h"
#include "core/value.h"

namespace core {

// Default text form: text as is, numbers by their shortest form (see
// FormatDoubleV), lists as "[a b]" with null items "<nil>", maps as
// "map[k:v ...]", null as "<nil>".
std::string FormatV(const Value& v);

// Double-quoted string with escapes: printable characters kept, '"' and '\'
// escaped, control bytes as \n, \t, \xNN, invalid bytes as \xNN.
std::string Quote(std::string_view s);

// One formatting argument: a value or an error (for "%w"/"%v" of errors).
struct FmtArg {
  Value value;
  template <class T, class = std::enable_if_t<std::is_constructible_v<Value, T&&>>>
  FmtArg(T&& v) : value(std::forward<T>(v)) {}     // NOLINT
  FmtArg(const Error& e) : value(e.message()) {}   // NOLINT
  FmtArg(const CLIError& e) : value(e.message) {}  // NOLINT
};

// printf-style formatting with the verbs above. Supports width and "-" for
// %s/%d/%v, and precision for %f (e.g. "%.1f"). Extra or missing arguments
// are marked like "%!d(MISSING)".
std::string Format(std::string_view fmt, std::initializer_list<FmtArg> args);

// Trims ASCII and Unicode white space at both ends.
std::string TrimSpace(std::string_view s);
// The same, as a part of s.
std::string_view TrimSpaceView(std::string_view s);

}  // namespace core
