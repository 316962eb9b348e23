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
//                                   00 FF D9), jpeg-arithmetic-one-byte-of-data
//                                   (the same, arithmetic-coded),
//                                   gif-clears-first (16 x 16,
//                                   5.5 M clear codes before its pixels),
//                                   gif-clear-after-every-code (1440 x 1440),
//                                   gif-at-both-bounds (2896 x 2896, one grey
//                                   in long runs after 65536 clear codes)
//   bench_picture paeth W H DEPTH COLOUR INTERLACED FILE [trns]   writes a
//                                   W x H PNG of that layout, every row
//                                   Paeth-filtered (png_craft.h PaethRows),
//                                   with trns naming a transparent colour
//   bench_picture pattern W H DEPTH COLOUR INTERLACED FILTER PERIOD EIGHTS FILE [trns]
//                                   writes a W x H PNG of that layout, every
//                                   row filtered with FILTER (4: Paeth),
//                                   its filtered bytes a random pattern of
//                                   PERIOD bytes repeated, behind EIGHTS x 8
//                                   empty deflate blocks with tables
//                                   (png_craft.h PatternRows)
//   bench_picture jpeg W H SAMPLING CODING RESTART CONTENT FILE   writes a
//                                   W x H JPEG (jpeg_craft.h Encode):
//                                   SAMPLING grey, 420, 422 or 444; CODING
//                                   baseline, scan-per-component (baseline,
//                                   one scan for each component),
//                                   progressive, arithmetic or
//                                   arithmetic-progressive; a restart marker
//                                   every RESTART MCUs (0: none); CONTENT
//                                   gradient or flat (one grey, two bits a
//                                   block)
//   bench_picture drop I N IN OUT   writes the JPEG IN without N bytes from
//                                   the middle of its restart interval I
//   bench_picture scans N IN OUT    writes the JPEG IN with its last scan
//                                   sent N more times (each scan walks the
//                                   whole picture again)
//   bench_picture show FILE...      decodes each file and draws it as a
//                                   feed card does (40 x 15 cells of 8 x 16
//                                   pixels, half blocks); prints the times,
//                                   the outcome (with a PNG's counted work)
//                                   and the peak resident memory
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
    bytes = jpegcraft::CutAfterScanHeader(jpegcraft::Gradient(16, 16, false), "");
  else if (kind == "jpeg-one-byte-of-data" || kind == "jpeg-arithmetic-one-byte-of-data") {
    jpegcraft::Layout l;
    l.arithmetic = kind != "jpeg-one-byte-of-data";
    bytes = jpegcraft::CutAfterScanHeader(jpegcraft::Encode(l), std::string("\0\xFF\xD9", 3));
  } else
    return 2;
  return Write(file, bytes);
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void Show(const char* file) {
  const std::string bytes = ReadFile(file);
  auto t0 = std::chrono::steady_clock::now();
  ui::PngCosts png;  // a PNG's counted work
  auto img = bytes.rfind("\x89PNG", 0) == 0 ? ui::DecodePNG(bytes, &png) : ui::DecodeImage(bytes);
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
  if (png.work) outcome += "; work " + std::to_string(png.work / 1'000'000) + " M";
  std::printf("%s (%zu bytes): %s; decode %.0f ms, draw %.0f ms (%zu bytes drawn); peak %ld MiB\n", file, bytes.size(),
              outcome.c_str(), decode_ms, draw_ms, drawn.size(), ru.ru_maxrss / 1024);
}

// A JPEG of the layout the `jpeg` mode's arguments name.
int EncodeJpeg(char** arg) {
  jpegcraft::Layout l;
  const std::string sampling = arg[2], coding = arg[3], content = arg[5];
  l.width = std::atoi(arg[0]), l.height = std::atoi(arg[1]);
  if (sampling == "grey") l.components = 1, l.h_samp = l.v_samp = 1;
  if (sampling == "422") l.v_samp = 1;
  if (sampling == "444") l.h_samp = l.v_samp = 1;
  l.progressive = coding.find("progressive") != std::string::npos;
  l.arithmetic = coding.rfind("arithmetic", 0) == 0;
  l.scan_per_component = coding == "scan-per-component";
  l.restart_mcus = std::atoi(arg[4]);
  l.flat = content == "flat";
  if (l.width <= 0 || l.height <= 0 || l.width > 65500 || l.height > 65500) return 2;
  return Write(arg[6], jpegcraft::Encode(l));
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
  } else if (mode == "pattern" && (argc == 11 || (argc == 12 && std::string(argv[11]) == "trns"))) {
    const std::string pattern = pngcraft::RandomBytes(static_cast<size_t>(std::atoi(argv[8])), 50);
    return Write(argv[10], pngcraft::PatternRows(static_cast<uint32_t>(std::atoi(argv[2])),
                                                 static_cast<uint32_t>(std::atoi(argv[3])), std::atoi(argv[4]),
                                                 std::atoi(argv[5]), std::atoi(argv[6]) != 0, argc == 12, pattern,
                                                 std::atoll(argv[9]), static_cast<char>(std::atoi(argv[7]))));
  } else if (mode == "jpeg" && argc == 9) {
    return EncodeJpeg(argv + 2);
  } else if (mode == "drop" && argc == 6) {
    return Write(argv[5], jpegcraft::DropFromInterval(ReadFile(argv[4]), std::atoi(argv[2]),
                                                      static_cast<size_t>(std::atoi(argv[3]))));
  } else if (mode == "scans" && argc == 5) {
    return Write(argv[4], jpegcraft::RepeatLastScan(ReadFile(argv[3]), std::atoi(argv[2])));
  } else if (mode == "show" && argc > 2) {
    for (int i = 2; i < argc; i++) Show(argv[i]);
    return 0;
  }
  std::fprintf(
      stderr,
      "usage: bench_picture make png|jpeg|progressive|gif W H FILE | craft KIND FILE | paeth W H DEPTH COLOUR "
      "INTERLACED FILE [trns] | pattern W H DEPTH COLOUR INTERLACED FILTER PERIOD EIGHTS FILE [trns] | jpeg W H "
      "SAMPLING CODING RESTART CONTENT FILE | drop I N IN OUT | scans N IN "
      "OUT | show FILE...\n");
  return 2;
}
