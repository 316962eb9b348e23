// Readers and conversions of the channel service's tool results. None of
// them fails; only the ones taking a tree the caller hands over (by rvalue
// or as InPlace) change it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/value.h"

namespace channel {

// The "structuredContent" member of a tool result when it is a map,
// otherwise the result itself (an empty map when the result is no map).
core::Object GetStructuredContent(const core::Value& result);
// Same, moving the content out of a result the caller no longer needs.
core::Object GetStructuredContent(core::Value&& result);

// The default text form ("%v") of the first alias key present with a
// non-null value; "" when none. An empty text counts as present.
std::string FirstStr(const core::Value& m, std::initializer_list<std::string_view> keys);

// The first alias key whose value reads as an integer: an integer, a double
// truncated toward zero, or text beginning with a decimal integer (after
// leading blanks, optional sign; "42abc" gives 42). 0 when none qualifies.
int64_t FirstInt(const core::Value& m, std::initializer_list<std::string_view> keys);

// Copy of a result tree with base64 byte fields decoded: text values under
// keys containing "bytes" or naming a name/profile/place field (compared
// with "_" removed, lower-cased) are replaced by their decoded text when
// they are padded standard base64 without a NUL byte. Descends into maps
// and generic lists only; texts inside lists are never decoded.
core::Value DecodeBytesFields(const core::Value& v);
// Same conversion, done on the tree itself.
void DecodeBytesFieldsInPlace(core::Value& v);

// Copy of a result tree where each known timestamp key (exact spelling)
// with a readable time gains a twin key+"_human" ("2000-01-01 08:00:00"
// form in UTC+8; "无禁言" for 0 under mute/timestamp keys).
core::Value HumanizeTimestamps(const core::Value& v);

// One timestamp (seconds) for display in UTC+8; "" for null, 0 and below;
// unparsable text comes back unchanged; other kinds give their "%v" form.
std::string FormatTimestamp(const core::Value& v);

// --- shared number and time helpers -------------------------------------

// Seconds since the epoch as "YYYY-MM-DD hh:mm:ss" in UTC+8 (pure
// arithmetic, no zone database; any int64).
std::string FormatUTC8(int64_t unix_seconds);

}  // namespace channel
