/*
 * Decides where output goes. Stdout and Stderr return the stream installed through the slot
 * exchange functions, or std::cout and std::cerr when none is set. Being atomic, the pointers can
 * be swapped without a data race against readers. StderrLine sanitises before it locks and holds a
 * static mutex across the write and flush, so concurrent lines do not interleave.
 */
#include "core/io.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <string>

#include "core/effect_slots.h"
#include "core/sanitize.h"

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

void StderrLine(std::string_view line) {
  static std::mutex mu;
  std::string text = SanitizeForTerminal(line) + "\n";
  std::lock_guard<std::mutex> lock(mu);
  std::ostream& err = Stderr();
  err << text;  // one write per line (standard error is unbuffered)
  err.flush();
}

namespace slots {
// Returns the previous stream so the caller can put it back; passing nullptr returns output to the
// standard stream.
std::ostream* ExchangeStdout(std::ostream* s) { return g_out.exchange(s); }
std::ostream* ExchangeStderr(std::ostream* s) { return g_err.exchange(s); }
}  // namespace slots

}  // namespace core
