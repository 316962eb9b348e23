// The judge of push templates: where the notice text can go. The text is
// the placeholder, $1/$@/$* (the worker passes it as $1), the text's own
// variable, whatever a command substitution or a pipe gives (any program
// can read that variable), and every variable filled from them. It may
// stand only where the program that gets it reads it as data, by the
// table of push/rules.cpp; anywhere it could become code, the template is
// refused. What runs out of sight (a script file, a program not in the
// table) is judged by what the template shows of it.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "notices/push/judging.h"

namespace notices::push {

std::string SecondInterpreter(std::string_view form) {
  return "{message} 会交给第二个解释器当作代码执行（" + std::string(form) + "）";
}

std::string Judging::Run() {
  // The template and code given to sh are read by /bin/sh.
  if (!ctx_.other_language)
    for (const auto& f : r_.other_shell_forms)
      if (ShCannotRead(f)) return "/bin/sh 读不了的写法：" + f;
  // A function named like a program of the table or a built-in hides what
  // a call of that name does (command and builtin skip it again).
  for (const auto& f : r_.functions)
    if (FindRule(f) || Builtin(f)) return "函数 " + f + " 与内建命令或读取代码的程序同名，看不出调用的是哪一个";
  // Input into a compound command, the shell itself (exec with no command,
  // behind command, builtin or eval) or a function of the template.
  for (const auto& c : r_.commands)
    if (c.words.empty() ? c.after_closer && InputRedirected(c) : (c.piped || InputRedirected(c)) && FeedsShell(c))
      ctx_.input = true;
  if (r_.piped_compound) ctx_.input = true;
  // Names this template (or one around it) may set: a word naming them
  // (read, for, export), NAME=..., ${NAME=...}.
  for (const auto& c : r_.commands)
    for (const auto* list : {&c.assignments, &c.words})
      for (const auto& a : *list) {
        ctx_.assigned.insert(a.value);
        if (StartsWithAssignment(a.raw)) ctx_.assigned.insert(a.raw.substr(0, a.raw.find('=')));
        ctx_.assigned.insert(a.sets.begin(), a.sets.end());
      }
  Inherit();
  for (auto& n : Names()) {
    // The shell around noted what this code may write: counted once.
    for (auto at = ctx_.written.begin(); at != ctx_.written.end(); ++at)
      if (!at->word && at->key == n.key && at->argument == n.argument) {
        ctx_.written.erase(at);
        break;
      }
    ctx_.written.push_back(std::move(n));
  }
  Fill();
  for (const auto& v : ctx_.variables)
    if (CodeVariable(v)) return "通知文本被赋给 shell 或程序当作代码或设置读取的变量 " + v;
  for (const auto& c : r_.commands) {
    if (!why_.empty()) break;
    Command(c);
  }
  for (const auto& h : r_.here_docs)
    for (const auto& ref : h.code_refs)
      if (ctx_.Tainted(ref)) Refuse(kCodeRef);
  return why_;
}

// Its input reaches the shell's own input or a function: `exec` with no
// command (behind command, builtin, eval), or a function named in a word.
bool Judging::FeedsShell(const SimpleCommand& c) const {
  bool exec = false, other = false;
  for (const auto& w : c.words) {
    for (size_t at = 0; at < w.value.size();) {
      size_t end = at;
      while (end < w.value.size() && (NameChar(w.value[end]) || w.value[end] == '-')) ++end;
      const std::string token = w.value.substr(at, end - at);
      for (const auto& f : r_.functions)
        if (token == f) return true;
      at = end + 1;
    }
    if (w.value == "exec")
      exec = true;
    else if (!OneOf(w.value, "command builtin eval -- -p"))
      other = true;
  }
  return exec && !other;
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
    if (red.op == "<&" || ((red.op == "<" || red.op == "<>") &&
                           (Holds(red.target) || Written(red.target) || PathKey(red.target).starts_with("/proc/"))))
      return true;
  }
  return false;
}

// A word that is one variable ("$f", ${f}) the template sets once to a
// written-out value: that value; otherwise the word itself.
Word Judging::Resolved(const Word& w) const {
  if (w.tail_literal || w.refs.size() != 1 || !w.code_refs.empty()) return w;
  const std::string& name = w.refs[0];
  const Word* value = nullptr;
  int sets = 0;
  for (const auto& c : r_.commands)
    for (const auto* list : {&c.assignments, &c.words})
      for (const auto& a : *list)
        if (StartsWithAssignment(a.raw) && a.raw.substr(0, a.raw.find('=')) == name) ++sets, value = &a;
  if (sets != 1 || !value->literal) return w;
  Word out;
  out.raw = value->raw.substr(value->raw.find('=') + 1);
  out.value = out.raw;
  return out;
}

