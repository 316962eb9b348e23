// GIF decoding with giflib, loaded on the first GIF. Only the first frame
// is read, record by record (the library's whole-file reader would keep
// every frame), its rows placed on the screen and shrunk as they come, as
// other large pictures are; the library reports failures as return values.
// Its codes are walked before the library decodes them, and a frame
// sending more clear codes than kMaxGifClearCodes is refused.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/library.h"
#include "ui/image_decode.h"
#include "ui/image_shrink.h"

namespace ui {
namespace {

struct Gif {
  decltype(&::DGifOpen) open = nullptr;
  decltype(&::DGifCloseFile) close = nullptr;
  decltype(&::DGifGetRecordType) record_type = nullptr;
  decltype(&::DGifGetImageDesc) image_desc = nullptr;
  decltype(&::DGifGetLine) line = nullptr;
  decltype(&::DGifGetExtension) extension = nullptr;
  decltype(&::DGifGetExtensionNext) extension_next = nullptr;
  decltype(&::GifErrorString) error_string = nullptr;
};

const platform::BoundLibrary<Gif>& LoadGif() {
  static const auto loaded = platform::BindLibrary<Gif>("libgif.so.7", [](platform::SharedLibrary& lib, Gif& g) {
    lib.Bind("DGifOpen", g.open) && lib.Bind("DGifCloseFile", g.close) &&
        lib.Bind("DGifGetRecordType", g.record_type) && lib.Bind("DGifGetImageDesc", g.image_desc) &&
        lib.Bind("DGifGetLine", g.line) && lib.Bind("DGifGetExtension", g.extension) &&
        lib.Bind("DGifGetExtensionNext", g.extension_next) && lib.Bind("GifErrorString", g.error_string);
  });
  return loaded;
}

struct Source {
  std::string_view bytes;
  size_t at = 0;
};

int ReadSource(GifFileType* file, GifByteType* out, int n) {
  auto* src = static_cast<Source*>(file->UserData);
  size_t take = std::min(static_cast<size_t>(std::max(n, 0)), src->bytes.size() - src->at);
  std::memcpy(out, src->bytes.data() + src->at, take);
  src->at += take;
  return static_cast<int>(take);
}

core::Error Failed(const Gif& api, int code) {
  const char* why = api.error_string(code);
  return DecodeFailed(why ? why : "GIF error " + std::to_string(code));
}

// Row of the picture the i-th line sent belongs to: an interlaced frame
// sends every 8th row from 0, every 8th from 4, every 4th from 2, then
// every 2nd from 1.
int InterlacedRow(int i, int height) {
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; pass++) {
    int rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (i < rows) return kStart[pass] + i * kStep[pass];
    i -= rows;
  }
  return height;  // not reached for i < height
}

// Walks the LZW codes of a frame's image data (its sub-blocks from `at`)
// as the library reads them, without decoding: each code is as wide as the
// library's table then asks (a new entry for every code but the first after
// a clear code, codes widened from min_size + 1 to 12 bits as it grows).
// The walk stops at the end code, at the end of the data, once the frame's
// pixels have a code each (the library reads no further) or once the clear
// codes pass their bound.
GifCosts CountCodes(std::string_view bytes, size_t at, int min_size, int64_t pixels) {
  const int clear = 1 << min_size, end = clear + 1;
  int running = end + 1, width = min_size + 1, limit = 1 << width;
  uint32_t bits = 0;
  int held = 0;
  GifCosts n;
  for (size_t block = 0; at < bytes.size(); at += block) {
    block = static_cast<uint8_t>(bytes[at++]);
    if (block == 0) break;
    for (size_t i = at; i < std::min(bytes.size(), at + block); i++) {
      bits |= uint32_t{static_cast<uint8_t>(bytes[i])} << held;
      for (held += 8; held >= width;) {
        const int code = static_cast<int>(bits & ((1u << width) - 1));
        bits >>= width, held -= width;
        if (running < 4097 && ++running > limit && width < 12) limit <<= 1, width++;
        if (code == end) return n;
        if (code != clear) {
          if (++n.codes >= pixels) return n;
          continue;
        }
        if (++n.clear_codes > kMaxGifClearCodes) return n;
        running = end + 1, width = min_size + 1, limit = 1 << width;
      }
    }
  }
  return n;
}

// The first frame on the logical screen (transparent where it does not
// reach), shrunk as its rows come.
core::Result<Image> FirstFrame(const Gif& api, GifFileType* file, int transparent) {
  const GifImageDesc& frame = file->Image;
  // The frame is read whole, also where it lies outside the screen.
  if (frame.Width > kMaxImageSide || frame.Height > kMaxImageSide ||
      static_cast<int64_t>(frame.Width) * frame.Height > kMaxImagePixels)
    return ImageTooLarge(frame.Width, frame.Height);
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : file->SColorMap;
  if (!map) return DecodeFailed("no colour table");
  // Its rows go straight into the preview of the screen, as a PNG's do: the
  // screen is never held whole, and what no row reaches stays transparent.
  const int width = file->SWidth, height = file->SHeight;
  Shrinker shrinker(width, height, PreviewFactor(width, height), !frame.Interlace);
  const int cols = std::clamp(width - frame.Left, 0, frame.Width);  // of each row within the screen
  std::vector<GifPixelType> line(static_cast<size_t>(std::max(frame.Width, 1)));
  std::vector<uint8_t> rgba(static_cast<size_t>(cols) * 4);
  for (int i = 0; i < frame.Height; i++) {
    if (api.line(file, line.data(), frame.Width) == GIF_ERROR) return Failed(api, file->Error);
    int y = frame.Top + (frame.Interlace ? InterlacedRow(i, frame.Height) : i);
    if (y >= height || cols == 0) continue;
    for (int x = 0; x < cols; x++) {
      const int index = line[x];
      uint8_t* p = &rgba[static_cast<size_t>(x) * 4];
      if (index == transparent || index >= map->ColorCount) {
        std::memset(p, 0, 4);
        continue;
      }
      const GifColorType& c = map->Colors[index];
      p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue, p[3] = 255;
    }
    shrinker.Add(y, frame.Left, 1, rgba.data(), cols);
  }
  return shrinker.Finish();
}

}  // namespace

