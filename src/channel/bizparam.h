// The share-link business parameter of a feed.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace channel {

// Builds the binary business parameter of "get_share_url" from a feed id
// ("B_" + 16 hex digits + decimal poster tiny id [+ "0X…" suffix]). Callers
// send it base64-encoded (standard alphabet). Fails with a plain error on a
// malformed id.
core::Result<std::string> BuildFeedBusinessParam(std::string_view feed_id);

}  // namespace channel
