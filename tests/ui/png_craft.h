// PNG files built byte by byte: ordinary ones for the decoding tests, and
// the crafted ones an attacker naming a picture might send, for the tests
// and for bench/pictures.sh (bench_picture craft).
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace pngcraft {

inline std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16 & 255), char(v >> 8 & 255), char(v & 255)}; }

inline std::string Chunk(const std::string& type, const std::string& data) {
  uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4),
                    reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  return Be32(static_cast<uint32_t>(data.size())) + type + data + Be32(static_cast<uint32_t>(crc));
}

inline std::string Deflate(const std::string& raw) {
  uLongf n = compressBound(raw.size());
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  out.resize(n);
  return out;
}

inline std::string PngHeader(uint32_t w, uint32_t h, int depth, int color, bool interlaced) {
  return "\x89PNG\r\n\x1a\n" +
         Chunk("IHDR", Be32(w) + Be32(h) + char(depth) + char(color) + '\0' + '\0' + char(interlaced));
}

// Bits written into a deflate stream, first bit lowest, as the format
// packs them: Put for fixed fields (low bit first), Code for a Huffman
// code (high bit first).
struct BitWriter {
  std::string bytes;
  int used = 8;  // bits of the last byte taken
  void Put(uint32_t value, int n) {
    for (int i = 0; i < n; i++) Bit(value >> i & 1);
  }
  void Code(uint32_t code, int n) {
    for (int i = n - 1; i >= 0; i--) Bit(code >> i & 1);
  }
  void Bit(uint32_t b) {
    if (used == 8) bytes += '\0', used = 0;
    bytes.back() = char(bytes.back() | b << used++);
  }
};

