// An HTTP client object that keeps its connections open between requests
// and may be used from several threads at once. Requests behave as with
// HttpDo (time-out, proxies, headers; see http.h); the client keeps a pool
// of transfer handles, each holding its open connections, and every request
// takes an idle one (or a new one), so n requests at once use at most n
// connections per server.
//
//   platform::HttpClient client;            // one per upload, say
//   auto r = client.Do(req);                // from any thread
#pragma once

#include <memory>

#include "platform/http.h"

namespace platform {

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Like HttpDo (and also replaced by an installed transport in tests).
  base::Result<HttpResponse> Do(const HttpRequest& req);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

namespace detail {
// HttpDo on a given libcurl easy handle in its default state, kept (with
// its open connections) by the caller; null: a handle of its own.
base::Result<HttpResponse> HttpDoWithHandle(const HttpRequest& req, void* curl_easy);
}  // namespace detail

}  // namespace platform
