#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/log.h"
#include "effects/effects.h"
#include "fakes/image_host.h"
#include "jpeg_craft.h"
#include "png_craft.h"
#include "support/temp_home.h"
#include "ui/image.h"
#include "ui/style.h"
#include "ui_test_helpers.h"

namespace {

ui::Image Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  ui::Image img{w, h, {}};
  for (int i = 0; i < w * h; i++) img.rgba.insert(img.rgba.end(), {r, g, b, a});
  return img;
}

using uitest::Fixture;

TEST(ImageDarkness, Threshold) {
  EXPECT_TRUE(ui::IsImageTooDark(ui::Image{}));
  EXPECT_TRUE(ui::IsImageTooDark(Solid(3, 3, 0, 0, 0)));
  EXPECT_TRUE(ui::IsImageTooDark(Solid(3, 3, 255, 255, 255, 0)));  // transparent counts as black
  EXPECT_TRUE(ui::IsImageTooDark(Solid(3, 3, 5, 5, 4)));           // mean 14
  EXPECT_FALSE(ui::IsImageTooDark(Solid(3, 3, 5, 5, 5)));          // mean 15
  // Premultiplied in 16 bits and cut back to 8: 10 at alpha 128 keeps 5
  // per channel (15), at alpha 120 only 4 (12), where rounding would give 5.
  EXPECT_FALSE(ui::IsImageTooDark(Solid(3, 3, 10, 10, 10, 128)));
  EXPECT_TRUE(ui::IsImageTooDark(Solid(3, 3, 10, 10, 10, 120)));
}

TEST(ImageDarkness, SamplesEveryStep) {
  // 5x5: all 25 pixels are sampled; one bright pixel among black ones
  // lifts the mean to 765/25 = 30.
  ui::Image small = Solid(5, 5, 0, 0, 0);
  for (int c = 0; c < 3; c++) small.rgba[(4 * 5 + 4) * 4 + c] = 255;
  EXPECT_FALSE(ui::IsImageTooDark(small));

  // 20x35: steps 2 and 3, so x = 0,2,..,18 and y = 0,3,..,33 (10 x 12 samples).
  // Bright pixels only on odd columns are never seen.
  ui::Image odd = Solid(20, 35, 0, 0, 0);
  for (int y = 0; y < 35; y++)
    for (int x = 1; x < 20; x += 2)
      for (int c = 0; c < 3; c++) odd.rgba[(y * 20 + x) * 4 + c] = 255;
  EXPECT_TRUE(ui::IsImageTooDark(odd));
  // One bright sampled pixel at (2, 3): 765 / 120 = 6, still dark; two
  // rows of sampled pixels (20 samples) give 765*20/120 = 127.
  ui::Image rows = Solid(20, 35, 0, 0, 0);
  for (int x = 0; x < 20; x++)
    for (int y : {3, 6})
      for (int c = 0; c < 3; c++) rows.rgba[(y * 20 + x) * 4 + c] = 255;
  EXPECT_FALSE(ui::IsImageTooDark(rows));
}

TEST(ImageProtocols, ProposalOrder) {
  using P = ui::ImageProtocol;
  struct Case {
    ui::TerminalTraits t;
    std::vector<P> want;
  } cases[] = {
      {{"xterm-256color", "", false, false}, {P::HalfBlocks}},
      {{"xterm-kitty", "", false, false}, {P::Kitty, P::HalfBlocks}},
      {{"xterm", "", true, false}, {P::Kitty, P::HalfBlocks}},
      {{"xterm", "iTerm.app", false, false}, {P::ITerm2, P::HalfBlocks}},
      {{"xterm", "WezTerm", false, true}, {P::ITerm2, P::Sixel, P::HalfBlocks}},
      {{"foot", "", false, true}, {P::Sixel, P::HalfBlocks}},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::ProposeProtocols(c.t), c.want) << c.t.term << "/" << c.t.term_program;
}

