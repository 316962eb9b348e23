// Text forms of result values.
#include <cmath>
#include <string>

#include "core/format.h"
#include "core/number.h"
#include "core/numfmt.h"
#include "core/utf8.h"
#include "ui/render.h"

namespace ui {

// Sums a width per decoded rune: one for ASCII and two for anything else, a lone invalid byte
// (kRuneError read from one byte) included, so "aé" measures 3; unlike CellWidth, combining marks
// are not counted zero.
int DisplayWidth(std::string_view s) {
  int w = 0;
  for (size_t i = 0; i < s.size();) {
    size_t n;
    char32_t r = core::DecodeRune(s, i, &n);
    w += (r <= 0x7F && !(r == core::kRuneError && n == 1)) ? 1 : 2;
    i += n;
  }
  return w;
}

// Only pads and never cuts: "ab" at width 5 becomes "ab" plus three blanks, while text already at
// or over the width comes back unchanged.
std::string PadRight(std::string_view s, int width) {
  std::string out(s);
  int w = DisplayWidth(s);
  if (w < width) out.append(static_cast<size_t>(width - w), ' ');
  return out;
}

// Cuts just before the rune at which the running width reaches `width`, then appends "…". For
// "abc" at width 3 the sum hits 3 on "c", giving "ab…". A text therefore needs fewer cells than
// `width` to come back whole, and empty input returns "".
std::string Truncate(std::string_view s, int width) {
  int sum = 0;
  for (size_t i = 0; i < s.size();) {
    size_t n;
    char32_t r = core::DecodeRune(s, i, &n);
    sum += (r <= 0x7F && !(r == core::kRuneError && n == 1)) ? 1 : 2;
    if (sum >= width) return std::string(s.substr(0, i)) + "…";
    i += n;
  }
  return std::string(s);
}

std::string FormatValue(const core::Value& v) {
  using core::Kind;
  switch (v.kind()) {
    case Kind::Null:
      return "-";
    case Kind::Bool:
      return v.as_bool() ? "yes" : "no";
    case Kind::Int:
      return std::to_string(v.as_int());
    case Kind::Double: {
      double d = v.as_double();
      // A double with no fraction prints as an integer, so 3.0 shows as "3" rather than in
      // FormatDoubleV's form.
      if (auto whole = core::WholeToInt64OrNone(d)) return std::to_string(*whole);
      return core::FormatDoubleV(d);
    }
    case Kind::String:
      return SanitizeForTerminal(v.as_string());
    case Kind::Object:
    case Kind::Record: {
      // Objects and records are gathered into one list of name and value pairs, so the same
      // preview code serves both kinds.
      std::vector<std::pair<std::string, const core::Value*>> members;
      if (v.is_object())
        for (const auto& [k, x] : v.as_object()) members.emplace_back(k, &x);
      else
        for (const auto& [k, x] : v.as_record().fields) members.emplace_back(k, &x);
      if (members.empty()) return "{}";
      std::string out = "{";
      // At most three members are shown: four members a..d give "{a: 1, b: 2, c: 3, ...}".
      for (size_t i = 0; i < members.size() && i < 3; i++) {
        if (i) out += ", ";
        out += members[i].first + ": " + core::FormatV(*members[i].second);
      }
      if (members.size() > 3) out += ", ...";
      return SanitizeForTerminal(out + "}");
    }
    case Kind::List:
      // A list shows only its item count, never its contents.
      return core::Format("[%d items]", {static_cast<int64_t>(v.as_list().size())});
    default:
      return SanitizeForTerminal(core::FormatV(v));
  }
}

// Null gives an empty string here, where FormatValue shows "-".
std::string SafeString(const core::Value& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return SanitizeForTerminal(v.as_string());
  return SanitizeForTerminal(core::FormatV(v));
}

// Matching is case-insensitive: "avatar", "cover" or "icon" anywhere in the key, or a "_pic" or
// "_image" ending. So "User_Avatar_URL" matches, but "picture" does not.
bool IsImageURLField(std::string_view key) {
  const std::string k = core::ToLowerASCII(key);
  auto ends = [&](std::string_view suf) {
    return k.size() >= suf.size() && k.compare(k.size() - suf.size(), suf.size(), suf) == 0;
  };
  return k.find("avatar") != std::string::npos || k.find("cover") != std::string::npos ||
         k.find("icon") != std::string::npos || ends("_pic") || ends("_image");
}

// An object list is returned as it is. A plain list keeps only the items ToMap accepts and
// silently drops the rest; nullopt comes back when nothing survives or the value is no list.
std::optional<core::ObjectList> ToRows(const core::Value& v) {
  if (v.kind() == core::Kind::ObjectList) return v.as_object_list();
  if (v.kind() != core::Kind::List) return std::nullopt;
  core::ObjectList rows;
  for (const auto& item : v.as_list()) {
    if (auto m = ToMap(item)) rows.push_back(std::move(*m));
  }
  if (rows.empty()) return std::nullopt;
  return rows;
}

// A record is turned into an object holding its fields; any other kind gives nullopt.
std::optional<core::Object> ToMap(const core::Value& v) {
  if (v.is_object()) return v.as_object();
  if (!v.is_record()) return std::nullopt;
  core::Object o;
  for (const auto& [k, x] : v.as_record().fields) o.emplace(k, x);
  return o;
}

}  // namespace ui
