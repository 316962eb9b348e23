/*
 * Checks Base64Encode and Base64Decode over the four B64 forms (padded or raw, standard or URL
 * alphabet), the strict decoder's rules for refusing malformed text with nullopt, and
 * Base64DecodePrefix, which keeps what decodes before a fault.
 */
#include <gtest/gtest.h>

#include "core/base64.h"

using namespace core;

// Each input is encoded in all four forms: raw forms drop the "=" padding, URL forms write '-' and
// '_' where standard ones write '+' and '/'.
TEST(Base64, EncodeAllForms) {
  struct Case {
    std::string in;
    const char *std, *url, *raw_std, *raw_url;
  } cases[] = {
      {"", "", "", "", ""},
      {"a", "YQ==", "YQ==", "YQ", "YQ"},
      {"ab", "YWI=", "YWI=", "YWI", "YWI"},
      {"abc", "YWJj", "YWJj", "YWJj", "YWJj"},
      {"\xfb\xff\xbf", "+/+/", "-_-_", "+/+/", "-_-_"},
      {"\xfb\xff", "+/8=", "-_8=", "+/8", "-_8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.in, B64::Std), c.std);
    EXPECT_EQ(Base64Encode(c.in, B64::URL), c.url);
    EXPECT_EQ(Base64Encode(c.in, B64::RawStd), c.raw_std);
    EXPECT_EQ(Base64Encode(c.in, B64::RawURL), c.raw_url);
    // Every encoding must decode back to the input in the same form, the empty string included.
    for (B64 f : {B64::Std, B64::URL, B64::RawStd, B64::RawURL})
      EXPECT_EQ(Base64Decode(Base64Encode(c.in, f), f), c.in);
  }
}

// Strict decode skips CR and LF anywhere, then wants whole four-character groups with correct
// padding in padded forms, no "=" at all in raw forms, and only the form's own alphabet; any
// breach yields nullopt.
TEST(Base64, StrictDecodeRejectsMalformedText) {
  struct Case {
    const char* in;
    B64 form;
    std::optional<std::string> want;
  } cases[] = {
      {"aGVsbG8=", B64::Std, "hello"},
      {"aGVs\r\nbG8=\n", B64::Std, "hello"},  // line breaks skipped anywhere
      {"aGVsbG8=\r\n", B64::Std, "hello"},
      {"MTIzNA==", B64::Std, "1234"},
      {"1234", B64::Std, "\xd7\x6d\xf8"},
      {"test", B64::Std, "\xb5\xeb\x2d"},
      {"abc", B64::Std, std::nullopt},  // padding missing
      {"aGVsbG8", B64::Std, std::nullopt},
      {"aGVsbG8", B64::RawStd, "hello"},
      {"aGVsbG8=", B64::RawStd, std::nullopt},  // no "=" in unpadded forms
      {"YQ=", B64::Std, std::nullopt},          // too few "="
      {"YQ===", B64::Std, std::nullopt},        // too many "="
      {"Y===", B64::Std, std::nullopt},         // "=" after one character
      {"=", B64::Std, std::nullopt},
      {"YQ==YQ==", B64::Std, std::nullopt},  // data after the padding
      {"Y", B64::RawStd, std::nullopt},      // dangling single character
      {"hello world", B64::Std, std::nullopt},
      {"-_8=", B64::Std, std::nullopt},  // URL characters in the standard alphabet
      {"+/8=", B64::URL, std::nullopt},
      {"-_8=", B64::URL, "\xfb\xff"},
      {"", B64::Std, ""},
      {"\r\n", B64::Std, ""},
  };
  // Streaming the input into the failure message names the failing case.
  for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.in, c.form), c.want) << c.in;
}

// Only complete four-character groups before the first bad character are kept: in "YWJjYW*j" the
// second group is broken, so just "abc" comes back, and the unpadded pair in "YWJjYQ" is dropped
// too.
TEST(Base64, TolerantDecodeKeepsWholeGroupsBeforeTheFault) {
  EXPECT_EQ(Base64DecodePrefix("aGVsbG8="), "hello");
  EXPECT_EQ(Base64DecodePrefix("YWJj*WJj"), "abc");
  EXPECT_EQ(Base64DecodePrefix("YWJjYW*j"), "abc");
  EXPECT_EQ(Base64DecodePrefix("YWJjYQ"), "abc");  // unpadded tail in a padded form
  EXPECT_EQ(Base64DecodePrefix("!"), "");
}
