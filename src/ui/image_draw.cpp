// Drawing a decoded picture: Kitty graphics, iTerm2 inline images, Sixel
// and half-block characters.
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "core/base64.h"
#include "ui/image.h"
#include "ui/image_shrink.h"
#include "ui/style.h"

namespace ui {
namespace {

// The picture at w x h pixels. A much larger one is first shrunk by a
// whole factor (box filter) to no less than twice that, so the fine
// resampler reads a few pixels for each it writes, whatever the picture's
// size or aspect.
Image Resize(const Image& img, int w, int h) {
  // The same size returns an unchanged copy without resampling.
  if (w == img.width && h == img.height) return img;
  // E.g. 4000x3000 into 100x75 gives min(20, 20, kMaxShrinkFactor); the box filter then leaves at
  // least twice the target, and a factor of 1 or less uses the original.
  const int factor = std::min({img.width / (2 * w), img.height / (2 * h), kMaxShrinkFactor});
  Image shrunk;
  if (factor > 1) shrunk = ShrinkImage(img, factor);
  const Image& src = factor > 1 ? shrunk : img;
  Image out;
  out.width = w;
  out.height = h;
  out.rgba.resize(static_cast<size_t>(w) * h * 4);
  // A stride of 0 tells stb the rows are packed (width x 4 bytes).
  stbir_resize_uint8(src.rgba.data(), src.width, src.height, 0, out.rgba.data(), w, h, 0, 4);
  return out;
}

// Pixel colour over black (transparent parts come out dark).
uint32_t Over(const uint8_t* p) {
  // Premultiplies by alpha: red 255 at alpha 128 gives 255*128/255 = 128, and alpha 0 gives black.
  auto c = [&](int i) { return static_cast<uint32_t>(p[i] * p[3] / 255); };
  return c(0) << 16 | c(1) << 8 | c(2);
}

std::string Base64(const uint8_t* data, size_t n) {
  return core::Base64Encode(std::string_view(reinterpret_cast<const char*>(data), n));
}

// Size in pixels of the picture fitted into the box, aspect kept.
void Fit(const Image& img, int box_w, int box_h, int* w, int* h) {
  double scale = 1;
  // With both sides positive the smaller scale wins so the picture fits both, e.g. 800x600 into
  // 320x320 gives 0.4 and 320x240; with one side it fits that side, and with none it keeps its own
  // size; neither result drops below 1.
  if (box_w > 0 && box_h > 0)
    scale = std::min(double(box_w) / img.width, double(box_h) / img.height);
  else if (box_w > 0)
    scale = double(box_w) / img.width;
  else if (box_h > 0)
    scale = double(box_h) / img.height;
  *w = std::max(1, static_cast<int>(std::lround(img.width * scale)));
  *h = std::max(1, static_cast<int>(std::lround(img.height * scale)));
}

// Rounds up for positive a and b.
int CeilDiv(int a, int b) { return (a + b - 1) / b; }

std::string HalfBlocks(const Image& img, int px_w, int px_h, int cell_w, int cell_h) {
  int grid_w = std::max(1, static_cast<int>(std::lround(double(px_w) / cell_w)));
  int grid_rows = std::max(1, static_cast<int>(std::lround(double(px_h) / cell_h)));
  // Each cell shows two vertical pixels, so 320x240 on 8x16 cells gives 40 columns, 15 rows and a
  // 40x30 resize.
  Image small = Resize(img, grid_w, grid_rows * 2);
  ColorProfile p = CurrentColorProfile();
  // With no colour profile the picture is still drawn in true colour, since uncoloured half blocks
  // would show nothing.
  if (p == ColorProfile::None) p = ColorProfile::TrueColor;
  std::string out;
  for (int y = 0; y < grid_rows; y++) {
    for (int x = 0; x < grid_w; x++) {
      uint32_t top = Over(&small.rgba[(size_t(2 * y) * grid_w + x) * 4]);
      uint32_t bottom = Over(&small.rgba[(size_t(2 * y + 1) * grid_w + x) * 4]);
      // "▀" paints its upper half in the foreground colour, so the top pixel's sequence goes first
      // and the bottom one is passed with the flag set.
      out += ColorSequence(top, false, p) + ColorSequence(bottom, true, p) + "▀";
    }
    // The reset ends each row so its last background colour does not run on past the line end.
    out += "\x1b[0m\n";
  }
  return out;
}

std::string Kitty(const Image& img, int cols, int rows) {
  std::string data = Base64(img.rgba.data(), img.rgba.size());
  std::string out;
  constexpr size_t kChunk = 4096;
  // The base64 text is sent in 4096-byte pieces: only the first carries the keys (a=T to transmit
  // and show, f=32 for RGBA, pixel size, cell box), and m=1 marks that more pieces follow while
  // m=0 marks the last.
  for (size_t i = 0; i < data.size(); i += kChunk) {
    bool last = i + kChunk >= data.size();
    out += "\x1b_G";
    if (i == 0)
      out += "a=T,f=32,s=" + std::to_string(img.width) + ",v=" + std::to_string(img.height) +
             ",c=" + std::to_string(cols) + ",r=" + std::to_string(rows) + ",";
    out += std::string("m=") + (last ? "0" : "1") + ";" + data.substr(i, kChunk) + "\x1b\\";
  }
  return out;
}

std::string ITerm2(const Image& img, int cols, int rows) {
  std::vector<uint8_t> png;
  // stb hands the encoded PNG over in pieces, and each is appended to `png`; a failed encode draws
  // nothing.
  auto sink = [](void* ctx, void* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(ctx);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
  };
  if (!stbi_write_png_to_func(sink, &png, img.width, img.height, 4, img.rgba.data(), img.width * 4)) return "";
  std::string data = Base64(png.data(), png.size());
  // size is the PNG's byte count before base64, and BEL ends the sequence.
  return "\x1b]1337;File=inline=1;size=" + std::to_string(png.size()) + ";width=" + std::to_string(cols) +
         ";height=" + std::to_string(rows) + ";preserveAspectRatio=1:" + data + "\a";
}

// Sixel with a fixed 6x6x6 colour cube.
std::string Sixel(const Image& img) {
  // Rounds 0–255 to a level 0–5, e.g. 128 gives (640+127)/255 = 3.
  auto level = [](uint32_t v) { return static_cast<int>((v * 5 + 127) / 255); };
  std::vector<int> index(static_cast<size_t>(img.width) * img.height);
  for (size_t i = 0; i < index.size(); i++) {
    uint32_t c = Over(&img.rgba[i * 4]);
    index[i] = level(c >> 16 & 255) * 36 + level(c >> 8 & 255) * 6 + level(c & 255);
  }
  std::string out = "\x1bPq\"1;1;" + std::to_string(img.width) + ";" + std::to_string(img.height);
  // Defines all 216 colours as RGB percentages (type 2), each level times 20, so 0 to 100.
  for (int i = 0; i < 216; i++)
    out += "#" + std::to_string(i) + ";2;" + std::to_string(i / 36 * 20) + ";" + std::to_string(i / 6 % 6 * 20) + ";" +
           std::to_string(i % 6 * 20);
  // Works in bands of six pixel rows; each column's character is 63 plus the bit mask of the band
  // rows in that colour.
  for (int y0 = 0; y0 < img.height; y0 += 6) {
    std::map<int, std::string> rows;  // colour -> sixel characters of this band
    for (int x = 0; x < img.width; x++) {
      std::map<int, int> bits;
      for (int r = 0; r < 6 && y0 + r < img.height; r++) bits[index[size_t(y0 + r) * img.width + x]] |= 1 << r;
      // Colours absent from this column get '?' (no bits), and a new colour is padded with x '?',
      // so every line stays aligned to the columns.
      for (auto& [color, line] : rows)
        if (!bits.count(color)) line += '?';
      for (auto [color, b] : bits) {
        auto [it, fresh] = rows.try_emplace(color, std::string(static_cast<size_t>(x), '?'));
        it->second += static_cast<char>(63 + b);
      }
    }
    bool first = true;
    for (auto& [color, line] : rows) {
      // '$' returns to the band's start so the next colour overlays the same columns, and '-' at
      // the end of the band moves down to the next one.
      if (!first) out += '$';
      first = false;
      out += "#" + std::to_string(color);
      for (size_t i = 0; i < line.size();) {  // run-length encoding
        size_t j = i;
        while (j < line.size() && line[j] == line[i]) j++;
        size_t n = j - i;
        // Runs longer than three become "!n" and the character, e.g. ten '?' give "!10?".
        out += n > 3 ? "!" + std::to_string(n) + line[i] : std::string(n, line[i]);
        i = j;
      }
    }
    out += '-';
  }
  return out + "\x1b\\";
}

}  // namespace

std::string DrawImage(const Image& img, ImageProtocol proto, int cols, int rows, int cell_w, int cell_h) {
  if (img.width <= 0 || img.height <= 0) return "";
  int w = 0, h = 0;
  // Cells are turned into a pixel box, and a non-positive cols or rows leaves that side unbounded.
  Fit(img, cols > 0 ? cols * cell_w : 0, rows > 0 ? rows * cell_h : 0, &w, &h);
  switch (proto) {
    case ImageProtocol::Kitty:
      // Kitty and iTerm2 get the cell counts rounded up, e.g. 330 pixels on 8-pixel cells gives 42
      // columns.
      return Kitty(Resize(img, w, h), CeilDiv(w, cell_w), CeilDiv(h, cell_h));
    case ImageProtocol::ITerm2:
      return ITerm2(Resize(img, w, h), CeilDiv(w, cell_w), CeilDiv(h, cell_h));
    case ImageProtocol::Sixel:
      return Sixel(Resize(img, w, h));
    case ImageProtocol::HalfBlocks:
      // Half blocks get the original picture and resize it to their own cell grid rather than to w
      // x h.
      return HalfBlocks(img, w, h, cell_w, cell_h);
  }
  return "";
}

}  // namespace ui
