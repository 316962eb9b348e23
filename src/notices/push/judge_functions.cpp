// Functions that run the words of their call ("$@"): retry, quiet, run...
// Such a function is judged as its call, whose words are the command
// (push/judging.h). A body whose $@ the judge cannot follow (shift, set,
// "$*", an unquoted $@), or a function named anywhere but as a command,
// keeps the reading of the template as it stands, where "$@" is the text.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notices/push/judging.h"

namespace notices::push {
namespace {

bool AllWords(const Word& w) { return w.raw == "\"$@\"" || w.raw == "\"${@}\""; }

bool RunsAll(const SimpleCommand& c) { return std::any_of(c.words.begin(), c.words.end(), AllWords); }

bool HasToken(std::string_view s, std::string_view name) {
  for (size_t at = s.find(name); at != std::string_view::npos; at = s.find(name, at + 1))
    if ((at == 0 || !(NameChar(s[at - 1]) || s[at - 1] == '-')) &&
        (at + name.size() == s.size() || !(NameChar(s[at + name.size()]) || s[at + name.size()] == '-')))
      return true;
  return false;
}

// The body of `name() { BODY }` in the script, and where it begins (npos:
// none found, or another form of body).
std::pair<size_t, std::string> Body(std::string_view s, std::string_view name) {
  const std::string_view before = " \t\n;&|(){";
  for (size_t at = s.find(name); at != std::string_view::npos; at = s.find(name, at + 1)) {
    if (at > 0 && before.find(s[at - 1]) == std::string_view::npos) continue;
    size_t k = at + name.size();
    auto blanks = [&](std::string_view set) {
      while (k < s.size() && set.find(s[k]) != std::string_view::npos) ++k;
    };
    blanks(" \t");
    if (k >= s.size() || s[k] != '(') continue;
    ++k, blanks(" \t");
    if (k >= s.size() || s[k] != ')') continue;
    ++k, blanks(" \t\n");
    if (k >= s.size() || s[k] != '{') return {std::string_view::npos, ""};
    const size_t from = ++k;
    int depth = 1;
    auto word_edge = [&](size_t i) {
      return i >= s.size() || std::string_view(" \t\n;&|()<>").find(s[i]) != std::string_view::npos;
    };
    for (char quote = 0; k < s.size(); ++k) {
      const char c = s[k];
      if (quote == '\'') {
        if (c == '\'') quote = 0;
      } else if (c == '\\') {
        ++k;
      } else if (quote == '"') {
        if (c == '"') quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '#' && word_edge(k - 1)) {
        while (k + 1 < s.size() && s[k + 1] != '\n') ++k;  // a comment
      } else if (c == '$' && k + 1 < s.size() && s[k + 1] == '{') {
        return {std::string_view::npos, ""};  // ${...} in the body: not followed here
      } else if ((c == '{' || c == '}') && word_edge(k + 1) && (k == 0 || word_edge(k - 1))) {
        if (c == '{') ++depth;
        if (c == '}' && --depth == 0) return {from, std::string(s.substr(from, k - from))};
      }
    }
    return {std::string_view::npos, ""};
  }
  return {std::string_view::npos, ""};
}

}  // namespace

void Judging::FindWrappers() {
  std::vector<const SimpleCommand*> marked;
  for (const auto& c : r_.commands)
    if (RunsAll(c)) marked.push_back(&c);
  if (marked.empty()) return;
  struct Found {
    size_t at;  // where the body begins in the script
    std::string name, body;
    bool operator<(const Found& o) const { return at < o.at; }
  };
  std::vector<Found> bodies;
  for (const auto& f : r_.functions) {
    if (std::count(r_.functions.begin(), r_.functions.end(), f) != 1) return;
    auto [at, body] = Body(r_.script, f);
    if (at != std::string::npos) bodies.push_back({at, f, std::move(body)});
  }
  std::sort(bodies.begin(), bodies.end());
  size_t next = 0;
  std::map<std::string, std::vector<const SimpleCommand*>> found;
  for (const auto& [at, f, body] : bodies) {
    auto read = ReadTemplate(body);
    if (!read.ok() || !read->functions.empty()) return;
    bool plain = true;
    for (const auto& c : read->commands) {
      if (!c.words.empty() && OneOf(c.words[0].value, "shift set getopts")) plain = false;
      if (!RunsAll(c)) continue;
      // The same command as in the whole reading, word for word.
      if (next >= marked.size() || marked[next]->words.size() != c.words.size()) return;
      for (size_t k = 0; k < c.words.size(); ++k)
        if (marked[next]->words[k].raw != c.words[k].raw) return;
      found[f].push_back(marked[next++]);
    }
    if (!plain) found.erase(f);
  }
  if (next != marked.size()) return;
  // Each named only as the command of a call.
  for (auto f = found.begin(); f != found.end();) {
    bool called = true;
    for (const auto& c : r_.commands)
      for (size_t k = 0; k < c.words.size(); ++k)
        if (HasToken(c.words[k].raw, f->first) && !(k == 0 && c.words[k].literal && c.words[k].value == f->first))
          called = false;
    for (const auto& h : r_.here_docs) called = called && !HasToken(h.body, f->first);
    f = called ? std::next(f) : found.erase(f);
  }
  for (const auto& [f, commands] : found) wrapped_.insert(commands.begin(), commands.end());
  wrappers_ = std::move(found);
}

// name WORDS...: each command of the body that holds "$@", with WORDS in
// its place.
void Judging::Call(const std::vector<const SimpleCommand*>& body, const std::vector<const Word*>& w, size_t at,
                   bool input, bool extra) {
  if (calls_ > 4) return Refuse(kTooDeep);
  ++calls_;
  for (const SimpleCommand* m : body) {
    std::vector<const Word*> words;
    for (const auto& x : m->words)
      if (AllWords(x))
        words.insert(words.end(), w.begin() + static_cast<std::ptrdiff_t>(at + 1), w.end());
      else
        words.push_back(&x);
    Run(*m, words, 0, input || Input(*m), extra);
  }
  --calls_;
}

}  // namespace notices::push
