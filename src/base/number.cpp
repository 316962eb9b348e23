/*
 * Converts doubles and text to int64 with explicit range handling. The text parsers share one
 * path: TakeSign strips a sign, ParseMagnitude accepts bare digits of the base and reads them as
 * uint64, and Signed checks the result against the signed limit, saturating when it is past that
 * limit.
 */
#include "base/number.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace base {
namespace {

// 2^63 is exact as a double while INT64_MAX is not, so comparisons use 2^63 as the exclusive
// bound.
constexpr double kTwo63 = 9223372036854775808.0;  // 2^63, the first double past the range

bool IsDigitIn(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0' < base;
  // OR-ing 0x20 lowercases an ASCII letter, so 'A' to 'F' also count as hex digits.
  const char l = static_cast<char>(c | 0x20);
  return base == 16 && l >= 'a' && l <= 'f';
}

// One or more digits of `base` and nothing else; nullopt past 2^64-1 is
// told apart from bad syntax by `overflow`.
std::optional<uint64_t> ParseMagnitude(std::string_view s, int base, bool& overflow) {
  overflow = false;
  if (s.empty()) return std::nullopt;
  // Rejecting signs, spaces and prefixes here means any from_chars error left over can only be
  // overflow.
  for (char c : s)
    if (!IsDigitIn(c, base)) return std::nullopt;
  uint64_t mag = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), mag, base);
  if (ec != std::errc()) {
    overflow = true;
    return std::nullopt;
  }
  return mag;
}

// The signed value of `digits` (digits of `base` alone) with its sign.
DecimalInt Signed(bool neg, std::string_view digits, int base) {
  bool overflow = false;
  const auto mag = ParseMagnitude(digits, base, overflow);
  // Negatives may reach 2^63: "-9223372036854775808" is Ok, while "9223372036854775808" is
  // OutOfRange with INT64_MAX.
  const uint64_t limit = neg ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  if (overflow || (mag && *mag > limit)) {
    return {DecimalInt::Status::OutOfRange,
            neg ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max()};
  }
  if (!mag) return {};
  // 0 - mag wraps in unsigned arithmetic, so negating 2^63 gives INT64_MIN without signed
  // overflow.
  return {DecimalInt::Status::Ok, neg ? static_cast<int64_t>(0 - *mag) : static_cast<int64_t>(*mag)};
}

// Drops an optional '+' or '-' from the front of s; true for '-'.
bool TakeSign(std::string_view& s) {
  if (s.empty() || (s.front() != '+' && s.front() != '-')) return false;
  const bool neg = s.front() == '-';
  s.remove_prefix(1);
  return neg;
}

}  // namespace

int64_t TruncSaturatingToInt64(double d) {
  if (std::isnan(d)) return 0;
  // For example, 1e19 gives INT64_MAX, and NaN has already mapped to 0.
  if (d >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (d <= -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

std::optional<int64_t> TruncToInt64OrNone(double d) {
  d = std::trunc(d);
  // The negated test also rejects NaN, since every comparison with NaN is false.
  if (!(d >= -kTwo63 && d < kTwo63)) return std::nullopt;
  return static_cast<int64_t>(d);
}

std::optional<int64_t> WholeToInt64OrNone(double d) {
  // 2.5 gives nullopt here, where TruncToInt64OrNone gives 2.
  if (!(d >= -kTwo63 && d < kTwo63) || d != std::trunc(d)) return std::nullopt;
  return static_cast<int64_t>(d);
}

DecimalInt ParseDecimalInt(std::string_view s) {
  const bool neg = TakeSign(s);
  return Signed(neg, s, 10);
}

DecimalInt ParseLeadingDecimalInt(std::string_view s) {
  // "  42abc" parses 42; "  abc" leaves an empty span, which fails.
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  size_t end = i;
  if (end < s.size() && (s[end] == '+' || s[end] == '-')) ++end;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  return ParseDecimalInt(s.substr(i, end - i));
}

std::optional<uint64_t> ParseUnsignedDecimal(std::string_view s) {
  bool overflow = false;
  return ParseMagnitude(s, 10, overflow);
}

DecimalInt ParseIntWithRadixPrefix(std::string_view s) {
  const bool neg = TakeSign(s);
  int base = 10;
  // Prefixes are lowercase and follow the sign: "-0x10" is -16, "0X10" fails the digit check, and
  // a bare "0x" has no digits.
  if (s.substr(0, 2) == "0x")
    base = 16;
  else if (s.substr(0, 2) == "0o")
    base = 8;
  return Signed(neg, base == 10 ? s : s.substr(2), base);
}

}  // namespace base
