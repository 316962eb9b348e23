// Decoding pictures: the right pixels from each kind of PNG, JPEG and GIF,
// ordinary failures from crafted files, and the budget of one picture.
#include <gtest/gtest.h>
#include <cstring>
#include <random>

#include "effects/effects.h"
#include "gif_craft.h"
#include "jpeg_craft.h"
#include "png_craft.h"
#include "ui/image.h"
#include "ui/image_decode.h"
#include "ui/image_shrink.h"
#include "ui_test_helpers.h"

namespace {

using pngcraft::Chunk;
using pngcraft::Deflate;
using pngcraft::PngHeader;
using uitest::Fixture;
using RGBA = std::array<uint8_t, 4>;

// A PNG of `rows` (each row's packed samples, unfiltered), with `extra`
// chunks before its pixel data; interlaced ones need whole-byte pixels.
std::string Png(int w, int depth, int color, const std::vector<std::string>& rows, bool interlaced = false,
                const std::string& extra = "") {
  const size_t bpp = rows[0].size() / w;
  auto row = [&](uint32_t y, uint32_t x0, uint32_t dx, uint32_t cols) {
    if (!interlaced) return '\0' + rows[y];
    std::string out(1, '\0');
    for (uint32_t i = 0; i < cols; i++) out += rows[y].substr((x0 + i * dx) * bpp, bpp);
    return out;
  };
  return pngcraft::StreamedPng(w, static_cast<uint32_t>(rows.size()), depth, color, interlaced, row, extra);
}

// A distinct colour for every pixel of the generated pictures.
RGBA Pattern(int x, int y) {
  return {uint8_t(37 * x + 11 * y + 5), uint8_t(200 - 13 * x + 29 * y), uint8_t(17 * x * y + 90),
          uint8_t(255 - 21 * x - 7 * y)};
}

struct Generated {
  std::string png;
  std::vector<RGBA> want;  // row by row
};

// A w x h picture made by `encode` (the bytes of one pattern pixel), each
// pixel expected as `expect` of the pattern's.
template <typename Encode, typename Expect>
Generated Make(int w, int h, int depth, int color, bool interlaced, Encode encode, Expect expect,
               const std::string& extra = "") {
  Generated g;
  std::vector<std::string> rows(h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      rows[y] += encode(x, y);
      g.want.push_back(expect(x, y));
    }
  g.png = Png(w, depth, color, rows, interlaced, extra);
  return g;
}

void ExpectPixels(const ui::Image& img, const std::vector<RGBA>& want, int tolerance, const std::string& what) {
  ASSERT_EQ(img.rgba.size(), want.size() * 4) << what;
  for (size_t i = 0; i < want.size(); i++) {
    bool clear = want[i][3] == 0;  // the colour of a transparent pixel does not matter
    for (int c = clear ? 3 : 0; c < 4; c++)
      ASSERT_NEAR(img.rgba[i * 4 + c], want[i][c], tolerance)
          << what << ": pixel " << i % img.width << "," << i / img.width << " channel " << c;
  }
}

TEST(ImageDecode, PNGKindsGiveTheirPixels) {
  auto rgb = [](int x, int y) {
    RGBA p = Pattern(x, y);
    return std::string{char(p[0]), char(p[1]), char(p[2])};
  };
  auto opaque = [](int x, int y) {
    RGBA p = Pattern(x, y);
    p[3] = 255;
    return p;
  };
  auto rgba16 = [](int x, int y) {
    std::string s;
    for (uint8_t v : Pattern(x, y)) s += {char(v), char(v)};  // v * 257
    return s;
  };
  auto exact = [](int x, int y) { return Pattern(x, y); };
  auto grey_alpha = [](int x, int y) {
    RGBA p = Pattern(x, y);
    return std::string{char(p[0]), char(p[3])};
  };
  auto grey_alpha_want = [](int x, int y) {
    RGBA p = Pattern(x, y);
    return RGBA{p[0], p[0], p[0], p[3]};
  };
  auto rgba8 = [](int x, int y) {
    RGBA p = Pattern(x, y);
    return std::string(p.begin(), p.end());
  };
  // Palette of four colours, two bits a pixel, the second half transparent
  // and the third clear.
  const RGBA palette[4] = {{200, 10, 10, 255}, {10, 200, 10, 128}, {1, 2, 3, 0}, {250, 250, 250, 255}};
  const std::string plte = Chunk("PLTE", "\xC8\x0A\x0A\x0A\xC8\x0A\x01\x02\x03\xFA\xFA\xFA");
  const std::string trns = Chunk("tRNS", std::string("\xFF\x80\x00", 3));
  std::vector<std::string> indexed = {std::string("\x1B"), std::string("\xE4")};  // 0 1 2 3 / 3 2 1 0
  std::vector<RGBA> indexed_want = {palette[0], palette[1], palette[2], palette[3],
                                    palette[3], palette[2], palette[1], palette[0]};
  struct Case {
    std::string what;
    Generated g;
    int width;
    int tolerance;
  } cases[] = {
      {"8-bit RGB", Make(5, 3, 8, 2, false, rgb, opaque), 5, 0},
      {"16-bit RGBA", Make(5, 3, 16, 6, false, rgba16, exact), 5, 1},
      {"8-bit grey and alpha", Make(5, 3, 8, 4, false, grey_alpha, grey_alpha_want), 5, 0},
      {"interlaced 8-bit RGBA", Make(11, 9, 8, 6, true, rgba8, exact), 11, 0},
      {"2-bit palette with transparency", {Png(4, 2, 3, indexed, false, plte + trns), indexed_want}, 4, 0},
      {"empty first pixel-data chunk", {Fixture("png-empty-first-idat.png"), {}}, 16, 0},
      // Passes with no pixel in a small picture are not stored.
      {"interlaced 1 x 1", Make(1, 1, 8, 6, true, rgba8, exact), 1, 0},
      {"interlaced 3 x 10", Make(3, 10, 8, 6, true, rgba8, exact), 3, 0},
      {"interlaced 17 x 2", Make(17, 2, 8, 6, true, rgba8, exact), 17, 0},
  };
  for (int y = 0; y < 16; y++)  // the quadrant picture of testdata/make_pictures.c
    for (int x = 0; x < 16; x++)
      cases[5].g.want.push_back(y < 8 ? (x < 8 ? RGBA{255, 0, 0, 255} : RGBA{0, 255, 0, 255})
                                      : (x < 8 ? RGBA{0, 0, 255, 255} : RGBA{255, 255, 255, 255}));
  for (const auto& c : cases) {
    auto img = ui::DecodeImage(c.g.png);
    ASSERT_TRUE(img.ok()) << c.what << ": " << img.error().message();
    EXPECT_EQ(img->width, c.width) << c.what;
    ExpectPixels(*img, c.g.want, c.tolerance, c.what);
  }
}

TEST(ImageDecode, JPEGAndGIFKindsGiveTheirPixels) {
  const RGBA red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  const RGBA clear{0, 0, 0, 0};
  struct Probe {
    int x, y;
    RGBA want;
  };
  const std::vector<Probe> quadrants = {{4, 4, red}, {12, 4, green}, {4, 12, blue}, {12, 12, white}};
  std::vector<Probe> interlaced;
  for (int y = 0; y < 10; y++) interlaced.push_back({0, y, RGBA{uint8_t(y * 10), 100, 200, 255}});
  struct Case {
    std::string file;
    int width, height;
    std::vector<Probe> probes;
    int tolerance;
  } cases[] = {
      {"baseline.jpg", 16, 16, quadrants, 6},
      {"progressive.jpg", 16, 16, quadrants, 6},
      {"grey.jpg",
       16,
       16,
       {{4, 4, {0, 0, 0, 255}}, {12, 4, {85, 85, 85, 255}}, {4, 12, {170, 170, 170, 255}}, {12, 12, white}},
       3},
      {"cmyk.jpg", 16, 16, quadrants, 6},
      // 2048 x 32 comes out at half its size: the longer side still 1024.
      {"wide.jpg", 1024, 16, {{0, 0, white}, {1023, 15, white}}, 3},
      // The first of two frames, at (1, 1) on a 4 x 4 screen, its index 1
      // transparent; the second frame (red all over) is not shown.
      {"frame-transparent.gif",
       4,
       4,
       {{0, 0, clear}, {3, 3, clear}, {1, 1, blue}, {2, 1, clear}, {1, 2, green}, {2, 2, blue}},
       0},
      {"interlaced.gif", 1, 10, interlaced, 0},
  };
  for (const auto& c : cases) {
    auto img = ui::DecodeImage(Fixture(c.file));
    ASSERT_TRUE(img.ok()) << c.file << ": " << img.error().message();
    ASSERT_EQ(img->width, c.width) << c.file;
    ASSERT_EQ(img->height, c.height) << c.file;
    for (const auto& p : c.probes)
      for (int ch = 0; ch < 4; ch++)
        EXPECT_NEAR(img->rgba[(static_cast<size_t>(p.y) * img->width + p.x) * 4 + ch], p.want[ch], c.tolerance)
            << c.file << " at " << p.x << "," << p.y << " channel " << ch;
  }
}

// Crafted files that drove an earlier decoder out of its tables: each is an
// ordinary failure now.
TEST(ImageDecode, CraftedJPEGTablesAreOrdinaryFailures) {
  for (std::string file : {"jpeg-dht-length-below-19.jpg", "jpeg-scan-undefined-huffman-table.jpg"}) {
    auto r = ui::DecodeImage(Fixture(file));
    ASSERT_FALSE(r.ok()) << file;
    EXPECT_EQ(r.error().message().rfind("decode: ", 0), 0u) << r.error().message();
  }
  // A Huffman table listing more than 256 codes (sixteen counts of 255).
  std::string jpeg = Fixture("gradient.jpg");
  size_t dht = jpeg.find("\xFF\xC4");
  ASSERT_NE(dht, std::string::npos);
  for (size_t i = dht + 5; i < dht + 21; i++) jpeg[i] = '\xFF';
  EXPECT_FALSE(ui::DecodeImage(jpeg).ok());
}

std::string GifHeader(uint16_t screen_w, uint16_t screen_h, uint16_t frame_w, uint16_t frame_h) {
  auto le16 = [](uint16_t v) { return std::string{char(v & 255), char(v >> 8)}; };
  return "GIF89a" + le16(screen_w) + le16(screen_h) + std::string("\x80\0\0", 3) + std::string(6, '\x7f') + ',' +
         le16(0) + le16(0) + le16(frame_w) + le16(frame_h) + std::string("\0\x02\x02\x04\x0a\0;", 7);
}

// Sizes and work are checked from the header, before pixel memory is
// taken: tiny files announcing pictures beyond the budget are refused as
// too large.
TEST(ImageDecode, PicturesBeyondTheBudgetAreRefusedFromTheirHeader) {
  // The header and a few bytes of pixel data.
  const std::string end = Chunk("IDAT", Deflate(std::string(8, '\0'))) + Chunk("IEND", "");
  struct Case {
    std::string what, bytes, error;
  } cases[] = {
      {"PNG 16385 x 1", PngHeader(16385, 1, 8, 2, false) + end, "image too large: 16385x1"},
      // Their rows count more than the bound even filtered the cheaper way
      // (checked below).
      {"16-bit PNG 6000 x 6000", PngHeader(6000, 6000, 16, 6, false) + end, "image too large: 6000x6000"},
      {"16-bit RGB PNG 5700 x 5700", PngHeader(5700, 5700, 16, 2, false) + end, "image too large: 5700x5700"},
      // Few bytes of pixel data, but a quarter of a billion pixels.
      {"1-bit PNG 16384 x 16384", PngHeader(16384, 16384, 1, 0, false) + end, "image too large: 16384x16384"},
      {"GIF screen 4000 x 4000", GifHeader(4000, 4000, 1, 1), "image too large: 4000x4000"},
      {"GIF frame 3000 x 3000", GifHeader(10, 10, 3000, 3000), "image too large: 3000x3000"},
      {"GIF screen 0 x 0", GifHeader(0, 0, 1, 1), "image has no pixels: 0x0"},
  };
  for (const auto& c : cases) {
    auto r = ui::DecodeImage(c.bytes);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().message(), c.error) << c.what;
  }
  EXPECT_GT(ui::PngWork(6000, 6000, 16, 6, false, false), ui::kMaxPngWork);
  EXPECT_GT(ui::PngWork(5700, 5700, 16, 2, false, false), ui::kMaxPngWork);
  // Within the budget the header passes; the missing pixels fail.
  for (int depth : {8, 16}) {
    const int side = depth == 8 ? 2000 : 1500;
    auto within = ui::DecodeImage(PngHeader(side, side, depth, 6, true) + end);
    ASSERT_FALSE(within.ok()) << depth;
    EXPECT_EQ(within.error().message().find("too large"), std::string::npos) << within.error().message();
  }
  // A JPEG is decoded at a reduced scale, but a side beyond the bound is
  // still refused.
  std::string jpeg = Fixture("baseline.jpg");
  size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  jpeg[sof + 7] = '\x4E', jpeg[sof + 8] = '\x20';  // width 20000
  auto wide = ui::DecodeImage(jpeg);
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error().message(), "image too large: 20000x16");
  // A progressive JPEG keeps every coefficient of the picture while it
  // decodes: one announcing 6000 x 6000 without colour subsampling (216 MB
  // of them) is refused from its header.
  std::string progressive = Fixture("progressive.jpg");
  size_t sof2 = progressive.find("\xFF\xC2");
  ASSERT_NE(sof2, std::string::npos);
  progressive.replace(sof2 + 5, 4, "\x17\x70\x17\x70");
  auto deep = ui::DecodeImage(progressive);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message(), "image too large: 6000x6000 keeps 206 MiB of coefficients, more than 72 MiB");
  // At most 72 MiB of coefficients: the 24 MP photo at 4:2:0 keeps 69 MiB;
  // a 4:4:4 picture over about 12.6 MP and a 4:2:2 one over about 18.9 MP
  // are refused from their header (a grey one never, within 16384 a side
  // and 8 pixels of it).
  struct Layout {
    int h_samp, v_samp, components, w, h;
    bool refused;
  } layouts[] = {
      {2, 2, 3, 6000, 4000, false}, {2, 2, 3, 8000, 6000, true},  {1, 1, 3, 3544, 3544, false},
      {1, 1, 3, 3552, 3552, true},  {1, 1, 3, 4096, 4096, true},  {2, 1, 3, 6000, 3144, false},
      {2, 1, 3, 6000, 4000, true},  {1, 1, 1, 8192, 4608, false}, {1, 1, 1, 8192, 4616, true},
  };
  for (const auto& l : layouts) {
    jpegcraft::Layout small;
    small.h_samp = l.h_samp, small.v_samp = l.v_samp, small.components = l.components, small.progressive = true;
    auto r = ui::DecodeImage(jpegcraft::WithSize(jpegcraft::Encode(small), l.w, l.h));
    const std::string what = std::to_string(l.w) + "x" + std::to_string(l.h) + " sampled " + std::to_string(l.h_samp) +
                             "x" + std::to_string(l.v_samp);
    ASSERT_FALSE(r.ok()) << what;  // too large, or its data (16 x 16 pixels) runs out
    EXPECT_EQ(r.error().message().rfind("image too large: " + std::to_string(l.w) + "x" + std::to_string(l.h), 0) == 0,
              l.refused)
        << what << ": " << r.error().message();
  }
  // Each scan walks the whole picture again: past 32 the picture is refused.
  for (int extra : {22, 23}) {
    auto r = ui::DecodeImage(jpegcraft::RepeatLastScan(Fixture("progressive.jpg"), extra));  // ten written
    if (extra == 22) {
      EXPECT_TRUE(r.ok()) << r.error().message();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), "decode: more than 32 scans");
    }
  }
  // The same GIF within the budget decodes.
  EXPECT_TRUE(ui::DecodeImage(GifHeader(2, 1, 2, 1)).ok());
}

