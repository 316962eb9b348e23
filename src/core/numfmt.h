// Shortest round-trip decimal digits of doubles and the text forms built on them.
#pragma once

#include <string>

namespace core {

// Shortest digits that read back as |d|: d = 0.DIGITS × 10^point.
// For 0 gives digits "0", point 1.
struct Decimal {
  bool negative = false;
  std::string digits;
  int point = 0;  // position of the decimal point relative to the digits
};
Decimal ShortestDecimal(double d);

// Plain decimal form (no exponent).
std::string FormatFixed(const Decimal& dec);
// Exponent form: mantissa, 'e', sign, at least two exponent digits.
std::string FormatExp(const Decimal& dec);

// The default text form of a double ("%v"): exponent form when the decimal
// exponent is below -4 or 6 and above (1234567 → 1.234567e+06,
// 123456 → 123456, 0.00001 → 1e-05).
std::string FormatDoubleV(double d);

// Number as the JSON writer writes it: plain decimal for 1e-6 <= |x| < 1e21
// (12 not 12.0), otherwise exponent form (1e+21, 1e-07).
std::string FormatDoubleJSON(double d);

}  // namespace core
