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
// Refuse a picture of w x h pixels that is empty ("image has no pixels:
// WxH") or (ImageTooLarge) wider or taller than kMaxImageSide, and
// (CheckImageSize, for a GIF, whose frame is kept whole) one larger than
// kMaxImagePixels; called with the sizes a header announces, before any
// pixel memory is taken.
core::Error CheckImageSides(int64_t w, int64_t h);
core::Error CheckImageSize(int64_t w, int64_t h);
// A decoder's failure: "decode: <why>".
core::Error DecodeFailed(std::string_view why);

// The work of decoding a PNG, in units of about a nanosecond of processor
// time on the machine of bench/README.md, counted as the library reads it:
// kPngByteWork for each byte of the file it is given (what the costliest
// bytes cost: empty deflate blocks with Huffman tables of their own, which
// the library builds for no byte of the picture), kPngBufferByteWork for
// each byte of the reader's buffers and of the most memory the library
// held, and for each row of each pass
// kPngRowWork and, for each of its pixels, what inflating, unfiltering,
// making 8-bit RGBA and shrinking cost at most in the picture's layout
// (bit depth and colour type) with the row's filter (PngPixelWork: 12 to
// 41 when not Paeth-filtered, 12 to 87 when Paeth-filtered). Past
// kMaxPngWork the picture is refused: unread when its buffers and rows
// alone, every row filtered the cheaper way, would count more; otherwise
// as the count passes it. The bound is what the costliest 24 MP photo
// within the 2 MiB a fetch reads counts: 6000 x 4000 RGB, every row
// Paeth-filtered, 1009 M for its rows, 111 M for its buffers and 178 M for
// its bytes (1298 M); so an RGB or RGBA photo of 24 MP is drawn however its
// rows are filtered. What that costs in processor time: bench/README.md.
inline constexpr int64_t kPngByteWork = 85;
// A byte of the reader's own buffers (a row, the preview and, for an
// interlaced picture, the preview's sums) or of the library's memory,
// which the machine gives a page at a time when it is first written: tens
// of microseconds a page.
inline constexpr int64_t kPngBufferByteWork = 28;
// A byte of pixel data read after the last row (where the data should end)
// counts as the 1032 bytes it may inflate to, which the library goes
// through, 4 each.
inline constexpr int64_t kPngTailByteWork = 1032 * 4;
inline constexpr int64_t kPngRowWork = 200;
inline constexpr int64_t kMaxPngWork = 1'300'000'000;
int64_t PngPixelWork(int depth, int color, bool paeth);
// The work of the rows of a w x h picture, every row Paeth-filtered or none.
int64_t PngWork(int64_t width, int64_t height, int depth, int color, bool interlaced, bool paeth);

// What reading one PNG cost, for the tests that hold the reader to its
// bounds: the most memory libpng held at once, the bytes it was given and
// the warnings it gave (each a chunk it looked into and dropped, or damage
// it mended), the work counted (up to the refusal, for a picture refused
// while it is read) and the bytes of the reader's own buffers (a row, the
// shrunk picture and its sums).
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