// What a picture shows at a feed card's size (40 x 15 cells, half blocks).
std::string Drawn(const ui::Image& img) {
  effects::Override fx;
  fx.image_protocol(ui::ImageProtocol::HalfBlocks);
  return ui::RenderImage(&img, 40, 15);
}

// Each clear code empties giflib's table of 4096 codes in three bits or
// fewer, so a frame's clear codes are walked and counted before the
// library decodes it: past kMaxGifClearCodes the picture is refused,
// however few its pixels; up to it, it is drawn.
TEST(ImageDecode, GIFClearCodesAreCountedBeforeTheLibraryDecodes) {
  const int64_t most = ui::kMaxGifClearCodes;
  ASSERT_EQ(most, 256 * 256);
  struct Case {
    std::string what, gif;
    bool drawn;
    int64_t codes, clear_codes;  // as walked: the walk stops past the bound
  } cases[] = {
      {"16 x 16, clear codes at the bound first", gifcraft::ClearsFirst(16, 16, most), true, 256, most},
      {"16 x 16, one more", gifcraft::ClearsFirst(16, 16, most + 1), false, 0, most + 1},
      {"16 x 16, 5.5 M clear codes (2 MB)", gifcraft::ClearsFirst(16, 16, 5'500'000), false, 0, most + 1},
      {"16 x 16, 1-bit clear codes", gifcraft::ClearsFirst(16, 16, most + 1, 0), false, 0, most + 1},
      {"16 x 16, 1-bit codes, a few clear codes", gifcraft::ClearsFirst(16, 16, 300, 0), true, 256, 300},
      // The walk ends at the last pixel's code, before the clear code after it.
      {"256 x 256, a clear code after every code", gifcraft::ClearAfterEveryCode(256, 256), true, 256 * 256, most - 1},
      {"1440 x 1440, the same (1.6 MB)", gifcraft::ClearAfterEveryCode(1440, 1440), false, most + 1, most + 1},
  };
  for (const auto& c : cases) {
    ASSERT_LT(c.gif.size(), size_t{2} << 20) << c.what;
    ui::GifCosts costs;
    auto r = ui::DecodeGIF(c.gif, &costs);
    EXPECT_EQ(costs.clear_codes, c.clear_codes) << c.what;
    EXPECT_EQ(costs.codes, c.codes) << c.what;
    EXPECT_EQ(ui::DecodeImage(c.gif).ok(), c.drawn) << c.what;
    if (!c.drawn) {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error().message(), "decode: clear codes beyond the work a picture may cost") << c.what;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message();
    // Every pixel decoded: none of the transparent canvas is left.
    for (size_t i = 0; i < r->rgba.size(); i += 4) {
      ASSERT_EQ(r->rgba[i + 3], 255) << c.what << ": pixel " << i / 4;
      ASSERT_GE(r->rgba[i], 160) << c.what << ": pixel " << i / 4;
    }
  }
}

