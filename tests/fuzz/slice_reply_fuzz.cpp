// Fuzz target: the slice-upload reply readers on any body the upload server
// may answer with.
#include <cstdint>
#include <string_view>

#include "channel/upload/slice_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)channel::upload::LooksLikeRspBody(bytes);
  (void)channel::upload::DecodeRspBody(bytes);
  (void)channel::upload::DecodeSliceUploadRsp(bytes);
  return 0;
}
