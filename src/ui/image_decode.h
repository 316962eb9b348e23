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
// Refuse (ImageTooLarge) a picture of w x h pixels that is empty or wider
// or taller than kMaxImageSide, and (CheckImageSize, for a GIF, whose frame
// is kept whole) one larger than kMaxImagePixels; called with the sizes a
// header announces, before any pixel memory is taken.
core::Error CheckImageSides(int64_t w, int64_t h);
core::Error CheckImageSize(int64_t w, int64_t h);
// A decoder's failure: "decode: <why>".
core::Error DecodeFailed(std::string_view why);

// The work of decoding a PNG, counted from its header in units of about a
// nanosecond of processor time: for each pixel, what inflating and
// unfiltering its bytes, making it 8-bit RGBA and shrinking it cost at most
// in its layout (bit depth and colour type), measured on pictures whose
// every row is Paeth-filtered (the costliest filter) and whose data
// inflates the slowest, with and without a transparent colour: from 7 for
// grey or a palette of 1 bit to 43 for 16-bit RGBA, a quarter more and 2
// for an interlaced one (its passes); and kPngRowWork for each row of each
// pass. A picture counting more than kMaxPngWork is refused unread; a
// 6000 x 4000 photo counts 457 M in RGB, 505 M in RGBA (an interlaced one,
// 673 M, is refused). What that costs in time and memory: bench/README.md.
inline constexpr int64_t kPngRowWork = 200;
inline constexpr int64_t kMaxPngWork = 505'000'000;
int64_t PngPixelWork(int depth, int color, bool interlaced);
int64_t PngWork(int64_t width, int64_t height, int depth, int color, bool interlaced);

// What reading one PNG cost, for the tests that hold the reader to its
// bounds: the most memory libpng held at once, the bytes it was given and
// the warnings it gave (each a chunk it looked into and dropped, or damage
// it mended), the work counted from the header and the bytes of the
// reader's own buffers (a row, the shrunk picture and its sums).
struct PngCosts {
  size_t library_peak = 0;
  size_t bytes_read = 0;
  int library_warnings = 0;
  int64_t work = 0;
  size_t buffer_bytes = 0;
};
core::Result<Image> DecodePNG(std::string_view bytes, PngCosts* costs = nullptr);
// What reading one JPEG cost, for the tests that hold the reader to its
// bounds: the work counted over its scans (image_jpeg.cpp) and the scans
// begun.
struct JpegCosts {
  int64_t work = 0;
  int scans = 0;
};
core::Result<Image> DecodeJPEG(std::string_view bytes, JpegCosts* costs = nullptr);

// Clear codes a GIF's first frame may send. Each empties the decoder's
// table of 4096 codes, which costs what about ten pixels do while taking
// three bits, so their count, not the pixels, bounds a picture made of
// them. Encoders clear when their table is full (one in about 3800 codes,
// at most about 500 in 2 MiB) or, writing without compression, every 254
// codes of 9 bits (7,300 in 2 MiB); a frame sending more is refused before
// the library decodes it. What that costs: bench/README.md.
inline constexpr int64_t kMaxGifClearCodes = int64_t{1} << 16;
// The codes of a GIF's first frame the decoder would read, walked before
// it decodes them: the clear codes, and the others (each gives at least
// one pixel, so the walk stops at the frame's pixel count).
struct GifCosts {
  int64_t codes = 0;
  int64_t clear_codes = 0;
};
core::Result<Image> DecodeGIF(std::string_view bytes, GifCosts* costs = nullptr);

}  // namespace ui
