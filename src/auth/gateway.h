// Device-code sign-in against the sign-in gateway: asking for a device code,
// polling until the user has confirmed on the phone, and the per-install
// device id that identifies this installation to the gateway.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"
#include "platform/http.h"

namespace auth {

// Path of the gateway's sign-in service; the method name follows it.
inline constexpr const char* kServicePath =
    "/http2rpc/gozelm/noauth/zelm.dravo.open_developer_console.OpenDeveloperConsoleV2Zelm";
inline constexpr const char* kCmdRequestDeviceCode = "0x995b";
inline constexpr const char* kCmdPollDeviceToken = "0x995d";
// Longest a poll command keeps polling.
inline constexpr std::chrono::minutes kPollLimit{10};

struct DeviceCodeResult {
  std::string device_id;
  std::string device_code;
  std::string verification_uri;
  std::string qr_code;  // base64 PNG
  uint32_t expires_in_s = 0;
  uint32_t interval = 5;  // seconds; 5 when the gateway sent 0 or nothing
};

// One poll's outcome when the poll did not fail.
struct PollResult {
  std::string token;  // set when done
  bool done = false;
  int64_t status = 0;
  std::string text;  // what to show for the status
};

// Receives (status, shown text) after every poll that did not fail.
using StatusCallback = std::function<void(int64_t status, const std::string& text)>;

// Gateway origin (scheme and host). The default is the build setting; test
// builds let BRIVANT_CHANNEL_SIGNIN_ORIGIN override it.
std::string ResolveServer();

// POST with Content-Type, X-Quarn for the command code and, when the
// service environment selector is set, its Cookie. No bearer token.
core::Result<platform::HttpRequest> NewGatewayRequest(const std::string& url, const std::string& command,
                                                      std::string body);

core::Result<DeviceCodeResult> RequestDeviceCode();

// One poll. Transport failures and unreadable poll data are "keep waiting"
// (status 1); denied, expired and claimed codes are errors, and so is an
// authorised answer that carries no token.
core::Result<PollResult> PollOnce(const std::string& url, const std::string& device_id, const std::string& device_code);

// Polls at once, then every `interval` (5 s when zero), for at most
// kPollLimit (platform::MonotonicNow() and platform::SleepFor()); the token,
// or the first poll error, or the time-out.
core::Result<std::string> PollDeviceToken(const std::string& device_id, const std::string& device_code,
                                          std::chrono::milliseconds interval, const StatusCallback& cb);

// The installation's device id: credential store, else the .env read path,
// else a new v4 UUID kept in the credential store (or the .env write path).
std::string ResolveDeviceID();
std::string GenerateAndPersistDeviceID();

}  // namespace auth
