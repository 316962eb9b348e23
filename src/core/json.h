// The program's one JSON writer and its JSON reader.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/value.h"

namespace core {

struct JsonOptions {
  // Write <, > and & as \u003c, \u003e, \u0026 (tool requests, state files).
  bool escape_html = false;
  // Indent with this many blanks per level; 0 writes one compact line.
  int indent = 0;
};

// Encodes a value. Fails only for NaN or infinite numbers. Map keys come out
// in sorted byte order, records in declared order, invalid UTF-8 as U+FFFD.
Result<std::string> WriteJSON(const Value& v, const JsonOptions& opts = {});

// Encodes a value onto a stream piece by piece, so that a large value is
// never held as one text. Fails as WriteJSON does, and then writes nothing.
Error WriteJSONTo(std::ostream& out, const Value& v, const JsonOptions& opts = {});
// The error WriteJSON would give for v, without encoding it.
Error CheckJSON(const Value& v);

// Encodes a JSON string literal (with quotes) of s.
std::string QuoteJSON(std::string_view s, bool escape_html = false);

// Text form of a double as the JSON writer emits it (12 not 12.0, 1e+21).
std::string JSONNumber(double d);

// Parses one JSON text. Every number becomes a double; objects become Object,
// arrays become List. Error text describes the first syntax error.
Result<Value> ParseJSON(std::string_view text);

// Convenience: compact JSON, one line, <>& not escaped; on encode failure the
// fixed fallback text of the envelope writer.
std::string MarshalJSON(const Value& v);

}  // namespace core