bool Judging::Carries(const Word& w) const {
  if (Holds(w) || (w.literal && NamesText(w.value, ctx_.positional))) return true;
  // A variable the template sets to code naming the text.
  for (const auto* refs : {&w.refs, &w.code_refs})
    for (const auto& ref : *refs)
      for (const auto& c : r_.commands)
        for (const auto* list : {&c.assignments, &c.words})
          for (const auto& a : *list)
            if (StartsWithAssignment(a.raw) && a.raw.substr(0, a.raw.find('=')) == ref &&
                (!a.literal || NamesText(a.value.substr(a.value.find('=') + 1), ctx_.positional)))
              return true;
  return false;
}

bool Judging::FromOutside(const Word& w) const {
  if (Holds(w)) return false;
  for (const auto* refs : {&w.refs, &w.code_refs})
    for (const auto& ref : *refs)
      if (ref.empty() || (ref[0] >= '0' && ref[0] <= '9') || !NameChar(ref[0]) || ctx_.assigned.count(ref))
        return false;
  return true;
}

bool Judging::NamesText(std::string_view code, bool positional) const {
  for (const auto& v : ctx_.variables)
    for (size_t at = code.find(v); at != std::string_view::npos; at = code.find(v, at + 1))
      if ((at == 0 || !NameChar(code[at - 1])) && (at + v.size() == code.size() || !NameChar(code[at + v.size()])))
        return true;
  for (size_t at = code.find('$'); at != std::string_view::npos; at = code.find('$', at + 1)) {
    size_t k = at + 1;
    if (k < code.size() && code[k] == '{') ++k;
    if (k < code.size() && ((positional && std::string_view("123456789@*#").find(code[k]) != std::string_view::npos) ||
                            (ctx_.zero && code[k] == '0')))
      return true;
  }
  return false;
}

// A file a shell or another program reads as code when it starts: shell
// profiles and rc files, ssh's rc and config, autostart entries, units,
// cron tables, and anything under /etc.
bool StartupFile(const Word& w) {
  const std::string key = PathKey(w), base = key.substr(key.rfind('/') + 1);
  if (base.starts_with('.') && (base.ends_with("rc") || base.ends_with("profile") || base.ends_with("login") ||
                                base.ends_with("env") || base.ends_with("logout") || base == ".gitconfig"))
    return true;
  for (std::string_view dir : {"/.ssh/", "/autostart/", "/systemd/", "/environment.d/", "/.config/fish/", "cron"})
    if (key.find(dir) != std::string::npos) return true;
  return key.starts_with("/etc/");
}

// Where programs find code or settings, written to: the start-up files
// above, a name given by a pattern, any hidden file or folder (settings,
// a repository's hooks and config, aliases, mail and debugger files) but
// caches, state and data files, a folder of programs, Python's path files
// and desktop entries.
bool SettingsFile(const Word& w) {
  const std::string key = PathKey(w);
  if (StartupFile(w) || key.find_first_of("*?[") != std::string::npos) return true;
  if (key.ends_with(".pth") || key.ends_with(".desktop")) return true;
  const std::string dir = key.substr(0, key.rfind('/') + 1);
  for (std::string_view data : {"/.cache/", "/.local/state/", "/.local/share/"})
    if (const size_t at = dir.find(data); at != std::string::npos)
      return dir.find("/.local/share/applications/") != std::string::npos;
  for (size_t at = 0; at < key.size();) {
    size_t end = key.find('/', at);
    if (end == std::string::npos) end = key.size();
    const std::string_view part = std::string_view(key).substr(at, end - at);
    if ((part.starts_with('.') && part != "." && part != "..") || (part == "bin" && end < key.size())) return true;
    at = end + 1;
  }
  return false;
}

