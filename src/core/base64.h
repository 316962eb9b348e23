// Base64 in the standard ("+/") and URL-safe ("-_") alphabets, with or
// without "=" padding. Decoders skip carriage returns and line feeds
// wherever they appear.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

enum class B64 {
  Std,     // "+/" with "=" padding
  URL,     // "-_" with "=" padding
  RawStd,  // "+/" without padding
  RawURL,  // "-_" without padding
};

std::string Base64Encode(std::string_view bytes, B64 form = B64::Std);

// Strict: the decoded bytes, or nullopt when the text is not well-formed in
// that form (a foreign character, a misplaced or missing "=", a dangling
// single character, anything after the padding).
std::optional<std::string> Base64Decode(std::string_view text, B64 form = B64::Std);

// Tolerant: decodes up to the first fault and returns the bytes of the
// whole four-character groups before it (everything when there is none).
std::string Base64DecodePrefix(std::string_view text, B64 form = B64::Std);

}  // namespace core
