// Cost of showing one picture, for bench/pictures.sh.
//
//   bench_picture make png|jpeg|progressive W H FILE   writes a W x H
//                                   gradient picture (JPEG at 4:2:0)
//   bench_picture craft KIND FILE   writes a crafted picture (tests/ui/
//                                   png_craft.h): chunk-beyond-file (41 B),
//                                   ztxt-bomb or itxt-bomb (269 texts of 8 MB),
//                                   trailing-zeros (2 GiB after the rows),
//                                   jpeg-no-scan-data (scan header, no data)
//   bench_picture scans N IN OUT    writes the JPEG IN with its last scan
//                                   sent N more times (each scan walks the
//                                   whole picture again)
//   bench_picture show FILE...      decodes each file and draws it as a
//                                   feed card does (40 x 15 cells of 8 x 16
//                                   pixels, half blocks); prints the times,
//                                   the outcome and the peak resident memory
#include <stb_image_write.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>  // after <cstdio>, for FILE and size_t

#include "png_craft.h"
#include "ui/image.h"

namespace {

uint8_t Gradient(int v, int n) { return static_cast<uint8_t>(static_cast<int64_t>(v) * 255 / std::max(1, n - 1)); }

int MakePNG(int w, int h, const char* file) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = Gradient(x, w), p[1] = Gradient(y, h), p[2] = 160, p[3] = 255;
    }
  return stbi_write_png(file, w, h, 4, px.data(), w * 4) ? 0 : 1;
}

int MakeJPEG(int w, int h, bool progressive, const char* file) {
  FILE* f = std::fopen(file, "wb");
  if (!f) return 1;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);  // the library's own handler ends the process on a fault
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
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
    int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < w; x++) row[x * 3] = Gradient(x, w), row[x * 3 + 1] = Gradient(y, h), row[x * 3 + 2] = 160;
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  return 0;
}

std::string ReadFile(const char* file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int RepeatLastScan(int n, const char* in, const char* out) {
  std::string jpeg = ReadFile(in);
  size_t sos = jpeg.rfind("\xFF\xDA"), eoi = jpeg.rfind("\xFF\xD9");
  if (sos == std::string::npos || eoi == std::string::npos || eoi < sos) return 1;
  std::string scan = jpeg.substr(sos, eoi - sos);
  for (int i = 0; i < n; i++) jpeg.insert(eoi, scan);
  std::ofstream(out, std::ios::binary) << jpeg;
  return 0;
}

// A 16 x 16 JPEG cut right after its scan header: no scan data at all.
int NoScanData(const char* file) {
  std::string tmp = std::string(file) + ".full";
  if (MakeJPEG(16, 16, false, tmp.c_str()) != 0) return 1;
  std::string jpeg = ReadFile(tmp.c_str());
  std::remove(tmp.c_str());
  size_t sos = jpeg.find("\xFF\xDA");
  if (sos == std::string::npos || sos + 4 > jpeg.size()) return 1;
  size_t data = sos + 2 + (static_cast<uint8_t>(jpeg[sos + 2]) << 8 | static_cast<uint8_t>(jpeg[sos + 3]));
  std::ofstream(file, std::ios::binary) << jpeg.substr(0, data);
  return 0;
}

int Craft(const std::string& kind, const char* file) {
  std::string bytes;
  if (kind == "chunk-beyond-file")
    bytes = pngcraft::ChunkBeyondFile("tEXt");
  else if (kind == "ztxt-bomb")
    bytes = pngcraft::CompressedTexts("zTXt", 269);
  else if (kind == "itxt-bomb")
    bytes = pngcraft::CompressedTexts("iTXt", 269);
  else if (kind == "trailing-zeros")
    bytes = pngcraft::TrailingZeros(int64_t{2} << 30);
  else if (kind == "jpeg-no-scan-data")
    return NoScanData(file);
  else
    return 2;
  std::ofstream(file, std::ios::binary) << bytes;
  return 0;
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void Show(const char* file) {
  const std::string bytes = ReadFile(file);
  auto t0 = std::chrono::steady_clock::now();
  auto img = ui::DecodeImage(bytes);
  double decode_ms = Ms(t0);
  std::string outcome, drawn;
  auto t1 = std::chrono::steady_clock::now();
  if (img.ok()) {
    if (!ui::IsImageTooDark(*img)) drawn = ui::DrawImage(*img, ui::ImageProtocol::HalfBlocks, 40, 15, 8, 16);
    outcome = "decoded " + std::to_string(img->width) + "x" + std::to_string(img->height);
  } else {
    outcome = "refused: " + img.error().message();
  }
  double draw_ms = Ms(t1);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%s (%zu bytes): %s; decode %.0f ms, draw %.0f ms (%zu bytes drawn); peak %ld MiB\n", file, bytes.size(),
              outcome.c_str(), decode_ms, draw_ms, drawn.size(), ru.ru_maxrss / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 6) {
    std::string kind = argv[2];
    int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    if (kind == "png") return MakePNG(w, h, argv[5]);
    if (kind == "jpeg" || kind == "progressive") return MakeJPEG(w, h, kind == "progressive", argv[5]);
  } else if (mode == "craft" && argc == 4) {
    return Craft(argv[2], argv[3]);
  } else if (mode == "scans" && argc == 5) {
    return RepeatLastScan(std::atoi(argv[2]), argv[3], argv[4]);
  } else if (mode == "show" && argc > 2) {
    for (int i = 2; i < argc; i++) Show(argv[i]);
    return 0;
  }
  std::fprintf(
      stderr,
      "usage: bench_picture make png|jpeg|progressive W H FILE | craft KIND FILE | scans N IN OUT | show FILE...\n");
  return 2;
}
