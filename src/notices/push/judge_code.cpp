// Code of the sh language a template hands on: a shell's code, script
// file or input, and code this reader cannot follow (push/judging.h).
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "notices/push/judging.h"

namespace notices::push {

namespace {

// Shells whose code may hold arithmetic commands the reader takes for
// subshells.
bool ArithmeticShell(std::string_view s) { return s != "sh" && s != "dash" && s != "ash" && s != "posh"; }

// Options named by set -o, or by shopt (bash -O), that change how
// commands run or how a pattern matches, not how code is read.
bool RunOption(std::string_view name, bool shopt) {
  return OptionWords(shopt ? "nullglob failglob dotglob nocaseglob globstar nocasematch lastpipe inherit_errexit"
                           : "errexit nounset xtrace verbose pipefail noclobber noglob allexport notify monitor "
                             "hashall noexec errtrace functrace physical",
                     name);
}

// `set` with options that change how commands run, not how code is read
// (-e, -u, -x, -o pipefail...), or new positional parameters.
bool PlainSet(const SimpleCommand& c) {
  const auto& w = c.words;
  for (size_t k = 1; k < w.size(); ++k) {
    const std::string& v = w[k].value;
    if (!w[k].literal) return false;
    if (v.empty() || v == "--" || v == "-" || (v[0] != '-' && v[0] != '+')) return true;
    // Letters that change how commands run; a last 'o' names an option.
    const bool named = v.back() == 'o';
    if (v.find_first_not_of("euxvCfabmnhtETP", 1) < v.size() - (named ? 1 : 0)) return false;
    if (named && ++k < w.size() && !RunOption(w[k].value, false)) return false;
  }
  return true;
}

// shopt -s or -u of such options only.
bool PlainShopt(const SimpleCommand& c) {
  const auto& w = c.words;
  if (w.size() < 3 || (w[1].value != "-s" && w[1].value != "-u")) return false;
  for (size_t k = 1; k < w.size(); ++k)
    if (!w[k].literal || (k > 1 && !RunOption(w[k].value, true))) return false;
  return true;
}

}  // namespace

// sh [options] (-c CODE [NAME [ARGS...]] | FILE [ARGS...] | [-s] [ARGS...]).
void Judging::Shell(const Args& a) {
  const auto& w = a.w;
  bool c_mode = false, s_mode = false, changed = false;
  size_t k = a.at + 1;
  for (; k < w.size(); ++k) {
    const std::string& v = w[k]->value;
    if (!w[k]->literal || v.size() < 2 || (v[0] != '-' && v[0] != '+')) break;
    if (v == "--" || v == "-") {
      ++k;
      break;
    }
    // Options of another shell's reading (zsh -o globsubst) change what
    // this reader sees.
    const bool named = v == "-o" || v == "+o" || v == "-O" || v == "+O";
    if (ArithmeticShell(a.base) && (named || v.starts_with("--")) && v != "--norc" && v != "--noprofile" &&
        !(named && k + 1 < w.size() && w[k + 1]->literal && RunOption(w[k + 1]->value, v[1] == 'O')))
      changed = true;
    if (OptionWords(a.rule.value_options, v)) {
      // A start-up file is read in a fresh context (built here, not at
      // every start of the program).
      if (v == "--rcfile" || v == "--init-file") {
        const Context fresh;
        ScriptFile(a, k + 1, &fresh);
      }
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
  inner.assigned = ctx_.assigned;
  inner.written = ctx_.written;
  inner.exported = ctx_.exported;
  inner.folders = ctx_.folders;
  inner.depth = ctx_.depth + 1;
  inner.positional = a.extra;
  const size_t args = c_mode ? k + 2 : k + (s_mode ? 0 : 1);
  for (size_t j = args; j < w.size(); ++j) inner.positional = inner.positional || Holds(*w[j]);
  inner.zero = c_mode && k + 1 < w.size() && Holds(*w[k + 1]);
  inner.other_language = ArithmeticShell(a.base);
  if (changed && (inner.positional || inner.zero || a.input))
    return Refuse(SecondInterpreter(a.base + " 的选项改变了它读代码的方式"));
  const std::string form = a.base + " -c 的代码";
  if (c_mode) {
    if (k >= w.size()) return;
    if (!Literal(*w[k], form)) return;
    Runs(*w[k]);
    if (ArithmeticShell(a.base) && w[k]->value.find("((") != std::string::npos)
      return Refuse(SecondInterpreter(form + "中的 ((…))"));
    return Code(w[k]->value, inner, a.input, form);
  }
  if (s_mode || k >= w.size()) {
    inner.positional = a.extra;
    for (size_t j = k; j < w.size(); ++j) inner.positional = inner.positional || Holds(*w[j]);
    return CodeInput(a, inner);
  }
  ScriptFile(a, k, &inner);
}

// The file of code at w[k] (a shell's script, the file of `.`; `shell`
// null: a script of another language).
void Judging::ScriptFile(const Args& a, size_t k, const Context* shell) {
  if (k >= a.w.size()) return;
  const Word& file = *a.w[k];
  Runs(file);
  if (Definitely(file)) return Refuse(kName);
  const std::string key = PathKey(file);
  if (key == "/dev/stdin" || key == "-" || key.starts_with("/dev/fd/"))
    return shell ? CodeInput(a, *shell) : OpaqueInput(a, a.base);
  // The process's environment and command line hold the text.
  if (key.starts_with("/proc/")) return Refuse(SecondInterpreter(file.raw + " 被当作代码读取"));
  if (Written(file)) return Refuse(SecondInterpreter("模板写入的文件 " + file.raw + " 又被当作代码读取"));
  // A file named by a pattern, a variable or find's "{}": which file it
  // is, and what wrote it, cannot be seen.
  if (!file.tail_literal || file.value == "{}")
    return Refuse(SecondInterpreter("当作代码读取的文件 " + file.raw + " 看不出是哪个文件"));
}

// The input of a shell is its code: none that may carry the text, and a
// here-document's body is judged as code.
void Judging::CodeInput(const Args& a, const Context& inner) {
  if (a.input) return Refuse(SecondInterpreter("送入 " + a.base + " 的输入"));
  for (const auto& red : a.c.redirects)
    if (red.here_doc >= 0) HereDocCode(r_.here_docs[red.here_doc], inner, "送入 " + a.base + " 的 here-document");
}

// The code a here-document gives, as the shell hands it on: an expanded
// body whose expansions are out of sight cannot be judged.
void Judging::HereDocCode(const HereDocText& h, const Context& inner, const std::string& form) {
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

void Judging::OpaqueInput(const Args& a, const std::string& base) {
  if (a.input) return Refuse(SecondInterpreter("送入 " + base + " 的输入"));
  for (const auto& red : a.c.redirects)
    if (red.here_doc >= 0) Mentions(r_.here_docs[red.here_doc].body, "送入 " + base + " 的 here-document");
}

// A word of code: literal, without the text, and not naming it.
bool Judging::Literal(const Word& w, const std::string& form) {
  if (Holds(w)) return Refuse(SecondInterpreter(form)), false;
  // Expansions of the environment alone (~, $HOME) cannot hold the text
  // nor code about it; any other expansion may.
  if (!w.literal && !FromOutside(w)) return Refuse(SecondInterpreter(form + "含展开或替换，看不出文本的去向")), false;
  return w.literal;
}

// A word only the environment expands (~, $HOME) still names files.
void Judging::Opaque(const Word& w, const std::string& form, const Word* self) {
  if (Literal(w, form) || (why_.empty() && FromOutside(w)))
    Mentions(w.literal ? w.value : w.raw, form, self ? self : &w);
}

// Code this reader cannot follow must not name the text's variables, nor
// a file the template wrote, which it may run.
void Judging::Mentions(std::string_view code, const std::string& form, const Word* self) {
  if (NamesText(code, false)) return Refuse(SecondInterpreter(form + "中提到存有通知文本的变量"));
  MakeSees(code, form);
  if (const std::string file = WrittenIn(code, self); !file.empty())
    Refuse(SecondInterpreter(form + "中提到模板写入的文件 " + file));
}

// Code of the sh language, read and judged in `inner`.
void Judging::Code(std::string_view code, Context inner, bool input, const std::string& form) {
  if (inner.depth > 6) return Refuse(kTooDeep);
  auto read = ReadTemplate(code);
  if (!read.ok()) return Refuse(SecondInterpreter(form + "无法读出：" + read.error().message()));
  inner.input = inner.input || input;
  inner.depth = std::max(inner.depth, ctx_.depth + 1);
  if (noting_) {
    // What this code may write, the shell around it knows.
    for (auto& n : Judging(*read, inner).Names()) inner_names_.push_back({std::move(n.key), n.argument, nullptr});
    return;
  }
  // Another shell's language is read as sh only while it holds nothing
  // that shell reads otherwise.
  if (inner.other_language && (inner.positional || inner.zero || inner.input || NamesText(code, false))) {
    if (!read->other_shell_forms.empty())
      return Refuse(SecondInterpreter(form + "中有 sh 以外的 shell 另有读法的写法：" + read->other_shell_forms[0]));
    if (read->double_paren) return Refuse(SecondInterpreter(form + "中的 ((…))"));
    for (const auto& c : read->commands)
      if (!c.words.empty() &&
          (OneOf(c.words[0].value, "setopt unsetopt emulate") || (c.words[0].value == "set" && !PlainSet(c)) ||
           (c.words[0].value == "shopt" && !PlainShopt(c))))
        return Refuse(SecondInterpreter(form + "用 " + c.words[0].value + " 改变读代码的方式"));
  }
  Refuse(Judging(*read, std::move(inner)).Run());
}

}  // namespace notices::push
