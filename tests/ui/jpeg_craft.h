// JPEG files made with libjpeg for the decoding tests and for
// bench/pictures.sh (bench_picture make).
#pragma once

#include <cstdio>  // before jpeglib.h, which needs FILE and size_t

#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace jpegcraft {

// A w x h colour gradient at quality 90 and 4:2:0 sampling, baseline or
// progressive (the library's usual ten scans). The library's own error
// handler ends the process on a fault, which only a bad size can cause.
inline std::string Gradient(int w, int h, bool progressive) {
  auto ramp = [](int v, int n) { return static_cast<uint8_t>(int64_t{v} * 255 / std::max(1, n - 1)); };
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < w; x++) row[x * 3] = ramp(x, w), row[x * 3 + 1] = ramp(y, h), row[x * 3 + 2] = 160;
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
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