core::Result<Image> DecodeGIF(std::string_view bytes, GifCosts* costs) {
  const auto& lib = LoadGif();
  if (!lib.error.empty()) return DecodeFailed(lib.error);
  const Gif& api = lib.fn;
  Source src{bytes};
  int error = 0;
  GifFileType* file = api.open(&src, ReadSource, &error);
  if (!file) return Failed(api, error);
  struct Close {
    const Gif& api;
    GifFileType* file;
    ~Close() { api.close(file, nullptr); }
  } close{api, file};
  if (auto err = CheckImageSize(file->SWidth, file->SHeight)) return err;
  int transparent = -1;  // from the graphic control block before the frame
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (api.record_type(file, &type) == GIF_ERROR) return Failed(api, file->Error);
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (api.image_desc(file) == GIF_ERROR) return Failed(api, file->Error);
      // The library has read the frame's code size; its sub-blocks follow.
      const GifCosts counted = CountCodes(bytes, src.at, static_cast<uint8_t>(bytes[src.at - 1]),
                                          int64_t{file->Image.Width} * file->Image.Height);
      if (costs) *costs = counted;
      if (counted.clear_codes > kMaxGifClearCodes)
        return DecodeFailed("clear codes beyond the work a picture may cost");
      return FirstFrame(api, file, transparent);
    }
    if (type != EXTENSION_RECORD_TYPE) return DecodeFailed("no picture");
    int code = 0;
    GifByteType* block = nullptr;
    if (api.extension(file, &code, &block) == GIF_ERROR) return Failed(api, file->Error);
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) transparent = block[1] & 1 ? block[4] : -1;
    while (block)
      if (api.extension_next(file, &block) == GIF_ERROR) return Failed(api, file->Error);
  }
}

}  // namespace ui
