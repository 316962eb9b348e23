// The --link check on a table of addresses: what a request line accepts.
#include <gtest/gtest.h>

#include "commands/feed/post_input.h"

namespace commands::feed {
namespace {

TEST(LinkCheck, RequestTargets) {
  struct Row {
    const char* url;
    bool ok;
  } rows[] = {
      {"https://example.com/doc", true},
      {"http://a.b:8080/x?y=1", true},
      {"ftp:relative", true},
      {"/abs/path", true},
      {"relative/path", false},
      {"https://[::1]:80/x", true},
      {"https://[::1/x", false},
      {"https://h:80x/", false},
      {"https://us er@h/", false},
      {"https://user@h%zz/", false},
      {"https://h/%zz", false},
      {"https://h/%41ok", true},
      {"*", true},
      {"mailto:a@b", true},
      {"https://h<>/", true},
      {"https://h\"x/", true},
      {"1http://x", false},
      {":nope", false},
      {"https://h:/p", true},
      {"http://a b/", false},
      {"https://üñí.com/p", true},
      {"https://h/a b", true},
      {"https://[v1.x]/", true},
      {"https://@h/", true},
      {"https://u:p@h:1/", true},
      {"https://h/p?q=%zz", true},
      {"//h/p", true},
      {"https://h/p#%zz", false},
      {"a:b:c", true},
      {"https://h\\x/", false},
      {"https://[::1]x/", false},
      {"https://h{}/", false},
      {"https://h%41/", true},
      {"https://h%4/", false},
      {"https://a@b@c/", true},
      {"HTTP://H/", true},
      {"https:", true},
      {"https:/x", true},
      {"https:///x", true},
      {"", false},
      {"a b", false},
      {":x", false},
      {"1a:b", false},
      {"http://h:xx/", false},
      {"https://h/\x01", false},
      {"https://h/\x7f", false},
      {"https://h/%4", false},
      {"?q", false},
      {"/p?%zz", true},
      {"/p%zz", false},
      {"//h{/p", true},
      {"//u ser@h/", true},
      {"//h%zz/p", false},
      {"https://h#x/y", false},
      {"https://h?x/y", true},
      {"https://h#x", false},
      {"/p#x?%zz", true},
      {"https://ü@h/", false},
      {"https://u#@h/", false},
      {"https://u%zz@h/", true},
      {"https://[::1 ]/", false},
      {"https://[a]b]/", false},
      {"https://[::1]:/", true},
      {"https://h]x/", true},
      {"https://a:b:80/", true},
      {"https://h:-1/", false},
      {"https://h|/", false},
      {"https://h^/", false},
      {"https://h`/", false},
      {"https://h//p%zz", false},
      {"a+b.c-d:x", true},
      {"+a:x", false},
      {"https:?%zz", true},
      {"https:x%zz", true},
      {"https://h/p#a?b%zz", true},
      {"https://h:80", true},
      {"**", false},
  };
  for (const auto& r : rows) EXPECT_EQ(IsRequestURI(r.url), r.ok) << r.url;
}

}  // namespace
}  // namespace commands::feed
