/*
 * Turns a double into its shortest round-trip digits and a decimal point position via
 * std::to_chars, then renders those in fixed or exponent form. FormatDoubleV and FormatDoubleJSON
 * differ only in when they choose the exponent form, and both use the same NaN and ±Inf spellings.
 */
#include "core/numfmt.h"

// g++ 12 reports a spurious -Wrestrict inside std::string appends here.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace core {

Decimal ShortestDecimal(double d) {
  Decimal dec;
  dec.negative = std::signbit(d);
  double a = std::fabs(d);
  if (a == 0) {
    dec.digits = "0";
    dec.point = 1;
    return dec;
  }
  char buf[64];
  // Scientific to_chars without a precision gives the shortest digits that read back exactly:
  // 0.00123 yields "1.23e-03", so the digits are "123" and the point is -3 + 1 = -2.
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  std::string_view s(buf, res.ptr - buf);
  auto e = s.find('e');
  std::string_view mant = s.substr(0, e);
  int exp = std::atoi(std::string(s.substr(e + 1)).c_str());
  for (char c : mant)
    if (c != '.') dec.digits.push_back(c);
  while (dec.digits.size() > 1 && dec.digits.back() == '0') dec.digits.pop_back();
  dec.point = exp + 1;
  return dec;
}

std::string FormatFixed(const Decimal& dec) {
  std::string out = dec.negative ? "-" : "";
  const std::string& d = dec.digits;
  int nd = static_cast<int>(d.size());
  // Digits "123" with point -2 give "0.00123"; digits "1" with point 3 give "100"; digits "15"
  // with point 1 give "1.5".
  if (dec.point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-dec.point), '0');
    out += d;
  } else if (dec.point >= nd) {
    out += d;
    out.append(static_cast<size_t>(dec.point - nd), '0');
  } else {
    out += d.substr(0, dec.point);
    out += '.';
    out += d.substr(dec.point);
  }
  return out;
}

std::string FormatExp(const Decimal& dec) {
  std::string out = dec.negative ? "-" : "";
  out += dec.digits[0];
  if (dec.digits.size() > 1) {
    out += '.';
    out += dec.digits.substr(1);
  }
  // The exponent is point - 1, so digits "123" with point 9 give "1.23e+08".
  int exp = dec.digits == "0" ? 0 : dec.point - 1;
  out += 'e';
  out += exp < 0 ? '-' : '+';
  int a = std::abs(exp);
  if (a < 10) out += '0';
  out += std::to_string(a);
  return out;
}

static std::string NonFinite(double d) {
  if (std::isnan(d)) return "NaN";
  return d > 0 ? "+Inf" : "-Inf";
}

std::string FormatDoubleV(double d) {
  if (!std::isfinite(d)) return NonFinite(d);
  Decimal dec = ShortestDecimal(d);
  int exp = dec.digits == "0" ? 0 : dec.point - 1;
  // Chosen by decimal exponent: 0.0001 has exponent -4 and stays fixed, while 0.00001 has -5 and
  // switches.
  if (exp < -4 || exp >= 6) {
    // Shortest form keeps at least as many digits as needed; when the
    // digits already cover the integer part without exponent, 'g' with the
    // shortest precision still switches at 6 (123456789 → 1.23456789e+08).
    return FormatExp(dec);
  }
  return FormatFixed(dec);
}

std::string FormatDoubleJSON(double d) {
  if (!std::isfinite(d)) return NonFinite(d);
  Decimal dec = ShortestDecimal(d);
  double a = std::fabs(d);
  // Chosen by magnitude instead, so 1e20 prints as 100000000000000000000 and 0.000001 prints as
  // 0.000001.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) return FormatExp(dec);
  return FormatFixed(dec);
}

}  // namespace core