TEST(ImageDraw, HalfBlocksOfPNGFixture) {
  auto img = ui::DecodeImage(Fixture("stripes.png"));  // rows red, green, blue, white
  ASSERT_TRUE(img.ok()) << img.error().message();
  ASSERT_EQ(img->width, 4);
  std::string out;
  {
    effects::Override fx;
    fx.color(ui::ColorProfile::TrueColor);
    out = ui::DrawImage(*img, ui::ImageProtocol::HalfBlocks, 4, 2, 8, 16);
  }
  auto cell = [](const char* fg, const char* bg) { return std::string("\x1b[38;2;") + fg + "m\x1b[48;2;" + bg + "m▀"; };
  std::string line1, line2;
  for (int i = 0; i < 4; i++) line1 += cell("255;0;0", "0;255;0");
  for (int i = 0; i < 4; i++) line2 += cell("0;0;255", "255;255;255");
  EXPECT_EQ(out, line1 + "\x1b[0m\n" + line2 + "\x1b[0m\n");
}

TEST(ImageDraw, OtherProtocolsFrameTheirData) {
  auto img = ui::DecodeImage(Fixture("stripes.png"));
  ASSERT_TRUE(img.ok());
  std::string kitty = ui::DrawImage(*img, ui::ImageProtocol::Kitty, 4, 2, 8, 16);
  EXPECT_EQ(kitty.rfind("\x1b_Ga=T,f=32,s=32,v=32,c=4,r=2,m=1;", 0), 0u) << kitty.substr(0, 40);
  std::string iterm = ui::DrawImage(*img, ui::ImageProtocol::ITerm2, 4, 2, 8, 16);
  EXPECT_EQ(iterm.rfind("\x1b]1337;File=inline=1;", 0), 0u);
  EXPECT_EQ(iterm.back(), '\a');
  std::string sixel = ui::DrawImage(*img, ui::ImageProtocol::Sixel, 1, 1, 8, 16);
  EXPECT_EQ(sixel.rfind("\x1bPq\"1;1;8;8", 0), 0u);
  EXPECT_EQ(sixel.substr(sixel.size() - 2), "\x1b\\");
}

TEST(ImageDraw, ADumbTerminalGetsNoPicture) {
  std::string png = Fixture("stripes.png");
  effects::Override fx;
  fx.images([&](const std::string&) -> core::Result<std::string> { return png; })
      .image_protocol(ui::ImageProtocol::HalfBlocks)
      .config(&platform::Config::term, std::string("dumb"));
  EXPECT_FALSE(ui::TerminalSupportsImages());
  EXPECT_EQ(ui::RenderImageFromURL("http://pictures.test/a.png", 24, 12), "");
  effects::Override xterm;
  xterm.config(&platform::Config::term, std::string("xterm"));
  EXPECT_NE(ui::RenderImageFromURL("http://pictures.test/a.png", 24, 12), "");
}

