// The files a push template may write, and the names it runs or reads
// as code, which it does not (push/judging.h).
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "notices/push/judging.h"

namespace notices::push {

// A file the template may write: one it hands to something that may
// write it (a redirection's target, an argument), or a name an argument
// begins (split's prefix), ends in making (F.gz) or holds (code that
// writes it). Naming a program to run or a script to read writes nothing.
bool Judging::Written(const Word& file, const Word* self) const {
  const std::string key = PathKey(file);
  if (key.empty()) return false;
  const std::string base = key.substr(key.rfind('/') + 1);
  for (const auto& n : ctx_.written) {
    if (n.word == &file || (self && n.word == self)) continue;
    if (n.prefix) {
      if (base.starts_with(n.key.substr(n.key.rfind('/') + 1)) || key.starts_with(n.key)) return true;
      continue;
    }
    for (std::string k = n.key;; k.erase(0, k.find('=') + 1)) {
      const std::string b = k.substr(k.rfind('/') + 1);
      if (!k.empty() && (k == key || (!b.empty() && b == base))) return true;
      if (n.argument && !k.empty() &&
          (k.starts_with(key) || (key.find('/') != std::string::npos && k.find(key) != std::string::npos) ||
           (key.starts_with(k) && !b.empty() && k.find('/') != std::string::npos)))
        return true;
      if (k.find('=') == std::string::npos) break;
    }
  }
  return false;
}

std::vector<Named> Judging::Names() const {
  Judging walk(r_, ctx_);
  walk.noting_ = true;
  for (const auto& c : r_.commands) walk.Command(c);
  std::vector<Named> names = std::move(walk.inner_names_);
  for (const auto& c : r_.commands) {
    for (const auto& red : c.redirects)
      if (red.op.find('>') != std::string::npos) names.push_back({PathKey(red.target), false, &red.target});
    // The tests of a file and its mode, and the lookups of a program,
    // write nothing.
    if (!c.words.empty() && (OneOf(c.words[0].Base(), "[ test chmod type which alias") ||
                             (c.words[0].value == "command" && c.words.size() > 1 && OneOf(c.words[1].value, "-v -V"))))
      continue;
    // A name inside an argument's text (awk's or sed's code, a value)
    // is a file that argument's program may write too.
    for (const auto* list : {&c.assignments, &c.words})
      for (const auto& w : *list)
        if (!walk.runs_.count(&w)) {
          names.push_back({PathKey(w), true, &w});
          if (w.value.find_first_of(kCodeSeparators) != std::string::npos)
            for (const auto& part : Parts(w.value)) names.push_back({PathKey(part), false, &w});
        }
  }
  return names;
}

bool Judging::TextNamed(const Word& w) const {
  if (w.placeholder) return true;
  for (const auto& ref : w.refs) {
    // In a template with functions, $1 may be a function's own argument.
    if (ref.empty() || !ctx_.Tainted(ref)) continue;
    if ((ref == "@" || ref == "*" || (ref[0] >= '1' && ref[0] <= '9')) && !r_.functions.empty()) continue;
    bool computed = false;
    for (const auto& c : r_.commands)
      for (const auto* list : {&c.assignments, &c.words})
        for (const auto& a : *list)
          computed =
              computed || (a.substitution && StartsWithAssignment(a.raw) && a.raw.substr(0, a.raw.find('=')) == ref);
    if (!computed) return true;
  }
  return false;
}

// A program that writes the files its arguments name: none may be where
// programs find code or settings. A copy takes its sources' names into
// the folder it copies to, dd writes of=FILE, awk and sed write where
// their code prints to (a name in it or in a value given) and the files
// they edit in place; split writes names that begin with its prefix.
void Judging::Writes(const std::vector<const Word*>& w, size_t at) {
  const std::string base = w[at]->Base();
  auto settings = [&](std::string key) {
    Word file;
    file.raw = file.value = std::move(key);
    return Settings(file);
  };
  const bool awk = OneOf(base, "awk gawk mawk nawk"), sed = OneOf(base, "sed gsed");
  if (awk || sed) {
    bool writes = false;
    for (size_t k = at + 1; k < w.size(); ++k) {
      const std::string& v = w[k]->value;
      writes = writes || v.find("inplace") != std::string::npos || (sed && OptionIn(v, "-i --in-place")) ||
               (awk && v.find("print") != std::string::npos && v.find('>', v.find("print")) != std::string::npos) ||
               (sed && v.find_first_of("wW") != std::string::npos);
    }
    for (size_t k = at + 1; writes && k < w.size(); ++k) {
      const std::string key = PathKey(*w[k]);
      bool found = Settings(*w[k]) || settings(key.substr(key.find('=') + 1));
      for (const auto& part : Parts(w[k]->value)) found = found || Settings(part);
      if (found) return Refuse(kStartupFile);
    }
    return;
  }
  if (!OneOf(base, "tee cp mv install ln dd sponge sort uniq split csplit rsync")) return;
  // Options that take a value, beside -t: split's and csplit's (both out
  // of the table: split's --filter is a command judged as one it starts).
  const std::string_view values =
      base == "split"    ? "-a -b -C -l -n -t --suffix-length --bytes --line-bytes --lines --number --separator "
                           "--additional-suffix --filter"
      : base == "csplit" ? "-b -f -n --suffix-format --prefix --digits"
                         : "-t --target-directory";
  std::vector<std::string> operands;
  std::string folder, prefix = base == "split" ? "x" : "xx";
  // The word naming the prefix, noted with the name when it is one of
  // this reading's (one made for a runner's command does not outlive it):
  // a name noted with a word is not taken for one code around noted.
  static const Word kDefault;
  const Word* named = &kDefault;
  for (size_t k = at + 1; k < w.size(); ++k) {
    const std::string& v = w[k]->value;
    std::string key = PathKey(*w[k]);
    if (base == "dd" && key.starts_with("of=")) key.erase(0, 3);
    if (Settings(*w[k]) || settings(key)) return Refuse(kStartupFile);
    if (TextNamed(*w[k])) return Refuse(kTextNamesFile);
    if (key.size() < 2 || key[0] != '-') {
      if (base == "split" && operands.size() == 1) named = w[k];
      operands.push_back(key);
      continue;
    }
    // -t DIR, --target-directory=DIR, -tDIR; csplit -f PREFIX; split's
    // options that take a value.
    const bool glued = v.starts_with("--") ? v.find('=') != std::string::npos : v.size() > 2;
    const Word* given = glued || k + 1 >= w.size() ? w[k] : w[k + 1];
    const std::string value = !glued ? PathKey(*given) : key.substr(v.starts_with("--") ? key.find('=') + 1 : 2);
    if (OptionIn(v, "-t --target-directory")) folder = value;
    if (base == "csplit" && OptionIn(v, "-f --prefix")) prefix = value, named = given;
    if (!glued && OneOf(v, values)) ++k;
  }
  if (base == "split" && operands.size() > 1) prefix = operands[1];
  if (OneOf(base, "split csplit")) {
    if (settings(prefix)) return Refuse(kStartupFile);
    for (const auto& c : r_.commands)
      for (const auto& x : c.words)
        if (&x == named && noting_) return inner_names_.push_back({prefix, true, named, true});
    if (noting_) inner_names_.push_back({prefix, true, &kDefault, true});
    return;
  }
  if (!OneOf(base, "cp mv install ln rsync")) return;
  if (folder.empty() && operands.size() > 1) folder = operands.back(), operands.pop_back();
  for (const auto& source : operands)
    if (!folder.empty() && settings(folder + "/" + source.substr(source.rfind('/') + 1))) return Refuse(kStartupFile);
}

// The words of code, split where sh and most languages split them: those
// that may name a file (no option, some letter or digit).
std::vector<Word> Judging::Parts(std::string_view code) {
  std::vector<Word> parts;
  for (size_t at = 0; at < code.size();) {
    const size_t end = std::min(code.find_first_of(kCodeSeparators, at), code.size());
    Word part;
    part.raw = part.value = std::string(code.substr(at, end - at));
    if (!part.raw.starts_with('-') &&
        std::any_of(part.raw.begin(), part.raw.end(), [](unsigned char ch) { return std::isalnum(ch) != 0; }))
      parts.push_back(std::move(part));
    at = end + 1;
  }
  return parts;
}

// Code out of sight may run a file it names, or one in a folder its text
// names (a setting's value; a folder alone, as git -C's, is where it runs).
std::string Judging::WrittenIn(std::string_view code, const Word* self) const {
  for (const auto& part : Parts(code)) {
    if (Written(part, self)) return part.raw;
    if (part.raw.size() == code.size()) continue;
    const std::string folder = PathKey(part) + "/";
    for (const auto& n : ctx_.written)
      if (n.word != self && n.key.starts_with(folder)) return part.raw;
  }
  return "";
}

bool Judging::Made(const Word& file) const {
  if (Written(file)) return true;
  const std::string key = PathKey(file), base = key.substr(key.rfind('/') + 1);
  auto same = [&](const Word& w) {
    const std::string k = PathKey(w);
    return k == key || k.substr(k.rfind('/') + 1) == base;
  };
  for (const auto& c : r_.commands) {
    if (c.words.empty()) continue;
    for (const auto& red : c.redirects)
      if (red.op.find('>') != std::string::npos && same(red.target)) return true;
    const std::string name = c.words[0].Base();
    if (!OneOf(name, "ln cp mv install rsync tee dd")) continue;
    // The destination (the last operand, or any after the first: -t and
    // directories move where it is) takes the name.
    size_t operands = 0;
    for (size_t k = 1; k < c.words.size(); ++k) {
      const Word& w = c.words[k];
      if (w.literal && w.value.starts_with('-')) continue;
      if (name == "dd" && w.value.starts_with("of=")) {
        Word out = w;
        out.raw = out.raw.substr(3);
        if (same(out)) return true;
      }
      if ((operands++ > 0 || name == "tee") && same(w)) return true;
    }
  }
  return false;
}

}  // namespace notices::push
