// The encoder library is loaded the first time a code is drawn (its
// header serves for types and prototypes only).
#include "auth/qrcode.h"

#include <qrencode.h>

#include <memory>
#include <ostream>

#include "core/io.h"
#include "platform/library.h"

namespace auth {
namespace {

struct Encoder {
  decltype(&::QRcode_encodeString) encode = nullptr;
  decltype(&::QRcode_free) free = nullptr;
};

// Null when the library cannot be loaded.
const Encoder* LoadEncoder() {
  static const auto loaded =
      platform::BindLibrary<Encoder>("libqrencode.so.4", [](platform::SharedLibrary& lib, Encoder& e) {
        lib.Bind("QRcode_encodeString", e.encode) && lib.Bind("QRcode_free", e.free);
      });
  return loaded.error.empty() ? &loaded.fn : nullptr;
}

}  // namespace

std::string QRCodeText(const std::string& text) {
  const Encoder* enc = LoadEncoder();
  if (!enc) return "";
  std::unique_ptr<QRcode, decltype(enc->free)> qr(enc->encode(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), enc->free);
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
