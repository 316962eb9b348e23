/*
 * Merges command-line flags into an argument map and reads typed values back out of it; every
 * getter treats a missing key and a null value alike and falls back to its default or nullopt.
 */
#include "core/params.h"

#include <algorithm>

#include "core/format.h"
#include "core/number.h"
#include "core/utf8.h"

namespace core {
namespace {

// Null values count as absent, so an explicit null never overrides a getter's default.
const Value* Lookup(const Object& m, std::string_view key) {
  auto it = m.find(std::string(key));
  if (it == m.end() || it->second.is_null()) return nullptr;
  return &it->second;
}

}  // namespace

bool IsReservedFlag(std::string_view name) {
  static constexpr std::string_view kReserved[] = {"json", "interactive", "dry-run", "yes", "verbose", "log-level"};
  return std::find(std::begin(kReserved), std::end(kReserved), name) != std::end(kReserved);
}

Object MergeParams(Object input, std::vector<SetFlag> flags) {
  Object out = std::move(input);
  // Sorting by name fixes which flag wins when two map to one key: "a-b" and "a_b" both become
  // a_b, and since '-' sorts before '_', "a_b" is applied last and wins.
  std::sort(flags.begin(), flags.end(), [](const SetFlag& a, const SetFlag& b) { return a.name < b.name; });
  for (auto& f : flags) {
    // Reserved global flags never reach the argument map; other flags overwrite any input value
    // under the same key.
    if (IsReservedFlag(f.name)) continue;
    std::string key = f.name;
    std::replace(key.begin(), key.end(), '-', '_');
    if (f.is_list) {
      out[key] = Value(StringList(std::move(f.list)));
    } else {
      out[key] = Value(std::move(f.text));
    }
  }
  return out;
}

std::string OptionalStr(const Object& m, std::string_view key, std::string_view def) {
  const Value* v = Lookup(m, key);
  if (!v) return std::string(def);
  return TrimSpace(FormatV(*v));
}

std::string GetStr(const Object& m, std::string_view key) { return OptionalStr(m, key, ""); }

// Doubles truncate toward zero (3.9 gives 3), and values beyond the int64 range give def. Strings
// must be a whole decimal after trimming (" 42 " gives 42, "42abc" gives def). Other kinds are
// parsed from their %v text.
int64_t GetInt(const Object& m, std::string_view key, int64_t def) {
  const Value* v = Lookup(m, key);
  if (!v) return def;
  switch (v->kind()) {
    case Kind::Int:
      return v->as_int();
    case Kind::Double:
      // Outside the 64-bit range (or not a number) there is no integer.
      return TruncToInt64OrNone(v->as_double()).value_or(def);
    case Kind::String:
    default: {
      DecimalInt n = ParseDecimalInt(TrimSpace(v->is_string() ? v->as_string() : FormatV(*v)));
      return n.ok() ? n.value : def;
    }
  }
}

// Only "true", "1" and "yes" count as true, in any case and after trimming; any other string is
// false rather than def. Int and the other kinds not listed return def.
bool GetBool(const Object& m, std::string_view key, bool def) {
  const Value* v = Lookup(m, key);
  if (!v) return def;
  switch (v->kind()) {
    case Kind::Bool:
      return v->as_bool();
    case Kind::Double:
      return v->as_double() != 0;
    case Kind::String: {
      std::string s = core::ToLowerASCII(TrimSpace(v->as_string()));
      return s == "true" || s == "1" || s == "yes";
    }
    default:
      return def;
  }
}

// A string list is returned as it is; any other list turns each item into its %v text; a non-list
// gives nullopt.
std::optional<std::vector<std::string>> GetStringSlice(const Object& m, std::string_view key) {
  const Value* v = Lookup(m, key);
  if (!v) return std::nullopt;
  if (v->kind() == Kind::StringList) return v->as_string_list();
  if (!v->is_list()) return std::nullopt;
  std::vector<std::string> out;
  for (const Value& item : v->to_list()) out.push_back(FormatV(item));
  return out;
}

std::optional<std::vector<Object>> GetMapSlice(const Object& m, std::string_view key) {
  const Value* v = Lookup(m, key);
  if (!v) return std::nullopt;
  if (v->kind() == Kind::ObjectList) return v->as_object_list();
  if (v->kind() != Kind::List) return std::nullopt;
  std::vector<Object> out;
  // Items that are not objects are dropped, so the result can be shorter than the list.
  for (const Value& item : v->as_list())
    if (item.is_object()) out.push_back(item.as_object());
  return out;
}

}  // namespace core
