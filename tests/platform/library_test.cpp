// Libraries loaded on first use, and the program's start-up staying free of
// the large ones.
#include "platform/library.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"

namespace {

TEST(SharedLibrary, BindsSymbolsAndReportsWhatIsMissing) {
  platform::SharedLibrary libc("libc.so.6");
  size_t (*len)(const char*) = nullptr;
  ASSERT_TRUE(libc.Bind("strlen", len)) << libc.error();
  EXPECT_EQ(len("four"), 4u);
  EXPECT_TRUE(libc.ok());

  int (*none)() = nullptr;
  EXPECT_FALSE(libc.Bind("bcli_no_such_symbol", none));
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(libc.ok());
  EXPECT_NE(libc.error().find("bcli_no_such_symbol"), std::string::npos) << libc.error();

  platform::SharedLibrary missing("libbcli-not-there.so.7");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("libbcli-not-there.so.7"), std::string::npos) << missing.error();
  EXPECT_FALSE(missing.Bind("strlen", len));

  // A table of functions bound in one go; any missing one makes it unusable.
  struct Api {
    size_t (*len)(const char*);
    int (*none)();
  };
  auto good = platform::BindLibrary<Api>("libc.so.6", [](platform::SharedLibrary& lib, Api& a) {
    lib.Bind("strlen", a.len);
  });
  EXPECT_EQ(good.error, "");
  EXPECT_EQ(good.fn.len("ab"), 2u);
  auto bad = platform::BindLibrary<Api>("libc.so.6", [](platform::SharedLibrary& lib, Api& a) {
    lib.Bind("strlen", a.len) && lib.Bind("bcli_no_such_symbol", a.none);
  });
  EXPECT_NE(bad.error.find("bcli_no_such_symbol"), std::string::npos) << bad.error;
}

TEST(ProgramStartUp, LinksNoneOfTheLibrariesLoadedOnFirstUse) {
  if (platform::LookPath("readelf").empty()) GTEST_SKIP() << "readelf missing";
  platform::ProcessOptions o;
  o.argv = {"readelf", "-d", BCLI_BINARY};
  auto r = platform::RunProcess(o);
  ASSERT_TRUE(r.ok() && r->Succeeded()) << (r.ok() ? r->err : r.error().message());
  ASSERT_NE(r->out.find("(NEEDED)"), std::string::npos) << r->out;
  for (const char* lib : {"libsecret", "libglib", "libgio", "libgobject", "libcurl", "libqrencode", "libcrypto", "libssl"})
    EXPECT_EQ(r->out.find(lib), std::string::npos) << lib << " is linked:\n" << r->out;
}

}  // namespace
