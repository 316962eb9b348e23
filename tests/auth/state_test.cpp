// The sign-in state file, the saved QR image and the terminal QR code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "auth/auth_fixture.h"
#include "auth/qrcode.h"
#include "auth/state.h"
#include "core/base64.h"
#include "support/temp_home.h"

namespace {

using StateTest = authtest::SignInTest;

TEST_F(StateTest, SavedStateIsPrivateIndentedAndReadsBack) {
  std::string path = auth::StateFilePath();
  EXPECT_EQ(path, DataPath("device_auth_state.json"));
  auth::DeviceAuthState st{"dev-1", "dc<&>", 3, "QUJD"};
  ASSERT_FALSE(auth::SaveState(path, st));
  EXPECT_EQ(testsupport::ReadText(path),
            "{\n  \"device_id\": \"dev-1\",\n  \"device_code\": \"dc\\u003c\\u0026\\u003e\",\n"
            "  \"interval\": 3,\n  \"qr_code\": \"QUJD\"\n}");
  EXPECT_EQ(testsupport::FileMode(path), 0600u);
  EXPECT_EQ(testsupport::FileMode(home_ + "/.mivocli"), 0700u);
  auto back = auth::LoadState(path);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->device_code, "dc<&>");
  EXPECT_EQ(back->interval, 3u);
  EXPECT_EQ(back->qr_code, "QUJD");

  // Without a QR image the member is left out; an old file is replaced.
  ASSERT_FALSE(auth::SaveState(path, {"dev-2", "dc-2", 0, ""}));
  EXPECT_EQ(testsupport::ReadText(path),
            "{\n  \"device_id\": \"dev-2\",\n  \"device_code\": \"dc-2\",\n  \"interval\": 0\n}");
}

TEST_F(StateTest, LoadStateFaults) {
  std::string path = DataPath("device_auth_state.json");
  auto missing = auth::LoadState(path);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().message().starts_with("read state " + path + ": ")) << missing.error().message();

  std::filesystem::create_directories(home_ + "/.mivocli");
  for (const char* text : {"not json", "[1]", R"({"interval":-2})", R"({"device_code":5})"}) {
    std::ofstream(path) << text;
    auto bad = auth::LoadState(path);
    ASSERT_FALSE(bad.ok()) << text;
    EXPECT_TRUE(bad.error().message().starts_with("unmarshal state: ")) << bad.error().message();
  }
  std::ofstream(path) << R"({"device_id":"d"})";
  auto partial = auth::LoadState(path);
  ASSERT_TRUE(partial.ok());
  EXPECT_EQ(partial->device_code, "");
  EXPECT_EQ(partial->interval, 0u);
}

TEST_F(StateTest, QRImageIsWrittenOnlyFromValidBase64) {
  std::string path = home_ + "/qr.png";
  ASSERT_FALSE(auth::SaveQRCodePNG(fakes::SignInGateway::kSamplePNGBase64, path));
  EXPECT_EQ(testsupport::ReadText(path), *core::Base64Decode(fakes::SignInGateway::kSamplePNGBase64));
  EXPECT_EQ(testsupport::FileMode(path), 0644u);

  std::string bad = home_ + "/bad.png";
  for (const char* text : {"@@@@", "QUJD$", "QUI"}) {
    auto err = auth::SaveQRCodePNG(text, bad);
    ASSERT_TRUE(err) << text;
    EXPECT_TRUE(err.message().starts_with("decode base64: "));
    EXPECT_FALSE(std::filesystem::exists(bad)) << text;
  }
}

// The bytes come from the server and the default path lies in the data
// folder: only a PNG is written, and a link planted there is replaced
// instead of carrying the write to the file it names.
TEST_F(StateTest, QRImageIsAPNGAndNeverWrittenThroughALink) {
  std::filesystem::create_directories(home_ + "/.mivocli");
  std::string victim = home_ + "/victim", path = DataPath("login-qrcode.png");
  std::ofstream(victim) << "keep me";
  std::filesystem::create_symlink(victim, path);
  for (const char* text : {"QUJD", "iVBORw==", ""}) {  // "ABC", a cut signature, nothing
    auto err = auth::SaveQRCodePNG(text, path);
    ASSERT_TRUE(err) << text;
    EXPECT_EQ(err.message(), "qr code: not a PNG image");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
  }
  ASSERT_FALSE(auth::SaveQRCodePNG(fakes::SignInGateway::kSamplePNGBase64, path));
  EXPECT_EQ(testsupport::ReadText(victim), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(testsupport::ReadText(path), *core::Base64Decode(fakes::SignInGateway::kSamplePNGBase64));
  EXPECT_EQ(testsupport::FileMode(path), 0644u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_ + "/.mivocli"), {}), 1);  // no temporary file
}

TEST(QRCodeTest, HalfBlocksWithQuietZone) {
  std::string qr = auth::QRCodeText("https://signin.example.com/device?user_code=WXYZ");
  std::vector<std::string> lines;
  std::stringstream ss(qr);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  ASSERT_FALSE(lines.empty());
  // Each cell is one 3-byte block character or a blank.
  auto cells = [](const std::string& l) {
    std::vector<std::string> out;
    for (size_t i = 0; i < l.size();) {
      size_t n = l[i] == ' ' ? 1 : 3;
      out.push_back(l.substr(i, n));
      i += n;
    }
    return out;
  };
  size_t width = cells(lines[0]).size();
  ASSERT_GE(width, 21u + 8u);
  EXPECT_EQ((width - 8) % 4, 1u);  // QR sizes are 17 + 4 * version
  EXPECT_EQ(lines.size(), (width + 1) / 2);
  const std::string full = "\u2588", upper = "\u2580";
  // Quiet zone: the first two cell rows are light everywhere.
  for (const auto& c : cells(lines[0])) EXPECT_EQ(c, full);
  for (const auto& c : cells(lines[1])) EXPECT_EQ(c, full);
  // Cell row 2 holds module rows 4 and 5: the top edge of the finder pattern
  // (dark, drawn blank) over its light inner ring.
  auto row2 = cells(lines[2]);
  EXPECT_EQ(row2[3], full);      // quiet zone column: light above and below
  EXPECT_EQ(row2[4], " ");       // finder corner: dark row 4, dark row 5 (left edge)
  EXPECT_EQ(row2[5], "\u2584");  // top edge dark, inner ring light below
  // The odd last module row leaves the lower half of the last cell row empty.
  for (const auto& c : cells(lines.back())) EXPECT_EQ(c, upper);
}

}  // namespace
