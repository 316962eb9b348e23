#include <gtest/gtest.h>

#include "commands/manage/url.h"

namespace commands::manage {
namespace {

TEST(ParseURL, Parts) {
  auto u = ParseURL("HTTPS://user@Share.example.com:8443/s/a%2Fb?inviteCode=a+b%21&x=1&inviteCode=2#frag");
  ASSERT_TRUE(u.ok()) << u.error().message();
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "Share.example.com:8443");
  EXPECT_EQ(u->path, "/s/a/b");
  EXPECT_EQ(u->raw_query, "inviteCode=a+b%21&x=1&inviteCode=2");
  EXPECT_EQ(u->QueryValue("inviteCode"), "a b!");
  EXPECT_EQ(u->QueryValue("missing"), "");

  auto no_scheme = ParseURL("share.example.com/s/abc");
  ASSERT_TRUE(no_scheme.ok());
  EXPECT_EQ(no_scheme->host, "");
  EXPECT_EQ(no_scheme->path, "share.example.com/s/abc");

  auto opaque = ParseURL("mailto:someone");
  ASSERT_TRUE(opaque.ok());
  EXPECT_EQ(opaque->host, "");

  // Pairs with bad escapes or semicolons are skipped, the rest kept.
  auto q = ParseURL("https://h/p?a=%zz&b=1;c=2&d=4");
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(q->QueryValue("a"), "");
  EXPECT_EQ(q->QueryValue("b"), "");
  EXPECT_EQ(q->QueryValue("d"), "4");
}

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
