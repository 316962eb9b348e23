// Process-wide output streams. Tests swap them to capture what a command
// prints; everything in the program writes through these.
#pragma once

#include <iosfwd>

namespace core {

std::ostream& Stdout();
std::ostream& Stderr();
// Replace the streams (null restores the process's own).
void SetStdout(std::ostream* s);
void SetStderr(std::ostream* s);

}  // namespace core
