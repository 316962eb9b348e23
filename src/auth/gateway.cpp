/*
 * Runs the device-code sign-in against the gateway. RequestDeviceCode posts this machine's device
 * id and returns the verification link, QR code and device code. PollDeviceToken then calls
 * PollOnce every interval until it gets a token, gets an error or passes kPollLimit. Every reply
 * is two nested layers, an outer record with retcode, message and data and an inner one with code,
 * message and data, and DecodeLayer peels each of them. Requests are built by NewGatewayRequest,
 * and the device id comes from ResolveDeviceID, which creates and stores one when none is found.
 */
#include "auth/gateway.h"

#include <cstdlib>

#include "auth/decode.h"
#include "core/build_config.h"
#include "core/format.h"
#include "core/identity.h"
#include "core/json.h"
#include "core/reply_text.h"
#include "keychain/keychain.h"
#include "mcp/client.h"
#include "platform/clock.h"
#include "platform/config.h"
#include "platform/random.h"
#include "token/token.h"

namespace auth {
namespace {

std::string DefaultOrigin() {
  // Set only by test builds (BRIVANT_CHANNEL_SIGNIN_ORIGIN).
  if (std::string origin = platform::GetConfig()->signin_origin; !origin.empty()) return origin;
  return build::kSignInOrigin;
}

// The member `key` when present, null included.
const core::Value* PresentMember(const core::Object& o, std::string_view key) {
  return core::FirstMember(o, {key}, core::kPresentMember);
}

// One layer of the gateway's reply: a code, a message and the next layer.
struct Layer {
  // Stays 0 when the reply lacks the code member, so a missing code reads as success.
  int64_t code = 0;
  std::string message;
  core::Object rec;
};

// The code member is read before message, so a record wrong in both reports the code; the record
// itself is kept so the caller can take the next layer's data from it.
core::Result<Layer> DecodeLayer(const core::Value* v, const char* code_key, const char* type_name) {
  auto rec = detail::AsRecord(v, type_name);
  if (!rec.ok()) return rec.error();
  Layer l;
  if (auto err = detail::ReadInt(*rec, code_key, &l.code)) return err;
  if (auto err = detail::ReadText(*rec, "message", &l.message)) return err;
  l.rec = std::move(*rec);
  return l;
}

core::Result<Layer> DecodeOuter(const std::string& body) {
  // An empty or all-space body gets the same end-of-input error as ParseRecord rather than the
  // parser's own.
  if (core::TrimSpace(body).empty()) return core::Error::Plain("unexpected end of JSON input");
  auto parsed = core::ParseJSON(body);
  if (!parsed.ok()) return parsed.error();
  return DecodeLayer(&parsed.value(), "retcode", "gatewayRsp");
}

std::string MethodURL(const char* method) { return ResolveServer() + kServicePath + method; }

core::Result<std::string> EncodeBody(const core::Record& rec) {
  auto text = core::WriteJSON(rec, core::JsonOptions{.escape_html = true});
  if (!text.ok()) return core::Wrapf("marshal request: %w", text.error());
  return *text;
}

core::Result<platform::HttpResponse> Send(const platform::HttpRequest& req) {
  auto res = platform::HttpDo(req);
  if (!res.ok()) {
    // The answer came but its body broke off: that is final, not a transport retry.
    if (res.error().is(platform::ErrBodyRead())) return core::Wrapf("read response: %w", res.error());
    // Other transport failures become a plain message naming the URL; only the body-read case
    // keeps its cause wrapped.
    return core::Error::Plain(core::Format("POST %s: %s", {req.url, res.error().message()}));
  }
  return res;
}

// "10m0s"
std::string MinSec(std::chrono::seconds d) {
  auto m = std::chrono::duration_cast<std::chrono::minutes>(d);
  // Whole minutes, then the seconds left over: 90 s gives 1 minute and 30 seconds, "1m30s".
  return std::to_string(m.count()) + "m" + std::to_string((d - m).count()) + "s";
}

}  // namespace

std::string ResolveServer() { return DefaultOrigin(); }

core::Result<platform::HttpRequest> NewGatewayRequest(const std::string& url, const std::string& command,
                                                      std::string body) {
  // The URL is parsed only so that a malformed one is refused before any request is built.
  auto parts = platform::ParseURL(url);
  if (!parts.ok()) return parts.error();
  platform::HttpRequest req;
  req.method = "POST";
  req.url = url;
  req.body = std::move(body);
  req.timeout = std::chrono::seconds(30);
  // X-Quarn carries the command number and the service type as a JSON object of strings.
  req.headers = {
      {"Content-Type", "application/json"},
      {"X-Quarn", core::WriteJSON(core::Record{{"uint32_command", command}, {"uint32_service_type", "1"}}).value()}};
  if (std::string cookie = mcp::EnvCookie(); !cookie.empty()) req.headers.emplace_back("Cookie", cookie);
  return req;
}

core::Result<DeviceCodeResult> RequestDeviceCode() {
  // Resolved first because the same id goes into the body and is returned in the result for the
  // later polling calls.
  std::string device_id = ResolveDeviceID();
  auto body = EncodeBody(core::Record{{"device_id", device_id}});
  if (!body.ok()) return body.error();
  auto req = NewGatewayRequest(MethodURL("/RequestDeviceCode"), kCmdRequestDeviceCode, *body);
  if (!req.ok()) return core::Wrapf("new request: %w", req.error());
  auto res = Send(*req);
  if (!res.ok()) return res.error();

  auto outer = DecodeOuter(res->body);
  if (!outer.ok()) {
    // The whole reply body goes into the message to show what could not be decoded.
    return core::Error::Plain(core::Format("unmarshal gateway: %s, body: %s", {outer.error().message(), res->body}));
  }
  if (outer->code != 0) {
    return core::Error::Plain(core::Format("gateway error: retcode=%d, message=%s", {outer->code, outer->message}));
  }
  // A data member holding JSON null reads as an empty record, so its code stays 0 and passes the
  // check below.
  auto inner = DecodeLayer(PresentMember(outer->rec, "data"), "code", "innerRsp");
  if (!inner.ok()) return core::Wrapf("unmarshal inner: %w", inner.error());
  if (inner->code != 0) {
    return core::Error::Plain(core::Format("server error: code=%d, message=%s", {inner->code, inner->message}));
  }
  auto data = detail::AsRecord(PresentMember(inner->rec, "data"), "deviceCodeData");
  if (!data.ok()) return core::Wrapf("unmarshal data: %w", data.error());
  DeviceCodeResult r;
  r.device_id = device_id;
  r.interval = 0;
  // All five reads run while the list is built, before any error is looked at; the first failure
  // in list order is reported and the partly filled result is dropped.
  for (auto err :
       {detail::ReadText(*data, "verification_uri", &r.verification_uri),
        detail::ReadText(*data, "qr_code", &r.qr_code), detail::ReadUint32(*data, "expires_in_s", &r.expires_in_s),
        detail::ReadUint32(*data, "interval", &r.interval), detail::ReadText(*data, "device_code", &r.device_code)}) {
    if (err) return core::Wrapf("unmarshal data: %w", err);
  }
  // An absent or zero interval falls back to 5 seconds.
  if (r.interval == 0) r.interval = 5;
  return r;
}

core::Result<PollResult> PollOnce(const std::string& url, const std::string& device_id,
                                  const std::string& device_code) {
  auto body = EncodeBody(core::Record{{"device_code", device_code}, {"device_id", device_id}});
  if (!body.ok()) return body.error();
  auto req = NewGatewayRequest(url, kCmdPollDeviceToken, *body);
  if (!req.ok()) return req.error();
  auto res = platform::HttpDo(*req);
  if (!res.ok()) {
    // A body cut off mid-read ends polling; any other transport failure answers status 1, not
    // done, so PollDeviceToken waits and tries again.
    if (res.error().is(platform::ErrBodyRead())) return core::Wrapf("read response: %w", res.error());
    return PollResult{"", false, 1, "网络请求失败，将重试"};
  }

  auto outer = DecodeOuter(res->body);
  // A malformed outer reply or a nonzero retcode ends polling, unlike problems in the inner data.
  if (!outer.ok()) return core::Wrapf("unmarshal gateway: %w", outer.error());
  if (outer->code != 0) {
    return core::Error::Plain(core::Format("gateway error: retcode=%d, message=%s", {outer->code, outer->message}));
  }
  // The inner code and message say nothing while polling; only the data counts.
  auto inner = DecodeLayer(PresentMember(outer->rec, "data"), "code", "innerRsp");
  if (!inner.ok()) return core::Wrapf("unmarshal inner: %w", inner.error());
  auto data = detail::AsRecord(PresentMember(inner->rec, "data"), "pollDeviceTokenData");
  int64_t status = 0;
  std::string token;
  uint32_t interval = 0;
  if (data.ok()) {
    for (auto err : {detail::ReadInt(*data, "status", &status), detail::ReadText(*data, "token", &token),
                     detail::ReadUint32(*data, "interval", &interval)}) {
      // Any read failure turns data into an error, and the poll then counts as still waiting
      // rather than failing.
      if (err) data = err;
    }
  }
  if (!data.ok()) return PollResult{"", false, 1, "等待中..."};

  std::string login = core::CLICommand({"login"});
  // Only status 2 with a token finishes; 3, 4 and 5 end polling with an error; 1, 6 and unknown
  // values keep it going. A data record without status reaches the default with status 0.
  switch (status) {
    case 1:
      return PollResult{"", false, 1, "等待用户操作..."};
    case 2:
      // An authorised answer without a token cannot sign anyone in.
      if (token.empty()) {
        return core::Error::Plain(core::Format("授权已确认，但网关未返回令牌，请重新执行 %s", {login}));
      }
      return PollResult{token, true, 2, "用户已授权"};
    case 3:
      return core::Error::Plain("用户拒绝授权");
    case 4:
      return core::Error::Plain(core::Format("设备授权码已过期，请重新执行 %s", {login}));
    case 5:
      return core::Error::Plain(core::Format("令牌已被领取，请重新执行 %s", {login}));
    case 6:
      return PollResult{"", false, 6, "已扫码，等待确认..."};
    default:
      return PollResult{"", false, status, core::Format("未知状态: %d", {status})};
  }
}

core::Result<std::string> PollDeviceToken(const std::string& device_id, const std::string& device_code,
                                          std::chrono::milliseconds interval, const StatusCallback& cb) {
  // A zero or negative interval would poll without pause, so it becomes 5 seconds.
  if (interval.count() <= 0) interval = std::chrono::seconds(5);
  const std::string url = MethodURL("/PollDeviceToken");
  const auto deadline = platform::MonotonicNow() + kPollLimit;
  // The deadline is checked only before each poll, so the last sleep can run past it by up to one
  // interval.
  while (!(platform::MonotonicNow() > deadline)) {
    auto r = PollOnce(url, device_id, device_code);
    if (!r.ok()) return r.error();
    // The callback sees every non-error result, the final authorised one included, before the
    // token is returned.
    if (cb) cb(r->status, r->text);
    if (r->done) return r->token;
    platform::SleepFor(interval);
  }
  return core::Error::Plain(core::Format("轮询超时（已超过 %s）", {MinSec(kPollLimit)}));
}

std::string ResolveDeviceID() {
  // The keychain comes first; an error or empty value there falls through to the .env file, and a
  // new id is made only when both are empty.
  if (auto kc = keychain::GetDeviceID(); kc.ok() && !kc->empty()) return *kc;
  std::string id = token::ReadDotenvKey(token::GetDotenvPath(), token::kDotenvDeviceIDKey);
  if (!id.empty()) return id;
  return GenerateAndPersistDeviceID();
}

std::string GenerateAndPersistDeviceID() {
  std::string id = platform::NewUUID();
  // A truthy result from SetDeviceID is its failure.
  if (keychain::SetDeviceID(id)) {
    // The store failed: keep it in the .env file instead (a failure there
    // only means the next sign-in makes another id).
    (void)token::WriteDotenvKey(token::GetWriteDotenvPath(), token::kDotenvDeviceIDKey, id);
  }
  return id;
}

}  // namespace auth
