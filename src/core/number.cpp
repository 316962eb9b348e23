/*
 * Converts doubles and decimal text to int64_t, each function with its own rule for out-of-range
 * input; every range test is bounded by 2^63, which a double represents exactly.
 */
#include "core/number.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace core {
namespace {

// 2^63 is exact as a double while INT64_MAX is not, so ranges are written as d < 2^63 rather than
// d <= INT64_MAX.
constexpr double kTwo63 = 9223372036854775808.0;  // 2^63, the first double past the range

}  // namespace

int64_t TruncSaturatingToInt64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (d <= -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

std::optional<int64_t> TruncToInt64OrNone(double d) {
  d = std::trunc(d);
  // Written as a negated conjunction so that NaN, which fails every comparison, also yields
  // nullopt.
  if (!(d >= -kTwo63 && d < kTwo63)) return std::nullopt;
  return static_cast<int64_t>(d);
}

std::optional<int64_t> WholeToInt64OrNone(double d) {
  if (!(d >= -kTwo63 && d < kTwo63) || d != std::trunc(d)) return std::nullopt;
  return static_cast<int64_t>(d);
}

DecimalInt ParseDecimalInt(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return {};
  // Checking the digits first means from_chars sees only digits; an empty string or a bare sign
  // stays Syntax.
  for (char c : s)
    if (c < '0' || c > '9') return {};
  uint64_t mag = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), mag, 10);
  // A negative magnitude may reach 2^63, so "-9223372036854775808" is Ok: 0 - mag wraps in
  // unsigned arithmetic and casts to INT64_MIN. Values past 2^64-1 fail from_chars and are also
  // OutOfRange.
  const uint64_t limit = neg ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  if (ec != std::errc() || mag > limit) {
    return {DecimalInt::Status::OutOfRange,
            neg ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max()};
  }
  return {DecimalInt::Status::Ok, neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag)};
}

DecimalInt ParseLeadingDecimalInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  // For "  -42abc", i is 2 and end stops at 5, so "-42" is parsed; "  abc" gives an empty span and
  // Syntax.
  size_t end = i;
  if (end < s.size() && (s[end] == '+' || s[end] == '-')) ++end;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  return ParseDecimalInt(s.substr(i, end - i));
}

}  // namespace core
