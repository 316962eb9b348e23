// Picture decoding: the format is told by its signature and only the three
// formats a picture link may hold (PNG, JPEG, GIF) reach a decoder. PNG is
// read here with libpng's simplified interface, which keeps the library's
// error jumps inside the library and answers failures as results.
#include "ui/image_decode.h"

#include <png.h>

#include <cstring>

#include "core/format.h"
#include "platform/library.h"

namespace ui {
namespace {

bool StartsWith(std::string_view bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

struct Png {
  decltype(&::png_image_begin_read_from_memory) begin = nullptr;
  decltype(&::png_image_finish_read) finish = nullptr;
  decltype(&::png_image_free) free = nullptr;
};

const platform::BoundLibrary<Png>& LoadPng() {
  static const auto loaded = platform::BindLibrary<Png>("libpng16.so.16", [](platform::SharedLibrary& lib, Png& p) {
    lib.Bind("png_image_begin_read_from_memory", p.begin) && lib.Bind("png_image_finish_read", p.finish) &&
        lib.Bind("png_image_free", p.free);
  });
  return loaded;
}

}  // namespace

core::Error ImageTooLarge(int64_t w, int64_t h) {
  return core::Error::Plain(core::Format("image too large: %dx%d", {w, h}));
}

core::Error CheckImageSize(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels) return ImageTooLarge(w, h);
  return {};
}

core::Error DecodeFailed(std::string_view why) { return core::Error::Plain("decode: " + std::string(why)); }

core::Result<Image> DecodePNG(std::string_view bytes) {
  const auto& lib = LoadPng();
  if (!lib.error.empty()) return DecodeFailed(lib.error);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Reads the chunks up to the first pixel data; on failure the library
  // has freed what it held.
  if (!lib.fn.begin(&image, bytes.data(), bytes.size())) return DecodeFailed(image.message);
  if (auto err = CheckImageSize(image.width, image.height)) {
    lib.fn.free(&image);
    return err;
  }
  image.format = PNG_FORMAT_RGBA;
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;  // 16-bit samples without gamma data are sRGB, as 8-bit ones
  Image img;
  img.width = static_cast<int>(image.width);
  img.height = static_cast<int>(image.height);
  img.rgba.resize(PNG_IMAGE_SIZE(image));
  // Frees the library's state whether it succeeds or not.
  if (!lib.fn.finish(&image, nullptr, img.rgba.data(), 0, nullptr)) return DecodeFailed(image.message);
  return img;
}

core::Result<Image> DecodeImage(std::string_view bytes) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return core::Error::Plain("unknown image format");
  if (StartsWith(bytes, "\x89PNG\r\n\x1a\n")) return DecodePNG(bytes);
  if (StartsWith(bytes, "\xFF\xD8\xFF")) return DecodeJPEG(bytes);
  if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return DecodeGIF(bytes);
  return core::Error::Plain("unknown image format");
}

}  // namespace ui