// GIFs as encoders write them (giflib's, ffmpeg's: a clear code when their
// table is full: at most one in about 3800 codes) are drawn, their codes
// counted as the library reads them: one a pixel at most.
TEST(ImageDecode, EncodedGIFsAreDrawnWithTheirCodesCounted) {
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(size_t{1536} * 1024);
  for (auto& v : noise) v = static_cast<uint8_t>(rng());
  auto noisy = [&noise](int x, int y) { return noise[static_cast<size_t>(y) * 1536 + x]; };
  struct Case {
    std::string what, gif;
    int width, height;
  } cases[] = {
      // 1.8 MB of codes that hardly compress: the table fills again and again.
      {"giflib, 1280 x 1024 of noise", gifcraft::Encoded(1280, 1024, 8, noisy), 1280, 1024},
      {"giflib, interlaced, 16 colours", gifcraft::Encoded(300, 200, 4, noisy, true), 300, 200},
      // ffmpeg -f lavfi -i "nullsrc=s=128x128,geq=random(1)*255:128:128"
      //   -frames:v 1 -pix_fmt rgb8 noise-ffmpeg.gif
      {"ffmpeg, 128 x 128 of noise", Fixture("noise-ffmpeg.gif"), 128, 128},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.gif.empty()) << c.what;
    ASSERT_LT(c.gif.size(), size_t{2} << 20) << c.what;
    ui::GifCosts costs;
    auto r = ui::DecodeGIF(c.gif, &costs);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message();
    EXPECT_EQ(r->width, c.width) << c.what;
    EXPECT_EQ(r->height, c.height) << c.what;
    EXPECT_NE(Drawn(*r), "") << c.what;
    EXPECT_GT(costs.codes, 0) << c.what;
    EXPECT_LE(costs.codes, int64_t{c.width} * c.height) << c.what;
    EXPECT_GE(costs.clear_codes, 1) << c.what;  // every encoder starts with one
    EXPECT_LE(costs.clear_codes, 1 + costs.codes / 3800) << c.what;
  }
  // The noise's codes fill the table hundreds of times.
  ui::GifCosts noise_costs;
  ASSERT_TRUE(ui::DecodeGIF(cases[0].gif, &noise_costs).ok());
  EXPECT_GT(noise_costs.clear_codes, 300);
}

