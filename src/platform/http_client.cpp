#include "platform/http_client.h"

#include <curl/curl.h>

#include <mutex>
#include <vector>

#include "platform/library.h"

namespace platform {
namespace {

struct CurlEasy {
  decltype(&::curl_easy_init) init;
  decltype(&::curl_easy_reset) reset;
  decltype(&::curl_easy_cleanup) cleanup;
};

const BoundLibrary<CurlEasy>& LoadEasy() {
  static const auto loaded = BindLibrary<CurlEasy>("libcurl.so.4", [](SharedLibrary& lib, CurlEasy& e) {
    lib.Bind("curl_easy_init", e.init) && lib.Bind("curl_easy_reset", e.reset) &&
        lib.Bind("curl_easy_cleanup", e.cleanup);
  });
  return loaded;
}

}  // namespace

struct HttpClient::Impl {
  std::mutex mu;
  std::vector<CURL*> idle;
};

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {}

HttpClient::~HttpClient() {
  for (CURL* h : impl_->idle) LoadEasy().fn.cleanup(h);
}

base::Result<HttpResponse> HttpClient::Do(const HttpRequest& req) {
  HttpGlobalInit();
  const auto& lib = LoadEasy();
  if (!lib.error.empty()) return detail::HttpDoWithHandle(req, nullptr);
  CURL* h = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (!impl_->idle.empty()) {
      h = impl_->idle.back();
      impl_->idle.pop_back();
    }
  }
  if (!h && !(h = lib.fn.init())) return detail::HttpDoWithHandle(req, nullptr);
  // On a kept connection the server has closed in the meantime, libcurl
  // sends the request again once, on a new connection, by itself.
  auto res = detail::HttpDoWithHandle(req, h);
  // Drop this request's options (they point at its buffers); the open
  // connections stay with the handle.
  lib.fn.reset(h);
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->idle.push_back(h);
  return res;
}

}  // namespace platform
