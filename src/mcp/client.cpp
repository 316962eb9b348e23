// One tool call: token, request document, POST, judgement of the reply,
// and the call log.
#include "mcp/client.h"

#include "mcp/effect_slots.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "core/format.h"
#include "core/identity.h"
#include "core/json.h"
#include "core/log.h"
#include "mcp/classify.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "token/token.h"

namespace mcp {
namespace {

// TruncateBody cuts at this many bytes, not characters, and then appends a marker.
constexpr size_t kLogBodyLimit = 4096;
// Set as the HTTP request timeout for every tool call.
constexpr std::chrono::seconds kCallTimeout{30};

std::string TruncateBody(const std::string& body) {
  if (body.size() <= kLogBodyLimit) return body;
  return body.substr(0, kLogBodyLimit) + "...<truncated>";
}

// A copy with the values of credential-like keys masked at any depth, for
// the debug log of request and reply bodies. Tool results repeat their data
// as JSON text, so a text holding a JSON object or list is masked as well.
core::Value MaskSensitive(const core::Value& v, int depth = 0) {
  // The value under a sensitive key becomes "***" whole, whether it is a string, object or list.
  // Values under other keys recurse at the same depth.
  if (v.is_object()) {
    core::Object out;
    for (const auto& [k, val] : v.as_object()) {
      out[k] = core::log::IsSensitiveKey(k) ? core::Value("***") : MaskSensitive(val, depth);
    }
    return out;
  }
  if (v.kind() == core::Kind::List) {
    core::List out;
    for (const auto& item : v.as_list()) out.push_back(MaskSensitive(item, depth));
    return out;
  }
  // Only strings at depths 0 and 1 are opened as JSON. For example, a result string holding JSON
  // is masked at depth 1; a string inside that JSON is opened again at depth 2; strings found
  // there are left as they are.
  if (v.is_string() && depth < 2) {
    const std::string& text = v.as_string();
    size_t first = text.find_first_not_of(" \t\r\n");
    // Only text whose first non-whitespace character is '{' or '[' is tried. A failure to parse or
    // write leaves the string as it was.
    if (first != std::string::npos && (text[first] == '{' || text[first] == '[')) {
      auto inner = core::ParseJSON(text);
      if (inner.ok()) {
        auto masked = core::WriteJSON(MaskSensitive(*inner, depth + 1), core::JsonOptions{true, 0});
        if (masked.ok()) return core::Value(*masked);
      }
    }
  }
  return v;
}

// The reply body for the debug log: masked when it is JSON, else as read.
std::string MaskedBody(const std::string& body) {
  // A body that is not JSON is logged as read.
  auto doc = core::ParseJSON(body);
  if (!doc.ok()) return body;
  auto masked = core::WriteJSON(MaskSensitive(*doc), core::JsonOptions{true, 0});
  return masked.ok() ? *masked : body;
}

// Only host and port go to the start log; the result is empty when the URL does not parse or has
// no host.
std::string EndpointHost(const std::string& url) {
  auto parts = platform::ParseURL(url);
  if (!parts.ok() || parts->host.empty()) return "";
  return parts->HostPort();
}

// Unlike Make in classify.cpp, this helper sets no code, so these errors keep whatever code
// core::NewCLIError gives.
core::CLIError Fail(const char* type, std::string message, std::string hint = "") {
  core::CLIError e = core::NewCLIError(type, std::move(message));
  e.hint = std::move(hint);
  return e;
}

// Writes "mcp_call_end" however the call ends.
class CallLog {
 public:
  // The start time is taken here, so latency_ms covers token lookup, encoding, the POST and the
  // judgement of the reply.
  CallLog(std::string request_id, std::string tool)
      : request_id_(std::move(request_id)), tool_(std::move(tool)), start_(platform::MonotonicNow()) {}
  ~CallLog() {
    // The end event is logged at Error level when Failed was called during the call, otherwise at
    // Info.
    auto ev = failure_ ? core::log::Error() : core::log::Info();
    if (!ev.enabled()) return;
    // http_status stays 0 when no reply arrived (token, encoding or network failure); ret_code
    // stays 0 unless Judge recorded one.
    if (failure_) ev.Str("err_type", failure_->type).Str("err", failure_->message);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(platform::MonotonicNow() - start_).count();
    ev.Str("event", "mcp_call_end")
        .Str("request_id", request_id_)
        .Str("tool", tool_)
        .Int("http_status", http_status_)
        .Int("ret_code", ret_code_)
        .Int("latency_ms", ms)
        .Msg("mcp call end");
  }
  void Status(int64_t s) { http_status_ = s; }
  void RetCode(int64_t c) { ret_code_ = c; }
  // Records the failure and hands it back.
  core::CLIError Failed(core::CLIError e) {
    // Keeps a copy of the error for the destructor and returns it, so each failure path reads
    // `return log.Failed(...)`.
    failure_ = e;
    return e;
  }