// Empty deflate blocks with Huffman tables of their own (92 bits each, in
// eights, so they end on a byte): tables to build, no byte to give. Each
// declares the fewest codes (257 lengths, one distance), coded with a code
// of three lengths: 18 (a run of zeros) in 1 bit, 0 and 1 in 2 bits; all
// lengths zero but the end of block's, 1.
inline std::string EmptyDynamicBlocks(int64_t eights) {
  BitWriter w;
  for (int64_t i = 0; i < eights * 8; i++) {
    w.Put(0, 1), w.Put(2, 2);                    // not last, dynamic tables
    w.Put(0, 5), w.Put(0, 5), w.Put(18 - 4, 4);  // 257 + 1 codes, 18 code-length lengths
    static constexpr int kOrder[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (int sym : kOrder) w.Put(sym == 18 ? 1 : sym == 0 || sym == 1 ? 2 : 0, 3);
    w.Code(0, 1), w.Put(138 - 11, 7);  // 138 zeros
    w.Code(0, 1), w.Put(118 - 11, 7);  // 118 zeros
    w.Code(3, 2);                      // 1: the end of block
    w.Code(2, 2);                      // 0: no distance
    w.Code(0, 1);                      // the end of block
  }
  return w.bytes;
}

// A w x h PNG with `before` (chunks) ahead of its pixel data, whose rows
// are compressed as they are made, so that a picture of any size takes the
// memory of one row: `row(y, x0, dx, cols)` gives row y (its filter byte and
// packed samples) of the pass holding columns x0, x0 + dx, ... (cols of
// them); the whole picture is one such pass when it is not interlaced. The
// compressed data begins with `empty_eights` x 8 empty blocks with tables.
template <typename Row>
std::string StreamedPng(uint32_t w, uint32_t h, int depth, int color, bool interlaced, Row row,
                        const std::string& before = "", int level = Z_BEST_SPEED, int64_t empty_eights = 0) {
  static constexpr uint32_t kWhole[4] = {0, 0, 1, 1};
  static constexpr uint32_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};  // x0, y0, dx, dy
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);  // the blocks alone
  std::string idat = "\x78\x9c" + EmptyDynamicBlocks(empty_eights), out(1 << 16, '\0');
  uLong check = adler32(0, nullptr, 0);
  auto put = [&](const std::string& in, int flush) {
    check = adler32(check, reinterpret_cast<const Bytef*>(in.data()), static_cast<uInt>(in.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      idat.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (int pass = 0; pass < (interlaced ? 7 : 1); pass++) {
    const uint32_t* p = interlaced ? kAdam7[pass] : kWhole;
    if (p[0] >= w) continue;  // a pass with no column is not stored
    const uint32_t cols = (w - p[0] + p[2] - 1) / p[2];
    for (uint32_t y = p[1]; y < h; y += p[3]) put(row(y, p[0], p[2], cols), Z_NO_FLUSH);
  }
  put("", Z_FINISH);
  deflateEnd(&z);
  idat += Be32(static_cast<uint32_t>(check));
  return PngHeader(w, h, depth, color, interlaced) + before + Chunk("IDAT", idat) + Chunk("IEND", "");
}

// A w x h PNG of any layout whose every row is Paeth-filtered (the
// costliest filter; libpng has a fast path for 3- and 4-byte pixels only),
// of bytes that unfilter into light pixels, mostly zeros compressed as
// tightly as zlib can (the data that inflates the slowest); a palette one gets a palette
// of 256 light greys. With `transparency`, a grey or RGB one names a
// transparent colour and a palette one an alpha for each entry (tRNS).
inline std::string PaethRows(uint32_t w, uint32_t h, int depth, int color, bool interlaced, bool transparency = false) {
  static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const uint32_t bits = static_cast<uint32_t>(depth * kChannels[color & 7]);
  std::string palette, alphas;
  for (int i = 0; i < 256 && color == 3; i++) palette += std::string(3, char(128 + i / 2)), alphas += char(255 - i / 4);
  std::string before = color == 3 ? Chunk("PLTE", palette) : "";
  if (transparency && (color == 0 || color == 2 || color == 3))
    before += Chunk("tRNS", color == 3 ? alphas : std::string(color == 0 ? 2 : 6, '\0'));
  return StreamedPng(
      w, h, depth, color, interlaced,
      [bits](uint32_t y, uint32_t, uint32_t, uint32_t cols) {
        std::string row(1 + (size_t{cols} * bits + 7) / 8, char(y % 7 == 0 ? 9 : 0));
        row[0] = 4;
        return row;
      },
      before, Z_BEST_COMPRESSION);
}

// A w x h PNG whose every row is Paeth-filtered (or `filter`), its filtered bytes
// `pattern` repeated from row to row (their costliest content: bytes with
// no order a processor could foresee, which inflate as long matches),
// behind `empty_eights` * 8 empty deflate blocks with tables (92 bytes an
// eight). With `transparency`, a grey or RGB one names a transparent colour
// found in the data, a palette one (of 256 colours) an alpha for each entry.
inline std::string PatternRows(uint32_t w, uint32_t h, int depth, int color, bool interlaced, bool transparency,
                               const std::string& pattern, int64_t empty_eights = 0, char filter = 4) {
  static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const uint32_t bits = static_cast<uint32_t>(depth * kChannels[color & 7]);
  std::string palette, alphas;
  for (int i = 0; i < 256 && color == 3; i++) palette += {char(i), char(255 - i), char(i * 7)}, alphas += char(i);
  std::string before = color == 3 ? Chunk("PLTE", palette) : "";
  if (transparency && (color == 0 || color == 2 || color == 3))
    before += Chunk("tRNS", color == 3 ? alphas : pattern.substr(0, color == 0 ? 2 : 6));
  size_t at = 0;  // into the pattern, across rows
  auto row = [&](uint32_t, uint32_t, uint32_t, uint32_t cols) {
    std::string out(1, filter);
    for (size_t left = (size_t{cols} * bits + 7) / 8; left > 0;) {
      const size_t from = at % pattern.size(), take = std::min(left, pattern.size() - from);
      out.append(pattern, from, take);
      at += take, left -= take;
    }
    return out;
  };
  return StreamedPng(w, h, depth, color, interlaced, row, before, Z_BEST_COMPRESSION, empty_eights);
}

// `n` bytes of no order, the same for the same seed.
inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  for (char& c : out) seed = seed * 1103515245u + 12345u, c = char(seed >> 23);
  return out;
}

// 512 x 16384, 16-bit RGBA, interlaced, every row Paeth-filtered, its
// bytes mostly zeros (123 KB).
inline std::string PaethInterlaced16() { return PaethRows(512, 16384, 16, 6, true); }

// A w x h colour gradient (red across, green down, blue 160), RGB or RGBA,
// each row after the first of its pass stored as its difference from the
// one above (filter "up"), which compresses to very little.
inline std::string GradientPng(uint32_t w, uint32_t h, bool alpha, bool interlaced) {
  const uint32_t channels = alpha ? 4 : 3;
  uint32_t above = h, above_x0 = w;  // the row before, in the pass of its first column
  return StreamedPng(w, h, 8, alpha ? 6 : 2, interlaced, [&](uint32_t y, uint32_t x0, uint32_t dx, uint32_t cols) {
    const bool up = above < y && above_x0 == x0;
    std::string row(1 + size_t{cols} * channels, '\0');
    row[0] = up ? 2 : 0;
    for (uint32_t i = 0; i < cols; i++) {
      char* p = &row[1 + size_t{i} * channels];
      p[1] = char(y * 255 / h - (up ? above * 255 / h : 0));
      if (up) continue;  // red, blue and alpha as above
      p[0] = char((x0 + i * dx) * 255 / w), p[2] = char(160);
      if (alpha) p[3] = char(255);
    }
    above = y, above_x0 = x0;
    return row;
  });
}

// The rows (filter byte and RGB samples) of a side x side colour gradient,
// light enough to be drawn.
inline std::string GradientRows(int side) {
  std::string raw;
  for (int y = 0; y < side; y++) {
    raw += '\0';
    for (int x = 0; x < side; x++) raw += {char(128 + x * 127 / side), char(128 + y * 127 / side), char(200)};
  }
  return raw;
}

// A side x side RGB gradient with `before` (chunks) ahead of its pixel data.
inline std::string Gradient(int side, const std::string& before = "") {
  return PngHeader(side, side, 8, 2, false) + before + Chunk("IDAT", Deflate(GradientRows(side))) + Chunk("IEND", "");
}

// A side x side RGB picture of eight bands of colour down, its pixel data
// compressed at `level` (0: stored as it is) and cut into chunks of at most
// `chunk` bytes.
inline std::string Banded(int side, int level, size_t chunk) {
  std::string raw;
  for (int y = 0; y < side; y++) {
    raw += '\0';
    for (int x = 0; x < side; x++) raw += {char(100 + y * 8 / side * 20), char(220 - y * 8 / side * 10), char(180)};
  }
  uLongf n = compressBound(raw.size());
  std::string data(n, '\0');
  compress2(reinterpret_cast<Bytef*>(data.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), level);
  data.resize(n);
  std::string png = PngHeader(side, side, 8, 2, false);
  for (size_t at = 0; at < data.size(); at += chunk) png += Chunk("IDAT", data.substr(at, chunk));
  return png + Chunk("IEND", "");
}

inline uint32_t ReadBe32(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) << 24 | uint8_t(bytes[at + 1]) << 16 | uint8_t(bytes[at + 2]) << 8 |
         uint8_t(bytes[at + 3]);
}