// A picture that is not shown leaves its reason in the command log, and
// the card its placeholder: a refused JPEG (arithmetic-coded), a PNG whose
// pixel data is damaged (one byte flipped, its chunk's checksum made
// right) and one that cannot be fetched.
TEST(ImageDraw, APictureNotShownLogsWhy) {
  testsupport::TempHome home;
  ASSERT_TRUE(core::log::Init("pictures.log", "v", "info"));
  jpegcraft::Layout arithmetic;
  arithmetic.arithmetic = true;
  const std::string jpeg = jpegcraft::Encode(arithmetic);
  const std::string banded = pngcraft::Banded(32, 0, 1 << 20);
  const std::string damaged = pngcraft::Flipped(banded, pngcraft::ChunkStarts(banded)[1] + 200);
  effects::Override fx;
  fx.images([&](const std::string& url) -> core::Result<std::string> {
      if (url.find("gone") != std::string::npos) return core::Error::Plain("HTTP 404");
      return url.find(".png") != std::string::npos ? damaged : jpeg;
    })
      .image_protocol(ui::ImageProtocol::HalfBlocks)
      .config(&platform::Config::term, std::string("xterm"));
  EXPECT_EQ(ui::RenderImageFromURL("http://pictures.test/a.jpg?token=secret", 24, 12), "");
  EXPECT_EQ(ui::RenderImageFromURL("http://pictures.test/gone.jpg", 24, 12), "");
  EXPECT_EQ(ui::RenderImageFromURL("http://pictures.test/banded.png", 24, 12), "");
  std::ifstream in(core::log::LogFilePath());
  std::stringstream text;
  text << in.rdbuf();
  core::log::Shutdown();
  EXPECT_NE(text.str().find(R"("err":"decode: arithmetic-coded JPEG")"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find(R"("err":"HTTP 404")"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find(R"("err":"decode: IDAT: incorrect data check")"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("secret"), std::string::npos) << text.str();
}

TEST(ImageFetch, StatusRedirectsHeadersAndSchemes) {
  fakes::ImageHost host;
  std::string png = Fixture("stripes.png");
  host.Serve("/a.png", 200, png);
  host.Serve("/gone.png", 404, "missing");
  host.Redirect("/old.png", "/a.png");
  host.Serve("/big.png", 200, png + std::string(3 * 1024 * 1024, '\0'));

  auto ok = ui::FetchImage(host.URL() + "/old.png");
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->height, 4);
  // Trailing bytes past the 2 MiB cap are never read; what was read decodes.
  EXPECT_TRUE(ui::FetchImage(host.URL() + "/big.png").ok());

  auto gone = ui::FetchImage(host.URL() + "/gone.png");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message(), "HTTP 404");
  EXPECT_EQ(ui::RenderImageFromURL(host.URL() + "/gone.png", 24, 12), "");

  for (const auto& req : host.Requests()) {
    EXPECT_EQ(req.headers.count("Authorization"), 0u);
    EXPECT_EQ(req.headers.count("Cookie"), 0u);
  }
  EXPECT_FALSE(ui::FetchImage("file:///etc/passwd").ok());
  host.Redirect("/to-file", "file:///etc/passwd");
  EXPECT_FALSE(ui::FetchImage(host.URL() + "/to-file").ok());
}

TEST(ImageFetch, BodyCutAtTwoMebibytes) {
  fakes::ImageHost host;
  std::string png = Fixture("stripes.png");
  // A valid picture with a 2 MiB text chunk before its pixel data: it
  // decodes whole, but the part read under the cap does not.
  const uint32_t n = 2 * 1024 * 1024;
  std::string chunk = {char(n >> 24), char(n >> 16 & 255), char(n >> 8 & 255), char(n & 255)};
  chunk += "tEXt" + std::string(n, 'x') + std::string(4, '\0');
  std::string padded = png.substr(0, 33) + chunk + png.substr(33);
  ASSERT_TRUE(ui::DecodeImage(padded).ok());
  host.Serve("/long.png", 200, padded);
  auto cut = ui::FetchImage(host.URL() + "/long.png");
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message(),
            "larger than the 2097152 bytes a fetch reads: decode: PNG chunk longer than the file");
  // A photo of exactly 2 MiB is read whole and drawn; one byte more is cut.
  const std::string photo = jpegcraft::Gradient(640, 480, false);
  host.Serve("/whole.jpg", 200, jpegcraft::Padded(photo, n));
  host.Serve("/over.jpg", 200, jpegcraft::Padded(photo, n + 1));
  auto whole = ui::FetchImage(host.URL() + "/whole.jpg");
  EXPECT_TRUE(whole.ok()) << whole.error().message();
  auto over = ui::FetchImage(host.URL() + "/over.jpg");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message(), "larger than the 2097152 bytes a fetch reads: decode: picture data cut short");
}

}  // namespace
