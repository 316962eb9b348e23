// Text from loosely shaped reply values. A tool reply may give the same
// member as text, a number, a bool, null or a nested value; each reader
// names how every shape reads with a TextRules (the common ones below).
//
//   core::ReplyText(v, core::kDigitsText);                  // " 12 " -> "12", 1e20 -> "100000000000000000000"
//   core::FirstReplyText(obj, {"id", "Id"}, core::kPlainText);  // first non-null member, %v form
//   core::FirstMap(obj, {"guildInfo", "guild_info"});          // first member that is a map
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
  bool skip_zero = false;          // pass over any member that reads "0"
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
// The first member whose %v form is not empty.
inline constexpr TextRules kNonEmptyText{.skip_empty = true};
// The first id that is set: %v form neither empty nor "0".
inline constexpr TextRules kSetIdText{.skip_empty = true, .skip_zero = true};
// Text members only: any other shape reads "".
inline constexpr TextRules kTextOnly{.numbers = false, .bools = false, .nested = TextRules::Nested::kEmpty};
// The first text member that is not empty; other shapes do not count.
inline constexpr TextRules kNonEmptyTextOnly{
    .numbers = false, .bools = false, .nested = TextRules::Nested::kEmpty, .skip_empty = true};

std::string ReplyText(const Value& v, const TextRules& rules);

// Which member of several alternative keys a lookup takes; missing members
// never count.
struct MemberRules {
  enum class Shape {
    kAny,           // any value (null only with `null`)
    kMap,           // a map
    kMapOrRecord,   // a map or a record
    kList,          // a generic list
    kAnyList,       // a list of any kind (generic, of maps, of texts)
    kNonEmptyList,  // a list of any kind with at least one item
    kText,          // text
  };
  Shape shape = Shape::kAny;
  // kAny: a null member counts too.
  bool null = false;
  // How text members count (under kAny or kText).
  enum class Texts {
    kAny,       // every text
    kNonEmpty,  // text other than ""
    kNonBlank,  // text other than white space only
  };
  Texts texts = Texts::kAny;
};

// Any member present, null included.
inline constexpr MemberRules kPresentMember{.null = true};
// Any member that is not null.
inline constexpr MemberRules kNonNullMember{};
// Any member that is not null, nor text of white space only.
inline constexpr MemberRules kNonBlankMember{.texts = MemberRules::Texts::kNonBlank};
inline constexpr MemberRules kMapMember{.shape = MemberRules::Shape::kMap};
inline constexpr MemberRules kMapOrRecordMember{.shape = MemberRules::Shape::kMapOrRecord};
inline constexpr MemberRules kListMember{.shape = MemberRules::Shape::kList};
inline constexpr MemberRules kAnyListMember{.shape = MemberRules::Shape::kAnyList};
inline constexpr MemberRules kNonEmptyListMember{.shape = MemberRules::Shape::kNonEmptyList};
inline constexpr MemberRules kNonEmptyTextMember{.shape = MemberRules::Shape::kText,
                                                 .texts = MemberRules::Texts::kNonEmpty};

// True when `v` counts under the rules.
bool MemberCounts(const Value& v, const MemberRules& rules);

// The member of the first of `keys` in `m` (a map or record) that counts
// under the rules, or null when none does. The Object forms look into a
// bare map the same way.
const Value* FirstMember(const Value& m, std::initializer_list<std::string_view> keys,
                         const MemberRules& rules = kNonNullMember);
Value* FirstMember(Value& m, std::initializer_list<std::string_view> keys, const MemberRules& rules = kNonNullMember);
const Value* FirstMember(const Object& m, std::initializer_list<std::string_view> keys,
                         const MemberRules& rules = kNonNullMember);
Value* FirstMember(Object& m, std::initializer_list<std::string_view> keys, const MemberRules& rules = kNonNullMember);

// The first of `keys` whose member is a map (FirstMember under kMapMember).
inline const Value* FirstMap(const Value& m, std::initializer_list<std::string_view> keys) {
  return FirstMember(m, keys, kMapMember);
}

// The first item of the generic list under `key` when there is one.
const Value* FirstListItem(const Value& m, std::string_view key);
// The first item of the first of `keys` whose list starts with a map.
const Value* FirstListMap(const Value& m, std::initializer_list<std::string_view> keys);

// Removes every one of `keys` from `m` and gives the value of the last one
// present (a later spelling replaces an earlier one); null when none is.
Value TakeMembers(Object& m, std::initializer_list<std::string_view> keys);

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
