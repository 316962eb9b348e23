/*
 * Turns parsed JSON into records and reads typed members from them. Callers take a record from
 * AsRecord or ParseRecord, then call one reader per member; each returns an empty error on success
 * and writes its output only when the member holds a value of the right type.
 */
#include "auth/decode.h"

#include <cmath>
#include <optional>

#include "core/format.h"
#include "core/json.h"
#include "core/number.h"

namespace auth::detail {
namespace {

std::string KindName(const core::Value& v) {
  switch (v.kind()) {
    case core::Kind::Bool:
      return "bool";
    case core::Kind::Int:
    case core::Kind::Double:
      return "number";
    case core::Kind::String:
      return "string";
    case core::Kind::Object:
    case core::Kind::Record:
      return "object";
    // Any kind not listed, null included, is named array; the shown callers deal with null before
    // they reach here.
    default:
      return "array";
  }
}

core::Error Mismatch(const core::Value& v, std::string_view key, std::string_view type) {
  std::string what = KindName(v);
  // Numbers also carry their formatted value, so the message shows what was refused and not only
  // its kind.
  if (v.is_number()) what += " " + core::FormatV(v);
  return core::Error::Plain(
      core::Format("cannot decode %s into field %s of type %s", {what, std::string(key), std::string(type)}));
}

// A whole number inside the 64-bit range, or nullopt.
std::optional<int64_t> Whole(const core::Value& v) {
  if (!v.is_number()) return std::nullopt;
  return core::WholeToInt64OrNone(v.number());
}

}  // namespace

core::Result<core::Object> AsRecord(const core::Value* v, std::string_view type_name) {
  if (!v) return core::Error::Plain("unexpected end of JSON input");
  if (v->is_null()) return core::Object{};
  if (v->is_object()) return v->as_object();
  return core::Error::Plain(
      core::Format("cannot decode %s into a value of type %s", {KindName(*v), std::string(type_name)}));
}

core::Result<core::Object> ParseRecord(std::string_view text, std::string_view type_name) {
  // Blank or all-space text is caught before parsing, so it reports the same end-of-input error as
  // a missing record rather than the parser's own.
  if (core::TrimSpace(text).empty()) return core::Error::Plain("unexpected end of JSON input");
  auto parsed = core::ParseJSON(text);
  if (!parsed.ok()) return parsed.error();
  return AsRecord(&parsed.value(), type_name);
}

core::Error ReadText(const core::Object& o, std::string_view key, std::string* out) {
  auto it = o.find(std::string(key));
  if (it == o.end() || it->second.is_null()) return {};
  // A string is the only accepted kind; a number such as 5 is a mismatch, not text.
  if (!it->second.is_string()) return Mismatch(it->second, key, "string");
  *out = it->second.as_string();
  return {};
}

core::Error ReadInt(const core::Object& o, std::string_view key, int64_t* out) {
  auto it = o.find(std::string(key));
  if (it == o.end() || it->second.is_null()) return {};
  auto n = Whole(it->second);
  if (!n) return Mismatch(it->second, key, "int");
  *out = *n;
  return {};
}

core::Error ReadUint32(const core::Object& o, std::string_view key, uint32_t* out) {
  auto it = o.find(std::string(key));
  if (it == o.end() || it->second.is_null()) return {};
  auto n = Whole(it->second);
  // Only 0 through 4294967295 fit; -1 or 4294967296 give a uint32 mismatch instead of wrapping in
  // the cast below.
  if (!n || *n < 0 || *n > 4294967295) return Mismatch(it->second, key, "uint32");
  *out = static_cast<uint32_t>(*n);
  return {};
}

}  // namespace auth::detail
