#include "core/io.h"

#include <atomic>
#include <iostream>

#include "core/effect_slots.h"

namespace core {
namespace {
std::atomic<std::ostream*> g_out{nullptr};
std::atomic<std::ostream*> g_err{nullptr};
}  // namespace

std::ostream& Stdout() {
  std::ostream* s = g_out.load();
  return s ? *s : std::cout;
}
std::ostream& Stderr() {
  std::ostream* s = g_err.load();
  return s ? *s : std::cerr;
}

namespace slots {
std::ostream* ExchangeStdout(std::ostream* s) { return g_out.exchange(s); }
std::ostream* ExchangeStderr(std::ostream* s) { return g_err.exchange(s); }
}  // namespace slots

}  // namespace core
