#include "commands/manage/url.h"

#include "core/format.h"

namespace commands::manage {

namespace {

enum class Mode { Path, Host, QueryComponent };

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether an ASCII byte is not allowed as it stands in a host name.
bool NotAllowedInHost(char c) {
  if (IsAlnum(c)) return false;
  switch (c) {
    case '-': case '_': case '.': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
    case ',': case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
      return false;
    default:
      return true;
  }
}

core::Result<std::string> Unescape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        std::string bad(s.substr(i, 3));
        return core::Error::Plain("invalid URL escape " + core::Quote(bad));
      }
      const int v = Unhex(s[i + 1]) * 16 + Unhex(s[i + 2]);
      if (mode == Mode::Host && v < 0x80 && s.substr(i, 3) != "%25" && Unhex(s[i + 1]) < 8 &&
          NotAllowedInHost(static_cast<char>(v))) {
        return core::Error::Plain("invalid URL escape " + core::Quote(s.substr(i, 3)));
      }
      out.push_back(static_cast<char>(v));
      i += 3;
      continue;
    }
    if (c == '+' && mode == Mode::QueryComponent) {
      out.push_back(' ');
    } else {
      if (mode == Mode::Host && static_cast<unsigned char>(c) < 0x80 && NotAllowedInHost(c)) {
        return core::Error::Plain("invalid character " + core::Quote(std::string(1, c)) +
                                  " in host name");
      }
      out.push_back(c);
    }
    ++i;
  }
  return out;
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

core::Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    auto close = host.rfind(']');
    if (close == std::string_view::npos) return core::Error::Plain("missing ']' in host");
    if (!ValidOptionalPort(host.substr(close + 1))) {
      return core::Error::Plain("invalid port " + core::Quote(host.substr(close + 1)) +
                                " after host");
    }
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!ValidOptionalPort(host.substr(colon))) {
      return core::Error::Plain("invalid port " + core::Quote(host.substr(colon)) + " after host");
    }
  }
  return Unescape(host, Mode::Host);
}

void ParseQuery(std::string_view q, std::map<std::string, std::vector<std::string>>& out) {
  while (!q.empty()) {
    std::string_view pair = q;
    if (auto amp = q.find('&'); amp != std::string_view::npos) {
      pair = q.substr(0, amp);
      q.remove_prefix(amp + 1);
    } else {
      q = {};
    }
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    std::string_view key = pair, value;
    if (auto eq = pair.find('='); eq != std::string_view::npos) {
      key = pair.substr(0, eq);
      value = pair.substr(eq + 1);
    }
    auto k = Unescape(key, Mode::QueryComponent);
    auto v = Unescape(value, Mode::QueryComponent);
    if (!k.ok() || !v.ok()) continue;
    out[*k].push_back(*v);
  }
}

core::Result<ParsedURL> ParseWhole(std::string_view raw) {
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return core::Error::Plain("invalid control character in URL");
    }
  }
  ParsedURL u;
  std::string_view rest = raw;
  // Scheme: letters first, then letters, digits, "+", "-", "." up to ":".
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return core::Error::Plain("missing protocol scheme");
      for (char s : raw.substr(0, i)) {
        u.scheme.push_back((s >= 'A' && s <= 'Z') ? static_cast<char>(s - 'A' + 'a') : s);
      }
      rest = raw.substr(i + 1);
    }
    break;
  }
  if (rest.ends_with("?") && rest.find('?') == rest.size() - 1) {
    rest.remove_suffix(1);
  } else if (auto qm = rest.find('?'); qm != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(qm + 1));
    rest = rest.substr(0, qm);
  }
  if (!rest.starts_with("/")) {
    if (!u.scheme.empty()) return u;  // opaque form: no host, no path
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return core::Error::Plain("first path segment in URL cannot contain colon");
    }
  }
  if ((!u.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::string_view authority = rest;
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
      authority = rest.substr(0, slash);
      rest = rest.substr(slash);
    } else {
      rest = {};
    }
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      authority = authority.substr(at + 1);
    }
    auto host = ParseHost(authority);
    if (!host.ok()) return host.error();
    u.host = *host;
  }
  auto path = Unescape(rest, Mode::Path);
  if (!path.ok()) return path.error();
  u.path = *path;
  ParseQuery(u.raw_query, u.query);
  return u;
}

}  // namespace

std::string ParsedURL::QueryValue(const std::string& key) const {
  auto it = query.find(key);
  if (it == query.end() || it->second.empty()) return "";
  return it->second.front();
}

core::Result<ParsedURL> ParseURL(std::string_view raw) {
  std::string_view without_fragment = raw.substr(0, raw.find('#'));
  auto u = ParseWhole(without_fragment);
  if (!u.ok()) {
    return core::Error::Plain("parse " + core::Quote(without_fragment) + ": " +
                              u.error().message());
  }
  return u;
}

}  // namespace commands::manage
