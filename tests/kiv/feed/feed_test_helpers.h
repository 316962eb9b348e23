// Shared pieces of the feed handler tests.
#pragma once

#include <string>

#include "core/registry.h"
#include "kiv/manage/manage_test_helpers.h"

namespace feed_test {

// "type: message" of a handler's error, "" when it succeeded.
std::string ErrText(const core::HandlerResult& r);

}  // namespace feed_test
