// Picture decoding: the format is told by its signature and only the three
// formats a picture link may hold (PNG, JPEG, GIF) reach a decoder.
#include "ui/image_decode.h"

#include <cstring>

#include "core/format.h"

namespace ui {
namespace {

bool StartsWith(std::string_view bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

}  // namespace

core::Error ImageTooLarge(int64_t w, int64_t h) {
  return core::Error::Plain(core::Format("image too large: %dx%d", {w, h}));
}

core::Error CheckImageSides(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) return core::Error::Plain(core::Format("image has no pixels: %dx%d", {w, h}));
  if (w > kMaxImageSide || h > kMaxImageSide) return ImageTooLarge(w, h);
  return {};
}

core::Error CheckImageSize(int64_t w, int64_t h) {
  if (w * h > kMaxImagePixels) return ImageTooLarge(w, h);
  return CheckImageSides(w, h);
}

core::Error DecodeFailed(std::string_view why) { return core::Error::Plain("decode: " + std::string(why)); }

core::Result<Image> DecodeImage(std::string_view bytes) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return core::Error::Plain("unknown image format");
  if (StartsWith(bytes, "\x89PNG\r\n\x1a\n")) return DecodePNG(bytes);
  if (StartsWith(bytes, "\xFF\xD8\xFF")) return DecodeJPEG(bytes);
  if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return DecodeGIF(bytes);
  return core::Error::Plain("unknown image format");
}

}  // namespace ui
