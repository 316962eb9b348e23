#include "commands/manage/url.h"

#include "core/format.h"
#include "platform/url.h"

namespace commands::manage {

namespace {

enum class Mode { Path, Host, QueryComponent };

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether an ASCII byte is not allowed as it stands in a host name.
bool NotAllowedInHost(char c) {
  if (IsAlnum(c)) return false;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '[':
    case ']':
    case '<':
    case '>':
    case '"':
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
        return core::Error::Plain("invalid character " + core::Quote(std::string(1, c)) + " in host name");
      }
      out.push_back(c);
    }
    ++i;
  }
  return out;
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

// Share links are read with the transport's parser under these rules; the
// host, path and query are decoded here.
const platform::URLRules kShareLinkRules = {
    // Only the path counts for the colon check of a scheme-less link: a
    // query such as "?inviteCode=a:b" does not make it look like "host:port".
    .first_segment_spans_query = false,
    // "[a]b]" is one bracketed host, up to its last "]".
    .bracket_ends_at_last = true,
    // Junk after "]" is named in the message ("invalid port \"x\" after host").
    .name_text_after_bracket = true,
    // The host is decoded below: %-escapes are read and a wider
    // set of marks is let through; the share host itself is compared after.
    .refused_in_host = "",
    // Texts in messages are quoted with escapes, as in the rest of our messages.
    .quote = core::Quote,
};

core::Result<ParsedURL> ParseWhole(std::string_view raw) {
  auto parts = platform::ParseURL(raw, kShareLinkRules);
  if (!parts.ok()) return parts.error();
  ParsedURL u;
  u.scheme = parts->scheme;
  u.raw_query = parts->raw_query;
  if (parts->opaque) return u;  // opaque form: no host, no path, the query is not read
  if (parts->has_authority) {
    // The host as compared with the share host: %-decoded, port and brackets kept.
    auto host = Unescape(parts->authority, Mode::Host);
    if (!host.ok()) return host.error();
    u.host = *host;
  }
  auto path = Unescape(parts->path, Mode::Path);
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
  // The fragment is never looked at, not even for control characters, and
  // messages quote the link without it.
  std::string_view without_fragment = raw.substr(0, raw.find('#'));
  auto u = ParseWhole(without_fragment);
  if (!u.ok()) {
    return core::Error::Plain("parse " + core::Quote(without_fragment) + ": " + u.error().message());
  }
  return u;
}

}  // namespace commands::manage
