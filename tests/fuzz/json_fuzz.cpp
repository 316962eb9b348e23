// Fuzz target: the JSON reader on any text (tool replies, state files,
// standard input). What the writer makes of an accepted document must read
// back, and after one pass (which may normalise: "-0.0" is written "-0",
// which reads back as the whole number 0) reading and writing it again must
// change nothing.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace {

// The document read and written again; "" when the writer refuses it.
std::string Rewrite(std::string_view text) {
  auto v = core::ParseJSON(text);
  if (!v.ok()) return "";
  return core::WriteJSON(*v).value_or("");  // a number too large for a double reads as infinity
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string once = Rewrite(std::string_view(reinterpret_cast<const char*>(data), size));
  if (once.empty()) return 0;
  std::string twice = Rewrite(once);
  if (twice.empty() || Rewrite(twice) != twice) __builtin_trap();
  return 0;
}
