// Fuzz target: the flow-file reader (YAML, then the shape and structure
// checks) on any file text.
#include <cstdint>
#include <string_view>

#include "flow/def.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)flow::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
