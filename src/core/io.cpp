#include "core/io.h"

#include <iostream>

namespace core {
namespace {
std::ostream* g_out = nullptr;
std::ostream* g_err = nullptr;
}  // namespace

std::ostream& Stdout() { return g_out ? *g_out : std::cout; }
std::ostream& Stderr() { return g_err ? *g_err : std::cerr; }
void SetStdout(std::ostream* s) { g_out = s; }
void SetStderr(std::ostream* s) { g_err = s; }

}  // namespace core