// Where each chunk of `png` begins, in order.
inline std::vector<size_t> ChunkStarts(const std::string& png) {
  std::vector<size_t> starts;
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + size_t{ReadBe32(png, at)}) starts.push_back(at);
  return starts;
}

// `png` with every bit of the byte at `at` flipped, the checksum of the
// chunk holding it made right again.
inline std::string Flipped(std::string png, size_t at) {
  png[at] = char(~png[at]);
  size_t start = 8;
  for (size_t s : ChunkStarts(png))
    if (s <= at) start = s;
  const uint32_t n = ReadBe32(png, start);
  return png.substr(0, start) + Chunk(png.substr(start + 4, 4), png.substr(start + 8, n)) + png.substr(start + 12 + n);
}

// A 1 x 1 picture's header, then a chunk of `type` declaring 2 GiB - 1
// bytes of data and holding none: 41 bytes.
inline std::string ChunkBeyondFile(const std::string& type) {
  return PngHeader(1, 1, 8, 2, false) + Be32(0x7fffffff) + type;
}

// A 64 x 64 gradient after `count` compressed text chunks ("zTXt" or
// "iTXt"), each 8 KB inflating to 8 MB of zeros.
inline std::string CompressedTexts(const std::string& type, int count) {
  const std::string text = Deflate(std::string(8 << 20, '\0'));
  // Keyword, then compression method (zTXt) or flag and method, empty
  // language and translated keyword (iTXt).
  const std::string head = type == "iTXt" ? std::string("Comment\0\1\0\0\0", 12) : std::string("Comment\0\0", 9);
  const std::string chunk = Chunk(type, head + text);
  std::string chunks;
  chunks.reserve(chunk.size() * count);
  for (int i = 0; i < count; i++) chunks += chunk;
  return Gradient(64, chunks);
}

// A 64 x 64 gradient whose compressed pixel data goes on after the last
// row with `extra` zero bytes (in steps of 8 MiB; a whole zlib stream, its
// check value right), all in its one pixel-data chunk: 2 GiB take 2 MB.
inline std::string TrailingZeros(int64_t extra) {
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  auto flush = [&z](const std::string& in) {
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FULL_FLUSH);  // byte-aligned, nothing remembered: a step can be repeated as is
    out.resize(out.size() - z.avail_out);
    return out;
  };
  const std::string rows = GradientRows(64), zeros(8 << 20, '\0');
  std::string stream = flush(rows);
  const std::string step = flush(zeros);  // the zlib header went with the rows
  deflateEnd(&z);
  uLong check = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(rows.data()), rows.size());
  const uLong zeros_check = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  stream.reserve(stream.size() + step.size() * (extra >> 23) + 8);
  for (int64_t i = 0; i < extra >> 23; i++) {
    stream += step;
    check = adler32_combine(check, zeros_check, static_cast<z_off_t>(zeros.size()));
  }
  stream += std::string("\x03\x00", 2) + Be32(static_cast<uint32_t>(check));  // an empty last block
  return PngHeader(64, 64, 8, 2, false) + Chunk("IDAT", stream) + Chunk("IEND", "");
}

}  // namespace pngcraft
