// Fuzz target: the picture decoder (PNG, JPEG, GIF told by signature) on
// bytes as a picture host would send them.
#include <cstdint>
#include <string_view>

#include "ui/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto img = ui::DecodeImage(std::string_view(reinterpret_cast<const char*>(data), size));
  if (img.ok()) {
    // A decoded picture is whole: the checks after decoding read every pixel.
    if (img->rgba.size() != static_cast<size_t>(img->width) * img->height * 4) __builtin_trap();
    (void)ui::IsImageTooDark(*img);
  }
  return 0;
}