std::string PathKey(const Word& w) {
  std::string p;
  for (size_t k = 0; k < w.raw.size(); ++k) {
    const char c = w.raw[k];
    if (c == '\\' && k + 1 < w.raw.size())
      p += w.raw[++k];
    else if (c != '"' && c != '\'')
      p += c;
  }
  for (std::string_view home : {"${HOME}", "~"})
    if (p.starts_with(home) && (p.size() == home.size() || p[home.size()] == '/')) p.replace(0, home.size(), "$HOME");
  for (std::string_view here : {"${PWD}/", "$PWD/"})
    if (p.starts_with(here)) p.erase(0, here.size());
  // The path's own spelling: "//", "/./", "x/../" and a leading "./".
  std::vector<std::string> parts;
  const bool absolute = p.starts_with('/');
  for (size_t at = 0; at <= p.size();) {
    size_t end = p.find('/', at);
    if (end == std::string::npos) end = p.size();
    const std::string part = p.substr(at, end - at);
    if (part == ".." && !parts.empty() && parts.back() != "..")
      parts.pop_back();
    else if (!part.empty() && part != ".")
      parts.push_back(part);
    at = end + 1;
  }
  std::string key = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) key += (k ? "/" : "") + parts[k];
  return key;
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
      if (name == "eval") FillFromEval(c);
    }
  }
}

// Code given to eval runs in this shell: what it fills is filled here.
void Judging::FillFromEval(const SimpleCommand& c) {
  std::string code;
  for (size_t k = 1; k < c.words.size(); ++k) {
    if (!c.words[k].literal) return;
    code += (k > 1 ? " " : "") + c.words[k].value;
  }
  if (ctx_.depth > 6) return;
  auto read = ReadTemplate(code);
  if (!read.ok()) return;
  Context inner = ctx_;
  ++inner.depth;
  Judging j(*read, inner);
  j.Fill();
  ctx_.variables.insert(j.ctx_.variables.begin(), j.ctx_.variables.end());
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
  // A redirection writes its file, but >&2 and >&- name none.
  for (const auto& red : c.redirects) {
    if (red.op.find('>') == std::string::npos) continue;
    if (TextNamed(red.target)) return Refuse(kTextNamesFile);
    if (!(red.op.ends_with('&') && red.target.value.find_first_not_of("0123456789-") == std::string::npos) &&
        Settings(red.target))
      return Refuse(kStartupFile);
  }
  std::vector<const Word*> words;
  for (const auto& w : c.words) words.push_back(&w);
  // A command that runs a function's "$@" is judged at each call.
  if (wrapped_.count(&c)) return;
  Run(c, words, 0, Input(c), false);
  Aliased(c, words, 0);
}

// NAME=value whose value the shell or programs read as code or settings,
// or as the file to load code from (BASH_ENV, ENV, EDITOR, a PATH entry).
void Judging::Assignment(const Word& w) {
  const std::string name = w.raw.substr(0, w.raw.find('='));
  if (!CodeVariable(name)) return;
  if (Holds(w)) return Refuse("通知文本被赋给 shell 或程序当作代码或设置读取的变量 " + name);
  const std::string value = w.raw.substr(w.raw.find('=') + 1);
  for (size_t at = 0; at <= value.size();) {
    const size_t end = std::min(value.find(':', at), value.size());
    Word part;
    part.raw = part.value = value.substr(at, end - at);
    if (Written(part, &w))
      return Refuse(SecondInterpreter("模板写入的文件 " + part.raw + " 经变量 " + name + " 交给程序当作代码读取"));
    at = end + 1;
  }
}

