// The sign-in state file that lets a later `login poll-token` finish a
// sign-in started by `login --json`, and the saved QR image.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"

namespace auth {

struct DeviceAuthState {
  std::string device_id;
  std::string device_code;
  uint32_t interval = 0;  // seconds between polls
  std::string qr_code;    // base64 PNG; left out of the file when empty
};

// "<home>/.mivocli/device_auth_state.json"; "" without a home folder.
std::string StateFilePath();
// Writes the state as two-space indented JSON without a final line feed:
// folder 0700 (created with parents), file 0600, replacing the old one.
core::Error SaveState(const std::string& path, const DeviceAuthState& state);
// Reads it back; missing members read as "" and 0.
core::Result<DeviceAuthState> LoadState(const std::string& path);

// Decodes standard padded base64 and writes the bytes with mode 0644,
// replacing the file whole (a symbolic link at `path` is replaced, not
// followed). The folder must exist; nothing is written when the text does
// not decode or the bytes do not start with the PNG signature.
core::Error SaveQRCodePNG(const std::string& base64_png, const std::string& path);

}  // namespace auth
