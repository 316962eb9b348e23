// Process-wide output streams: everything in the program writes through
// these, so a test can capture what a command prints (see src/effects/).
#pragma once

#include <iosfwd>
#include <string_view>

namespace core {

std::ostream& Stdout();
std::ostream& Stderr();

// The one way a log-style line (a warning, a worker line, a stored log
// line) reaches standard error: passed through SanitizeForTerminal, so text
// from a service or a file cannot drive the terminal, then written at once
// with its line feed. Styled output is drawn by ui, which sanitises each
// outside value it draws.
void StderrLine(std::string_view line);

}  // namespace core
