// The judge of push templates: where the notice text can go. The text is
// the placeholder, $1/$@/$* (the worker passes it as $1), the text's own
// variable, whatever a command substitution or a pipe gives (any program
// can read that variable), and every variable filled from them. It may
// stand only where the program that gets it reads it as data, by the
// table of push_rules.cpp; anywhere it could become code, the template is
// refused. What runs out of sight (a script file, a program not in the
// table) is judged by what the template shows of it.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "notices/push_judging.h"

namespace notices::push {

std::string SecondInterpreter(std::string_view form) {
  return "{message} 会交给第二个解释器当作代码执行（" + std::string(form) + "）";
}

std::string Judging::Run() {
  for (const auto& c : r_.commands)
    if (c.words.empty() ? c.after_closer : c.words.size() == 1 && c.words[0].value == "exec")
      for (const auto& red : c.redirects)
        if (red.op.starts_with('<')) ctx_.input = true;  // into a compound command or the shell itself
  if (r_.piped_compound) ctx_.input = true;
  for (const auto& c : r_.commands)
    if (!c.words.empty() && IsFunction(c.words[0]) && (c.piped || InputRedirected(c))) ctx_.input = true;
  Fill();
  for (const auto& c : r_.commands) {
    if (!why_.empty()) break;
    Command(c);
  }
  for (const auto& h : r_.here_docs)
    for (const auto& ref : h.code_refs)
      if (ctx_.Tainted(ref)) Refuse(kCodeRef);
  return why_;
}

bool Judging::IsFunction(const Word& w) const {
  for (const auto& f : r_.functions)
    if (w.literal && w.value == f) return true;
  return false;
}

bool Judging::InputRedirected(const SimpleCommand& c) {
  for (const auto& red : c.redirects)
    if (red.op.starts_with('<')) return true;
  return false;
}

bool Judging::Definitely(const Word& w) const {
  if (w.placeholder) return true;
  for (const auto& v : {&w.refs, &w.code_refs})
    for (const auto& ref : *v)
      if (ctx_.Tainted(ref)) return true;
  return false;
}

bool Judging::HereDocHolds(const HereDocText& h) const {
  if (h.placeholder || h.substitution) return true;
  for (const auto& ref : h.refs)
    if (ctx_.Tainted(ref)) return true;
  return false;
}

bool Judging::Input(const SimpleCommand& c) const {
  if (ctx_.input || c.piped) return true;
  for (const auto& red : c.redirects) {
    if (red.here_doc >= 0 && HereDocHolds(r_.here_docs[red.here_doc])) return true;
    if (red.op == "<&" || ((red.op == "<" || red.op == "<>") && (Holds(red.target) || Written(red.target))))
      return true;
  }
  return false;
}

// A file the template writes to: what it holds may be the text.
bool Judging::Written(const Word& file) const {
  for (const auto& c : r_.commands) {
    for (const auto& red : c.redirects)
      if (red.op.find('>') != std::string::npos && red.target.raw == file.raw) return true;
    if (!c.words.empty() && c.words[0].Base() == "tee")
      for (const auto& w : c.words)
        if (w.raw == file.raw) return true;
  }
  return false;
}

// Variables filled from the text, until no more are.
void Judging::Fill() {
  for (size_t before = 0; before != ctx_.variables.size();) {
    before = ctx_.variables.size();
    for (const auto& c : r_.commands) {
      for (const auto* list : {&c.assignments, &c.words})
        for (const auto& w : *list) {
          if (StartsWithAssignment(w.raw) && Holds(w)) ctx_.variables.insert(w.raw.substr(0, w.raw.find('=')));
          if (Holds(w)) ctx_.variables.insert(w.sets.begin(), w.sets.end());
        }
      if (c.words.empty()) continue;
      const std::string name = c.words[0].Base();
      const bool input = Input(c);
      for (size_t k = 1; k < c.words.size(); ++k) {
        const Word& w = c.words[k];
        if ((name == "read" && input && !w.value.starts_with('-')) || (name == "getopts" && k == 2) ||
            (name == "for" && k == 1 && ForHolds(c)))
          ctx_.variables.insert(w.value);
      }
      if (name == "getopts") ctx_.variables.insert("OPTARG");
    }
  }
}

bool Judging::ForHolds(const SimpleCommand& c) const {
  if (c.words.size() < 3 || c.words[2].value != "in") return ctx_.positional;
  for (size_t k = 3; k < c.words.size(); ++k)
    if (Holds(c.words[k])) return true;
  return false;
}

void Judging::Command(const SimpleCommand& c) {
  for (const auto* list : {&c.assignments, &c.words})
    for (const auto& w : *list)
      for (const auto& ref : w.code_refs)
        if (ctx_.Tainted(ref)) return Refuse(kCodeRef);
  for (const auto& red : c.redirects)
    for (const auto& ref : red.target.code_refs)
      if (ctx_.Tainted(ref)) return Refuse(kCodeRef);
  for (const auto& a : c.assignments) Assignment(a);
  std::vector<const Word*> words;
  for (const auto& w : c.words) words.push_back(&w);
  Run(c, words, 0, Input(c), false);
}

// NAME=value whose value the shell or programs read as code or settings.
void Judging::Assignment(const Word& w) {
  const std::string name = w.raw.substr(0, w.raw.find('='));
  if (!Holds(w)) return;
  for (std::string_view s : {"ENV", "BASH_ENV", "PS1", "PS2", "PS4", "PROMPT_COMMAND", "PATH", "FPATH", "CDPATH",
                             "SHELLOPTS", "BASHOPTS", "IFS", "PERL5OPT", "PYTHONSTARTUP", "NODE_OPTIONS", "RUBYOPT"})
    if (name == s) return Refuse("通知文本被赋给 shell 或程序当作代码或设置读取的变量 " + name);
  if (name.starts_with("LD_") || name.starts_with("BASH_FUNC_"))
    Refuse("通知文本被赋给 shell 或程序当作代码或设置读取的变量 " + name);
}

// The command words[at...] with its input (`input`: it may carry the
// text; `extra`: the text comes as more arguments).
void Judging::Run(const SimpleCommand& c, const std::vector<const Word*>& w, size_t at, bool input, bool extra) {
  if (at >= w.size()) return;
  const Word& name = *w[at];
  if (Holds(name)) return Refuse(kName);
  bool receives = input || extra;
  for (size_t k = at + 1; k < w.size(); ++k) receives = receives || Holds(*w[k]);
  if (!name.tail_literal || name.value.empty()) {
    if (receives) Refuse(kUnreadableName);
    return;
  }
  const std::string base = name.Base();
  const Rule* rule = FindRule(base);
  const bool special =
      base == "eval" || base == "." || base == "exec" || base == "trap" || base == "export" || base == "readonly";
  if (!rule || (IsFunction(name) && !special)) return;
  Args a{c, w, at, input, extra, *rule, base};
  switch (rule->kind) {
    case Kind::Shell:
      return Shell(a);
    case Kind::Interpreter:
      return Interpreter(a);
    case Kind::Eval: {
      std::string code;
      for (size_t k = at + 1; k < w.size(); ++k) code += (k > at + 1 ? " " : "") + w[k]->value;
      for (size_t k = at + 1; k < w.size(); ++k)
        if (!Literal(*w[k], "eval")) return;
      return Code(code, ctx_, input, "eval");
    }
    case Kind::Trap: {
      size_t k = at + 1;
      if (k < w.size() && w[k]->value == "--") ++k;
      if (k >= w.size() || w[k]->value.starts_with('-')) return;
      if (Literal(*w[k], "trap")) Code(w[k]->value, ctx_, input, "trap");
      return;
    }
    case Kind::Source:
      if (at + 1 < w.size()) ScriptFile(a, at + 1, ctx_);
      return;
    case Kind::Alias:
      for (size_t k = at + 1; k < w.size(); ++k)
        if (w[k]->value.find('=') != std::string::npos || Holds(*w[k]))
          return Refuse(SecondInterpreter("alias 定义的别名：shell 把别名展开成代码，看不出文本的去向"));
      return;
    case Kind::Code:
      for (size_t k = at + 1; k < w.size(); ++k) Opaque(*w[k], base + " 的参数");
      return OpaqueInput(a, base);
    case Kind::Names:
    case Kind::Read:
      for (size_t k = at + 1; k < w.size(); ++k) {
        const bool option = w[k]->literal && w[k]->value.starts_with('-');
        if (option && rule->kind == Kind::Names && !OneOf(w[k]->value, "-p -x -r -g")) {
          if (receives) Refuse(base + " 的选项 " + w[k]->value + "（变量的属性）");
          continue;
        }
        if (option && OptionWords(rule->value_options, w[k]->value)) ++k;
        if (option) continue;
        if (k >= w.size()) break;
        const std::string& raw = w[k]->raw;
        if (StartsWithAssignment(raw))
          Assignment(*w[k]);
        else if (Holds(*w[k]))
          Refuse(kVariableName);
      }
      return;
    case Kind::For:
      if (w.size() > at + 1 && Holds(*w[at + 1])) Refuse(kVariableName);
      return;
    case Kind::Wrapper:
    case Kind::Xargs:
      return Wrapper(a);
    case Kind::Find:
      for (size_t k = at + 1; k < w.size(); ++k)
        if (OneOf(w[k]->value, "-exec -execdir -ok -okdir")) Run(c, w, k + 1, input, false);
      return;
    case Kind::Busybox:
      return Run(c, w, at + 1, input, extra);
  }
}

std::string Judge(const Reading& r) {
  Context ctx;
  return Judging(r, ctx).Run();
}

}  // namespace notices::push
