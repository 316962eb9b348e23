// The scripted tool caller of the manage tests serves the feed tests too.
#include "kiv/manage/manage_test_helpers.cpp"

#include "kiv/feed/feed_test_helpers.h"

namespace feed_test {

std::string ErrText(const core::HandlerResult& r) {
  auto c = core::AsCLIError(r.err);
  return c ? c->type + ": " + c->message : "";
}

}  // namespace feed_test