// The command words[at...] with its input (`input`: it may carry the
// text; `extra`: the text comes as more arguments).
void Judging::Run(const SimpleCommand& c, const std::vector<const Word*>& w, size_t at, bool input, bool extra) {
  if (at >= w.size()) return;
  const Word& name = *w[at];
  Runs(name);
  if (Holds(name)) return Refuse(kName);
  bool receives = input || extra;
  for (size_t k = at + 1; k < w.size(); ++k) receives = receives || Holds(*w[k]);
  if (receives) {
    std::vector<const Word*> settings;
    for (const auto& a : c.assignments) settings.push_back(&a);
    settings.insert(settings.end(), w.begin(), w.begin() + static_cast<std::ptrdiff_t>(at));
    for (const Word* s : settings)
      if (StartsWithAssignment(s->raw) && OptionVariable(s->raw.substr(0, s->raw.find('='))))
        return Refuse("收到通知文本的命令前设置了选项变量 " + s->raw.substr(0, s->raw.find('=')) +
                      "：其中的选项可能把后面的参数当作命令");
  }
  // A bash array element assigned: BASH_ALIASES[n]=... defines an alias.
  if (const size_t open = name.raw.find('['); open != std::string::npos && open > 0 &&
                                              name.raw.find("]=") != std::string::npos &&
                                              CodeVariable(name.raw.substr(0, open)))
    return Refuse("赋值给 " + name.raw.substr(0, open) + "（bash 读作别名或命令路径）");
  if (!name.tail_literal || name.value.empty()) {
    // Any word of it may be code: none may carry the text or name it.
    for (size_t k = at; k < w.size(); ++k) receives = receives || Carries(*w[k]);
    if (receives) Refuse(kUnreadableName);
    return;
  }
  // /proc/self/exe, /proc/$$/exe: the shell itself, under another name.
  if (PathKey(name).starts_with("/proc/")) return Refuse(SecondInterpreter(name.raw + " 是 shell 自身"));
  if (name.value.find('/') != std::string::npos && Made(name))
    return Refuse(SecondInterpreter("模板写入或链接的文件 " + name.raw + " 被当作程序运行"));
  Writes(w, at);
  if (const auto f = wrappers_.find(name.value); f != wrappers_.end() && name.literal)
    return Call(f->second, w, at, input, extra);
  const std::string base = name.Base();
  const Rule* rule = FindRule(base);
  if (!rule) return Arguments(c, w, at, input, extra);
  Args a{c, w, at, input, extra, *rule, base};
  switch (rule->kind) {
    case Kind::Shell:
      return Shell(a);
    case Kind::Interpreter:
      return Interpreter(a);
    case Kind::Eval: {
      std::string code;
      for (size_t k = at + 1; k < w.size(); ++k) code += (k > at + 1 ? " " : "") + w[k]->value;
      // Every word is looked at: one the environment alone expands must
      // not hide a later one that holds the text.
      bool literal = true;
      for (size_t k = at + 1; k < w.size(); ++k) literal = Literal(*w[k], "eval") && literal;
      if (!literal) return;
      for (size_t k = at + 1; k < w.size(); ++k) Runs(*w[k]);
      return Code(code, ctx_, input, "eval");
    }
    case Kind::Trap: {
      size_t k = at + 1;
      if (k < w.size() && w[k]->value == "--") ++k;
      if (k >= w.size() || w[k]->value.starts_with('-')) return;
      if (Literal(*w[k], "trap")) Runs(*w[k]), Code(w[k]->value, ctx_, input, "trap");
      return;
    }
    case Kind::Source:
      if (at + 1 < w.size()) ScriptFile(a, at + 1, &ctx_);
      return;
    case Kind::Alias:
      for (size_t k = at + 1; k < w.size(); ++k)
        if ((w[k]->value.find('=') != std::string::npos && !(base == "alias" && PlainAlias(*w[k]))) || Holds(*w[k]) ||
            (w[k]->literal && OneOf(w[k]->value, rule->code_options)))
          return Refuse(SecondInterpreter(base + " 定义的名字：shell 把它展开成代码或另一个程序，看不出文本的去向"));
      return;
    case Kind::Data:
      return Data(a);
    case Kind::Remote:
      return Remote(a);
    case Kind::Code:
      if (DataForm(a)) return Arguments(c, w, at, input, extra);
      // A file given to it: no option, nor a line of code (Mentions reads
      // the words of that).
      for (size_t k = at + 1; k < w.size(); ++k)
        if (w[k]->tail_literal &&
            !(w[k]->literal &&
              (w[k]->value.starts_with('-') || w[k]->value.find_first_of(" \t\n") != std::string::npos)) &&
            Written(*w[k]))
          return Refuse(SecondInterpreter("模板写入的文件 " + w[k]->raw + " 交给 " + base + " 当作代码读取"));
      for (size_t k = at + 1; k < w.size(); ++k)
        if (base == "sqlite3")
          Opaque(made_.emplace_back(SqlValues(a, *w[k])), base + " 的参数", w[k]);
        else
          Opaque(*w[k], base + " 的参数");
      return OpaqueInput(a, base);
    case Kind::Make:
      return Make(a);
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
      return Find(a);
    case Kind::Runner:
      return Runner(a);
    case Kind::Relay:
      return Relay(a);
    case Kind::Busybox:
      return Run(c, w, at + 1, input, extra);
  }
}

std::string Judge(const Reading& r) {
  Context ctx;
  return Judging(r, ctx).Run();
}

}  // namespace notices::push
