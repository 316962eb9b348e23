/*
 * Converts channel tool results for display. It picks the structured content out of a result,
 * reads aliased fields, decodes base64 text under name-like keys, and adds readable UTC+8 twins of
 * timestamp fields. DecodeBytesFieldsInPlace edits a tree where it stands, while MapTree builds a
 * new tree through a leaf callback. Timestamps are read by TimestampValue and rendered by
 * FormatUTC8, which splits seconds into days and time of day before CivilFromDays turns the days
 * into a date.
 */
#include "channel/convert.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "core/base64.h"
#include "core/format.h"
#include "core/number.h"
#include "core/reply_text.h"

namespace channel {

namespace {

// Readable times are written in a fixed zone 8 hours east of UTC ("CST").
constexpr int64_t kDisplayZoneOffset = 8 * 3600;
constexpr int64_t kHumanMin = 946684800;                 // 2000-01-01 00:00 UTC
constexpr int64_t kHumanMax = kHumanMin + 3155760000LL;  // 2100-01-01 00:00 UTC

// Normalised keys (no "_", lower case) whose texts may hold base64.
constexpr std::array<std::string_view, 9> kDecodeTextKeys = {
    "channelname", "guildname", "nickname", "membername", "profile", "guildnumber", "city", "province", "country"};

// Exact keys holding Unix timestamps in seconds.
constexpr std::array<std::string_view, 20> kTimestampKeys = {"join_time",
                                                             "joinTime",
                                                             "uint32JoinTime",
                                                             "uint32_join_time",
                                                             "uint64JoinTime",
                                                             "uint64_join_time",
                                                             "create_time",
                                                             "createTime",
                                                             "uint32CreateTime",
                                                             "uint32_create_time",
                                                             "uint64CreateTime",
                                                             "uint64_create_time",
                                                             "shutup_expire_time",
                                                             "shutupExpireTime",
                                                             "uint32ShutupExpireTime",
                                                             "uint32_shutup_expire_time",
                                                             "uint64ShutupExpireTime",
                                                             "uint64_shutup_expire_time",
                                                             "time_stamp",
                                                             "timeStamp"};

template <size_t N>
bool Contains(const std::array<std::string_view, N>& set, std::string_view k) {
  for (auto s : set)
    if (s == k) return true;
  return false;
}

// Drops every "_" and lower-cases ASCII, so "bytes_guild_name" and "bytesGuildName" both give
// "bytesguildname".
std::string NormaliseKey(std::string_view key) {
  std::string out;
  for (char c : key)
    if (c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ShouldDecodeTextKey(std::string_view key) {
  std::string n = NormaliseKey(key);
  // Any key containing "bytes" qualifies, so that example is decoded even though it is not listed
  // in kDecodeTextKeys.
  return n.find("bytes") != std::string::npos || Contains(kDecodeTextKeys, n);
}

// The decoded text when `s` is padded standard base64 without a NUL byte.
std::optional<std::string> B64Text(const std::string& s) {
  if (s.empty()) return std::nullopt;
  auto dec = core::Base64Decode(s, core::B64::Std);
  // A decode failure or an embedded NUL byte keeps the original text, which leaves binary payloads
  // encoded.
  if (!dec || dec->find('\0') != std::string::npos) return std::nullopt;
  return dec;
}

// Days since 1970-01-01 to a proleptic Gregorian civil date.
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  // Each computed year starts in March, so February and its leap day end the year. Month indexes
  // 10 and 11 therefore map back to January and February of the following civil year.
  z += 719468;
  // This floors the division for negative counts, so days before the shifted epoch fall in the
  // previous era instead of rounding toward zero.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2 ? 1 : 0);
}

// Reads a value as an integer the way timestamps are read: ints as they
// are, doubles truncated, anything else through its trimmed text.
bool TimestampValue(const core::Value& v, int64_t* out) {
  if (v.is_int()) {
    *out = v.as_int();
    return true;
  }
  if (v.is_double()) {
    *out = core::TruncSaturatingToInt64(v.as_double());
    return true;
  }
  // Text and every other kind are parsed from their "%v" form; text that does not parse gives
  // false and no timestamp.
  const core::DecimalInt n = core::ParseDecimalInt(core::TrimSpace(core::FormatV(v)));
  if (!n.ok()) return false;
  *out = n.value;
  return true;
}

std::string TsToHuman(const core::Value& v, std::string_view key) {
  int64_t ts;
  // Negative or unreadable values get no human form.
  if (!TimestampValue(v, &ts) || ts < 0) return {};
  if (ts == 0) {
    std::string n = NormaliseKey(key);
    // A zero under a mute-expiry or timestamp key reads as no mute in force. A zero under other
    // keys, such as join_time, stays blank.
    bool no_mute = n.find("shutup") != std::string::npos || n.find("timestamp") != std::string::npos;
    return no_mute ? "无禁言" : "";
  }
  // Values outside the years 2000 to 2100 get no twin, so a millisecond count such as
  // 1700000000000 is left alone.
  if (ts < kHumanMin || ts > kHumanMax) return {};
  return FormatUTC8(ts);
}

bool IsTree(const core::Value& v) { return v.is_object() || v.kind() == core::Kind::List; }

template <class LeafFn>
core::Value MapTree(const core::Value& v, const LeafFn& leaf) {
  // Lists are mapped item by item. Scalars directly inside a list, and a scalar at the top, come
  // back unchanged.
  if (v.kind() == core::Kind::List) {
    core::List out;
    out.reserve(v.as_list().size());
    for (const auto& x : v.as_list()) out.push_back(MapTree(x, leaf));
    return out;
  }
  if (!v.is_object()) return v;
  core::Object out;
  for (const auto& [k, x] : v.as_object()) {
    // The leaf callback receives the output map, so it can add keys beside the one it copies.
    if (IsTree(x))
      out[k] = MapTree(x, leaf);
    else
      leaf(out, k, x);
  }
  return out;
}

}  // namespace

std::string FormatUTC8(int64_t t) {
  // Split before shifting so the largest values cannot overflow.
  int64_t days = t / 86400, secs = t % 86400;
  // Example: t = -1 gives days 0 and secs -1, which is corrected to days -1 and secs 86399. Adding
  // 28800 passes 86400, so days becomes 0 and secs 28799, which prints 1970-01-01 07:59:59.
  if (secs < 0) secs += 86400, --days;
  secs += kDisplayZoneOffset;
  if (secs >= 86400) secs -= 86400, ++days;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02d:%02d:%02d", static_cast<long long>(y), m, d,
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  return buf;
}

core::Object GetStructuredContent(const core::Value& result) {
  // This overload copies the chosen map and leaves `result` untouched.
  if (const core::Value* sc = result.find("structuredContent"); sc && sc->is_object()) return sc->as_object();
  return result.is_object() ? result.as_object() : core::Object{};
}

core::Object GetStructuredContent(core::Value&& result) {
  if (!result.is_object()) return {};
  core::Object& o = result.as_object();
  if (auto sc = o.find("structuredContent"); sc != o.end() && sc->second.is_object()) {
    // The content is moved rather than copied, so the caller must not read it from `result`
    // afterwards.
    return std::move(sc->second.as_object());
  }
  return std::move(o);
}

std::string FirstStr(const core::Value& m, std::initializer_list<std::string_view> keys) {
  return core::FirstReplyText(m, keys, core::kPlainText);
}

int64_t FirstInt(const core::Value& m, std::initializer_list<std::string_view> keys) {
  return core::FirstReplyInt(m, keys, core::kLeadingTextInt);
}

core::Value DecodeBytesFields(const core::Value& v) {
  core::Value out = v;
  DecodeBytesFieldsInPlace(out);
  return out;
}

void DecodeBytesFieldsInPlace(core::Value& v) {
  if (v.kind() == core::Kind::List) {
    for (auto& x : v.as_list()) DecodeBytesFieldsInPlace(x);
    return;
  }
  if (!v.is_object()) return;
  // Strings directly inside a list never reach the decoding branch: list items are only recursed
  // into, and a string item returns at the object check.
  for (auto& [k, x] : v.as_object()) {
    if (IsTree(x)) {
      DecodeBytesFieldsInPlace(x);
    } else if (x.is_string() && ShouldDecodeTextKey(k)) {
      if (auto text = B64Text(x.as_string())) x = core::Value(std::move(*text));
    }
  }
}

core::Value HumanizeTimestamps(const core::Value& v) {
  return MapTree(v, [](core::Object& out, const std::string& k, const core::Value& x) {
    // Every leaf is copied first; a twin is added only for an exact key match with a non-empty
    // rendering.
    out[k] = x;
    if (!Contains(kTimestampKeys, k)) return;
    if (std::string h = TsToHuman(x, k); !h.empty()) out[k + "_human"] = std::move(h);
  });
}

std::string FormatTimestamp(const core::Value& v) {
  int64_t ts;
  switch (v.kind()) {
    case core::Kind::Null:
      return {};
    case core::Kind::Int:
      ts = v.as_int();
      break;
    case core::Kind::Double:
      ts = core::TruncSaturatingToInt64(v.as_double());
      break;
    case core::Kind::String: {
      const std::string& s = v.as_string();
      // Empty text and "0" give "" before any parsing; blanks around a number are trimmed first.
      if (s.empty() || s == "0") return {};
      const core::DecimalInt n = core::ParseDecimalInt(core::TrimSpace(s));
      // Unparsable text comes back as given, so "soon" stays "soon".
      if (!n.ok()) return s;
      ts = n.value;
      break;
    }
    default:
      // Any other kind falls back to its "%v" form.
      return core::FormatV(v);
  }
  // Unlike TsToHuman, there is no 2000 to 2100 range check here, so any positive value is
  // rendered.
  return ts <= 0 ? std::string() : FormatUTC8(ts);
}

}  // namespace channel
