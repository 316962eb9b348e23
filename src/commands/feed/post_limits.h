// The limits of a post by its type, and the one check of each that
// publishing and editing share.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.h"

namespace commands::feed {

struct PostLimits {
  const char* kind;          // "短贴" or "长贴", as the video refusal names it
  int64_t images, videos;    // pictures and videos, published and new together
  int64_t title, body;       // widths of the title and the plain body (ContentLength)
  const char* body_refusal;  // the body's refusal: the width (%s) and the limit (%d)
};

// Type 1 is a short post; every other type has the long post's limits.
const PostLimits& LimitsOf(int64_t post_type);

// The title and the plain body within their widths (a Markdown body is not
// measured).
core::Error CheckTextLimits(const PostLimits& limits, std::string_view title, std::string_view body);
// The number of pictures, then of videos.
core::Error CheckMediaLimits(const PostLimits& limits, int64_t images, int64_t videos);

}  // namespace commands::feed
