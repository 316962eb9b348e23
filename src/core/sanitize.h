// Strips terminal control sequences and control characters from text that
// comes from outside: ESC sequences, C0 controls but line feed and tab, DEL,
// C1 controls and the bidirectional overrides and isolates; invalid bytes
// become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace core {

std::string SanitizeForTerminal(std::string_view s);

}  // namespace core
