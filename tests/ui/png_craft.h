// PNG files built byte by byte: ordinary ones for the decoding tests, and
// the crafted ones an attacker naming a picture might send, for the tests
// and for bench/pictures.sh (bench_picture craft).
#pragma once

#include <zlib.h>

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
