// The program's one HTTP client (every network caller goes through it).
//
// Each request: a whole-request time-out (connect, send and read the whole
// reply), proxies taken from the environment (HTTP_PROXY/http_proxy,
// HTTPS_PROXY/https_proxy, NO_PROXY/no_proxy) with loopback hosts never
// proxied, the system trust store, no cookie jar, no redirects unless asked,
// and only the headers the caller gives (no default Accept, Expect or
// User-Agent). A header name or value holding CR, LF or NUL is refused
// before anything is sent.
//
//   platform::HttpRequest req;
//   req.method = "POST";
//   req.url = "https://host/path";
//   req.headers = {{"Content-Type", "application/json"}};
//   req.body = "{}";
//   auto res = platform::HttpDo(req);   // error = transport failure
//   if (res.ok() && res->status == 200) use(res->body);
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/url.h"

namespace platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;                       // sent as given, in this order
  std::string body;                          // sent when not empty, or always for POST/PUT/PATCH
  std::chrono::milliseconds timeout{30000};  // whole request; 0 = none
  bool follow_redirects = false;             // at most 10 when on
  // Optional cap on the reply body; a longer body fails the request, or
  // with cut_long_body is cut at the cap (HttpResponse::truncated).
  size_t max_body_bytes = 0;  // 0 = no limit
  bool cut_long_body = false;
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // of the final reply, names as received
  std::string body;
  std::string effective_url;  // after redirects
  bool truncated = false;     // body cut at max_body_bytes

  // First header of that name (any letter case), or "".
  std::string Header(std::string_view name) const;
};

// Performs the request. Failures where no reply arrived (no connection,
// time-out, TLS, bad or unsupported address, refused header) come back as a
// plain error whose text describes the cause. Any HTTP status is a reply.
// When the status arrived but the body could not be read whole, the error
// wraps ErrBodyRead() (test with err.is(platform::ErrBodyRead())).
base::Result<HttpResponse> HttpDo(const HttpRequest& req);
const base::Error& ErrBodyRead();

// What performs requests in place of the network when a test installs one
// (see src/effects/).
using HttpTransport = std::function<base::Result<HttpResponse>(const HttpRequest&)>;

// Initialises the HTTP library once; called by HttpDo, but main may call it
// before any thread starts.
void HttpGlobalInit();

// Starts loading the HTTP library on a second thread and returns at once, so
// that the load overlaps other start-up work of a command that will make a
// request. Later calls do nothing; the first request waits for the load
// under way.
void PreloadHttp();

// Waits for a load PreloadHttp started. The program calls it before it
// exits, so it never ends (and tears the TLS library down) inside the load.
void FinishHttpPreload();

// The address as it may be shown in messages and logs: a user name and
// password before the host ("https://user:pw@host/x") are left out.
std::string URLWithoutUserInfo(std::string_view url);

// True for "localhost" (any case), 127.0.0.0/8 and ::1.
bool IsLoopbackHost(std::string_view host);

// The proxy the request would use ("" for a direct connection), computed
// from the environment as described above.
std::string ProxyForURL(std::string_view url);

}  // namespace platform