// A frame's rows go straight into the preview of a large screen: the
// same pixels as the whole screen drawn first and then shrunk, where the
// frame lies partly outside the screen, leaves most of it empty and has a
// transparent colour, its rows in order or interlaced.
TEST(ImageDecode, GIFFramesAreShrunkAsTheWholeScreenWouldBe) {
  auto colour = [](int x, int y) { return (x / 3 + y / 5 + x * y) % 16; };
  const int screen = 2100, left = 1500, top = 700, w = 1000, h = 600, clear = 5;
  for (bool interlaced : {false, true}) {
    std::string gif = gifcraft::Encoded(w, h, 4, colour, interlaced);
    ASSERT_FALSE(gif.empty());
    const size_t desc = 13 + 3 * 16;
    ASSERT_EQ(gif[desc], ',');
    gif.replace(6, 4, gifcraft::Le16(screen) + gifcraft::Le16(screen));
    gif.replace(desc + 1, 4, gifcraft::Le16(left) + gifcraft::Le16(top));
    gif.insert(desc, std::string("!\xF9\x04\x01\0\0", 6) + char(clear) + '\0');
    ui::Image canvas;
    canvas.width = canvas.height = screen;
    canvas.rgba.assign(size_t{screen} * screen * 4, 0);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w && left + x < screen; x++) {
        const int index = colour(x, y);
        if (index == clear) continue;
        uint8_t* p = &canvas.rgba[(static_cast<size_t>(top + y) * screen + left + x) * 4];
        p[0] = p[1] = p[2] = static_cast<uint8_t>(128 + index * 127 / 15), p[3] = 255;
      }
    const ui::Image want = ui::ShrinkImage(canvas, ui::PreviewFactor(screen, screen));
    auto r = ui::DecodeGIF(gif);
    ASSERT_TRUE(r.ok()) << interlaced << ": " << r.error().message();
    EXPECT_EQ(r->width, want.width);
    EXPECT_EQ(r->height, want.height);
    EXPECT_TRUE(r->rgba == want.rgba) << "interlaced " << interlaced;
  }
}

