// JPEG files made with libjpeg for the decoding tests and for
// bench/pictures.sh (bench_picture make, craft).
#pragma once

#include <cstdio>  // before jpeglib.h, which needs FILE and size_t

#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace jpegcraft {

// How a picture is written: its size, colour layout and coding.
struct Layout {
  int width = 16, height = 16;
  int components = 3;               // 1 (grey) or 3 (YCbCr)
  int h_samp = 2, v_samp = 2;       // the first component's sampling: 2 x 2 is 4:2:0, 2 x 1 4:2:2, 1 x 1 4:4:4
  bool progressive = false;         // the library's usual ten scans (six for grey)
  bool arithmetic = false;          // arithmetic coding in place of Huffman
  bool scan_per_component = false;  // baseline, one scan for each component
  int restart_mcus = 0;             // a restart marker every that many MCUs
  // One grey all over with the codes made for it: every block a colour
  // and an end of block, about two bits. Otherwise a colour gradient at
  // quality 90.
  bool flat = false;
};

// The picture `l` describes. The library's own error handler ends the
// process on a fault, which only a bad layout can cause.
inline std::string Encode(const Layout& l) {
  auto ramp = [](int v, int n) { return static_cast<uint8_t>(int64_t{v} * 255 / std::max(1, n - 1)); };
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(l.width);
  c.image_height = static_cast<JDIMENSION>(l.height);
  c.input_components = l.components;
  c.in_color_space = l.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  c.comp_info[0].h_samp_factor = l.h_samp;
  c.comp_info[0].v_samp_factor = l.v_samp;
  c.arith_code = l.arithmetic ? TRUE : FALSE;
  c.optimize_coding = l.flat && !l.arithmetic ? TRUE : FALSE;
  c.restart_interval = static_cast<unsigned>(l.restart_mcus);
  if (l.progressive) jpeg_simple_progression(&c);
  jpeg_scan_info scans[3]{};
  if (l.scan_per_component && !l.progressive) {
    for (int i = 0; i < l.components; i++) scans[i] = {1, {i}, 0, 63, 0, 0};
    c.scan_info = scans;
    c.num_scans = l.components;
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(l.width) * l.components, 128);
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    if (!l.flat) {
      for (int x = 0; x < l.width; x++) {
        uint8_t* p = &row[static_cast<size_t>(x) * l.components];
        p[0] = ramp(x, l.width);
        if (l.components == 3) p[1] = ramp(y, l.height), p[2] = 160;
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

// A w x h colour gradient at quality 90 and 4:2:0 sampling, baseline or
// progressive.
inline std::string Gradient(int w, int h, bool progressive) {
  Layout l;
  l.width = w, l.height = h, l.progressive = progressive;
  return Encode(l);
}

// Where the first scan's data starts in `jpeg`: after its header.
inline size_t ScanData(const std::string& jpeg) {
  const size_t sos = jpeg.find("\xFF\xDA");
  if (sos == std::string::npos || sos + 4 > jpeg.size()) return std::string::npos;
  return sos + 2 + (static_cast<uint8_t>(jpeg[sos + 2]) << 8 | static_cast<uint8_t>(jpeg[sos + 3]));
}

// `jpeg` cut right after its first scan header, then `tail`.
inline std::string CutAfterScanHeader(const std::string& jpeg, const std::string& tail) {
  const size_t data = ScanData(jpeg);
  return data == std::string::npos ? jpeg : jpeg.substr(0, data) + tail;
}

// `jpeg` (written with restart markers) without `n` bytes from the middle
// of the first scan's restart interval `interval` (0 the first); unchanged
// when there is no such interval.
inline std::string DropFromInterval(std::string jpeg, int interval, size_t n) {
  auto marker_at = [&](size_t i) { return jpeg[i] == '\xFF' && jpeg[i + 1] != '\0'; };
  auto restart_at = [&](size_t i) { return marker_at(i) && (static_cast<uint8_t>(jpeg[i + 1]) & 0xF8) == 0xD0; };
  size_t start = ScanData(jpeg);
  if (start == std::string::npos) return jpeg;
  for (int i = 0; i < interval; i++) {
    while (start + 1 < jpeg.size() && !restart_at(start)) start++;
    if (start + 1 >= jpeg.size()) return jpeg;
    start += 2;
  }
  size_t end = start;
  while (end + 1 < jpeg.size() && !marker_at(end)) end++;
  if (end - start <= n) return jpeg;
  return jpeg.erase(start + (end - start - n) / 2, n);
}

// `jpeg` with application segments of zeros after its start marker (as a
// camera writes its metadata and thumbnails) making it `total` bytes long;
// unchanged when it is already within 4 bytes of that.
inline std::string Padded(const std::string& jpeg, size_t total) {
  if (total < jpeg.size() + 4) return jpeg;
  size_t left = total - jpeg.size();
  std::string segments;
  while (left > 0) {
    size_t n = std::min<size_t>(left, 65537);  // marker, length and at most 65533 bytes
    if (left - n > 0 && left - n < 4) n -= 4;
    segments += std::string("\xFF\xE1") + static_cast<char>((n - 2) >> 8) + static_cast<char>((n - 2) & 255);
    segments += std::string(n - 4, '\0');
    left -= n;
  }
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

// `jpeg` without its Huffman table segments (a decoder takes the standard
// tables, with which the library writes unless told to optimise).
inline std::string WithoutHuffmanTables(std::string jpeg) {
  for (size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == '\xFF' && jpeg[i + 1] != '\xDA';) {
    const size_t n = 2 + (static_cast<uint8_t>(jpeg[i + 2]) << 8 | static_cast<uint8_t>(jpeg[i + 3]));
    if (jpeg[i + 1] == '\xC4') {
      jpeg.erase(i, n);
    } else {
      i += n;
    }
  }
  return jpeg;
}

// The restart markers in `jpeg`'s scan data.
inline int RestartMarkers(const std::string& jpeg) {
  int n = 0;
  for (size_t i = ScanData(jpeg); i != std::string::npos && i + 1 < jpeg.size(); i++)
    n += jpeg[i] == '\xFF' && (static_cast<uint8_t>(jpeg[i + 1]) & 0xF8) == 0xD0;
  return n;
}

// `jpeg` announcing w x h pixels in its frame header (its data unchanged);
// unchanged without a frame header.
inline std::string WithSize(std::string jpeg, int w, int h) {
  for (size_t i = 2; i + 9 <= jpeg.size() && jpeg[i] == '\xFF';) {  // segment by segment
    const auto kind = static_cast<uint8_t>(jpeg[i + 1]);
    if (kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC) {
      jpeg[i + 5] = static_cast<char>(h >> 8), jpeg[i + 6] = static_cast<char>(h);
      jpeg[i + 7] = static_cast<char>(w >> 8), jpeg[i + 8] = static_cast<char>(w);
      break;
    }
    i += 2 + (static_cast<uint8_t>(jpeg[i + 2]) << 8 | static_cast<uint8_t>(jpeg[i + 3]));
  }
  return jpeg;
}

// `jpeg` with its last scan sent `n` more times (each scan walks the
// picture again); unchanged without a scan.
inline std::string RepeatLastScan(std::string jpeg, int n) {
  const size_t sos = jpeg.rfind("\xFF\xDA"), eoi = jpeg.rfind("\xFF\xD9");
  if (sos == std::string::npos || eoi == std::string::npos || eoi < sos) return jpeg;
  const std::string scan = jpeg.substr(sos, eoi - sos);
  for (int i = 0; i < n; i++) jpeg.insert(eoi, scan);
  return jpeg;
}

}  // namespace jpegcraft
