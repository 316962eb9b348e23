// Downloads of picture links taken from service data: http and https only
// (redirects too), nothing but the request line and host sent (no token, no
// cookies), a whole-request time-out and a cap on the bytes read.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace platform {

struct FetchedBody {
  long status = 0;
  std::string body;  // at most the cap; a longer body is cut there
  bool cut = false;  // the body went on past the cap
};

// GET of `url`. An error when the request could not be made; a reply of
// any status is a body with that status.
base::Result<FetchedBody> FetchLimited(const std::string& url, size_t max_bytes, long timeout_ms);

}  // namespace platform
