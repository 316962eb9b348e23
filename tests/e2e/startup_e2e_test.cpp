// The built program's start-up stays free of the large libraries, which
// are loaded on first use.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_helpers.h"
#include "platform/process.h"

namespace {

TEST(ProgramStartUp, LinksNoneOfTheLibrariesLoadedOnFirstUse) {
  if (platform::LookPath("readelf").empty()) GTEST_SKIP() << "readelf missing";
  platform::ProcessOptions o;
  o.argv = {"readelf", "-d", e2e::BinaryPath()};
  auto r = platform::RunProcess(o);
  ASSERT_TRUE(r.ok() && r->Succeeded()) << (r.ok() ? r->err : r.error().message());
  ASSERT_NE(r->out.find("(NEEDED)"), std::string::npos) << r->out;
  for (const char* lib : {"libsecret", "libglib", "libgio", "libgobject", "libcurl", "libqrencode", "libcrypto", "libssl"})
    EXPECT_EQ(r->out.find(lib), std::string::npos) << lib << " is linked:\n" << r->out;
}

}  // namespace
