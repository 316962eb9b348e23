// Strict readers for the gateway's JSON records: a member of the wrong type,
// a negative or fractional number where an unsigned one belongs, or a
// missing record is a decode error, as the gateway's own client treats it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/value.h"

namespace auth::detail {

// The members of a record. `v` null means the record is missing ("unexpected
// end of JSON input"); a JSON null reads as an empty record; anything but an
// object is an error.
core::Result<core::Object> AsRecord(const core::Value* v, std::string_view type_name);
// JSON text decoded as a record.
core::Result<core::Object> ParseRecord(std::string_view text, std::string_view type_name);

// Members by type. Absent or null members leave `out` unchanged.
core::Error ReadText(const core::Object& o, std::string_view key, std::string* out);
core::Error ReadInt(const core::Object& o, std::string_view key, int64_t* out);
core::Error ReadUint32(const core::Object& o, std::string_view key, uint32_t* out);

}  // namespace auth::detail
