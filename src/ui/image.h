// Pictures in the terminal: fetching a picture link, the darkness test and
// drawing with the best protocol the terminal speaks (Kitty graphics, iTerm2
// inline images, Sixel, or half-block characters, which always work).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace ui {

// A decoded picture, 8-bit RGBA rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

enum class ImageProtocol { Kitty, ITerm2, Sixel, HalfBlocks };

// Environment facts the protocol choice rests on.
struct TerminalTraits {
  std::string term;             // TERM
  std::string term_program;     // TERM_PROGRAM
  bool kitty_window = false;    // KITTY_WINDOW_ID set
  bool sixel_answered = false;  // the terminal's device attributes list Sixel
};
// Protocols proposed for a terminal, best first; half blocks always last.
std::vector<ImageProtocol> ProposeProtocols(const TerminalTraits& t);

// Probed once per process; true when the first proposed protocol is a real
// one (always, since half blocks are always proposed), except on a dumb
// terminal (TERM=dumb), which is neither asked nor drawn on.
bool TerminalSupportsImages();

// Fetches, checks and draws a picture in a box of cols x rows cells; the
// empty text when anything fails or the picture is too dark, with the
// reason in the command log.
std::string RenderImageFromURL(const std::string& url, int cols, int rows);

// GET of the link (5 s, at most 2 MiB read) and decoding; a picture the
// cap cut that does not decode from what was read is named as larger
// than the cap.
core::Result<Image> FetchImage(const std::string& url);
// PNG, JPEG or GIF (first frame), told by its signature; any other bytes
// are refused unread. A large picture comes out shrunk for the preview:
// a JPEG at the smallest of its reduced scales (n/8) that keeps its longer
// side at least kPreviewSide pixels, a PNG or GIF by the largest whole
// factor that does (box filter), a PNG row by row as it is decoded, so
// memory follows its width. Smaller pictures come out as they are. A
// picture whose header announces more than kMaxImageSide pixels a side is
// refused before any pixel is decoded, and so is one whose decoding would
// cost more work than one picture may: for a PNG counted from its header
// (its pixels, each weighed by its layout, and rows), for a JPEG its coding
// (Huffman only), the memory of its coefficients and the work of its scans,
// for a GIF a screen or frame of more than kMaxImagePixels or more clear
// codes than kMaxGifClearCodes, counted before it is decoded. Nor is the work around the
// pixels unbounded: a PNG chunk declaring more bytes than remain is
// refused, text and other extra chunks are read and their checksums
// checked but neither kept nor inflated, and reading stops at the last row
// (see bench/README.md).
core::Result<Image> DecodeImage(std::string_view bytes);
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 23;
inline constexpr int kMaxImageSide = 16384;
// Longer side that covers the renderer's largest box (40 x 15 cells) on
// cells of up to 25 pixels wide; larger pictures are only ever shrunk, to
// less than twice this a side (2048 for a JPEG of 16384).
inline constexpr int kPreviewSide = 1024;

bool IsImageTooDark(const Image& img);

// Draws with `proto` in a box of cols x rows cells (each used when positive)
// with cells of cell_w x cell_h pixels; trailing blanks and line ends cut.
std::string RenderImage(const Image* img, int cols, int rows);
std::string DrawImage(const Image& img, ImageProtocol proto, int cols, int rows, int cell_w, int cell_h);

// What fetches a picture link (answers the body bytes or an error); tests
// install one, and may fix the probed protocol (see src/effects/).
using ImageFetcher = std::function<core::Result<std::string>(const std::string& url)>;

}  // namespace ui