 private:
  std::string request_id_, tool_;
  std::chrono::steady_clock::time_point start_;
  int64_t http_status_ = 0;
  int64_t ret_code_ = 0;
  std::optional<core::CLIError> failure_;
};

// The verdict on a reply that arrived with its status.
core::Result<core::Value> Judge(int64_t status, const std::string& body, CallLog& log) {
  // The checks run in this order: status, JSON parse, object shape, JSON-RPC "error", "result"
  // shape, isError, retCode. The first one that fails decides the error.
  if (status != 200) return log.Failed(ClassifyHTTPError(status, body));
  auto parsed = core::ParseJSON(body);
  if (!parsed.ok()) {
    return log.Failed(Fail(core::kErrInternal, "响应 JSON 解析失败: " + parsed.error().message()));
  }
  core::Value doc = std::move(*parsed);
  // A body that is literally null becomes an empty object, which then fails the "result" check
  // with the format message.
  if (doc.is_null()) doc = core::Object{};
  if (!doc.is_object()) {
    return log.Failed(
        Fail(core::kErrInternal, "响应 JSON 解析失败: cannot decode " + core::TypeName(doc) + " into an object"));
  }
  // Any "error" member fails the call, even when a "result" is also present.
  if (const core::Value* err = doc.find("error")) {
    if (!err->is_object()) {
      return log.Failed(Fail(core::kErrAPI, core::Format("服务端错误: %v", {*err})));
    }
    const core::Value* msg = err->find("message");
    const core::Value* code = err->find("code");
    // FormatV shows a message that is not a string as well. A missing message shows "<nil>", and a
    // missing code is passed as null.
    return log.Failed(ClassifyMCPError(msg ? core::FormatV(*msg) : "<nil>", code ? *code : core::Value()));
  }
  const core::Value* result = doc.find("result");
  if (!result || !result->is_object()) {
    return log.Failed(Fail(core::kErrInternal, "服务端返回格式异常"));
  }
  // Only the boolean true counts; "true" as text or the number 1 does not.
  if (const core::Value* is_err = result->find("isError"); is_err && is_err->is_bool() && is_err->as_bool()) {
    return log.Failed(ParseMCPBusinessError(*result));
  }
  if (const core::Value* meta = result->find("_meta"); meta && meta->is_object()) {
    const core::Value* fields = meta->find("AdditionalFields");
    const core::Value* ret = fields && fields->is_object() ? fields->find("retCode") : nullptr;
    // retCode that is absent, null or numeric zero means success. Any other value fails the call,
    // including text that ToIntOrZero turns into 0.
    if (ret && !ret->is_null() && !(ret->is_number() && ret->number() == 0)) {
      const int64_t code = ToIntOrZero(*ret);
      log.RetCode(code);
      std::string message;
      if (const core::Value* m = fields->find("errMsg"); m && m->is_string()) message = m->as_string();
      // Without errMsg the message becomes, for example, "retCode=8003".
      if (message.empty()) message = core::Format("retCode=%d", {code});
      return log.Failed(ClassifyRetCodeError(code, message));
    }
  }
  // Hand the result over without copying the tree.
  return std::move(doc.as_object().at("result"));
}

core::Result<core::Value> CallInternal(const std::string& tool, const core::Object& args) {
  // The context is copied here for the request id. ResolveServerURL reads the current context
  // again each time it runs, once for the start log and once for the request.
  const EndpointContext ctx = GetEndpointContext();
  const std::string& rid = ctx.request_id;
  if (auto ev = core::log::Info(); ev.enabled()) {
    core::StringList keys;
    // Only the argument keys reach the info log; values appear only in the debug log, through
    // ArgSummary and the masked body.
    for (const auto& [k, v] : args) keys.push_back(k);
    ev.Str("event", "mcp_call_start")
        .Str("request_id", rid)
        .Str("tool", tool)
        .Str("endpoint_host", EndpointHost(ResolveServerURL()))
        .Any("arg_keys", keys)
        .Msg("mcp call start");
  }
  if (auto ev = core::log::Debug(); ev.enabled()) {
    ev.Str("request_id", rid)
        .Str("tool", tool)
        .Any("args", core::log::ArgSummary(args))
        .Msg("mcp args summary (redacted)");
  }
  // Created after the start log and before the first failure path, so every return from here on
  // writes mcp_call_end.
  CallLog log(rid, tool);

  const std::string login_hint = core::Format("请执行 `%s` 登录", {core::CLICommand({"login"})});
  auto tok = token::Resolve();
  // Both a failure to resolve the token and an empty token become auth errors with the login hint.
  if (!tok.ok()) return log.Failed(Fail(core::kErrAuth, tok.error().message(), login_hint));
  if (tok->token.empty()) {
    return log.Failed(Fail(core::kErrAuth, token::TokenMissingMessage(), login_hint));
  }

  core::Object params{{"arguments", args}, {"name", tool}};
  // The id is always 1 because each POST carries exactly one request.
  core::Object doc{{"id", 1}, {"jsonrpc", "2.0"}, {"method", "tools/call"}, {"params", params}};
  auto body = core::WriteJSON(doc, core::JsonOptions{true, 0});
  if (!body.ok()) {
    return log.Failed(Fail(core::kErrInternal, "JSON 编码失败: " + body.error().message()));
  }
  if (auto ev = core::log::Debug(); ev.enabled()) {
    // Argument values under credential-like keys never reach the log.
    auto masked = core::WriteJSON(MaskSensitive(doc), core::JsonOptions{true, 0});
    ev.Str("request_id", rid)
        .Str("tool", tool)
        .Str("req_body", TruncateBody(masked.ok() ? *masked : *body))
        .Msg("mcp request body");
  }

  platform::HttpRequest req;
  req.method = "POST";
  req.url = ResolveServerURL();
  req.timeout = kCallTimeout;
  // An empty URL skips this check and goes to HttpDo as it is. A URL that does not parse fails
  // here, and userinfo is removed from the message.
  if (!req.url.empty()) {
    if (auto parsed = platform::ParseURL(req.url); !parsed.ok()) {
      return log.Failed(
          Fail(core::kErrNetwork, core::Format("创建请求失败: parse %q: %s",
                                               {platform::URLWithoutUserInfo(req.url), parsed.error().message()})));
    }
  }
  // The body is moved into the request only now, after the debug copy was made from doc.
  req.body = std::move(*body);
  req.headers = {
      {"Content-Type", "application/json"}, {"Authorization", "Bearer " + tok->token}, {"X-Forwarded-Method", "POST"}};
  // The Cookie header is added only when EnvCookie gives a non-empty selector cookie.
  if (std::string cookie = EnvCookie(); !cookie.empty()) req.headers.emplace_back("Cookie", cookie);

  auto res = platform::HttpDo(req);
  if (!res.ok()) {
    // A failure to read the body gets its own message and no hint; every other transport failure
    // gets the network hint.
    if (res.error().is(platform::ErrBodyRead())) {
      return log.Failed(Fail(core::kErrNetwork, "读取响应失败: " + res.error().message()));
    }
    return log.Failed(Fail(core::kErrNetwork, "网络请求失败: " + res.error().message(), "请检查网络连接，或稍后重试"));
  }
  // The status is recorded before Judge so that the end event carries it on every judged outcome.
  log.Status(res->status);
  if (auto ev = core::log::Debug(); ev.enabled()) {
    ev.Str("request_id", rid)
        .Str("tool", tool)
        .Int("http_status", res->status)
        .Str("resp_body", TruncateBody(MaskedBody(res->body)))
        .Msg("mcp response body");
  }
  return Judge(res->status, res->body, log);
}

class HTTPCaller : public Caller {
 public:
  core::Result<core::Value> Call(const std::string& tool, const core::Object& args) override {
    // Call converts the keys with ToCamelKeys before sending; CallRaw sends the arguments
    // unchanged. Both go through CallInternal.
    return CallInternal(tool, ToCamelKeys(args));
  }
  core::Result<core::Value> CallRaw(const std::string& tool, const core::Object& args) override {
    return CallInternal(tool, args);
  }
};

std::mutex g_caller_mu;
// Guarded by g_caller_mu. DefaultCaller fills it lazily, and ExchangeCaller replaces it.
std::shared_ptr<Caller> g_caller;

}  // namespace

std::shared_ptr<Caller> NewHTTPCaller() { return std::make_shared<HTTPCaller>(); }

std::shared_ptr<Caller> DefaultCaller() {
  std::lock_guard<std::mutex> lock(g_caller_mu);
  // Creates the HTTP client on first use, and again after ExchangeCaller has put in null.
  if (!g_caller) g_caller = NewHTTPCaller();
  return g_caller;
}

namespace slots {
std::shared_ptr<Caller> ExchangeCaller(std::shared_ptr<Caller> c) {
  std::lock_guard<std::mutex> lock(g_caller_mu);
  // Returns the previous caller, which is null if DefaultCaller never ran. Holders of the old
  // shared_ptr keep using it until they release it.
  std::swap(g_caller, c);
  return c;
}
}  // namespace slots

core::Result<core::Value> CallMCP(const std::string& tool, const core::Object& args) {
  // The caller is fetched under the lock but called after the lock is released, so a swap during a
  // call does not affect that call.
  return DefaultCaller()->Call(tool, args);
}

core::Result<core::Value> CallMCPRaw(const std::string& tool, const core::Object& args) {
  return DefaultCaller()->CallRaw(tool, args);
}

}  // namespace mcp
