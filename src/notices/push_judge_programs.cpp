// Wrappers and interpreters: where the command a wrapper runs begins,
// and which words of an interpreter are code (push_judging.h).
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "notices/push_judging.h"

namespace notices::push {

// Splits "--name=value" at its first '=', or walks a short cluster letter by letter, to tell
// whether the option carries code, is an "other" option, and how many following words it takes.
Judging::Option Judging::ReadOption(const Rule& rule, std::string_view v) const {
  Option o;
  std::string_view name = v, inline_value;
  if (v.starts_with("--")) {
    const size_t eq = v.find('=');
    if (eq != std::string_view::npos) name = v.substr(0, eq), inline_value = v.substr(eq + 1);
    o.code = OneOf(name, rule.code_options);
    o.other = OneOf(name, rule.other_options);
    // An inline value means no following word is taken: "--eval=X" takes 0, while "--eval" as a
    // code option takes 1.
    o.takes = inline_value.empty() ? OptionWords(rule.value_options, name) : 0;
    if (o.code && !inline_value.empty())
      o.inline_code = inline_value;
    else if (o.code)
      o.takes = 1;
    o.known = o.code || o.other || o.takes || OneOf(name, rule.flags) || !inline_value.empty();
    return o;
  }
  // For "-ec" with "-c" a code option and "-e" a flag, j=1 passes, j=2 finds "-c" as the last
  // letter and the next word is code; in "-cX" the code is "X".
  for (size_t j = 1; j < v.size(); ++j) {
    const std::string letter = {'-', v[j]};
    const bool last = j + 1 == v.size();
    // Digits, as in "-5", are skipped.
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
    // A value letter ends the cluster: the rest of the word is its value, or, when it comes last,
    // the following words.
    if (OneOf(letter, rule.value_options)) {
      if (last) o.takes = OptionWords(rule.value_options, letter);
      return o;
    }
    // For an Interpreter an unlisted letter never makes the option unknown.
    if (!o.other && !OneOf(letter, rule.flags) && rule.kind != Kind::Interpreter) o.known = false;
  }
  return o;
}

// Skips the wrapper's options, its fixed operands and NAME=value words; the first word left names
// the command, which Run judges from index k.
void Judging::Wrapper(const Args& a) {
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
    // "env -" is read as an option.
    if (options && (IsOption(*w[k]) || (a.base == "env" && w[k]->value == "-" && w[k]->literal))) {
      const Option o = ReadOption(a.rule, w[k]->value);
      code = code || o.code, other = other || o.other;
      if (!o.known && unknown.empty()) unknown = w[k]->value;
      // With a code option every later word and the input reach a shell, so all are judged opaque;
      // for xargs the flag is only kept for the check below.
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
  // An "other" option makes the program run nothing, so no command is judged.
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

// python -c CODE ARGS, awk PROGRAM FILES, perl SCRIPT ARGS...
void Judging::Interpreter(const Args& a) {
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
    // Option values are skipped only before the first operand; words after it belong to the
    // program.
    if (first == w.size()) k += o.takes;
  }
  const std::string form = a.base + " 的代码";
  if (operand_code && !code && !file) {
    // An unknown option may take a value that looks like the first operand, so every later
    // non-option word is then judged as code.
    for (size_t k = first; k < w.size() && (unknown || k == first); ++k)
      if (!IsOption(*w[k])) Opaque(*w[k], form);
    return;
  }
  if (code || file) return;
  // With no operand the interpreter reads its program from its input.
  if (first == w.size()) return OpaqueInput(a, a.base);
  if (Definitely(*w[first])) return Refuse(kName);
  const std::string& v = w[first]->value;
  if (v == "-" || v == "/dev/stdin") OpaqueInput(a, a.base);
}

}  // namespace notices::push
