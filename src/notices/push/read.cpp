// The reader of push command templates. It knows a deliberately small part
// of the shell language and reads it as /bin/sh does; a form it cannot
// read for certain (or one whose meaning differs between shells) is an
// error rather than a guess. As it reads, it writes the script: each
// "{message}" becomes a reference to the text's variable quoted for the
// place it stands in, and it notes the simple commands with their words,
// assignments, redirections and here-documents.
#include <string>
#include <string_view>
#include <vector>

#include "notices/push/read.h"
#include "notices/push/reader.h"

namespace notices::push {

bool NameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool StartsWithAssignment(std::string_view s) {
  size_t k = 0;
  while (k < s.size() && NameChar(s[k])) ++k;
  return k > 0 && k < s.size() && s[k] == '=' && !(s[0] >= '0' && s[0] <= '9');
}

namespace reader {

bool PlainDelimiter(std::string_view d) {
  if (d.empty()) return false;
  for (char c : d)
    if (!NameChar(c) && c != '.' && c != '-') return false;
  return true;
}

std::string_view ParameterAt(std::string_view s, size_t at) {
  if (at >= s.size()) return {};
  if (Digit(s[at])) return s.substr(at, 1);
  if (std::string_view("@*#?$!-").find(s[at]) != std::string_view::npos) return s.substr(at, 1);
  size_t k = at;
  while (k < s.size() && NameChar(s[k])) ++k;
  return s.substr(at, k - at);
}

BraceHead ReadBraceHead(std::string_view s, size_t at) {
  BraceHead h;
  const bool prefixed = at < s.size() && (s[at] == '!' || s[at] == '#') && at + 1 < s.size() && s[at + 1] != '}';
  size_t k = at + (prefixed ? 1 : 0);
  std::string_view name = ParameterAt(s, k);
  if (!name.empty() && Digit(name[0]))
    while (k + name.size() < s.size() && Digit(s[k + name.size()])) name = s.substr(k, name.size() + 1);
  h.name = name;
  k += name.size();
  h.end = k;
  // ${#NAME} is a length; ${!NAME} an indirection; ${(...)...} and the like
  // belong to other shells.
  if (prefixed || name.empty()) {
    h.code = h.names = name.empty() || s[at] == '!';
    return h;
  }
  if (k < s.size() && s[k] == '}') h.plain = true;
  const bool colon = k < s.size() && s[k] == ':';
  if (colon) ++k;
  if (k < s.size() && (s[k] == '-' || s[k] == '+' || s[k] == '=' || s[k] == '?')) h.plain = true;
  h.sets = h.plain && k < s.size() && s[k] == '=';
  if (h.plain || k >= s.size()) return h;
  // A trim (#, ##, %, %%), a replacement (/, //...) or a case change (^, ,)
  // has a pattern; a substring (:offset:length) or a subscript ([...]) is
  // arithmetic.
  if (colon || s[k] == '[') {
    h.names = true;
  } else if (s[k] == '@') {
    h.code = true;  // bash's ${NAME@P} expands the value as a prompt
  } else if (std::string_view("#%/^,").find(s[k]) == std::string_view::npos) {
    h.code = h.names = true;
  }
  return h;
}

core::Result<Reading> Reader::Run() {
  while (i_ < t_.size() && error_.empty()) {
    Step();
    if (sub_ && stack_.empty()) break;
  }
  if (error_.empty() && stack_.empty()) EndWord(), EndCommand('\n', true);
  if (error_.empty() && !stack_.empty()) error_ = kUnbalanced;
  if (!error_.empty()) return core::Error::Plain(error_);
  r_.script = std::move(out_);
  r_.ends_in_here_doc = r_.ends_in_here_doc || !pending_.empty();
  return std::move(r_);
}

}  // namespace reader

core::Result<Reading> ReadTemplate(std::string_view tmpl) { return reader::Reader(tmpl).Run(); }

}  // namespace notices::push
