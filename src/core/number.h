// Numbers from outside: doubles to 64-bit integers, one function per rule
// for values beyond the integer range, and the one decimal integer parser
// with its two relatives (unsigned ids, radix prefixes).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace core {

// Truncated toward zero; beyond the 64-bit range the nearest end of it;
// NaN gives 0.
int64_t TruncSaturatingToInt64(double d);

// Truncated toward zero; nullopt beyond the 64-bit range and for NaN.
std::optional<int64_t> TruncToInt64OrNone(double d);

// The value itself when it is a whole number inside the 64-bit range;
// nullopt for fractions, values beyond the range, infinities and NaN.
std::optional<int64_t> WholeToInt64OrNone(double d);

// A signed decimal integer with nothing around it: an optional '+' or '-'
// and one or more ASCII digits ("+5", "-12", "007").
struct DecimalInt {
  enum class Status { Ok, Syntax, OutOfRange };
  Status status = Status::Syntax;
  int64_t value = 0;  // Ok: the number; OutOfRange: the nearest end of the range; Syntax: 0
  bool ok() const { return status == Status::Ok; }
};
DecimalInt ParseDecimalInt(std::string_view s);

// The decimal integer at the start of s after leading blanks (optional
// sign, then digits); whatever follows the digits is ignored ("42abc"
// gives 42). Syntax when no digits follow the blanks and sign.
DecimalInt ParseLeadingDecimalInt(std::string_view s);

// An unsigned 64-bit id written as ASCII digits alone (no sign, no
// blanks): nullopt for anything else or a value past 2^64-1.
std::optional<uint64_t> ParseUnsignedDecimal(std::string_view s);

// A signed integer whose digits may carry a radix prefix after the sign:
// "0x" hexadecimal, "0o" octal, else decimal ("-0x1F", "+0o17", "42").
// The same statuses as ParseDecimalInt.
DecimalInt ParseIntWithRadixPrefix(std::string_view s);

}  // namespace core
