// Cost of showing one picture, for bench/pictures.sh.
//
//   bench_picture make png|jpeg|progressive|gif W H FILE   writes a W x H
//                                   gradient picture (png_craft.h,
//                                   jpeg_craft.h, gif_craft.h: PNG in RGBA,
//                                   JPEG at 4:2:0, GIF of 256 greys by
//                                   giflib's encoder)
//   bench_picture craft KIND FILE   writes a crafted picture (tests/ui/
//                                   png_craft.h): chunk-beyond-file (41 B),
//                                   ztxt-bomb or itxt-bomb (269 texts of 8 MB),
//                                   trailing-zeros (2 GiB after the rows),
//                                   paeth-16bit-interlaced (512 x 16384,
//                                   16-bit RGBA, every row Paeth-filtered),
//                                   jpeg-no-scan-data (scan header, no data),
//                                   jpeg-one-byte-of-data (the same, then
//                                   00 FF D9), gif-clears-first (16 x 16,
//                                   5.5 M clear codes before its pixels),
//                                   gif-clear-after-every-code (1440 x 1440),
//                                   gif-at-both-bounds (2896 x 2896, one grey
//                                   in long runs after 65536 clear codes)
//   bench_picture paeth W H DEPTH COLOUR INTERLACED FILE [trns]   writes a
//                                   W x H PNG of that layout, every row
//                                   Paeth-filtered (png_craft.h PaethRows),
//                                   with trns naming a transparent colour
//   bench_picture scans N IN OUT    writes the JPEG IN with its last scan
//                                   sent N more times (each scan walks the
//                                   whole picture again)
//   bench_picture show FILE...      decodes each file and draws it as a
//                                   feed card does (40 x 15 cells of 8 x 16
//                                   pixels, half blocks); prints the times,
//                                   the outcome and the peak resident memory
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gif_craft.h"
#include "jpeg_craft.h"
#include "png_craft.h"
#include "ui/image.h"
#include "ui/image_decode.h"

namespace {

int Write(const char* file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  return out ? 0 : 1;
}

std::string ReadFile(const char* file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A 16 x 16 JPEG cut right after its scan header: no scan data at all,
// or (with `tail`) only those bytes.
int NoScanData(const char* file, const std::string& tail = "") {
  const std::string jpeg = jpegcraft::Gradient(16, 16, false);
  size_t sos = jpeg.find("\xFF\xDA");
  if (sos == std::string::npos || sos + 4 > jpeg.size()) return 1;
  size_t data = sos + 2 + (static_cast<uint8_t>(jpeg[sos + 2]) << 8 | static_cast<uint8_t>(jpeg[sos + 3]));
  return Write(file, jpeg.substr(0, data) + tail);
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
  else if (kind == "paeth-16bit-interlaced")
    bytes = pngcraft::PaethInterlaced16();
  else if (kind == "gif-clears-first")
    bytes = gifcraft::ClearsFirst(16, 16, 5'500'000);
  else if (kind == "gif-clear-after-every-code")
    bytes = gifcraft::ClearAfterEveryCode(1440, 1440);
  else if (kind == "gif-at-both-bounds")
    bytes = gifcraft::LongRuns(2896, 2896, ui::kMaxGifClearCodes);
  else if (kind == "jpeg-no-scan-data")
    return NoScanData(file);
  else if (kind == "jpeg-one-byte-of-data")
    return NoScanData(file, std::string("\0\xFF\xD9", 3));
  else
    return 2;
  return Write(file, bytes);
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
    if (kind == "png") return Write(argv[5], pngcraft::GradientPng(w, h, true, false));
    if (kind == "gif")
      return Write(argv[5], gifcraft::Encoded(w, h, 8, [w](int x, int y) { return (x * 255 / w + y) % 256; }));
    if (kind == "jpeg" || kind == "progressive")
      return Write(argv[5], jpegcraft::Gradient(w, h, kind == "progressive"));
  } else if (mode == "craft" && argc == 4) {
    return Craft(argv[2], argv[3]);
  } else if (mode == "paeth" && (argc == 8 || (argc == 9 && std::string(argv[8]) == "trns"))) {
    return Write(argv[7], pngcraft::PaethRows(static_cast<uint32_t>(std::atoi(argv[2])),
                                              static_cast<uint32_t>(std::atoi(argv[3])), std::atoi(argv[4]),
                                              std::atoi(argv[5]), std::atoi(argv[6]) != 0, argc == 9));
  } else if (mode == "scans" && argc == 5) {
    return Write(argv[4], jpegcraft::RepeatLastScan(ReadFile(argv[3]), std::atoi(argv[2])));
  } else if (mode == "show" && argc > 2) {
    for (int i = 2; i < argc; i++) Show(argv[i]);
    return 0;
  }
  std::fprintf(stderr,
               "usage: bench_picture make png|jpeg|progressive|gif W H FILE | craft KIND FILE | paeth W H DEPTH COLOUR "
               "INTERLACED FILE [trns] | scans N IN OUT | show FILE...\n");
  return 2;
}
