/*
 * Fetches a URL with GET, following redirects, under a time-out and a byte cap, returning the
 * status with the body cut at the cap rather than failing.
 */
#include "platform/image_fetch.h"

#include <chrono>
#include <utility>

#include "platform/http.h"

namespace platform {

base::Result<FetchedBody> FetchLimited(const std::string& url, size_t max_bytes, long timeout_ms) {
  HttpRequest req;
  req.url = url;
  req.timeout = std::chrono::milliseconds(timeout_ms);
  req.follow_redirects = true;
  req.max_body_bytes = max_bytes;
  // A longer body is kept up to the cap and flagged, not reported as an error.
  req.cut_long_body = true;
  auto res = HttpDo(req);
  if (!res.ok()) return res.error();
  return FetchedBody{res->status, std::move(res->body), res->truncated};
}

}  // namespace platform
