// The --link check on a table of addresses: what a request line accepts.
// Each group says what its rows pin; the accepts among them are intended.
#include <gtest/gtest.h>

#include "commands/feed/post_input.h"

namespace commands::feed {
namespace {

TEST(LinkCheck, RequestTargets) {
  struct Row {
    const char* url;
    bool ok;
  } rows[] = {
      // A target has a scheme (a letter, then letters, digits and +.-, any
      // case, anything after the colon), an absolute path, or is "*".
      {"https://example.com/doc", true},
      {"http://a.b:8080/x?y=1", true},
      {"HTTP://H/", true},
      {"ftp:relative", true},
      {"mailto:a@b", true},
      {"a:b:c", true},
      {"a+b.c-d:x", true},
      {"https:", true},
      {"https:/x", true},
      {"https:///x", true},
      {"/abs/path", true},
      {"*", true},
      {"", false},
      {"relative/path", false},
      {"a b", false},
      {"?q", false},
      {"**", false},
      {":nope", false},
      {":x", false},
      {"1http://x", false},
      {"1a:b", false},
      {"+a:x", false},

      // Without a scheme, "//h/p" is a path, not the host h: no host or user
      // info rules apply ("{" and a blank pass), only the path's escapes.
      {"//h/p", true},
      {"//h{/p", true},
      {"//u ser@h/", true},
      {"//h%zz/p", false},

      // Host characters: non-ASCII, <>" and "]" pass (a request line's reader
      // takes them); a blank, "#", {}|\^` and a broken escape do not.
      {"https://h<>/", true},
      {"https://h\"x/", true},
      {"https://üñí.com/p", true},
      {"https://h]x/", true},
      {"https://h%41/", true},
      {"http://a b/", false},
      {"https://h{}/", false},
      {"https://h|/", false},
      {"https://h^/", false},
      {"https://h`/", false},
      {"https://h\\x/", false},
      {"https://h#x/y", false},
      {"https://h#x", false},
      {"https://h%4/", false},
      {"https://user@h%zz/", false},

      // Brackets and ports: a bracketed host ends at its first "]", a port is
      // digits or empty, and the port is what follows the last colon.
      {"https://[::1]:80/x", true},
      {"https://[v1.x]/", true},
      {"https://[::1]:/", true},
      {"https://h:/p", true},
      {"https://h:80", true},
      {"https://a:b:80/", true},
      {"https://[::1/x", false},
      {"https://[::1]x/", false},
      {"https://[::1 ]/", false},
      {"https://[a]b]/", false},
      {"https://h:80x/", false},
      {"http://h:xx/", false},
      {"https://h:-1/", false},

      // User info: ASCII letters, digits and -._:~!$&'()*+,;=%@ only, empty
      // too; its escapes are not checked.
      {"https://@h/", true},
      {"https://u:p@h:1/", true},
      {"https://a@b@c/", true},
      {"https://u%zz@h/", true},
      {"https://us er@h/", false},
      {"https://ü@h/", false},
      {"https://u#@h/", false},

      // Escapes are checked in the path, not in the query nor in the text
      // after a scheme without "//"; a blank in the path passes.
      {"https://h/%41ok", true},
      {"https://h/a b", true},
      {"https://h/p?q=%zz", true},
      {"/p?%zz", true},
      {"https:?%zz", true},
      {"https:x%zz", true},
      {"https://h/%zz", false},
      {"https://h/%4", false},
      {"/p%zz", false},
      {"https://h//p%zz", false},

      // "#" marks no fragment: it stays in the part it falls in, so an
      // escape after it is checked as the path's, and a later "?" still
      // starts the query; "?" ends the host.
      {"https://h?x/y", true},
      {"/p#x?%zz", true},
      {"https://h/p#a?b%zz", true},
      {"https://h/p#%zz", false},

      // Control characters anywhere.
      {"https://h/\x01", false},
      {"https://h/\x7f", false},
  };
  for (const auto& r : rows) EXPECT_EQ(IsRequestURI(r.url), r.ok) << r.url;
}

}  // namespace
}  // namespace commands::feed
