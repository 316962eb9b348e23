// Loopback stand-in for the sign-in gateway: serves the device-code and
// token-poll routes, checks the headers and bodies a client must send, and
// plays a scripted sequence of poll answers per device code.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fakes {

// One answer to a token poll.
struct PollStep {
  enum class Kind {
    Status,       // two-layer envelope with {"status","token","interval"}
    NoInnerData,  // inner code 1, no inner data
    OuterError,   // outer retcode != 0
    NonJSON,      // body that is not JSON
    Drop,         // headers sent, connection closed before the body
  };
  Kind kind = Kind::Status;
  int status = 1;
  std::string token;
  int retcode = 0;
  std::string text;  // outer message, or the raw body for NonJSON

  static PollStep Wait() { return Status(1); }
  static PollStep Scanned() { return Status(6); }
  static PollStep Authorized(std::string token) { return Status(2, std::move(token)); }
  static PollStep Status(int status, std::string token = "");
  static PollStep NoData();
  static PollStep Outer(int retcode, std::string message);
  static PollStep Raw(std::string body);
  static PollStep Dropped();
};

// The device-code answer.
struct DeviceCodeReply {
  std::string verification_uri = "https://signin.example.com/device?user_code=WXYZ";
  std::string qr_code;  // base64 PNG; defaults to a small valid image
  int64_t expires_in_s = 600;
  int64_t interval = 1;
  std::string device_code;              // empty: "dc-<n>" per request
  std::optional<std::string> raw_body;  // replaces the whole answer when set
  int retcode = 0;                      // outer retcode
  int64_t inner_code = 0;
};

// What the stand-in saw in one request.
struct SeenRequest {
  std::string path;
  std::string body;
  std::string content_type;
  std::string x_quarn;
  std::string cookie;
  std::string authorization;
};

class SignInGateway {
 public:
  // Starts listening on 127.0.0.1 with a free port.
  SignInGateway();
  ~SignInGateway();
  SignInGateway(const SignInGateway&) = delete;
  SignInGateway& operator=(const SignInGateway&) = delete;

  // "http://127.0.0.1:<port>"
  std::string Origin() const;

  void SetDeviceCodeReply(DeviceCodeReply r);
  // Poll answers for one device code; the last step repeats once reached.
  // A device code without a script answers "waiting".
  void Script(const std::string& device_code, std::vector<PollStep> steps);
  // The Cookie header every request must carry (empty: none allowed).
  void ExpectCookie(std::string cookie);

  std::vector<SeenRequest> Requests() const;
  int DeviceCodeRequests() const;
  int PollRequests(const std::string& device_code = "") const;
  // Header or body checks that failed, one line each (empty when all held).
  std::vector<std::string> Problems() const;
  // The device id of the first request (every later one must match it).
  std::string DeviceID() const;

  static const char* kServicePath;
  // A small valid PNG in standard base64.
  static const char* kSamplePNGBase64;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fakes
