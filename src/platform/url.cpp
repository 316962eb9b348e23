/*
 * Splits a URL into scheme, authority, host, port, path, query and fragment, with URLRules
 * switching single checks and error wordings. ParseURL works in a fixed order: control characters,
 * scheme, fragment, query, opaque form, authority, then path. ReadAuthority reads host and port
 * once the authority has been cut out. Errors are plain messages; offending text is wrapped by
 * Quoted, which uses rules.quote when set and double quotes otherwise.
 */
#include "platform/url.h"

#include <cctype>

#include "base/utf8.h"

namespace platform {
namespace {

std::string Quoted(const URLRules& rules, std::string_view s) {
  return rules.quote ? rules.quote(s) : "\"" + std::string(s) + "\"";
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A "%" not followed by two hex digits, or "".
std::string_view BadEscape(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // Near the end the result is cut short: for "ab%4" it returns "%4". A valid escape skips its
    // two digits.
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return s.substr(i, 3);
    i += 2;
  }
  return {};
}

bool UserInfoChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos;
}

// Host and port of an authority (user info already dropped).
base::Error ReadAuthority(std::string_view authority, const URLRules& rules, URLParts& p) {
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    // With bracket_ends_at_last, "[a]b]" gives the host "a]b"; otherwise the host is "a" and "b]"
    // fails as text after the bracket.
    const size_t close = rules.bracket_ends_at_last ? authority.rfind(']') : authority.find(']');
    if (close == std::string_view::npos) return base::Error::Plain("missing ']' in host");
    p.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        return base::Error::Plain(rules.name_text_after_bracket ? "invalid port " + Quoted(rules, after) + " after host"
                                                                : std::string("invalid port after host"));
      }
      port = after.substr(1);
    }
  } else {
    // Without brackets the last colon splits host from port: "a:b:80" gives host "a:b" and port
    // "80". With no colon the whole text is the host.
    const size_t colon = authority.rfind(':');
    p.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return base::Error::Plain("invalid port " + Quoted(rules, ":" + std::string(port)) + " after host");
    }
  }
  p.port = std::string(port);
  for (char c : p.host) {
    if (rules.refused_in_host.find(c) != std::string_view::npos) {
      return base::Error::Plain("invalid character " + Quoted(rules, std::string(1, c)) + " in host name");
    }
  }
  if (std::string_view bad = BadEscape(p.host); rules.check_escapes && !bad.empty())
    return base::Error::Plain("invalid URL escape " + Quoted(rules, bad));
  return {};
}

}  // namespace

std::string URLParts::HostPort() const {
  // A host holding a colon is put back in brackets so that the port's colon stays unambiguous.
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return port.empty() ? h : h + ":" + port;
}

base::Result<URLParts> ParseURL(std::string_view url, const URLRules& rules) {
  for (char c : url) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return base::Error::Plain("invalid control character in URL");
  }
  URLParts p;
  if (rules.request_target && url == "*") {
    p.path = "*";
    return p;
  }
  std::string_view rest = url;
  // Scheme: a letter, then letters, digits, '+', '-', '.', up to ':'.
  for (size_t i = 0; i < url.size(); ++i) {
    char c = url[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) continue;
    if (c == ':') {
      if (i == 0) return base::Error::Plain("missing protocol scheme");
      p.scheme = base::ToLowerASCII(url.substr(0, i));
      rest = url.substr(i + 1);
    }
    break;
  }
  std::string_view body = rest;
  // Request targets split off no fragment, so a '#' stays in the query or the path.
  if (size_t hash = body.find('#'); !rules.request_target && hash != std::string_view::npos) {
    p.fragment = std::string(body.substr(hash + 1));
    body = body.substr(0, hash);
  }
  if (size_t qm = body.find('?'); qm != std::string_view::npos) {
    p.raw_query = std::string(body.substr(qm + 1));
    body = body.substr(0, qm);
  }
  // A scheme followed by anything but '/', as in "mailto:a@b", is opaque: the text before the
  // query becomes the path, and no authority is read.
  if (!p.scheme.empty() && !body.starts_with("/")) {
    p.opaque = true;
    p.path = std::string(body);
    return p;
  }
  if (p.scheme.empty() && rules.request_target && !body.starts_with("/"))
    return base::Error::Plain("invalid URI for request");
  if (p.scheme.empty()) {
    // A colon before the first "/" (as in "host:80/x") would be taken for a
    // scheme: refuse the address instead of guessing.
    std::string_view segment = rules.first_segment_spans_query ? rest : body;
    if (!segment.starts_with("/") && segment.substr(0, segment.find('/')).find(':') != std::string_view::npos)
      return base::Error::Plain("first path segment in URL cannot contain colon");
  }
  // "///x" without a scheme is a path, not an empty host; so is any "//x"
  // without one in a request target.
  if (body.starts_with("//") && (!p.scheme.empty() || (!rules.request_target && !body.starts_with("///")))) {
    body.remove_prefix(2);
    const size_t slash = body.find('/');
    std::string_view authority = body.substr(0, slash);
    body = slash == std::string_view::npos ? std::string_view() : body.substr(slash);
    // The last '@' ends the user info, so "a@b@host" keeps "host". The user info is only checked,
    // never stored in the result.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      for (char c : authority.substr(0, at)) {
        if (rules.check_user_info && !UserInfoChar(c))
          return base::Error::Plain("invalid character " + Quoted(rules, std::string(1, c)) + " in user info");
      }
      authority.remove_prefix(at + 1);
    }
    p.has_authority = true;
    p.authority = std::string(authority);
    if (auto err = ReadAuthority(authority, rules, p)) return err;
  }
  if (std::string_view bad = BadEscape(body); rules.check_escapes && !bad.empty())
    return base::Error::Plain("invalid URL escape " + Quoted(rules, bad));
  p.path = std::string(body);
  return p;
}

}  // namespace platform
