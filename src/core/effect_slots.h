// Plumbing of the effects bundle: the slots behind core::Stdout() and
// core::Stderr(). Only src/effects/ (and io.cpp) include this. Each Exchange
// puts in the new stream (null restores the process's own) and returns the
// one it replaces.
#pragma once

#include <iosfwd>

namespace core::slots {

std::ostream* ExchangeStdout(std::ostream* s);
std::ostream* ExchangeStderr(std::ostream* s);

}  // namespace core::slots
