/*
 * Plays a device-code sign-in gateway on loopback. RequestDeviceCode issues a code, and
 * PollDeviceToken answers from scripted steps keyed by that code. Both handlers run CheckCommon
 * first, which records the request and adds a text to problems for each rule it breaks, so a test
 * can assert that Problems() stays empty. Everything lives in Impl behind one mutex. The first
 * well-formed device id seen is pinned, and later ones must match it.
 */
#include "fakes/signin_gateway.h"

#include <map>
#include <mutex>
#include <regex>

#include "core/json.h"
#include "core/value.h"
#include "fakes/loopback.h"

namespace fakes {

const char* SignInGateway::kServicePath =
    "/http2rpc/gozelm/noauth/zelm.dravo.open_developer_console.OpenDeveloperConsoleV2Zelm";
const char* SignInGateway::kSamplePNGBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==";

PollStep PollStep::Status(int status, std::string token) {
  PollStep s;
  s.status = status;
  s.token = std::move(token);
  return s;
}
PollStep PollStep::NoData() {
  PollStep s;
  s.kind = Kind::NoInnerData;
  return s;
}
PollStep PollStep::Outer(int retcode, std::string message) {
  PollStep s;
  s.kind = Kind::OuterError;
  s.retcode = retcode;
  s.text = std::move(message);
  return s;
}
PollStep PollStep::Raw(std::string body) {
  PollStep s;
  s.kind = Kind::NonJSON;
  s.text = std::move(body);
  return s;
}
PollStep PollStep::Dropped() {
  PollStep s;
  s.kind = Kind::Drop;
  return s;
}

namespace {

// The outer envelope carries retcode and message, and data is left out when the inner value is
// null.
std::string Envelope(int retcode, const std::string& message, const core::Value& inner) {
  core::Record outer{{"retcode", retcode}, {"message", message}};
  if (!inner.is_null()) outer.add("data", inner);
  return core::WriteJSON(outer).value();
}

core::Value InnerValue(int64_t code, const std::string& message, const core::Value& data) {
  core::Record r{{"code", code}, {"message", message}};
  if (!data.is_null()) r.add("data", data);
  return r;
}

// Builds the exact x-quarn value expected for a command, which CheckCommon compares as a whole
// string.
std::string Quarn(const char* command) {
  return std::string("{\"uint32_command\":\"") + command + "\",\"uint32_service_type\":\"1\"}";
}

}  // namespace

struct SignInGateway::Impl {
  LoopbackServer http;

  mutable std::mutex mu;
  DeviceCodeReply reply;
  std::map<std::string, std::vector<PollStep>> scripts;
  // For each device code, how many polls have used its script. Script sets it back to 0.
  std::map<std::string, size_t> played;
  std::string expect_cookie;
  std::vector<SeenRequest> seen;
  std::vector<std::string> problems;
  std::string device_id;
  // Counts RequestDeviceCode calls and also numbers the generated device codes.
  int issued = 0;

  void Problem(std::string p) { problems.push_back(std::move(p)); }

  // Records the request and checks what every gateway request must carry.
  void CheckCommon(const httplib::Request& req, const char* command) {
    // Every request is recorded, including ones that break the rules below.
    SeenRequest s{req.path,
                  req.body,
                  req.get_header_value("Content-Type"),
                  req.get_header_value("x-quarn"),
                  req.get_header_value("Cookie"),
                  req.get_header_value("Authorization")};
    if (s.content_type != "application/json") Problem(req.path + ": Content-Type " + s.content_type);
    if (s.x_quarn != Quarn(command)) Problem(req.path + ": x-quarn " + s.x_quarn);
    if (req.has_header("Authorization")) Problem(req.path + ": Authorization sent");
    // With no expected cookie, any Cookie header is a problem. With one set, the header must equal
    // it exactly, and a missing header fails too because its value reads as empty.
    if (expect_cookie.empty() && req.has_header("Cookie")) Problem(req.path + ": unexpected Cookie " + s.cookie);
    if (!expect_cookie.empty() && s.cookie != expect_cookie) Problem(req.path + ": Cookie " + s.cookie);
    seen.push_back(std::move(s));
  }

  void CheckDeviceID(const std::string& id) {
    // The first id seen becomes the reference, and each later id is compared with it.
    if (device_id.empty()) device_id = id;
    if (id != device_id) Problem("device id changed: " + device_id + " -> " + id);
  }

