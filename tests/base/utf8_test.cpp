/*
 * Checks the base UTF-8 helpers: lower-casing across scripts that leaves stray bytes untouched,
 * and turning invalid bytes into U+FFFD replacement characters.
 */
#include <gtest/gtest.h>

#include "base/utf8.h"

TEST(Utf8, LowerCasesEveryScriptAndKeepsStrayBytes) {
  EXPECT_EQ(base::ToLowerUnicode("Row3 Élan ДОМ ＡＢ 中文"), "row3 élan дом ａｂ 中文");
  EXPECT_EQ(base::ToLowerUnicode("A\xffZ"), "a\xffz");
}

TEST(Utf8, InvalidBytesBecomeReplacement) {
  EXPECT_EQ(base::ToValidUTF8("a\xc3(b\xe2\x82"), "a\xef\xbf\xbd(b\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(base::ToValidUTF8("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // surrogate
}