// Crafted PNGs that once made the reader allocate, inflate or read far
// beyond the picture they hold: each is refused at once or drawn at the
// cost of its picture.
TEST(ImageDecode, CraftedPNGsCostNoMoreThanTheirPicture) {
  // A chunk declaring 2 GiB - 1 bytes and holding none (41 bytes in all):
  // refused before the library takes memory for it, whatever its type.
  for (std::string type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL", "iCCP", "IDAT", "prVt"}) {
    const std::string png = pngcraft::ChunkBeyondFile(type);
    ASSERT_EQ(png.size(), 41u);
    ui::PngCosts costs;
    auto r = ui::DecodePNG(png, &costs);
    ASSERT_FALSE(r.ok()) << type;
    EXPECT_EQ(r.error().message(), "decode: PNG chunk longer than the file") << type;
    EXPECT_EQ(costs.library_peak, 0u) << type;
    EXPECT_EQ(ui::DecodeImage(png).error().message(), "decode: PNG chunk longer than the file") << type;
  }
  // Text is never inflated: 269 compressed text chunks of 8 KB, each 8 MB
  // of zeros, before a 64 x 64 picture. The picture is drawn, the library
  // passing over the text without a word (it warns of each text it
  // inflates beyond its bound) and holding less than one text would take.
  for (std::string type : {"zTXt", "iTXt"}) {
    const std::string png = pngcraft::CompressedTexts(type, 269);
    ASSERT_GT(png.size(), 2000000u);
    ui::PngCosts costs;
    auto r = ui::DecodePNG(png, &costs);
    ASSERT_TRUE(r.ok()) << type << ": " << r.error().message();
    EXPECT_EQ(r->width, 64);
    EXPECT_LT(costs.library_peak, size_t{1} << 20) << type;
    EXPECT_EQ(costs.library_warnings, 0) << type;
  }
  // Compressed data going on after the last row is damage, but the
  // library inflates it to find where the data ends: each byte of it is
  // counted as the 1032 bytes it may inflate to. Of a pixel-data chunk of
  // 2 MB going on with 2 GiB of zeros after the picture, the library is
  // given what the bound allows, and the picture is refused; with 8 MiB of
  // zeros, once the library finds them.
  const std::string trailing = pngcraft::TrailingZeros(int64_t{2} << 30);
  ASSERT_GT(trailing.size(), 2000000u);
  ui::PngCosts costs;
  auto r = ui::DecodePNG(trailing, &costs);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "decode: PNG data beyond the work a picture may cost");
  EXPECT_LT(costs.bytes_read, size_t{ui::kMaxPngWork / ui::kPngTailByteWork} + (16 << 10));
  r = ui::DecodePNG(pngcraft::TrailingZeros(8 << 20), &costs);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "decode: IDAT: Too much image data");
  EXPECT_LT(costs.work, ui::kMaxPngWork / 10);
  EXPECT_TRUE(ui::DecodePNG(pngcraft::Gradient(64)).ok());
}

// Photos of 24 megapixels within the 2 MiB a fetch reads are drawn (a PNG
// whose rows are not Paeth-filtered); a PNG is shrunk as its rows
// arrive, its reader holding the preview (the sums of one row of it, or of
// all of it for the passes of an interlaced one), never the picture.
TEST(ImageDecode, PhotosOf24MegapixelsAreDrawn) {
  struct Case {
    std::string what, bytes;
    int width, height;  // as decoded
  } cases[] = {
      {"RGB PNG", pngcraft::GradientPng(6000, 4000, false, false), 1200, 800},
      {"interlaced RGBA PNG of 15 MP", pngcraft::GradientPng(4800, 3200, true, true), 1200, 800},
      {"baseline JPEG", jpegcraft::Gradient(6000, 4000, false), 1500, 1000},
      {"progressive JPEG", jpegcraft::Gradient(6000, 4000, true), 1500, 1000},
  };
  for (const auto& c : cases) {
    ASSERT_LT(c.bytes.size(), size_t{2} << 20) << c.what;
    ui::PngCosts costs;
    auto img = c.what.find("PNG") != std::string::npos ? ui::DecodePNG(c.bytes, &costs) : ui::DecodeImage(c.bytes);
    ASSERT_TRUE(img.ok()) << c.what << ": " << img.error().message();
    EXPECT_EQ(img->width, c.width) << c.what;
    EXPECT_EQ(img->height, c.height) << c.what;
    // The middle of the gradient.
    const uint8_t* mid = &img->rgba[(static_cast<size_t>(c.height / 2) * c.width + c.width / 2) * 4];
    const RGBA want{127, 127, 160, 255};
    for (int ch = 0; ch < 4; ch++) EXPECT_NEAR(mid[ch], want[ch], 4) << c.what << " channel " << ch;
    EXPECT_NE(Drawn(*img), "") << c.what;
    if (costs.work == 0) continue;  // a JPEG
    const size_t preview = static_cast<size_t>(c.width) * c.height * 4;
    const size_t row = 6000 * 4;
    EXPECT_LE(costs.buffer_bytes, (c.what == "RGB PNG" ? preview + 1200 * 8 : preview * 3) + row) << c.what;
    EXPECT_LE(costs.work, ui::kMaxPngWork) << c.what;
  }
  // The progressive photo's ten scans walk 3.0 M blocks, four of them
  // refining the whole AC band (five units a block): 6.75 M in all. Its
  // last scan (a refinement of 0.375 M blocks) sent once more counts
  // 8.625 M, more than one picture may, though within 32 scans and 2 MiB:
  // refused as that scan starts.
  for (int extra : {0, 1}) {
    const std::string jpeg = jpegcraft::RepeatLastScan(cases[3].bytes, extra);
    ui::JpegCosts costs;
    auto r = ui::DecodeJPEG(jpeg, &costs);
    if (extra == 0) {
      EXPECT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(costs.work, 6'750'000);
      EXPECT_EQ(costs.scans, 10);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), "decode: scans beyond the work a picture may cost");
      EXPECT_EQ(costs.scans, 11);
    }
  }
}

// The work of a JPEG is counted per scan from what the library will do,
// whatever the bytes: each block of a scan, and, where the coefficients
// of the whole picture are kept, a sequential scan or a refinement of AC
// coefficients once more for every 16 coefficients of its band (the
// library looks at each in every block, even one that carries no bit).
// One grey all over, 256 x 256 (1024 blocks), so the refinement scans
// carry almost no data.
TEST(ImageDecode, JPEGWorkIsCountedPerScan) {
  jpegcraft::Layout l;
  l.width = l.height = 256, l.flat = true;
  struct Case {
    int components;
    bool progressive, scan_per_component;
    int repeats;  // of the last scan
    int64_t work;
    int scans;
  } cases[] = {
      {1, false, false, 0, 1024, 1},
      {3, false, false, 0, 1024 * 3 / 2, 1},  // 4:2:0
      // DC, AC 1-5, AC 6-63, refinement of 1-63, DC refinement, refinement
      // of 1-63 again.
      {1, true, false, 0, 1024 * (4 + 2 * 5), 6},
      {1, true, false, 20, 1024 * (4 + 22 * 5), 26},
      // 4:4:4 in one baseline scan for each component, the last sent 27
      // more times: every scan is decoded, each block whole.
      {3, false, true, 27, 1024 * 30 * 5, 30},
  };
  for (const auto& c : cases) {
    l.components = c.components, l.progressive = c.progressive, l.scan_per_component = c.scan_per_component;
    l.h_samp = l.v_samp = c.components == 1 || c.scan_per_component ? 1 : 2;
    const std::string jpeg = jpegcraft::RepeatLastScan(jpegcraft::Encode(l), c.repeats);
    ui::JpegCosts costs;
    auto r = ui::DecodeJPEG(jpeg, &costs);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(costs.work, c.work) << c.components << " " << c.progressive << " " << c.repeats;
    EXPECT_EQ(costs.scans, c.scans);
  }
}

