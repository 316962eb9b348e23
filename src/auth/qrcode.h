// Drawing a link as a QR code on the terminal.
#pragma once

#include <string>

namespace auth {

// The QR code of `text` (error correction level L) drawn with half-block
// characters, two modules per character cell vertically, with a quiet zone
// of 4 modules. Light modules are drawn filled so the code reads on the
// usual dark terminal background. Lines end with "\n"; "" when the text
// cannot be encoded.
std::string QRCodeText(const std::string& text);

// QRCodeText of the link on standard error.
void RenderQRCode(const std::string& link);

}  // namespace auth
