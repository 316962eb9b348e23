#include "auth/qrcode.h"

#include <qrencode.h>

#include <memory>
#include <ostream>

#include "core/io.h"

namespace auth {

std::string QRCodeText(const std::string& text) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
      QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
  if (!qr) return "";
  constexpr int kQuiet = 4;
  const int n = qr->width;
  const int full = n + 2 * kQuiet;
  auto dark = [&](int row, int col) {
    row -= kQuiet;
    col -= kQuiet;
    if (row < 0 || col < 0 || row >= n || col >= n) return false;
    return (qr->data[row * n + col] & 1) != 0;
  };
  std::string out;
  for (int row = 0; row < full; row += 2) {
    for (int col = 0; col < full; ++col) {
      bool top_light = !dark(row, col);
      bool bottom_light = row + 1 < full ? !dark(row + 1, col) : false;
      if (top_light && bottom_light) {
        out += "\u2588";  // full block
      } else if (top_light) {
        out += "\u2580";  // upper half
      } else if (bottom_light) {
        out += "\u2584";  // lower half
      } else {
        out += ' ';
      }
    }
    out += '\n';
  }
  return out;
}

void RenderQRCode(const std::string& link) { core::Stderr() << QRCodeText(link); }

}  // namespace auth