// The work of a PNG is counted as the library reads it: each byte it is
// given, and each row at what a pixel of its layout costs at most with the
// row's filter, a Paeth-filtered row the most (the rows below are a random
// pattern, their costliest content).
TEST(ImageDecode, PNGWorkCountsEachByteAndEachRowByItsFilter) {
  const std::string pattern = pngcraft::RandomBytes(64, 50);
  struct Case {
    std::string what;
    uint32_t w, h;
    int depth, color;
    bool interlaced, transparency;
    char filter;
  } cases[] = {
      {"RGBA, Paeth", 64, 48, 8, 6, false, false, 4},
      {"RGBA, up", 64, 48, 8, 6, false, false, 2},
      {"RGBA, sub", 64, 48, 8, 6, false, false, 1},
      {"16-bit RGB with a transparent colour, Paeth", 40, 30, 16, 2, false, true, 4},
      {"16-bit RGB with a transparent colour, none", 40, 30, 16, 2, false, true, 0},
      {"interlaced 16-bit RGBA, Paeth", 33, 17, 16, 6, true, false, 4},
      {"interlaced 16-bit RGBA, average", 33, 17, 16, 6, true, false, 3},
      {"2-bit palette, Paeth", 50, 20, 2, 3, false, true, 4},
  };
  for (const auto& c : cases) {
    const std::string png =
        pngcraft::PatternRows(c.w, c.h, c.depth, c.color, c.interlaced, c.transparency, pattern, 0, c.filter);
    ui::PngCosts costs;
    auto r = ui::DecodePNG(png, &costs);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message();
    EXPECT_EQ(costs.bytes_read, png.size()) << c.what;
    EXPECT_EQ(costs.work, static_cast<int64_t>(png.size()) * ui::kPngByteWork +
                              static_cast<int64_t>(costs.buffer_bytes + costs.library_peak) * ui::kPngBufferByteWork +
                              ui::PngWork(c.w, c.h, c.depth, c.color, c.interlaced, c.filter == 4))
        << c.what;
  }
  // Rows of both kinds: each counts its own.
  const std::string mixed = pngcraft::StreamedPng(64, 48, 8, 6, false, [&](uint32_t y, uint32_t, uint32_t, uint32_t) {
    return char(y % 2 ? 4 : 2) + pattern + pattern + pattern + pattern;
  });
  ui::PngCosts costs;
  ASSERT_TRUE(ui::DecodePNG(mixed, &costs).ok());
  EXPECT_EQ(costs.work, static_cast<int64_t>(mixed.size()) * ui::kPngByteWork +
                            static_cast<int64_t>(costs.buffer_bytes + costs.library_peak) * ui::kPngBufferByteWork +
                            (ui::PngWork(64, 48, 8, 6, false, true) + ui::PngWork(64, 48, 8, 6, false, false)) / 2);
  for (int depth : {8, 16})
    for (int color : {0, 2, 4, 6})
      EXPECT_GT(ui::PngPixelWork(depth, color, true), ui::PngPixelWork(depth, color, false));
}

// The costliest rows and the costliest bytes are counted to the bound: a
// picture whose Paeth-filtered rows pass it is refused while it is read,
// the same picture filtered the cheaper way drawn; one within it is
// refused behind 1.8 MB of empty deflate blocks with tables of their own,
// which give the library tables to build and no byte. A 24 MP RGB photo
// within the 2 MiB a fetch reads is drawn however its rows are filtered:
// every row Paeth-filtered, its bytes the costliest, behind empty blocks
// up to 2 MiB, is the costliest of them.
TEST(ImageDecode, TheCostliestRowsAndBytesAreCountedToTheBound) {
  const std::string pattern = pngcraft::RandomBytes(64, 50);
  // 16-bit RGB with a transparent colour, the costliest Paeth-filtered
  // layout but one for the work of its other rows: the least side whose
  // Paeth-filtered rows alone pass the bound, and a tenth less.
  uint32_t over = 1024;
  while (ui::PngWork(over, over, 16, 2, false, true) <= ui::kMaxPngWork) over++;
  const uint32_t within = over * 9 / 10;
  struct Case {
    std::string what;
    uint32_t w, h;
    int depth, color;
    bool transparency;
    char filter;
    int64_t empty_eights;
    bool drawn;
    size_t least_size = 0;
  } cases[] = {
      {"16-bit RGB, Paeth, its rows past the bound", over, over, 16, 2, true, 4, 0, false},
      {"16-bit RGB, up, as large", over, over, 16, 2, true, 2, 0, true},
      {"16-bit RGB, Paeth, a tenth smaller", within, within, 16, 2, true, 4, 0, true},
      {"16-bit RGB, Paeth, a tenth smaller, behind empty blocks", within, within, 16, 2, true, 4, 19500, false},
      {"RGB photo 6000 x 4000, Paeth, behind empty blocks up to 2 MiB", 6000, 4000, 8, 2, false, 4, 20441, true,
       (size_t{2} << 20) - 1024},
  };
  for (const auto& c : cases) {
    const std::string png =
        pngcraft::PatternRows(c.w, c.h, c.depth, c.color, false, c.transparency, pattern, c.empty_eights, c.filter);
    ASSERT_LT(png.size(), size_t{2} << 20) << c.what;
    EXPECT_GT(png.size(), c.least_size) << c.what;
    ui::PngCosts costs;
    auto r = ui::DecodePNG(png, &costs);
    // The least it counts: its rows, bytes and buffers.
    const int64_t least = ui::PngWork(c.w, c.h, c.depth, c.color, false, c.filter == 4) +
                          static_cast<int64_t>(png.size()) * ui::kPngByteWork +
                          static_cast<int64_t>(costs.buffer_bytes + costs.library_peak) * ui::kPngBufferByteWork;
    if (c.drawn) {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message();
      EXPECT_GE(costs.work, least) << c.what;
      EXPECT_LE(costs.work, ui::kMaxPngWork) << c.what;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().message(), "decode: PNG data beyond the work a picture may cost") << c.what;
    EXPECT_GT(costs.work, ui::kMaxPngWork) << c.what;
    EXPECT_GT(least, ui::kMaxPngWork) << c.what;
  }
  // The blocks alone, before a 16 x 16 picture: counted, drawn.
  const std::string blocks = pngcraft::PatternRows(16, 16, 8, 6, false, false, pattern, 19500);
  ASSERT_GT(blocks.size(), 1790000u);
  ui::PngCosts costs;
  auto r = ui::DecodePNG(blocks, &costs);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(costs.work, static_cast<int64_t>(blocks.size()) * ui::kPngByteWork +
                            static_cast<int64_t>(costs.buffer_bytes + costs.library_peak) * ui::kPngBufferByteWork +
                            ui::PngWork(16, 16, 8, 6, false, true));
}

