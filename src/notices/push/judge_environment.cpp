// What the programs a push template starts inherit besides their
// arguments: the variables it exports, which make reads as variables of
// its own and expands into its recipes, and the folder it runs in, where
// relative names are written (push/judging.h).
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "notices/push/judging.h"

namespace notices::push {
namespace {

// A name in capitals may be one the worker's environment has already,
// which the shell exports again when it is set.
bool Capitals(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
         std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

// NAME=value before a command or among its words (export, env, sudo),
// export NAME, declare -x NAME and set -a put variables in the
// environment; cd DIR, pushd DIR, env -C DIR and sudo -D DIR move where
// relative names are. Both are kept for the whole template, wherever they
// stand in it.
void Judging::Inherit() {
  for (const auto& c : r_.commands) {
    const auto& w = c.words;
    if (!w.empty())
      for (const auto* list : {&c.assignments, &w})
        for (const auto& a : *list)
          if (StartsWithAssignment(a.raw)) ctx_.exported.insert(a.raw.substr(0, a.raw.find('=')));
    for (size_t j = 0; j + 1 < w.size(); ++j)
      if (OneOf(w[j].Base(), "env sudo"))
        for (size_t o = j + 1; o < w.size() && w[o].raw.starts_with('-'); ++o)
          if (OptionIn(w[o].value, w[j].Base() == "env" ? "-C --chdir" : "-D --chdir")) {
            Word dir = o + 1 < w.size() ? w[o + 1] : Word{};
            if (w[o].value.size() > 2 && w[o].value != "--chdir") {
              dir = w[o];
              dir.raw.erase(0, dir.raw.starts_with("--") ? dir.raw.find('=') + 1 : 2);
            }
            MoveTo(&dir);
          }
    size_t k = 0;
    while (k < w.size() && OneOf(w[k].value, "builtin command")) ++k;
    if (k >= w.size()) continue;
    const std::string& name = w[k].value;
    bool exports = name == "export";
    for (size_t j = k + 1; j < w.size(); ++j) {
      const std::string& v = w[j].value;
      if (v == "--" || !v.starts_with('-')) break;
      if (name == "set" &&
          (v.find('a') != std::string::npos || (v == "-o" && j + 1 < w.size() && w[j + 1].value == "allexport")))
        ctx_.exported.insert("-a");
      if (OneOf(name, "declare typeset local") && v.find('x') != std::string::npos) exports = true;
    }
    for (size_t j = k + 1; exports && j < w.size(); ++j)
      if (!w[j].value.starts_with('-')) ctx_.exported.insert(w[j].value.substr(0, w[j].value.find('=')));
    if (!OneOf(name, "cd pushd")) continue;
    size_t j = k + 1;
    while (j < w.size() && w[j].literal && OneOf(w[j].value, "-P -L -e -@ --")) ++j;
    if (j >= w.size()) {
      Word home;
      home.raw = home.value = "~";
      MoveTo(&home);
    } else if (w[j].value != "-") {  // "-": back to a folder it was in
      MoveTo(&w[j]);
    }
  }
}

// A folder named by what only the environment knows (but HOME), or by
// what the template computes, may be any folder ("?"); a relative one is
// in the folder it starts in or in any it moved to.
void Judging::MoveTo(const Word* dir) {
  const Word resolved = dir ? Resolved(*dir) : Word{};
  std::string key = PathKey(resolved);
  if (!dir || (!resolved.literal && !FromOutside(resolved)) || (key.starts_with('$') && !key.starts_with("$HOME")) ||
      key.starts_with('~'))
    key = "?";
  if (key.empty()) return;
  const std::vector<std::string> before = ctx_.folders;
  ctx_.folders.push_back(key);
  if (key != "?" && !key.starts_with('/') && !key.starts_with('$'))
    for (const auto& f : before) ctx_.folders.push_back(f == "?" ? f : f + "/" + key);
  // Relative moves after relative moves: past a few, any folder.
  if (ctx_.folders.size() > 64) ctx_.folders = {"?"};
}

std::string Judging::Exported(const std::vector<const Word*>& before) const {
  for (const Word* s : before)
    if (StartsWithAssignment(s->raw) && Holds(*s)) return s->raw.substr(0, s->raw.find('='));
  for (const auto& v : ctx_.variables)
    if (v != kTextVariable && (ctx_.exported.count("-a") || ctx_.exported.count(v) || Capitals(v))) return v;
  return "";
}

// Code out of sight that runs make hands it the environment.
void Judging::MakeSees(std::string_view code, const std::string& form) {
  for (const auto& part : Parts(code))
    if (OneOf(part.Base(), "make gmake"))
      if (const std::string v = Exported({}); !v.empty())
        return Refuse(SecondInterpreter(form + "中的 make 从环境变量 " + v + " 读到通知文本"));
}

bool Judging::Settings(const Word& file) const {
  const Word resolved = Resolved(file);
  if (SettingsFile(file) || SettingsFile(resolved)) return true;
  const std::string key = PathKey(resolved);
  if (key.empty() || key.starts_with('/') || key.starts_with('$') || key.starts_with('~')) return false;
  for (const auto& f : ctx_.folders) {
    if (f == "?") return true;
    Word in;
    in.raw = in.value = f + "/" + key;
    if (SettingsFile(in)) return true;
  }
  return false;
}

}  // namespace notices::push
