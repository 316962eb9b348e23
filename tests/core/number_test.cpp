// Doubles to integers under each out-of-range rule, and the decimal parser.
#include "core/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace {

// Ends of the int64 range, used as the clamped results for out-of-range input.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

using S = core::DecimalInt::Status;
struct IntCase {
  const char* in;
  S status;
  int64_t value;
};

// Runs one parser over a case table and checks both status and value, since a failed parse still
// reports a value: 0 for Syntax and the clamped end for OutOfRange.
template <size_t N>
void ExpectParses(core::DecimalInt (*parse)(std::string_view), const IntCase (&cases)[N]) {
  for (const auto& c : cases) {
    auto r = parse(c.in);
    EXPECT_EQ(r.status, c.status) << c.in;
    EXPECT_EQ(r.value, c.value) << c.in;
  }
}

// TruncSaturatingToInt64 truncates toward zero, clamps to the int64 ends and maps NaN to 0.
// TruncToInt64OrNone gives nothing when the truncated value does not fit. WholeToInt64OrNone also
// rejects any fraction. 9223372036854774784 is 2^63 - 1024, the largest double below 2^63, so it
// fits. 2^63 itself is one past kMax and only saturates. -2^63 is exactly kMin and passes all
// three rules, while -(2^63 + 2048) does not.
TEST(DoubleToInt64, EachRuleAtTheEdges) {
  struct Case {
    double in;
    int64_t saturating;
    std::optional<int64_t> trunc, whole;
  } cases[] = {
      {2.9, 2, 2, std::nullopt},
      {-2.9, -2, -2, std::nullopt},
      {-0.5, 0, 0, std::nullopt},
      {42.0, 42, 42, 42},
      {9223372036854774784.0, 9223372036854774784, 9223372036854774784, 9223372036854774784},
      {9223372036854775808.0, kMax, std::nullopt, std::nullopt},
      {-9223372036854775808.0, kMin, kMin, kMin},
      {-9223372036854777856.0, kMin, std::nullopt, std::nullopt},
      {kInf, kMax, std::nullopt, std::nullopt},
      {-kInf, kMin, std::nullopt, std::nullopt},
      {kNaN, 0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::TruncSaturatingToInt64(c.in), c.saturating) << c.in;
    EXPECT_EQ(core::TruncToInt64OrNone(c.in), c.trunc) << c.in;
    EXPECT_EQ(core::WholeToInt64OrNone(c.in), c.whole) << c.in;
  }
}

// One optional sign, then decimal digits only, with leading zeros allowed. Blanks, exponents and
// hex prefixes are syntax errors. Overflow gives OutOfRange with the value clamped toward the
// sign's end.
TEST(ParseDecimalInt, SyntaxRangeAndValue) {
  const IntCase cases[] = {
      {"7", S::Ok, 7},
      {"+5", S::Ok, 5},
      {"-12", S::Ok, -12},
      {"007", S::Ok, 7},
      {"9223372036854775807", S::Ok, kMax},
      {"-9223372036854775808", S::Ok, kMin},
      {"9223372036854775808", S::OutOfRange, kMax},
      {"-9223372036854775809", S::OutOfRange, kMin},
      {"99999999999999999999999", S::OutOfRange, kMax},
      {"", S::Syntax, 0},
      {"+", S::Syntax, 0},
      {"+-5", S::Syntax, 0},
      {" 5", S::Syntax, 0},
      {"5 ", S::Syntax, 0},
      {"1e3", S::Syntax, 0},
      {"0x10", S::Syntax, 0},
  };
  ExpectParses(core::ParseDecimalInt, cases);
}

// Skips leading blanks, reads a sign and digits, and ignores whatever follows, so "+3.9" gives 3.
// A sign must be followed directly by a digit.
TEST(ParseLeadingDecimalInt, BlanksSignDigitsRestIgnored) {
  const IntCase cases[] = {
      {"42abc", S::Ok, 42},
      {" \t-7 days", S::Ok, -7},
      {"+3.9", S::Ok, 3},
      {"abc", S::Syntax, 0},
      {"- 5", S::Syntax, 0},
      {"", S::Syntax, 0},
      {"9223372036854775808x", S::OutOfRange, kMax},
  };
  ExpectParses(core::ParseLeadingDecimalInt, cases);
}

// Digits only, with no sign or blanks. 18446744073709551616 is 2^64, one past UINT64_MAX, so it
// gives nothing.
TEST(ParseUnsignedDecimal, DigitsAloneUpToTheUnsignedEnd) {
  const std::optional<uint64_t> none;
  const struct {
    const char* in;
    std::optional<uint64_t> want;
  } cases[] = {
      {"0", 0},
      {"0042", 42},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", none},
      {"", none},
      {"+1", none},
      {"-1", none},
      {" 1", none},
      {"1 ", none},
      {"12a", none},
  };
  for (const auto& c : cases) EXPECT_EQ(core::ParseUnsignedDecimal(c.in), c.want) << c.in;
}

// A sign may come before a lowercase 0x or 0o prefix, and the digits must suit the radix, so
// "0X10", "0o8" and "0x-5" are rejected. 0x8000000000000000 is 2^63, which fits only as a
// negative: with a minus it gives kMin, without one it is OutOfRange.
TEST(ParseIntWithRadixPrefix, PrefixAfterTheSign) {
  const IntCase cases[] = {
      {"42", S::Ok, 42},
      {"-0x1F", S::Ok, -31},
      {"+0o17", S::Ok, 15},
      {"0xfF", S::Ok, 255},
      {"0x", S::Syntax, 0},
      {"0x-5", S::Syntax, 0},
      {"0o8", S::Syntax, 0},
      {"0X10", S::Syntax, 0},
      {"0xg", S::Syntax, 0},
      {"-0x8000000000000000", S::Ok, kMin},
      {"0x8000000000000000", S::OutOfRange, kMax},
  };
  ExpectParses(core::ParseIntWithRadixPrefix, cases);
}

}  // namespace
