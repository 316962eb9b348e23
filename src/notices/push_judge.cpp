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

#include "notices/push_read.h"
#include "notices/push_rules.h"

namespace notices::push {
namespace {

constexpr std::string_view kTextVariable = kBareRef.substr(2, kBareRef.size() - 3);
constexpr const char* kName = "通知文本（{message}、$1 或存有它的变量）处于命令名的位置";
constexpr const char* kUnreadableName = "命令名含展开或通配符，看不出运行的程序，却收到了通知文本";
constexpr const char* kCodeRef = "存有通知文本的变量（或 $1、$@）处于算术、模式或间接引用中";
constexpr const char* kVariableName = "通知文本处于变量名的位置";
constexpr const char* kTooDeep = "嵌套过深的 sh -c 或 eval";

// Shells whose code may hold arithmetic commands the reader takes for
// subshells.
bool ArithmeticShell(std::string_view s) { return s != "sh" && s != "dash" && s != "ash" && s != "posh"; }

// What the text is in one shell (the template's or one it starts).
struct Context {
  bool positional = true;  // $1, $@, $* hold it
  bool zero = false;       // $0 holds it
  bool input = false;      // every command's input may carry it
  std::set<std::string> variables{std::string(kTextVariable)};
  int depth = 0;

  bool Tainted(std::string_view name) const {
    if (name.empty()) return false;
    if (name == "0") return zero;
    if (name == "@" || name == "*" || (name[0] >= '1' && name[0] <= '9')) return positional;
    return variables.count(std::string(name)) > 0;
  }
};

std::string SecondInterpreter(std::string_view form) {
  return "{message} 会交给第二个解释器当作代码执行（" + std::string(form) + "）";
}

class Judging {
 public:
  Judging(const Reading& r, Context ctx) : r_(r), ctx_(std::move(ctx)) {}

