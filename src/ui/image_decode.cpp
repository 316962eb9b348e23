// Picture decoding. The decoder is built here with only the three formats a
// picture link may hold (PNG, JPEG, GIF) and kept private to this file, so
// no other format's reader is reachable from bytes a server sends.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/format.h"
#include "ui/image.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS ui::kMaxImageSide
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace ui {
namespace {

bool StartsWith(std::string_view bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// The signatures of the three formats decoded.
bool KnownSignature(std::string_view bytes) {
  return StartsWith(bytes, "\x89PNG\r\n\x1a\n") || StartsWith(bytes, "\xFF\xD8\xFF") ||
         StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a");
}

size_t Be16(std::string_view b, size_t at) {
  return static_cast<size_t>(static_cast<uint8_t>(b[at])) << 8 | static_cast<uint8_t>(b[at + 1]);
}

// The Huffman tables of a DHT segment at `at` (its length field): each
// table lists at most 256 codes. The decoder trusts that count and writes
// the table's codes past its arrays otherwise.
bool HuffmanTablesFit(std::string_view b, size_t at) {
  if (at + 2 > b.size()) return true;  // the decoder stops at the end itself
  size_t end = std::min(b.size(), at + Be16(b, at));
  for (size_t p = at + 2; p + 17 <= end;) {
    size_t n = 0;
    for (size_t i = 1; i <= 16; i++) n += static_cast<uint8_t>(b[p + i]);
    if (n > 256) return false;
    p += 17 + n;
  }
  return true;
}

// Walks the segments before the first scan as the decoder does (their
// payloads, such as Exif data, are skipped); from the first scan on, where
// the decoder may find a marker after any 0xFF, every DHT marker is checked.
bool JPEGTablesFit(std::string_view b) {
  size_t p = 2;
  while (p + 1 < b.size() && static_cast<uint8_t>(b[p]) == 0xFF) {
    while (p + 1 < b.size() && static_cast<uint8_t>(b[p + 1]) == 0xFF) p++;
    if (p + 1 >= b.size()) break;
    uint8_t m = static_cast<uint8_t>(b[p + 1]);
    if (m == 0xDA || m == 0xD9 || p + 4 > b.size()) break;
    if (m == 0xC4 && !HuffmanTablesFit(b, p + 2)) return false;
    p += 2 + Be16(b, p + 2);
  }
  for (size_t q = b.find("\xFF\xC4", p); q != std::string_view::npos; q = b.find("\xFF\xC4", q + 1))
    if (!HuffmanTablesFit(b, q + 2)) return false;
  return true;
}

}  // namespace

core::Result<Image> DecodeImage(std::string_view bytes) {
  if (!KnownSignature(bytes) || bytes.size() > static_cast<size_t>(INT32_MAX))
    return core::Error::Plain("unknown image format");
  if (StartsWith(bytes, "\xFF\xD8") && !JPEGTablesFit(bytes)) return core::Error::Plain("decode: bad DHT header");
  auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  // The header's size is checked before any pixel memory is taken.
  if (!stbi_info_from_memory(data, len, &w, &h, &comp)) return core::Error::Plain("unknown image format");
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide ||
      static_cast<int64_t>(w) * h > kMaxImagePixels)
    return core::Error::Plain(core::Format("image too large: %dx%d", {w, h}));
  stbi_uc* pixels = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
  if (!pixels) return core::Error::Plain(std::string("decode: ") + stbi_failure_reason());
  Image img;
  img.width = w;
  img.height = h;
  img.rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
  stbi_image_free(pixels);
  return img;
}

}  // namespace ui
