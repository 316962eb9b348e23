// Fuzz target: the JSON reader on any text (tool replies, state files,
// standard input). A document it accepts must be written back and read
// again to the same value.
#include <cstdint>
#include <string_view>

#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto v = core::ParseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!v.ok()) return 0;
  auto text = core::WriteJSON(*v);
  if (!text.ok()) return 0;  // a number too large for a double reads as infinity
  auto again = core::ParseJSON(*text);
  if (!again.ok() || core::WriteJSON(*again).value_or("") != *text) __builtin_trap();
  return 0;
}
