// Pictures cut by the fetch cap, cut short or damaged: each is drawn only
// when it can be decoded whole, and one not drawn leaves its reason in the
// command log.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "core/log.h"
#include "effects/effects.h"
#include "gif_craft.h"
#include "jpeg_craft.h"
#include "png_craft.h"
#include "support/temp_home.h"
#include "ui/image.h"
#include "ui_test_helpers.h"

namespace {

// 2 × 1024 × 1024 = 2097152, the figure in kLarger's text.
constexpr size_t kCap = 2 * 1024 * 1024;  // what a fetch reads
const std::string kLarger = "larger than the 2097152 bytes a fetch reads: ";

// Reads the whole log; callers take its size before a render and keep only the text added after
// it.
std::string LogText() {
  std::ifstream in(core::log::LogFilePath());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `bytes` with [from, to) overwritten by random bytes other than FF (so no
// marker is made).
std::string Overwritten(std::string bytes, size_t from, size_t to) {
  // A fixed seed makes the damage identical on every run; % 255 gives 0..254, so 0xFF never
  // appears.
  std::mt19937 random(7);
  for (size_t i = from; i < to; i++) bytes[i] = static_cast<char>(random() % 255);
  return bytes;
}

// A GIF comment of n bytes.
std::string Comment(size_t n) {
  // 0x21 0xFE opens a GIF comment extension. The text follows in sub-blocks of at most 255 bytes,
  // each led by its length, and a zero ends them: n = 300 gives blocks of 255 and 45, then 0.
  std::string out = "\x21\xFE";
  for (; n > 0; n -= std::min<size_t>(n, 255))
    out += char(std::min<size_t>(n, 255)) + std::string(std::min<size_t>(n, 255), 'x');
  return out + '\0';
}

// A 1600 × 1200 photo at the given sampling; 2, 2 is 4:2:0.
jpegcraft::Layout Photo(int h_samp, int v_samp, bool progressive) {
  jpegcraft::Layout l;
  l.width = 1600, l.height = 1200, l.h_samp = h_samp, l.v_samp = v_samp, l.progressive = progressive;
  return l;
}

// Each kind of cut or damage, and everyday pictures beside them, fetched
// and drawn at a detail view's size: drawn, or not drawn with the reason
// logged. A picture the cap cut is named as larger than the cap; a GIF
// whose first frame lies within it is drawn all the same.
TEST(ImageDamage, EachKindIsDrawnOrNotWithItsReason) {
  const std::string baseline = jpegcraft::Encode(Photo(2, 2, false));
  const std::string progressive = jpegcraft::Encode(Photo(2, 2, true));
  jpegcraft::Layout restarts = Photo(2, 2, false);
  // A restart marker every four MCUs, giving the many intervals checked below.
  restarts.restart_mcus = 4;
  const std::string restarted = jpegcraft::Encode(restarts);
  const int last_interval = jpegcraft::RestartMarkers(restarted);
  jpegcraft::Layout grey = Photo(1, 1, false), per_component = Photo(2, 2, false);
  grey.components = 1, per_component.scan_per_component = true;
  // `data` is where the scan data starts; `middle` lies halfway between there and the end of the
  // file.
  const size_t data = jpegcraft::ScanData(baseline), middle = (data + baseline.size()) / 2;
  const size_t progressive_data = jpegcraft::ScanData(progressive);
  // The photo stays far below the cap, so Padded alone decides where the cap falls.
  ASSERT_LT(baseline.size(), kCap / 4);

  const std::string gif = gifcraft::Encoded(64, 64, 2, [](int x, int y) { return (x + y) % 4; });
  // 13 bytes of header and screen descriptor plus four colours × 3 bytes; a comment inserted here
  // comes before the frame.
  const size_t gif_head = 13 + 12;                                    // screen and its table of four colours
  const std::string stored_png = pngcraft::Banded(1000, 0, 1 << 16);  // 3 MB, not compressed
  std::string black_rows;
  // Each row is a filter byte plus four grey pixels of 0: four rows of five zero bytes.
  for (int y = 0; y < 4; y++) black_rows += std::string(5, '\0');
  const std::string black = pngcraft::PngHeader(4, 4, 8, 0, false) +
                            pngcraft::Chunk("IDAT", pngcraft::Deflate(black_rows)) + pngcraft::Chunk("IEND", "");
  // A small progressive JPEG whose header claims 6000 × 4000. The figures fit two bytes per
  // coefficient: at 4:4:4, 6000·4000·3·2 = 144,000,000 bytes ≈ 137.3 MiB, shown as 138; at 4:2:2,
  // 6000·4000·2·2 = 96,000,000 ≈ 91.6 MiB, shown as 92.
  auto announcing = [](int h_samp, int v_samp) {
    jpegcraft::Layout small;
    small.h_samp = h_samp, small.v_samp = v_samp, small.progressive = true;
    return jpegcraft::WithSize(jpegcraft::Encode(small), 6000, 4000);
  };
  std::string flipped = baseline, flipped_restarted = restarted;
  // Flips one bit inside the scan data of each photo.
  flipped[data + 1000] ^= 0x10;
  flipped_restarted[jpegcraft::ScanData(restarted) + 40] ^= 0x10;

  struct Case {
    std::string what, body;
    // When not empty, the exact text expected in the log's "err" field.
    std::string reason;  // empty: drawn
  } cases[] = {
      // The cap.
      {"a photo whose data the cap cut", jpegcraft::Padded(baseline, kCap + (baseline.size() - data) / 2),
       kLarger + "decode: picture data cut short"},
      {"a progressive photo whose data the cap cut", jpegcraft::Padded(progressive, kCap + progressive.size() / 3),
       kLarger + "decode: picture data cut short"},
      {"a photo of exactly the cap", jpegcraft::Padded(baseline, kCap), ""},
      {"a photo one byte over the cap", jpegcraft::Padded(baseline, kCap + 1),
       kLarger + "decode: picture data cut short"},
      {"a photo over the cap with bytes after its end marker",
       jpegcraft::Padded(baseline, kCap - 10) + std::string(20, 'x'), ""},
      {"a PNG the cap cut", stored_png, kLarger + "decode: PNG chunk longer than the file"},
      {"a GIF going on past the cap after its first frame", gif.substr(0, gif.size() - 1) + Comment(kCap) + ";", ""},
      {"a GIF whose first frame the cap cut", gif.substr(0, gif_head) + Comment(kCap) + gif.substr(gif_head),
       kLarger + "decode: Failed to read from given file"},
      // Cut short.
      {"a photo cut after half its bytes", baseline.substr(0, baseline.size() / 2), "decode: picture data cut short"},
      {"a photo cut after nine tenths", baseline.substr(0, baseline.size() * 9 / 10), "decode: picture data cut short"},
      {"a photo without its last byte", baseline.substr(0, baseline.size() - 1), "decode: picture data cut short"},
      {"a photo without its end marker", baseline.substr(0, baseline.size() - 2), "decode: picture data cut short"},
      {"a progressive photo cut after half", progressive.substr(0, progressive.size() / 2),
       "decode: picture data cut short"},
      {"a photo whose data ends at its end marker", baseline.substr(0, middle) + "\xFF\xD9",
       "decode: picture data damaged to its end"},
      // Damaged.
      {"a photo with a byte flipped", flipped, "decode: picture data damaged to its end"},
      {"a photo whose second half is overwritten", Overwritten(baseline, middle, baseline.size() - 2),
       "decode: picture data damaged to its end"},
      {"a progressive photo whose last half is overwritten",
       Overwritten(progressive, (progressive_data + progressive.size()) / 2, progressive.size() - 2),
       "decode: picture data damaged to its end"},
      {"a photo with restart markers, damaged up to one", jpegcraft::DropFromInterval(restarted, 1, 3), ""},
      {"a photo with restart markers, a byte flipped", flipped_restarted, ""},
      {"a photo with restart markers, damaged in its last interval",
       jpegcraft::DropFromInterval(restarted, last_interval, 3), "decode: picture data damaged to its end"},
      {"a photo with bytes after its end marker", baseline + "\x00\xFF\xD8\xFFjunk", ""},
      {"a photo without Huffman tables", jpegcraft::WithoutHuffmanTables(baseline), ""},
      // Everyday pictures.
      {"a baseline photo", baseline, ""},
      {"a progressive photo", progressive, ""},
      {"a photo with restart markers", restarted, ""},
      {"a 4:4:4 photo", jpegcraft::Encode(Photo(1, 1, false)), ""},
      {"a progressive 4:2:2 photo", jpegcraft::Encode(Photo(2, 1, true)), ""},
      {"a grey photo", jpegcraft::Encode(grey), ""},
      {"a photo written a scan per component", jpegcraft::Encode(per_component), ""},
      {"a CMYK picture", uitest::Fixture("cmyk.jpg"), ""},
      // Refused for what it would cost, or too dark to see.
      {"a progressive 4:4:4 JPEG of 6000 x 4000", announcing(1, 1),
       "image too large: 6000x4000 keeps 138 MiB of coefficients, more than 72 MiB"},
      {"a progressive 4:2:2 JPEG of 6000 x 4000", announcing(2, 1),
       "image too large: 6000x4000 keeps 92 MiB of coefficients, more than 72 MiB"},
      {"a black PNG", black, "too dark to see"},
  };
  // These checks make sure the crafted inputs are what the cases claim: the tables were really
  // removed, the padding hits the cap exactly, there are enough intervals, and the PNG passes the
  // cap.
  ASSERT_NE(jpegcraft::WithoutHuffmanTables(baseline).size(), baseline.size());
  ASSERT_EQ(jpegcraft::Padded(baseline, kCap).size(), kCap);
  ASSERT_GT(last_interval, 10);
  ASSERT_GT(stored_png.size(), kCap);

  // The temporary home gives the log file a place to live, and the log is then set up at info
  // level.
  testsupport::TempHome home;
  ASSERT_TRUE(core::log::Init("pictures.log", "v", "info"));
  std::string body;
  effects::Override fx;
  // Every fetch returns whatever `body` holds, and the loop sets it for each case.
  fx.images([&](const std::string&) -> core::Result<std::string> { return body; })
      .image_protocol(ui::ImageProtocol::HalfBlocks)
      .config(&platform::Config::term, std::string("xterm"));
  for (const auto& c : cases) {
    body = c.body;
    // The log's size before this case, so `line` holds only what this render logged.
    const size_t logged = LogText().size();
    // 24 × 12 is the detail view's size.
    const std::string drawn = ui::RenderImageFromURL("http://pictures.test/p", 24, 12);
    const std::string line = LogText().substr(logged);
    if (c.reason.empty()) {
      EXPECT_NE(drawn, "") << c.what << ": " << line;
      // A drawn picture must log nothing.
      EXPECT_EQ(line, "") << c.what;
    } else {
      EXPECT_TRUE(drawn.empty()) << c.what;
      // The closing quote is part of the match, so the reason has to match right to its end.
      EXPECT_NE(line.find(R"("err":")" + c.reason + '"'), std::string::npos) << c.what << ": " << line;
    }
  }
  // Closes the log before the temporary home is removed.
  core::log::Shutdown();
}

}  // namespace
