// The program's one URL parser: scheme, authority (host and port), path,
// query and fragment, as written (nothing is %-decoded here).
//
//   auto p = platform::ParseURL("https://user@host:8443/a?b=1#c");
//   // p->scheme "https", p->host "host", p->port "8443", p->path "/a",
//   // p->raw_query "b=1", p->fragment "c"
//
// The default rules are the transport's. A caller that reads addresses for
// another purpose (share links, the links of posts) names where it reads
// them differently in URLRules and does its own decoding on top.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

struct URLParts {
  std::string scheme;          // lower case, "" when none
  bool opaque = false;         // "scheme:text" without a "/" after the colon: no authority
  bool has_authority = false;  // "//" came before the host
  std::string authority;       // after any user info, as written ("[::1]:80", "h%2Ex:8")
  std::string host;            // without brackets for IPv6
  std::string port;            // "" when none
  std::string path;            // up to "?" or "#"; the opaque text when opaque
  std::string raw_query;       // after the first "?", up to "#"
  std::string fragment;        // after the first "#"
  // host, with ":port" when a port is given ("[::1]:80" for IPv6).
  std::string HostPort() const;
};

// Where readers of addresses part ways. Each member says what the transport
// does (the default) and what the other reading does.
struct URLRules {
  // A scheme-less address whose first segment holds a colon is refused, as
  // "host:80/x" would otherwise read as the scheme "host". The transport
  // takes that segment as everything before the first "/", query and
  // fragment included ("a?b:c" is refused); false looks at the path alone.
  bool first_segment_spans_query = true;
  // Which "]" ends a bracketed host: the first (transport) or the last.
  bool bracket_ends_at_last = false;
  // Junk between "]" and the port ("[::1]x") is reported without it
  // ("invalid port after host"); true names it ("invalid port \"x\" after host").
  bool name_text_after_bracket = false;
  // The characters a host may not hold: the transport refuses a blank and
  // <>"{}|\^`; "" leaves the host's characters to the caller (it reads
  // `authority`).
  std::string_view refused_in_host = " <>\"{}|\\^`";
  // The transport reads any address. True reads it as the target of an HTTP
  // request line: only an address with a scheme or an absolute path (or
  // "*"); "#" marks no fragment (it stays in the part it falls in); and a
  // scheme-less "//x/y" is a path, not the host x.
  bool request_target = false;
  // The transport passes "%" through as written; true refuses a "%" not
  // followed by two hex digits in the host and the path (the query and the
  // user info are left alone).
  bool check_escapes = false;
  // The transport drops user info unread; true refuses user info holding
  // anything but ASCII letters, digits and -._:~!$&'()*+,;=%@.
  bool check_user_info = false;
  // How texts named in messages are quoted; null puts them in plain double
  // quotes as they are.
  std::string (*quote)(std::string_view) = nullptr;
};

// Parses an address. Fails for texts that cannot be one: control
// characters, a ':' before any scheme letter, a colon in a scheme-less first
// segment, a bad port, a host character the rules refuse, or what the
// other rules refuse.
base::Result<URLParts> ParseURL(std::string_view url, const URLRules& rules = {});

}  // namespace platform
