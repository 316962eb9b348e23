/*
 * Reads text, whole numbers and members out of loosely shaped reply values, with each reader
 * steered by a rules struct. MemberCounts decides whether one member qualifies. FirstOf walks a
 * key list in order and takes the first member that qualifies; it serves Value and Object alike
 * through two small wrappers that give a member's address. ReplyText and ReplyInt turn one value
 * into text or a number. FirstReplyText and FirstReplyInt combine a walk over non-null members
 * with those conversions and the skip rules.
 */
#include "core/reply_text.h"

#include <cmath>
#include <cstdio>

#include "core/format.h"
#include "core/json.h"
#include "core/number.h"
#include "core/numfmt.h"

namespace core {
namespace {

std::string DoubleText(double d, TextRules::Doubles form) {
  switch (form) {
    case TextRules::Doubles::kShortest:
      break;
    case TextRules::Doubles::kWhole:
      // A whole double that fits in 64 bits prints as digits (1e6 gives "1000000"). Others, such
      // as 1.5 or 1e20, fall back to the shortest form.
      if (auto whole = WholeToInt64OrNone(d)) return std::to_string(*whole);
      break;
    case TextRules::Doubles::kTruncated: {
      const double t = std::trunc(d);
      if (!std::isfinite(t)) break;
      // -0.5 truncates to -0, which "%.0f" would print as "-0", so zero is returned as "0"
      // directly.
      if (t == 0) return "0";
      // 400 bytes hold the largest finite double in plain digits: 309 digits plus a sign.
      char buf[400];
      std::snprintf(buf, sizeof buf, "%.0f", t);
      return buf;
    }
  }
  return FormatDoubleV(d);
}

template <typename Map>
auto FirstOf(Map& m, std::initializer_list<std::string_view> keys, const MemberRules& rules) -> decltype(m.find("")) {
  for (auto k : keys) {
    auto* v = m.find(k);
    if (v && MemberCounts(*v, rules)) return v;
  }
  return nullptr;
}

// Object::find gives an iterator; these give the member's address.
struct ObjectLookup {
  const Object& m;
  // Turns Object's iterator lookup into the pointer form FirstOf expects.
  const Value* find(std::string_view k) const {
    auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
  }
};
struct MutableObjectLookup {
  Object& m;
  Value* find(std::string_view k) const {
    auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
  }
};

}  // namespace

bool MemberCounts(const Value& v, const MemberRules& rules) {
  using Shape = MemberRules::Shape;
  switch (rules.shape) {
    case Shape::kAny:
      // A null counts only when rules.null is set; a non-null value goes on to the text check
      // below.
      if (v.is_null()) return rules.null;
      break;
    case Shape::kMap:
      return v.is_object();
    case Shape::kMapOrRecord:
      return v.is_object() || v.is_record();
    case Shape::kList:
      // Only generic lists count here; kAnyList also takes lists of maps or texts.
      return v.kind() == Kind::List;
    case Shape::kAnyList:
      return v.is_list();
    case Shape::kNonEmptyList:
      return v.is_list() && v.list_size() > 0;
    case Shape::kText:
      // A non-text value fails; text goes on to the texts rule.
      if (!v.is_string()) return false;
      break;
  }
  // From here on, any value that is not text counts.
  if (!v.is_string()) return true;
  switch (rules.texts) {
    case MemberRules::Texts::kAny:
      return true;
    case MemberRules::Texts::kNonEmpty:
      return !v.as_string().empty();
    case MemberRules::Texts::kNonBlank:
      // " \t" fails kNonBlank but passes kNonEmpty.
      return !TrimSpaceView(v.as_string()).empty();
  }
  return true;
}

const Value* FirstMember(const Value& m, std::initializer_list<std::string_view> keys, const MemberRules& rules) {
  return FirstOf(m, keys, rules);
}
Value* FirstMember(Value& m, std::initializer_list<std::string_view> keys, const MemberRules& rules) {
  return FirstOf(m, keys, rules);
}
const Value* FirstMember(const Object& m, std::initializer_list<std::string_view> keys, const MemberRules& rules) {
  const ObjectLookup lookup{m};
  return FirstOf(lookup, keys, rules);
}
Value* FirstMember(Object& m, std::initializer_list<std::string_view> keys, const MemberRules& rules) {
  const MutableObjectLookup lookup{m};
  return FirstOf(lookup, keys, rules);
}

const Value* FirstListItem(const Value& m, std::string_view key) {
  const Value* v = m.find(key);
  // Only a non-empty generic list counts; other list kinds give null.
  if (!v || v->kind() != Kind::List || v->as_list().empty()) return nullptr;
  return &v->as_list().front();
}

const Value* FirstListMap(const Value& m, std::initializer_list<std::string_view> keys) {
  for (auto k : keys) {
    const Value* first = FirstListItem(m, k);
    if (first && first->is_object()) return first;
  }
  return nullptr;
}

Value TakeMembers(Object& m, std::initializer_list<std::string_view> keys) {
  Value last;
  for (auto k : keys) {
    auto it = m.find(k);
    if (it == m.end()) continue;
    // Each present key is erased, and a later key overwrites `last`: with {"a":1,"b":2} and keys
    // {"a","b"} the result is 2 and both members are gone.
    last = std::move(it->second);
    m.erase(it);
  }
  return last;
}

std::string ReplyText(const Value& v, const TextRules& rules) {
  switch (v.kind()) {
    case Kind::Null:
      return rules.null_as_nil ? "<nil>" : "";
    case Kind::String:
      return rules.trim ? TrimSpace(v.as_string()) : v.as_string();
    case Kind::Int:
      return rules.numbers ? std::to_string(v.as_int()) : "";
    case Kind::Double:
      return rules.numbers ? DoubleText(v.as_double(), rules.doubles) : "";
    case Kind::Bool:
      // With bools off, true and false both read "".
      return !rules.bools ? "" : v.as_bool() ? "true" : "false";
    // Lists, maps and records follow the nested rule.
    default:
      switch (rules.nested) {
        case TextRules::Nested::kPlain:
          return FormatV(v);
        case TextRules::Nested::kJSON:
          return MarshalJSON(v);
        case TextRules::Nested::kEmpty:
          return "";
      }
      return "";
  }
}

std::optional<int64_t> ReplyInt(const Value& v, const IntRules& rules) {
  if (v.is_int()) return v.as_int();
  // Doubles truncate toward zero and saturate: 3.9 gives 3, 1e30 gives the largest int64.
  if (v.is_double()) return TruncSaturatingToInt64(v.as_double());
  if (!v.is_string()) return std::nullopt;
  DecimalInt n;
  switch (rules.texts) {
    case IntRules::Texts::kNone:
      return std::nullopt;
    case IntRules::Texts::kWhole:
      n = ParseDecimalInt(TrimSpaceView(v.as_string()));
      // kWhole takes an out-of-range text at the value the parser gives; kWholeInRange falls
      // through to the ok check below and rejects it.
      if (n.status == DecimalInt::Status::OutOfRange) return n.value;
      break;
    case IntRules::Texts::kWholeInRange:
      n = ParseDecimalInt(TrimSpaceView(v.as_string()));
      break;
    case IntRules::Texts::kLeading:
      n = ParseLeadingDecimalInt(v.as_string());
      break;
  }
  if (!n.ok()) return std::nullopt;
  return n.value;
}

int64_t FirstReplyInt(const Value& m, std::initializer_list<std::string_view> keys, const IntRules& rules) {
  for (auto k : keys) {
    // Missing and null members are skipped, and a member that does not read as a number passes on
    // to the next key.
    const Value* v = m.find_non_null(k);
    if (!v) continue;
    if (auto n = ReplyInt(*v, rules)) return *n;
  }
  // An actual 0 and no usable member both give 0 here.
  return 0;
}

std::string FirstReplyText(const Value& m, std::initializer_list<std::string_view> keys, const TextRules& rules) {
  for (auto k : keys) {
    const Value* v = m.find_non_null(k);
    if (!v) continue;
    std::string text = ReplyText(*v, rules);
    if (rules.skip_empty && text.empty()) continue;
    // skip_zero_numbers passes over only number members: a text "0" is kept, while skip_zero drops
    // both. Under kTellingText, {"count":0,"name":"x"} with keys {"count","name"} gives "x".
    if (rules.skip_zero_numbers && v->is_number() && text == "0") continue;
    if (rules.skip_zero && text == "0") continue;
    return text;
  }
  return "";
}

}  // namespace core
