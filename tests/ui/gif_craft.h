// GIF files for the decoding tests and for bench/pictures.sh (bench_picture
// craft and make): ordinary ones written by giflib's own encoder, and
// crafted ones written code by code, as an attacker naming a picture might.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gifcraft {

inline std::string Le16(int v) { return {char(v & 255), char(v >> 8 & 255)}; }

// LZW codes packed least significant bit first into sub-blocks, each code
// as wide as the decoder reads it: it takes a new table entry for every
// code but the first after a clear code, and widens its codes from
// min_size + 1 to 12 bits as the table grows.
class Codes {
 public:
  explicit Codes(int min_size) : min_size_(min_size) { Reset(); }
  void Put(int code) {
    bits_ |= uint64_t(code) << held_;
    for (held_ += width_; held_ >= 8; held_ -= 8, bits_ >>= 8) data_ += char(bits_ & 255);
    if (running_ < 4097 && ++running_ > limit_ && width_ < 12) limit_ <<= 1, width_++;
  }
  void Clear() {
    Put(1 << min_size_);
    Reset();
  }
  // The end code and the sub-blocks: the image data after its code size.
  std::string End() {
    Put((1 << min_size_) + 1);
    if (held_ > 0) data_ += char(bits_ & 255);
    std::string out;
    for (size_t at = 0; at < data_.size(); at += 255) {
      const std::string block = data_.substr(at, 255);
      out += char(block.size()) + block;
    }
    return out + '\0';
  }

 private:
  void Reset() {
    running_ = (1 << min_size_) + 2;
    width_ = min_size_ + 1;
    limit_ = 1 << width_;
  }
  int min_size_, running_ = 0, width_ = 0, limit_ = 0, held_ = 0;
  uint64_t bits_ = 0;
  std::string data_;
};

// A GIF89a of one w x h frame filling its screen, of light greys, its
// image data `data` (sub-blocks) at LZW code size `min_size`, with
// `extensions` (whole records) ahead of the frame.
inline std::string Gif(int w, int h, int min_size, const std::string& data, const std::string& extensions = "") {
  const int table_bits = min_size < 1 ? 1 : min_size;
  std::string head = "GIF89a" + Le16(w) + Le16(h) + char(0x80 | (table_bits - 1)) + '\0' + '\0';
  for (int i = 0; i < 1 << table_bits; i++) head += std::string(3, char(160 + i * 95 / ((1 << table_bits) - 1)));
  return head + extensions + ',' + Le16(0) + Le16(0) + Le16(w) + Le16(h) + '\0' + char(min_size) + data + ';';
}

// A w x h picture whose image data starts with `clears` clear codes, then
// sends each pixel as a code of its own; at code size 2, the least a
// conforming file has, each clear code takes 3 bits, at 0 (which the
// library reads too) 1 bit.
inline std::string ClearsFirst(int w, int h, int64_t clears, int min_size = 2) {
  Codes codes(min_size);
  for (int64_t i = 0; i < clears; i++) codes.Clear();
  for (int64_t i = 0; i < int64_t{w} * h; i++) codes.Put((i % 4 == 0 ? 3 : 2) % (1 << min_size));
  return Gif(w, h, min_size, codes.End());
}

// A w x h picture with a clear code after the code of every pixel: every
// code is 3 bits, so the table is emptied once per pixel.
inline std::string ClearAfterEveryCode(int w, int h) {
  Codes codes(2);
  for (int64_t i = 0; i < int64_t{w} * h; i++) {
    codes.Put(i % 4 == 0 ? 3 : 2);
    codes.Clear();
  }
  return Gif(w, h, 2, codes.End());
}

// A w x h picture of one grey sent in few bytes: after `clears` clear
// codes, each after one pixel's code, every code names the entry the table
// is about to take, one pixel longer than the one before, until the table
// is full, then its longest entry again and again.
inline std::string LongRuns(int w, int h, int64_t clears) {
  Codes codes(2);
  int64_t left = int64_t{w} * h;
  for (int64_t i = 0; i < clears && left > 0; i++, left--) {
    codes.Put(3);
    codes.Clear();
  }
  codes.Put(3);  // the first code after a clear code: one pixel
  left--;
  // Entry 6 + k holds k + 2 pixels: each code names the entry being made.
  for (int code = 6; left > 0; code = std::min(code + 1, 4095)) {
    codes.Put(code);
    left -= code - 4;
  }
  return Gif(w, h, 2, codes.End());
}

// A w x h picture written by giflib's encoder, of 2^bits colours (light
// greys), colour(x, y) at each pixel; empty on a failure.
inline std::string Encoded(int w, int h, int bits, const std::function<int(int, int)>& colour,
                           bool interlaced = false) {
  std::string out;
  auto write = [](GifFileType* file, const GifByteType* bytes, int n) {
    static_cast<std::string*>(file->UserData)->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    return n;
  };
  int error = 0;
  GifFileType* file = EGifOpen(&out, write, &error);
  if (!file) return "";
  std::vector<GifColorType> greys(size_t{1} << bits);
  for (size_t i = 0; i < greys.size(); i++) {
    const auto v = static_cast<GifByteType>(128 + i * 127 / (greys.size() - 1));
    greys[i] = {v, v, v};
  }
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(greys.size()), greys.data());
  bool ok = map && EGifPutScreenDesc(file, w, h, bits, 0, map) == GIF_OK &&
            EGifPutImageDesc(file, 0, 0, w, h, interlaced, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; ok && pass < (interlaced ? 4 : 1); pass++)
    for (int y = interlaced ? kStart[pass] : 0; ok && y < h; y += interlaced ? kStep[pass] : 1) {
      for (int x = 0; x < w; x++) line[static_cast<size_t>(x)] = static_cast<GifPixelType>(colour(x, y));
      ok = EGifPutLine(file, line.data(), w) == GIF_OK;
    }
  if (map) GifFreeMapObject(map);
  if (EGifCloseFile(file, &error) != GIF_OK || !ok) return "";
  return out;
}

}  // namespace gifcraft