// A damaged picture shows the placeholder: the library reads the pixel
// data to its end, its check value and the checksum of every chunk, the
// last one too.
TEST(ImageDecode, DamagedPixelDataIsRefused) {
  // Stored as it is, a flipped byte of pixel data changes one sample, and
  // the check value alone tells.
  const std::string stored = pngcraft::Banded(32, 0, 1 << 20);
  ASSERT_TRUE(ui::DecodeImage(stored).ok());
  const size_t data = pngcraft::ChunkStarts(stored)[1] + 8;
  auto r = ui::DecodeImage(pngcraft::Flipped(stored, data + 200));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "decode: IDAT: incorrect data check");
  // Compressed and cut into chunks of 40 bytes: whatever byte of the pixel
  // data is flipped (the stream's header, its blocks, its check value), the
  // picture is refused or the same; and a damaged checksum of its last
  // chunk refuses it.
  const std::string banded = pngcraft::Banded(32, 9, 40);
  const auto want = ui::DecodeImage(banded);
  ASSERT_TRUE(want.ok()) << want.error().message();
  int refused = 0;
  size_t last = 0;
  for (size_t start : pngcraft::ChunkStarts(banded)) {
    if (banded.substr(start + 4, 4) != "IDAT") continue;
    last = start;
    for (size_t at = start + 8; at < start + 8 + pngcraft::ReadBe32(banded, start); at++) {
      auto flipped = ui::DecodeImage(pngcraft::Flipped(banded, at));
      if (!flipped.ok()) refused++;
      EXPECT_TRUE(!flipped.ok() || flipped->rgba == want->rgba) << at;
    }
  }
  EXPECT_GT(refused, 40);
  std::string crc = banded;
  crc[last + 8 + pngcraft::ReadBe32(banded, last)] ^= 1;
  r = ui::DecodeImage(crc);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "decode: IDAT: CRC error");
}

// A JPEG whose data runs out is not drawn: before its first row of blocks
// is decoded (tables, frame and scan headers, then nothing, the end
// marker, or a byte or a few of data) it holds no picture data; after it,
// it is cut short (the bytes end) or, ended by its end marker too early,
// damaged as the library sees it (the data runs into a marker).
TEST(ImageDecode, JPEGWhoseDataRunsOutIsRefused) {
  const std::string none = "decode: no picture data", cut = "decode: picture data cut short";
  const std::string damaged = "decode: picture data damaged to its end";
  struct Case {
    std::string file;
    size_t kept;      // bytes of scan data kept
    std::string end;  // what follows them
    std::string error;
  } cases[] = {
      {"baseline.jpg", 0, "", none},
      {"baseline.jpg", 0, "\xFF\xD9", none},
      {"baseline.jpg", 0, std::string("\0\xFF\xD9", 3), none},
      {"baseline.jpg", 0, std::string("\0", 1), none},
      // 36 bytes of data, two rows of blocks: the first is whole after 25.
      {"baseline.jpg", 12, "", none},
      {"baseline.jpg", 12, "\xFF\xD9", none},
      {"baseline.jpg", 30, "", cut},
      {"baseline.jpg", 30, "\xFF\xD9", damaged},
      {"baseline.jpg", 36, "", cut},  // all its data, no end marker
      {"baseline.jpg", 36, "\xFF", cut},
      // The first scan (colours of every block, coarse) is whole after 8.
      {"progressive.jpg", 4, "\xFF\xD9", none},
      {"progressive.jpg", 12, "", cut},
  };
  for (const auto& c : cases) {
    const std::string jpeg = Fixture(c.file);
    const size_t data = jpegcraft::ScanData(jpeg);
    ASSERT_NE(data, std::string::npos);
    const std::string what = c.file + " with " + std::to_string(c.kept) + " bytes and " + std::to_string(c.end.size());
    auto r = ui::DecodeImage(jpeg.substr(0, data + c.kept) + c.end);
    ASSERT_FALSE(r.ok()) << what;
    EXPECT_EQ(r.error().message(), c.error) << what;
  }
  // Whole, the same data is drawn.
  EXPECT_TRUE(ui::DecodeImage(Fixture("baseline.jpg")).ok());
}

