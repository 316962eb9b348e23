#include "platform/image_fetch.h"

#include <chrono>
#include <utility>

#include "platform/http.h"

namespace platform {

bool FetchLimited(const std::string& url, size_t max_bytes, long timeout_ms, FetchedBody* out, std::string* error) {
  HttpRequest req;
  req.url = url;
  req.timeout = std::chrono::milliseconds(timeout_ms);
  req.follow_redirects = true;
  req.max_body_bytes = max_bytes;
  req.cut_long_body = true;
  out->status = 0;
  out->body.clear();
  auto res = HttpDo(req);
  if (!res.ok()) {
    *error = res.error().message();
    return false;
  }
  out->status = res->status;
  out->body = std::move(res->body);
  return true;
}

}  // namespace platform
