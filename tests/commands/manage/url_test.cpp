/*
 * Tests ParseURL, which splits a URL into a lowercased scheme, a host that keeps its case and
 * port, a decoded path and the raw query. QueryValue returns the first decoded value of a key.
 * Errors read 'parse "<input>": reason'. The last test pins how share links with odd hosts,
 * escapes and opaque forms are read, in the host|path|inviteCode form.
 */
#include <gtest/gtest.h>

#include "commands/manage/url.h"

namespace commands::manage {
namespace {

TEST(ParseURL, Parts) {
  // The user info is dropped from host, %2F is decoded in the path, and the fragment is cut off
  // before raw_query. QueryValue takes the first of the repeated inviteCode values and decodes "+"
  // as a space and %21.
  auto u = ParseURL("HTTPS://user@Share.example.com:8443/s/a%2Fb?inviteCode=a+b%21&x=1&inviteCode=2#frag");
  ASSERT_TRUE(u.ok()) << u.error().message();
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "Share.example.com:8443");
  EXPECT_EQ(u->path, "/s/a/b");
  EXPECT_EQ(u->raw_query, "inviteCode=a+b%21&x=1&inviteCode=2");
  EXPECT_EQ(u->QueryValue("inviteCode"), "a b!");
  EXPECT_EQ(u->QueryValue("missing"), "");

  // Without "//" the whole text is path and host stays empty.
  auto no_scheme = ParseURL("share.example.com/s/abc");
  ASSERT_TRUE(no_scheme.ok());
  EXPECT_EQ(no_scheme->host, "");
  EXPECT_EQ(no_scheme->path, "share.example.com/s/abc");

  // An opaque form such as mailto parses without a host.
  auto opaque = ParseURL("mailto:someone");
  ASSERT_TRUE(opaque.ok());
  EXPECT_EQ(opaque->host, "");

  // Pairs with bad escapes or semicolons are skipped, the rest kept.
  auto q = ParseURL("https://h/p?a=%zz&b=1;c=2&d=4");
  ASSERT_TRUE(q.ok());
  // "a" has a bad escape and the pair "b=1;c=2" contains a semicolon, so both are missing, while
  // "d" after them is still read.
  EXPECT_EQ(q->QueryValue("a"), "");
  EXPECT_EQ(q->QueryValue("b"), "");
  EXPECT_EQ(q->QueryValue("d"), "4");
}

// Each input fails, and the exact message is compared, quoted input included.
TEST(ParseURL, Errors) {
  struct Case {
    std::string in, err;
  } cases[] = {
      {"https://h/%zz", R"(parse "https://h/%zz": invalid URL escape "%zz")"},
      {"https://h/a%4", R"(parse "https://h/a%4": invalid URL escape "%4")"},
      {"https://h\x01/", R"(parse "https://h\x01/": invalid control character in URL)"},
      {"://h", R"(parse "://h": missing protocol scheme)"},
      {"https://h:8x/", R"(parse "https://h:8x/": invalid port ":8x" after host)"},
      {"https://a b/", R"(parse "https://a b/": invalid character " " in host name)"},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
  };
  for (const auto& c : cases) {
    auto u = ParseURL(c.in);
    ASSERT_FALSE(u.ok()) << c.in;
    EXPECT_EQ(u.error().message(), c.err);
  }
}

}  // namespace
}  // namespace commands::manage

namespace commands::manage {
namespace {

// Share links as read today: the error text, or "host|path|inviteCode".
TEST(ParseURL, ShareLinkReadings) {
  // Among these readings: a bracketed host may hold a stray "]", %2E in a host decodes to a dot
  // while %20 is refused, an empty port keeps the colon in host, a control character after "#" is
  // ignored, and an opaque mailto gives empty path and query.
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://[::1]x/", R"(error: parse "https://[::1]x/": invalid port "x" after host)"},
      {"https://[a]b]/s/x", "[a]b]|/s/x|"},
      {"https://[::1]:8x/", R"(error: parse "https://[::1]:8x/": invalid port ":8x" after host)"},
      {"https://h:8\"/", R"(error: parse "https://h:8\"/": invalid port ":8\"" after host)"},
      {"https://a<b/", "a<b|/|"},
      {"https://a\\b/", R"(error: parse "https://a\\b/": invalid character "\\" in host name)"},
      {"https://share%2Eexample.com/s/x", "share.example.com|/s/x|"},
      {"https://a%20b/", R"(error: parse "https://a%20b/": invalid URL escape "%20")"},
      {"https://h:/p?inviteCode=%41", "h:|/p|A"},
      {"https://h/p?inviteCode=1#frag:\x01", "h|/p|1"},
      {"a?b:c", "|a|"},
      {"///x%41", "|///xA|"},
      {"mailto:%zz?inviteCode=1", "||"},
      {"http:/%zz", R"(error: parse "http:/%zz": invalid URL escape "%zz")"},
      {"https://h/?", "h|/|"},
  };
  for (const auto& c : cases) {
    auto u = ParseURL(c.url);
    // On success the three parts are joined by "|", so an empty part shows as nothing between
    // bars.
    const std::string got =
        u.ok() ? u->host + "|" + u->path + "|" + u->QueryValue("inviteCode") : "error: " + u.error().message();
    EXPECT_EQ(got, c.want) << c.url;
  }
}

}  // namespace
}  // namespace commands::manage
