// Text from loosely shaped reply values. A tool reply may give the same
// member as text, a number, a bool, null or a nested value; each reader
// names how every shape reads with a TextRules (the common ones below).
//
//   core::ReplyText(v, core::kDigitsText);                  // " 12 " -> "12", 1e20 -> "100000000000000000000"
//   core::FirstReplyText(obj, {"id", "Id"}, core::kPlainText);  // first non-null member, %v form
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace core {

struct TextRules {
  // Text: surrounding white space dropped.
  bool trim = false;
  // Numbers: false reads them as "".
  bool numbers = true;
  enum class Doubles {
    kShortest,   // the %v form: "1e+06", "1.5", "-0"
    kWhole,      // whole values within 64 bits as digits ("1000000"), others kShortest
    kTruncated,  // cut to whole and written in plain digits at any size ("-0.5" -> "0");
                 // infinities and NaN kShortest
  };
  Doubles doubles = Doubles::kShortest;
  // Bools: "true"/"false", or "" when false.
  bool bools = true;
  // Null: "" or, when true, "<nil>" (the %v form).
  bool null_as_nil = false;
  enum class Nested {
    kPlain,  // the %v form: "map[a:1]", "[1 x]"
    kJSON,   // compact JSON
    kEmpty,  // ""
  };
  Nested nested = Nested::kPlain;
  // FirstReplyText only (it always passes over missing and null members):
  bool skip_empty = false;         // pass over a member that reads ""
  bool skip_zero_numbers = false;  // pass over a number that reads "0"
};

// Any value in its %v form (null "").
inline constexpr TextRules kPlainText{};
// Ids and counts: text trimmed, doubles as plain digits.
inline constexpr TextRules kDigitsText{.trim = true, .doubles = TextRules::Doubles::kTruncated};
// Values handed back to the service as they came (page tokens): whole
// doubles as digits, since "1e+06" would not read back as an index.
inline constexpr TextRules kHandBackText{.doubles = TextRules::Doubles::kWhole, .null_as_nil = true};
// Parts of a key: nested values as JSON.
inline constexpr TextRules kKeyPartText{.nested = TextRules::Nested::kJSON};
// The first member that says something: non-empty text, a number other
// than 0, or a bool; nested values do not count.
inline constexpr TextRules kTellingText{
    .nested = TextRules::Nested::kEmpty, .skip_empty = true, .skip_zero_numbers = true};
// Text members only: any other shape reads "".
inline constexpr TextRules kTextOnly{.numbers = false, .bools = false, .nested = TextRules::Nested::kEmpty};
// The first text member that is not empty; other shapes do not count.
inline constexpr TextRules kNonEmptyTextOnly{
    .numbers = false, .bools = false, .nested = TextRules::Nested::kEmpty, .skip_empty = true};

std::string ReplyText(const Value& v, const TextRules& rules);

// The text of the first of `keys` in `m` that the rules take, or "".
std::string FirstReplyText(const Value& m, std::initializer_list<std::string_view> keys, const TextRules& rules);

// The same for whole numbers: ints as they are, doubles truncated toward
// zero (beyond 64 bits the nearest end); the rules say how text reads.
struct IntRules {
  enum class Texts {
    kNone,          // text is not a number
    kWhole,         // a whole decimal, white space around it allowed; beyond 64 bits the nearest end
    kWholeInRange,  // the same, but beyond 64 bits not a number
    kLeading,       // the decimal at the start after blanks ("42px" -> 42); beyond 64 bits not a number
  };
  Texts texts = Texts::kNone;
};

// Numbers only: text, bools, null and nested values are not numbers.
inline constexpr IntRules kNumberOnly{};
// Codes that may come as text: " 8011 " reads 8011, "1e99" is not a number.
inline constexpr IntRules kWholeTextInt{.texts = IntRules::Texts::kWhole};
// Times that may come as text, read only when they fit.
inline constexpr IntRules kWholeTextInRange{.texts = IntRules::Texts::kWholeInRange};
// Counts that may come as text with something after the digits.
inline constexpr IntRules kLeadingTextInt{.texts = IntRules::Texts::kLeading};

// The number `v` reads as, or nullopt when it is none under the rules.
std::optional<int64_t> ReplyInt(const Value& v, const IntRules& rules);

// The number of the first of `keys` in `m` that reads as one, or 0.
int64_t FirstReplyInt(const Value& m, std::initializer_list<std::string_view> keys, const IntRules& rules);

}  // namespace core
