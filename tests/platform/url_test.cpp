/*
 * Checks how `ParseURL` splits an address into scheme, host, port, path, raw query and fragment.
 * It also checks the exact error texts for a bad port, a bad host character, a control character,
 * and a colon in the first segment of an address with no scheme. `Reading` flattens each result
 * into one "|"-joined string, so every case is a single string comparison.
 */
#include <gtest/gtest.h>

#include "platform/url.h"

namespace platform {
namespace {

// What the transport reads from an address: the error text, or the parts
// ("scheme|host|port|path|query|fragment").
std::string Reading(std::string_view url) {
  auto p = ParseURL(url);
  if (!p.ok()) return "error: " + p.error().message();
  return p->scheme + "|" + p->host + "|" + p->port + "|" + p->path + "|" + p->raw_query + "|" + p->fragment;
}

TEST(ParseURL, TransportReadings) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://u:p@H.example:8443/a%2Fb?q=1#f", "https|H.example|8443|/a%2Fb|q=1|f"},
      {"http://[::1]/x", "http|::1||/x||"},
      {"http://[::1]x/", "error: invalid port after host"},
      {"http://[a]b]:80/", "error: invalid port after host"},
      {"http://[::1]:8x/", "error: invalid port \":8x\" after host"},
      {"http://h:8\"/", "error: invalid port \":8\"\" after host"},
      {"http://a<b/", "error: invalid character \"<\" in host name"},
      {"http://a%zz/", "http|a%zz||/||"},
      {"http://h:/", "http|h||/||"},
      {"http://h?x#y", "http|h|||x|y"},
      {"a?b:c", "error: first path segment in URL cannot contain colon"},
      {"a#b:c", "error: first path segment in URL cannot contain colon"},
      {"http://h/#\x01", "error: invalid control character in URL"},
      {"///x", "|||///x||"},
      {"mailto:x?y", "mailto|||x|y|"},
  };
  for (const auto& c : cases) EXPECT_EQ(Reading(c.url), c.want) << c.url;
}

}  // namespace
}  // namespace platform