  void HandleDeviceCode(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu);
    CheckCommon(req, "0x995b");
    // The body must be exactly this one-field object holding a lower-case version-4 UUID. Any
    // spacing or extra field is reported.
    static const std::regex body_re(
        R"re(^\{"device_id":"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})"\}$)re");
    std::smatch m;
    if (std::regex_match(req.body, m, body_re)) {
      CheckDeviceID(m[1]);
    } else {
      Problem("RequestDeviceCode body: " + req.body);
    }
    // issued grows even for a malformed body, so with no device_code set the third request gets
    // "dc-3".
    ++issued;
    // When set, raw_body replaces the whole answer and skips the envelope.
    if (reply.raw_body) {
      res.set_content(*reply.raw_body, "text/plain");
      return;
    }
    std::string code = reply.device_code.empty() ? "dc-" + std::to_string(issued) : reply.device_code;
    core::Record data{{"verification_uri", reply.verification_uri},
                      {"qr_code", reply.qr_code},
                      {"expires_in_s", reply.expires_in_s},
                      {"interval", reply.interval},
                      {"device_code", code}};
    // A non-zero retcode or inner_code also sets a fixed message, and the data object is sent
    // either way.
    res.set_content(Envelope(reply.retcode, reply.retcode ? "gateway says no" : "ok",
                             InnerValue(reply.inner_code, reply.inner_code ? "inner says no" : "", data)),
                    "application/json");
  }

  void HandlePoll(const httplib::Request& req, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(mu);
    CheckCommon(req, "0x995d");
    // Here the id only needs 36 hex digits and dashes, unlike the device-code body. The shared
    // check still pins it to the first id.
    static const std::regex body_re(R"re(^\{"device_code":"([^"\\]*)","device_id":"([0-9a-f-]{36})"\}$)re");
    std::smatch m;
    std::string code;
    if (std::regex_match(req.body, m, body_re)) {
      code = m[1];
      CheckDeviceID(m[2]);
    } else {
      // A malformed body leaves code empty, so the lookup below uses a script for "" if one
      // exists.
      Problem("PollDeviceToken body: " + req.body);
    }
    PollStep step = PollStep::Wait();
    auto it = scripts.find(code);
    if (it != scripts.end() && !it->second.empty()) {
      size_t& n = played[code];
      // Steps play in order and the last one repeats: with 3 steps, polls 4 and 5 replay step 3. A
      // code with no script gets PollStep::Wait().
      step = it->second[std::min(n, it->second.size() - 1)];
      ++n;
    }
    switch (step.kind) {
      case PollStep::Kind::Status: {
        core::Record data{{"status", step.status}, {"token", step.token}, {"interval", 1}};
        res.set_content(Envelope(0, "ok", InnerValue(0, "", data)), "application/json");
        break;
      }
      case PollStep::Kind::NoInnerData:
        res.set_content(Envelope(0, "ok", InnerValue(1, "pending", nullptr)), "application/json");
        break;
      case PollStep::Kind::OuterError:
        res.set_content(Envelope(step.retcode, step.text, nullptr), "application/json");
        break;
      case PollStep::Kind::NonJSON:
        res.set_content(step.text, "text/plain");
        break;
      case PollStep::Kind::Drop:
        // Announce a body, then give up before sending it.
        res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
        break;
    }
  }
};

SignInGateway::SignInGateway() : impl_(std::make_unique<Impl>()) {
  impl_->reply.qr_code = kSamplePNGBase64;
  std::string base = kServicePath;
  impl_->http.server.Post(base + "/RequestDeviceCode", [this](const httplib::Request& req, httplib::Response& res) {
    impl_->HandleDeviceCode(req, res);
  });
  impl_->http.server.Post(base + "/PollDeviceToken",
                          [this](const httplib::Request& req, httplib::Response& res) { impl_->HandlePoll(req, res); });
  // Runs for error responses such as unmatched paths. Only requests outside kServicePath, or that
  // are not POST, become problems.
  impl_->http.server.set_error_handler([this](const httplib::Request& req, httplib::Response&) {
    if (req.path.rfind(kServicePath, 0) != 0 || req.method != "POST") {
      std::lock_guard<std::mutex> lock(impl_->mu);
      impl_->Problem("unexpected " + req.method + " " + req.path);
    }
  });
  impl_->http.Start();
}

// Stopping first keeps handlers from running after impl_ is freed, since they reach it through
// this.
SignInGateway::~SignInGateway() { impl_->http.Stop(); }

std::string SignInGateway::Origin() const { return "http://127.0.0.1:" + std::to_string(impl_->http.port()); }

void SignInGateway::SetDeviceCodeReply(DeviceCodeReply r) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->reply = std::move(r);
}

void SignInGateway::Script(const std::string& device_code, std::vector<PollStep> steps) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->scripts[device_code] = std::move(steps);
  // Replacing a script restarts it from its first step.
  impl_->played[device_code] = 0;
}

void SignInGateway::ExpectCookie(std::string cookie) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->expect_cookie = std::move(cookie);
}

std::vector<SeenRequest> SignInGateway::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->seen;
}

int SignInGateway::DeviceCodeRequests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->issued;
}

int SignInGateway::PollRequests(const std::string& device_code) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  int n = 0;
  for (const auto& s : impl_->seen) {
    // 16 is the length of "/PollDeviceToken", and the path must end with it.
    if (s.path.size() < 16 || s.path.compare(s.path.size() - 16, 16, "/PollDeviceToken") != 0) continue;
    // The trailing comma makes the whole code match, since the accepted body puts device_code
    // before device_id. An empty code counts every poll.
    if (device_code.empty() ||
        s.body.find("\"device_code\":" + core::QuoteJSON(device_code) + ",") != std::string::npos)
      ++n;
  }
  return n;
}

std::vector<std::string> SignInGateway::Problems() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->problems;
}

// Empty until a request body of the accepted shape has carried a device id.
std::string SignInGateway::DeviceID() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->device_id;
}

}  // namespace fakes
