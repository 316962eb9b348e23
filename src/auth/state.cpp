/*
 * Persists and restores the device sign-in state as indented JSON and writes the gateway's QR
 * image to disk. SaveState and LoadState round-trip the same four members: qr_code is omitted when
 * empty and read back as empty. SaveQRCodePNG is independent of the state and writes only bytes
 * that decode and carry the PNG signature.
 */
#include "auth/state.h"

#include "auth/decode.h"
#include "core/base64.h"
#include "core/format.h"
#include "core/json.h"
#include "core/os_error.h"
#include "platform/fs.h"

namespace auth {

std::string StateFilePath() {
  std::string data = platform::DataDir();
  // Without a data folder there is no path at all, rather than a bare relative file name.
  if (data.empty()) return "";
  return platform::JoinPath(data, "device_auth_state.json");
}

core::Error SaveState(const std::string& path, const DeviceAuthState& state) {
  std::string dir = platform::DirName(path);
  // The folder is created with owner-only access before the private file goes into it.
  if (core::Error err = platform::MkdirAll(dir, 0700)) return err;
  core::Record rec{{"device_id", state.device_id},
                   {"device_code", state.device_code},
                   {"interval", static_cast<int64_t>(state.interval)}};
  if (!state.qr_code.empty()) rec.add("qr_code", state.qr_code);
  auto text = core::WriteJSON(rec, core::JsonOptions{.escape_html = true, .indent = 2});
  if (!text.ok()) return core::Wrapf("marshal state: %w", text.error());
  // The file holds a live device code: always private, replaced whole.
  if (core::Error err = platform::WriteFileAtomic(path, *text, 0600)) return core::OSError("open", path, err.os_code());
  return {};
}

core::Result<DeviceAuthState> LoadState(const std::string& path) {
  auto text = platform::ReadFile(path);
  if (!text) return core::Error::Wrap(core::Format("read state %s: %s", {path, text.error().message()}), text.error());
  auto rec = detail::ParseRecord(*text, "DeviceAuthState");
  if (!rec.ok()) return core::Wrapf("unmarshal state: %w", rec.error());
  DeviceAuthState s;
  // Members are read in order and the first failure ends the whole load; for example, an interval
  // that ReadUint32 rejects fails the load even when both ids read fine.
  for (auto err :
       {detail::ReadText(*rec, "device_id", &s.device_id), detail::ReadText(*rec, "device_code", &s.device_code),
        detail::ReadUint32(*rec, "interval", &s.interval), detail::ReadText(*rec, "qr_code", &s.qr_code)}) {
    if (err) return core::Wrapf("unmarshal state: %w", err);
  }
  return s;
}

core::Error SaveQRCodePNG(const std::string& base64_png, const std::string& path) {
  auto bytes = core::Base64Decode(base64_png, core::B64::Std);
  if (!bytes) return core::Error::Plain("decode base64: illegal base64 data");
  // The bytes are the server's: only a picture goes to disk.
  constexpr std::string_view kPNGSignature = "\x89PNG\r\n\x1a\n";
  if (!bytes->starts_with(kPNGSignature)) return core::Error::Plain("qr code: not a PNG image");
  // Replaced whole through a new file: a link planted at the path is
  // replaced, never written through.
  return platform::WriteFileAtomic(path, *bytes, 0644);
}

}  // namespace auth