// Only Huffman-coded JPEGs are decoded: an arithmetic-coded one (which
// cameras and common encoders do not write, and whose decoding costs the
// same per block whatever few bytes stand for the blocks) is refused from
// its frame header, before any of its data is decoded, whatever its size
// or how little data follows; so are the kinds the library does not
// decode (lossless, hierarchical).
TEST(ImageDecode, JPEGsNotHuffmanCodedAreRefusedFromTheirHeader) {
  jpegcraft::Layout sequential, progressive_grey;
  sequential.arithmetic = true, sequential.h_samp = sequential.v_samp = 1;
  progressive_grey.arithmetic = progressive_grey.progressive = true;
  progressive_grey.components = 1, progressive_grey.h_samp = progressive_grey.v_samp = 1;
  const std::string grey = jpegcraft::Encode(progressive_grey);
  const std::string near_empty = std::string("\0\xFF\xD9", 3);
  struct Case {
    std::string what, bytes;
  } cases[] = {
      {"sequential 4:4:4", jpegcraft::Encode(sequential)},
      {"sequential 4:4:4 announcing 16384 x 10920", jpegcraft::WithSize(jpegcraft::Encode(sequential), 16384, 10920)},
      {"progressive grey", grey},
      {"progressive grey announcing 16384 x 3072, last scan sent 4 more times",
       jpegcraft::RepeatLastScan(jpegcraft::WithSize(grey, 16384, 3072), 4)},
      {"cut after its scan header, then 00 FF D9", jpegcraft::CutAfterScanHeader(grey, near_empty)},
  };
  for (const auto& c : cases) {
    ASSERT_LT(c.bytes.size(), 2000u) << c.what;
    auto r = ui::DecodeImage(c.bytes);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().message(), "decode: arithmetic-coded JPEG") << c.what;
  }
  // Its Huffman-coded twin is decoded, and refused only when cut short.
  progressive_grey.arithmetic = false;
  EXPECT_TRUE(ui::DecodeImage(jpegcraft::Encode(progressive_grey)).ok());
  auto cut = ui::DecodeImage(jpegcraft::CutAfterScanHeader(jpegcraft::Encode(progressive_grey), near_empty));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message(), "decode: no picture data");
  // Lossless (SOF3) and hierarchical (SOF5) frames.
  for (char kind : {'\xC3', '\xC5'}) {
    std::string jpeg = Fixture("baseline.jpg");
    const size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    jpeg[sof + 1] = kind;
    auto r = ui::DecodeImage(jpeg);
    ASSERT_FALSE(r.ok()) << int(kind);
    EXPECT_EQ(r.error().message().rfind("decode: ", 0), 0u) << r.error().message();
  }
}

// A JPEG with a restart marker after every MCU whose data lost 3 bytes in
// one interval, the first or a later one, is drawn: the library takes up
// the next interval at its marker, so only the blocks of the damaged one
// differ from the whole picture. A scan of restart markers alone still
// carries no picture.
TEST(ImageDecode, JPEGWithADamagedRestartIntervalIsDrawn) {
  jpegcraft::Layout l;
  l.width = 2000, l.height = 1000, l.restart_mcus = 1;
  const std::string whole = jpegcraft::Encode(l);
  auto want = ui::DecodeImage(whole);
  ASSERT_TRUE(want.ok()) << want.error().message();
  for (int interval : {0, 1, 300, 7000}) {
    const std::string damaged = jpegcraft::DropFromInterval(whole, interval, 3);
    ASSERT_EQ(damaged.size(), whole.size() - 3) << interval;
    auto r = ui::DecodeImage(damaged);
    ASSERT_TRUE(r.ok()) << interval << ": " << r.error().message();
    ASSERT_EQ(r->rgba.size(), want->rgba.size());
    size_t differ = 0;
    for (size_t i = 0; i < r->rgba.size(); i += 4) differ += std::memcmp(&r->rgba[i], &want->rgba[i], 4) != 0;
    EXPECT_GT(differ, 0u) << interval;
    EXPECT_LT(differ, r->rgba.size() / 4 / 1000) << interval;  // one MCU of 7875, and its edges
  }
  for (std::string scan : {"\xFF\xD0\xFF\xD9", "\xFF\xD0\xFF\xD1\xFF\xD2", "\xFF\xD0"}) {
    auto r = ui::DecodeImage(jpegcraft::CutAfterScanHeader(whole, scan));
    ASSERT_FALSE(r.ok()) << scan.size();
    EXPECT_EQ(r.error().message(), "decode: no picture data") << scan.size();
  }
}

TEST(ImageDecode, RefusesBrokenPictures) {
  std::string png = Fixture("stripes.png");
  EXPECT_FALSE(ui::DecodeImage(png.substr(0, png.size() / 2)).ok());
  EXPECT_FALSE(ui::DecodeImage("not an image").ok());
}

TEST(ImageDecode, OnlyPNGJPEGAndGIFReachTheDecoder) {
  EXPECT_EQ(ui::DecodeImage(Fixture("gradient.jpg"))->width, 16);
  EXPECT_EQ(ui::DecodeImage(Fixture("tiny.gif"))->height, 4);
  // A 16-bit PNM header with no pixels after it: 20 bytes that once made
  // the decoder read far past its buffer. Other formats are refused unread.
  for (std::string other : {std::string("P6\n1000 1000\n65535\n"), std::string("P5\n1 1\n255\nx"),
                            std::string("BM") + std::string(60, '\0'), std::string("\x38\x42\x50\x53\0\x01", 6)}) {
    auto r = ui::DecodeImage(other);
    ASSERT_FALSE(r.ok()) << other;
    EXPECT_EQ(r.error().message(), "unknown image format");
  }
}

// Mutated pictures of every format a server might send: whatever the bytes,
// decoding answers a picture or an error, within the sanitizers' view.
TEST(ImageDecode, MutatedPicturesNeverCrash) {
  const std::vector<std::string> seeds = {Fixture("stripes.png"),    Fixture("gradient.jpg"),
                                          Fixture("tiny.gif"),       Fixture("progressive.jpg"),
                                          Fixture("cmyk.jpg"),       Fixture("frame-transparent.gif"),
                                          Fixture("interlaced.gif"), "P6\n2 2\n65535\n" + std::string(24, '\x7f'),
                                          "P6\n1000 1000\n65535\n"};
  std::mt19937 rng(1);
  int decoded = 0;
  for (int round = 0; round < 3000; round++) {
    std::string bytes = seeds[round % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !bytes.empty(); e++) {
      size_t at = rng() % bytes.size();
      switch (rng() % 4) {
        case 0:
          bytes[at] = static_cast<char>(rng());
          break;  // new byte
        case 1:
          bytes[at] ^= static_cast<char>(1u << (rng() % 8));
          break;  // flipped bit
        case 2:
          bytes.resize(at);
          break;  // cut short
        default:
          bytes.insert(at, std::string(1 + rng() % 8, static_cast<char>(rng())));
          break;
      }
    }
    auto r = ui::DecodeImage(bytes);
    if (r.ok()) {
      decoded++;
      EXPECT_EQ(r->rgba.size(), static_cast<size_t>(r->width) * r->height * 4);
    }
  }
  EXPECT_GT(decoded, 0);
}

}  // namespace
