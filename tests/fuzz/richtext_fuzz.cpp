// Fuzz target: rich text in both forms. The bytes are read as the wire
// message itself (sent base64-encoded, as the service does), as text that
// may or may not be base64, and, when they are JSON, as a document map.
#include <cstdint>
#include <string>
#include <string_view>

#include "channel/richtext/richtext.h"
#include "core/base64.h"
#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)channel::richtext::Decode(core::Base64Encode(bytes)).ToMap();
  (void)channel::richtext::Decode(bytes).ToMap();
  if (auto doc = core::ParseJSON(bytes); doc.ok()) {
    (void)channel::richtext::DecodeDict(*doc).ToMap();
    (void)channel::richtext::DecodeDictBodyText(*doc);
  }
  return 0;
}
