#include "auth/state.h"

#include "auth/decode.h"
#include "core/base64.h"
#include "core/format.h"
#include "core/json.h"
#include "platform/fs.h"

namespace auth {

std::string StateFilePath() {
  std::string data = platform::DataDir();
  if (data.empty()) return "";
  return platform::JoinPath(data, "device_auth_state.json");
}

core::Error SaveState(const std::string& path, const DeviceAuthState& state) {
  std::string dir = platform::DirName(path);
  if (auto ec = platform::MkdirAll(dir, 0700)) {
    return core::Error::Plain(core::Format("mkdir %s: %s", {dir, platform::ErrorText(ec)}));
  }
  core::Record rec{{"device_id", state.device_id},
                   {"device_code", state.device_code},
                   {"interval", static_cast<int64_t>(state.interval)}};
  if (!state.qr_code.empty()) rec.add("qr_code", state.qr_code);
  auto text = core::WriteJSON(rec, core::JsonOptions{.escape_html = true, .indent = 2});
  if (!text.ok()) return core::Wrapf("marshal state: %w", text.error());
  // The file holds a live device code: always private, replaced whole.
  if (auto ec = platform::WriteFileAtomic(path, *text, 0600)) {
    return core::Error::Plain(platform::ErrorText("open", path, ec));
  }
  return {};
}

core::Result<DeviceAuthState> LoadState(const std::string& path) {
  std::string text;
  if (auto ec = platform::ReadFile(path, text)) {
    return core::Error::Plain(
        core::Format("read state %s: %s", {path, platform::ErrorText("open", path, ec)}));
  }
  auto rec = detail::ParseRecord(text, "DeviceAuthState");
  if (!rec.ok()) return core::Wrapf("unmarshal state: %w", rec.error());
  DeviceAuthState s;
  for (auto err : {detail::ReadText(*rec, "device_id", &s.device_id),
                   detail::ReadText(*rec, "device_code", &s.device_code),
                   detail::ReadUint32(*rec, "interval", &s.interval),
                   detail::ReadText(*rec, "qr_code", &s.qr_code)}) {
    if (err) return core::Wrapf("unmarshal state: %w", err);
  }
  return s;
}

core::Error SaveQRCodePNG(const std::string& base64_png, const std::string& path) {
  auto bytes = core::Base64Decode(base64_png, core::B64::Std);
  if (!bytes) return core::Error::Plain("decode base64: illegal base64 data");
  if (auto ec = platform::WriteFile(path, *bytes, 0644)) {
    return core::Error::Plain(platform::ErrorText("open", path, ec));
  }
  return {};
}

}  // namespace auth
