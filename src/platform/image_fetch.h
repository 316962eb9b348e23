// Downloads of picture links taken from service data: http and https only
// (redirects too), nothing but the request line and host sent (no token, no
// cookies), a whole-request time-out and a cap on the bytes read.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct FetchedBody {
  long status = 0;
  std::string body;  // at most the cap; a longer body is cut there
};

// GET of `url`. False with `error` set when the request could not be made;
// a reply of any status is true with that status.
bool FetchLimited(const std::string& url, size_t max_bytes, long timeout_ms, FetchedBody* out, std::string* error);

}  // namespace platform
