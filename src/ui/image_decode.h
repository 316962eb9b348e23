// The decoders behind ui::DecodeImage, one per format, each over a library
// made for hostile input and loaded on the first picture of its format
// (platform/library.h), so a start pays for none of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "ui/image.h"

namespace ui {

// "image too large: WxH".
core::Error ImageTooLarge(int64_t w, int64_t h);
// Refuses (ImageTooLarge) a picture of w x h pixels that is empty,
// wider or taller than kMaxImageSide or larger than kMaxImagePixels; called
// with the sizes a header announces, before any pixel memory is taken.
core::Error CheckImageSize(int64_t w, int64_t h);
// A decoder's failure: "decode: <why>".
core::Error DecodeFailed(std::string_view why);

// What reading one PNG cost, for the tests that hold the reader to its
// bounds: the most memory libpng held at once, the bytes it was given and
// the warnings it gave (each a chunk it looked into and dropped, or damage
// it mended).
struct PngCosts {
  size_t library_peak = 0;
  size_t bytes_read = 0;
  int library_warnings = 0;
};
core::Result<Image> DecodePNG(std::string_view bytes, PngCosts* costs = nullptr);
core::Result<Image> DecodeJPEG(std::string_view bytes);
core::Result<Image> DecodeGIF(std::string_view bytes);

}  // namespace ui
