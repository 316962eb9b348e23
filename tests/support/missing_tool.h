// A test that needs something scripts/deps.sh installs (tmux, the desktop
// keyring, unzip) or the machine provides (pseudo-terminals) is skipped
// where it is missing on a developer's machine. Under CI (CI=true) the
// packages are installed, so a missing tool means the environment is broken:
// there the test fails instead of passing unseen.
//
//   if (!testsupport::Tmux::Installed()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux not installed");
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace testsupport {

inline bool OnCI() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

}  // namespace testsupport

// Skips the test (or, under CI, fails it) with the message; returns from the
// test body or SetUp like GTEST_SKIP.
#define SKIP_OR_FAIL_WITHOUT_TOOL(message)                                                 \
  do {                                                                                     \
    if (::testsupport::OnCI())                                                             \
      GTEST_FAIL() << (message) << " (CI=true: scripts/deps.sh installs what this needs)"; \
    else                                                                                   \
      GTEST_SKIP() << (message);                                                           \
  } while (0)