  std::string Run() {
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

 private:
  void Refuse(std::string why) {
    if (why_.empty()) why_ = std::move(why);
  }
  bool IsFunction(const Word& w) const {
    for (const auto& f : r_.functions)
      if (w.literal && w.value == f) return true;
    return false;
  }
  static bool InputRedirected(const SimpleCommand& c) {
    for (const auto& red : c.redirects)
      if (red.op.starts_with('<')) return true;
    return false;
  }
  // The text may be in it (a substitution may print it).
  bool Holds(const Word& w) const { return w.substitution || Definitely(w); }
  bool Definitely(const Word& w) const {
    if (w.placeholder) return true;
    for (const auto& v : {&w.refs, &w.code_refs})
      for (const auto& ref : *v)
        if (ctx_.Tainted(ref)) return true;
    return false;
  }
  bool HereDocHolds(const HereDocText& h) const {
    if (h.placeholder || h.substitution) return true;
    for (const auto& ref : h.refs)
      if (ctx_.Tainted(ref)) return true;
    return false;
  }
  bool Input(const SimpleCommand& c) const {
    if (ctx_.input || c.piped) return true;
    for (const auto& red : c.redirects) {
      if (red.here_doc >= 0 && HereDocHolds(r_.here_docs[red.here_doc])) return true;
      if (red.op == "<&" || ((red.op == "<" || red.op == "<>") && (Holds(red.target) || Written(red.target))))
        return true;
    }
    return false;
  }
  // A file the template writes to: what it holds may be the text.
  bool Written(const Word& file) const {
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
  void Fill() {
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
  bool ForHolds(const SimpleCommand& c) const {
    if (c.words.size() < 3 || c.words[2].value != "in") return ctx_.positional;
    for (size_t k = 3; k < c.words.size(); ++k)
      if (Holds(c.words[k])) return true;
    return false;
  }

  void Command(const SimpleCommand& c) {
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
  void Assignment(const Word& w) {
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
  void Run(const SimpleCommand& c, const std::vector<const Word*>& w, size_t at, bool input, bool extra) {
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

  struct Args {
    const SimpleCommand& c;
    const std::vector<const Word*>& w;
    size_t at;
    bool input, extra;
    const Rule& rule;
    std::string base;
  };
  static bool OneOf(std::string_view w, std::string_view list) { return OptionWords(list, w) > 0; }

  // An option word: how many words after it belong to it, and what it is.
  struct Option {
    int takes = 0;
    bool code = false, other = false, known = true;
    std::string inline_code;  // -e'...' glued: the code itself
  };
  Option ReadOption(const Rule& rule, std::string_view v) const {
    Option o;
    std::string_view name = v, inline_value;
    if (v.starts_with("--")) {
      const size_t eq = v.find('=');
      if (eq != std::string_view::npos) name = v.substr(0, eq), inline_value = v.substr(eq + 1);
      o.code = OneOf(name, rule.code_options);
      o.other = OneOf(name, rule.other_options);
      o.takes = inline_value.empty() ? OptionWords(rule.value_options, name) : 0;
      if (o.code && !inline_value.empty())
        o.inline_code = inline_value;
      else if (o.code)
        o.takes = 1;
      o.known = o.code || o.other || o.takes || OneOf(name, rule.flags) || !inline_value.empty();
      return o;
    }
    for (size_t j = 1; j < v.size(); ++j) {
      const std::string letter = {'-', v[j]};
      const bool last = j + 1 == v.size();
      if (v[j] >= '0' && v[j] <= '9') continue;
      if (OneOf(letter, rule.code_options)) {
        o.code = true;
        if (last)
          o.takes = 1;
        else
          o.inline_code = v.substr(j + 1);
        return o;
      }
      if (OneOf(letter, rule.other_options)) o.other = true;
      if (OneOf(letter, rule.value_options)) {
        if (last) o.takes = OptionWords(rule.value_options, letter);
        return o;
      }
      if (!o.other && !OneOf(letter, rule.flags) && rule.kind != Kind::Interpreter) o.known = false;
    }
    return o;
  }
  static bool IsOption(const Word& w) { return w.literal && w.value.size() > 1 && w.value[0] == '-'; }

  void Wrapper(const Args& a) {
    const auto& w = a.w;
    int operands = a.rule.operands;
    bool code = false, other = false;
    std::string unknown;
    size_t k = a.at + 1;
    for (bool options = true; k < w.size(); ++k) {
      if (options && w[k]->literal && w[k]->value == "--") {
        options = false;
        continue;
      }
      if (options && (IsOption(*w[k]) || (a.base == "env" && w[k]->value == "-" && w[k]->literal))) {
        const Option o = ReadOption(a.rule, w[k]->value);
        code = code || o.code, other = other || o.other;
        if (!o.known && unknown.empty()) unknown = w[k]->value;
        if (o.code && a.rule.kind != Kind::Xargs) {
          for (size_t j = k + 1; j < w.size(); ++j) Opaque(*w[j], a.base + " " + w[k]->value + " 的参数");
          if (!o.inline_code.empty()) Opaque(*w[k], a.base + " " + w[k]->value + " 的参数");
          return OpaqueInput(a, a.base);
        }
        k += o.takes;
        continue;
      }
      if (operands > 0) {
        --operands;
        continue;
      }
      if (StartsWithAssignment(w[k]->raw)) {
        Assignment(*w[k]);
        continue;
      }
      break;
    }
    if (other) return;
    bool receives = a.input || a.extra;
    for (size_t j = a.at + 1; j < w.size(); ++j) receives = receives || Holds(*w[j]);
    if (!unknown.empty() && receives) return Refuse(a.base + " 的选项 " + unknown + " 无法识别，看不出它运行的程序");
    if (a.rule.kind == Kind::Xargs) {
      if (code && a.input) return Refuse(SecondInterpreter("xargs -I 把输入放进命令"));
      // Words of its input follow the arguments given.
      std::vector<const Word*> more = w;
      if (a.input) more.push_back(&text_);
      return Run(a.c, more, k, false, a.input);
    }
    Run(a.c, w, k, a.input, a.extra);
  }

  // sh [options] (-c CODE [NAME [ARGS...]] | FILE [ARGS...] | [-s] [ARGS...]).
  void Shell(const Args& a) {
    const auto& w = a.w;
    bool c_mode = false, s_mode = false;
    size_t k = a.at + 1;
    for (; k < w.size(); ++k) {
      const std::string& v = w[k]->value;
      if (!w[k]->literal || v.size() < 2 || (v[0] != '-' && v[0] != '+')) break;
      if (v == "--" || v == "-") {
        ++k;
        break;
      }
      if (OptionWords(a.rule.value_options, v)) {
        if (v == "--rcfile" || v == "--init-file") ScriptFile(a, k + 1, Context{});
        ++k;
        continue;
      }
      if (v.starts_with("--")) continue;
      c_mode = c_mode || (v[0] == '-' && v.find('c') != std::string::npos);
      s_mode = s_mode || (v[0] == '-' && v.find('s') != std::string::npos);
      if (v.back() == 'o' || v.back() == 'O') ++k;
    }
    // $0 and $1... of the shell started: NAME and ARGS after -c CODE, the
    // words after its script or after -s.
    Context inner;
    inner.variables = ctx_.variables;
    inner.depth = ctx_.depth + 1;
    inner.positional = a.extra;
    const size_t args = c_mode ? k + 2 : k + (s_mode ? 0 : 1);
    for (size_t j = args; j < w.size(); ++j) inner.positional = inner.positional || Holds(*w[j]);
    inner.zero = c_mode && k + 1 < w.size() && Holds(*w[k + 1]);
    const std::string form = a.base + " -c 的代码";
    if (c_mode) {
      if (k >= w.size()) return;
      if (!Literal(*w[k], form)) return;
      if (ArithmeticShell(a.base) && w[k]->value.find("((") != std::string::npos)
        return Refuse(SecondInterpreter(form + "中的 ((…))"));
      return Code(w[k]->value, inner, a.input, form);
    }
    if (s_mode || k >= w.size()) {
      inner.positional = a.extra;
      for (size_t j = k; j < w.size(); ++j) inner.positional = inner.positional || Holds(*w[j]);
      return CodeInput(a, inner);
    }
    ScriptFile(a, k, inner);
  }

  // The file of code at w[k] (a shell's script, the file of `.`).
  void ScriptFile(const Args& a, size_t k, const Context& inner) {
    if (k >= a.w.size()) return;
    const Word& file = *a.w[k];
    if (Definitely(file)) return Refuse(kName);
    const std::string& v = file.value;
    if (file.literal && (v == "/dev/stdin" || v == "-" || v.starts_with("/dev/fd/") || v.starts_with("/proc/")))
      return CodeInput(a, inner);
    if (Written(file)) return Refuse(SecondInterpreter("模板写入的文件 " + file.raw + " 又被当作代码读取"));
  }

  // The input of a shell is its code: none that may carry the text, and a
  // here-document's body is judged as code.
  void CodeInput(const Args& a, const Context& inner) {
    if (a.input) return Refuse(SecondInterpreter("送入 " + a.base + " 的输入"));
    for (const auto& red : a.c.redirects)
      if (red.here_doc >= 0) HereDocCode(r_.here_docs[red.here_doc], inner, "送入 " + a.base + " 的 here-document");
  }
  // The code a here-document gives, as the shell hands it on: an expanded
  // body whose expansions are out of sight cannot be judged.
  void HereDocCode(const HereDocText& h, const Context& inner, const std::string& form) {
    if (!h.expand) return Code(h.body, inner, false, form);
    if (!h.refs.empty() || !h.code_refs.empty() || h.substitution)
      return Refuse(SecondInterpreter(form + "含展开或替换，看不出文本的去向"));
    std::string code;
    for (size_t k = 0; k < h.body.size(); ++k) {
      if (h.body[k] == '\\' && k + 1 < h.body.size() &&
          std::string_view("$`\\").find(h.body[k + 1]) != std::string_view::npos)
        ++k;
      code += h.body[k];
    }
    Code(code, inner, false, form);
  }
  void OpaqueInput(const Args& a, const std::string& base) {
    if (a.input) return Refuse(SecondInterpreter("送入 " + base + " 的输入"));
    for (const auto& red : a.c.redirects)
      if (red.here_doc >= 0) Mentions(r_.here_docs[red.here_doc].body, "送入 " + base + " 的 here-document");
  }

  // python -c CODE ARGS, awk PROGRAM FILES, perl SCRIPT ARGS...
  void Interpreter(const Args& a) {
    const auto& w = a.w;
    const bool operand_code = a.rule.flags == "operand";
    bool code = false, file = false, unknown = false;
    size_t first = w.size();
    for (size_t k = a.at + 1; k < w.size(); ++k) {
      if (!IsOption(*w[k])) {
        first = std::min(first, k);
        continue;
      }
      const Option o = ReadOption(a.rule, w[k]->value);
      unknown = unknown || !o.known;
      if (o.code && !o.inline_code.empty()) Opaque(*w[k], a.base + " " + w[k]->value + " 的代码");
      if (o.code && o.takes && k + 1 < w.size()) Opaque(*w[k + 1], a.base + " " + w[k]->value + " 的代码");
      code = code || o.code, file = file || o.other;
      if (first == w.size()) k += o.takes;
    }
    const std::string form = a.base + " 的代码";
    if (operand_code && !code && !file) {
      for (size_t k = first; k < w.size() && (unknown || k == first); ++k)
        if (!IsOption(*w[k])) Opaque(*w[k], form);
      return;
    }
    if (code || file) return;
    if (first == w.size()) return OpaqueInput(a, a.base);
    if (Definitely(*w[first])) return Refuse(kName);
    const std::string& v = w[first]->value;
    if (v == "-" || v == "/dev/stdin") OpaqueInput(a, a.base);
  }

  // A word of code: literal, without the text, and not naming it.
  bool Literal(const Word& w, const std::string& form) {
    if (Holds(w)) return Refuse(SecondInterpreter(form)), false;
    if (!w.literal) return Refuse(SecondInterpreter(form + "含展开或替换，看不出文本的去向")), false;
    return true;
  }
  void Opaque(const Word& w, const std::string& form) {
    if (Literal(w, form)) Mentions(w.value, form);
  }
  // Code this reader cannot follow must not name the text's variables.
  void Mentions(std::string_view code, const std::string& form) {
    for (const auto& v : ctx_.variables)
      for (size_t at = code.find(v); at != std::string_view::npos; at = code.find(v, at + 1))
        if ((at == 0 || !NameChar(code[at - 1])) && (at + v.size() == code.size() || !NameChar(code[at + v.size()])))
          return Refuse(SecondInterpreter(form + "中的 $" + v));
  }
  // Code of the sh language, read and judged in `inner`.
  void Code(std::string_view code, Context inner, bool input, const std::string& form) {
    if (inner.depth > 6) return Refuse(kTooDeep);
    auto read = ReadTemplate(code);
    if (!read.ok()) return Refuse(SecondInterpreter(form + "无法读出：" + read.error().message()));
    inner.input = inner.input || input;
    inner.depth = std::max(inner.depth, ctx_.depth + 1);
    Refuse(Judging(*read, std::move(inner)).Run());
  }

  const Reading& r_;
  Context ctx_;
  const Word text_ = [] {
    Word w;
    w.literal = w.tail_literal = false;
    w.placeholder = true;
    return w;
  }();
  std::string why_;
};

}  // namespace

std::string Judge(const Reading& r) {
  Context ctx;
  return Judging(r, ctx).Run();
}

}  // namespace notices::push
