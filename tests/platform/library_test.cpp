// Libraries loaded on first use.
#include "platform/library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SharedLibrary, BindsSymbolsAndReportsWhatIsMissing) {
  platform::SharedLibrary libc("libc.so.6");
  size_t (*len)(const char*) = nullptr;
  // `Bind` looks the name up and stores it in the function pointer, returning whether it was
  // found.
  ASSERT_TRUE(libc.Bind("strlen", len)) << libc.error();
  EXPECT_EQ(len("four"), 4u);
  EXPECT_TRUE(libc.ok());

  int (*none)() = nullptr;
  EXPECT_FALSE(libc.Bind("bcli_no_such_symbol", none));
  EXPECT_EQ(none, nullptr);
  // One failed `Bind` leaves the pointer null and marks the whole library not ok. The `error()`
  // text names the missing symbol.
  EXPECT_FALSE(libc.ok());
  EXPECT_NE(libc.error().find("bcli_no_such_symbol"), std::string::npos) << libc.error();

  platform::SharedLibrary missing("libbcli-not-there.so.7");
  EXPECT_FALSE(missing.ok());
  // A library that cannot load is not ok from construction, its error names the file, and any
  // later `Bind` fails.
  EXPECT_NE(missing.error().find("libbcli-not-there.so.7"), std::string::npos) << missing.error();
  EXPECT_FALSE(missing.Bind("strlen", len));

  // A table of functions bound in one go; any missing one makes it unusable.
  struct Api {
    size_t (*len)(const char*);
    int (*none)();
  };
  // `BindLibrary` loads the file and runs the lambda on a fresh `Api`. `error` stays empty only if
  // every `Bind` in it succeeded. In `bad`, `&&` stops at the missing symbol, whose name then
  // appears in `error`.
  auto good =
      platform::BindLibrary<Api>("libc.so.6", [](platform::SharedLibrary& lib, Api& a) { lib.Bind("strlen", a.len); });
  EXPECT_EQ(good.error, "");
  EXPECT_EQ(good.fn.len("ab"), 2u);
  auto bad = platform::BindLibrary<Api>("libc.so.6", [](platform::SharedLibrary& lib, Api& a) {
    lib.Bind("strlen", a.len) && lib.Bind("bcli_no_such_symbol", a.none);
  });
  EXPECT_NE(bad.error.find("bcli_no_such_symbol"), std::string::npos) << bad.error;
}

}  // namespace
