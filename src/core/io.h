// Process-wide output streams: everything in the program writes through
// these, so a test can capture what a command prints (see src/effects/).
#pragma once

#include <iosfwd>

namespace core {

std::ostream& Stdout();
std::ostream& Stderr();

}  // namespace core
