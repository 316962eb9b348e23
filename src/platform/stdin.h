// Probing standard input without waiting on it.
#pragma once

#include <string>
#include <system_error>

namespace platform {

// Whether the descriptor should be read for input: never a terminal; always
// a regular file; a pipe or socket when bytes are waiting right now (or when
// that cannot be asked); nothing else (the null device, other devices).
bool ShouldReadInput(int fd = 0);
// Reads the descriptor to its end.
std::error_code ReadAll(int fd, std::string& out);

}  // namespace platform
