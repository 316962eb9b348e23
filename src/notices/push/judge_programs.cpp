// Wrappers and interpreters: where the command a wrapper runs begins,
// and which words of an interpreter are code (push/judging.h).
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "notices/push/judging.h"

namespace notices::push {
namespace {

// Whether a sed script may run a command: the e command or the e flag of
// s. Text after a, i, c, r, w and labels is skipped as sed skips it.
bool SedRuns(std::string_view p) {
  size_t i = 0;
  auto skip_delimited = [&](char d) {
    for (++i; i < p.size() && p[i] != d; ++i)
      if (p[i] == '\\') ++i;
  };
  auto skip_to = [&](std::string_view ends) {
    while (i < p.size() && ends.find(p[i]) == std::string_view::npos) ++i;
  };
  for (; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '/' || c == '\\') {  // an address
      if (c == '\\') ++i;
      if (i < p.size()) skip_delimited(p[i]);
    } else if (c == 'e') {
      return true;
    } else if (c == 's' || c == 'y') {
      if (++i >= p.size()) return false;
      const char d = p[i];
      skip_delimited(d);
      skip_delimited(d);
      for (++i; i < p.size() && std::string_view(";\n}").find(p[i]) == std::string_view::npos; ++i) {
        if (c == 's' && p[i] == 'e') return true;
        if (p[i] == 'w') skip_to("\n");
        if (i >= p.size()) break;
      }
      if (i >= p.size()) break;
    } else if (std::string_view("aicrRwW:#").find(c) != std::string_view::npos) {
      skip_to("\n");
    } else if (std::string_view("btT").find(c) != std::string_view::npos) {
      skip_to(";\n");
    }
  }
  return false;
}

// The commands an awk program pipes to or from, each a written-out string
// (print | "cmd", "cmd" | getline); false when a pipe's command is built
// otherwise, or a '|' stands where it cannot be told apart.
bool AwkPipes(std::string_view p, std::vector<std::string>& commands) {
  auto blank = [&](size_t i) { return i < p.size() && (p[i] == ' ' || p[i] == '\t'); };
  // A string without escapes or new lines, from the quote at `open`.
  auto string_end = [&](size_t open) {
    const size_t close = p.find('"', open + 1);
    if (close == std::string_view::npos || p.substr(open, close - open).find_first_of("\\\n") != std::string_view::npos)
      return std::string_view::npos;
    return close;
  };
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '|') continue;
    if (i + 1 < p.size() && p[i + 1] == '|') {
      ++i;
      continue;
    }
    size_t r = i + 1;
    while (blank(r)) ++r;
    if (p.substr(r).starts_with("getline")) {
      // "cmd" | getline: the string stands alone before the pipe.
      size_t l = i;
      while (l > 0 && blank(l - 1)) --l;
      if (l < 2 || p[l - 1] != '"') return false;
      const size_t open = p.rfind('"', l - 2);
      if (open == std::string_view::npos || string_end(open) != l - 1) return false;
      size_t before = open;
      while (before > 0 && blank(before - 1)) --before;
      if (before > 0 && std::string_view("{;(\n").find(p[before - 1]) == std::string_view::npos) return false;
      commands.emplace_back(p.substr(open + 1, l - open - 2));
      continue;
    }
    // print | "cmd": the string ends the statement.
    if (r >= p.size() || p[r] != '"') return false;
    const size_t close = string_end(r);
    if (close == std::string_view::npos) return false;
    size_t after = close + 1;
    while (blank(after)) ++after;
    if (after < p.size() && std::string_view(";}\n").find(p[after]) == std::string_view::npos) return false;
    commands.emplace_back(p.substr(r + 1, close - r - 1));
  }
  return true;
}

}  // namespace

Judging::Option Judging::ReadOption(const Rule& rule, std::string_view v) const {
  Option o;
  if (v == "-") {  // env -, runuser - (a login shell)
    o.code = OneOf(v, rule.code_options);
    return o;
  }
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

bool OptionIn(std::string_view v, std::string_view list) {
  while (!list.empty()) {
    const size_t sp = list.find(' ');
    const std::string_view t = list.substr(0, sp);
    if (v == t || (t.size() <= 2 && v.starts_with(t)) || (v.starts_with(t) && v.substr(t.size()).starts_with('=')))
      return true;
    if (sp == std::string_view::npos) break;
    list.remove_prefix(sp + 1);
  }
  return false;
}

void Judging::Wrapper(const Args& a) {
  const auto& w = a.w;
  int operands = a.rule.operands;
  bool other = false, needed = a.rule.needs.empty();
  std::string unknown, replace;
  size_t k = a.at + 1;
  for (bool options = true; k < w.size(); ++k) {
    if (options && w[k]->literal && w[k]->value == "--") {
      options = false;
      continue;
    }
    const std::string& v = w[k]->value;
    if (options &&
        (IsOption(*w[k]) || (v == "-" && w[k]->literal && (OneOf(v, a.rule.flags) || OneOf(v, a.rule.code_options))))) {
      Option o = ReadOption(a.rule, v);
      other = other || o.other;
      needed = needed || OptionIn(v, a.rule.needs);
      if (!o.known && unknown.empty()) unknown = v;
      if (o.code && a.rule.kind == Kind::Xargs) {
        // -I R, -IR, -i[R], --replace[=R]: R in its arguments stands for a line.
        if (v == "-i" || v == "--replace")
          replace = "{}", o.takes = 0;
        else
          replace = !o.inline_code.empty() ? o.inline_code : k + 1 < w.size() ? w[k + 1]->value : "";
        if (replace.empty()) replace = "\n";  // none: nothing matches
      } else if (o.code) {
        for (size_t j = k + 1; j < w.size(); ++j) Opaque(*w[j], a.base + " " + v + " 的参数");
        if (!o.inline_code.empty()) Opaque(*w[k], a.base + " " + v + " 的参数");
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
  if (!needed) {
    for (size_t j = a.at + 1; j < w.size(); ++j) Opaque(*w[j], a.base + " 的参数");
    return OpaqueInput(a, a.base);
  }
  if (other) return;
  bool receives = a.input || a.extra;
  for (size_t j = a.at + 1; j < w.size(); ++j) receives = receives || Holds(*w[j]);
  if (!unknown.empty() && receives && guessed_) return;
  if (!unknown.empty() && receives) return Refuse(a.base + " 的选项 " + unknown + " 无法识别，看不出它运行的程序");
  if (k >= w.size() && a.rule.shell_alone) return OpaqueInput(a, a.base + "（不带命令时启动的 shell）");
  if (a.rule.kind == Kind::Xargs) return Xargs(a, k, replace);
  Run(a.c, w, k, a.input, a.extra);
}

// xargs: the words of its input follow the arguments given, or with -I
// each line takes the place of `replace` in the arguments of a command
// whose name is written out.
void Judging::Xargs(const Args& a, size_t k, const std::string& replace) {
  const auto& w = a.w;
  // -a FILE: the lines come from a file, which may hold the text, and
  // the command gets xargs's own input.
  bool file = false;
  for (size_t j = a.at + 1; j < k && j < w.size(); ++j) file = file || OptionIn(w[j]->value, "-a --arg-file");
  const bool input = a.input || file, passed = file && a.input;
  std::vector<const Word*> more = w;
  if (replace.empty()) {
    if (input) more.push_back(&text_);
    return Run(a.c, more, k, passed, input);
  }
  if (!input || k >= w.size()) return Run(a.c, w, k, passed, false);
  if (!w[k]->literal || w[k]->raw.find(replace) != std::string::npos)
    return Refuse(SecondInterpreter("xargs -I 把输入放进命令名"));
  // A filled word keeps what it says around the line (an option's name
  // before "=", say), so the command's own options are judged as written.
  std::vector<Word> filled;
  filled.reserve(w.size());
  for (size_t j = k + 1; j < w.size(); ++j)
    if (w[j]->raw.find(replace) != std::string::npos) {
      filled.push_back(*w[j]);
      filled.back().literal = false;
      filled.back().placeholder = true;
      more[j] = &filled.back();
    }
  Run(a.c, more, k, passed, false);
}

// python -c CODE ARGS, awk PROGRAM FILES, perl SCRIPT ARGS...
void Judging::Interpreter(const Args& a) {
  const auto& w = a.w;
  const bool operand_code = OneOf("operand", a.rule.flags);
  bool receives = a.input || a.extra;
  for (size_t k = a.at + 1; k < w.size(); ++k) receives = receives || Holds(*w[k]);
  bool code = false, file = false, unknown = false;
  size_t first = w.size();
  for (size_t k = a.at + 1; k < w.size(); ++k) {
    // A command before the first operand that takes code (deno eval).
    if (first == w.size() && w[k]->literal && !w[k]->value.starts_with('-') &&
        OneOf(w[k]->value, a.rule.code_options)) {
      if (k + 1 < w.size()) Program(a, *w[k + 1], receives);
      code = true, ++k;
      continue;
    }
    if (!IsOption(*w[k])) {
      first = std::min(first, k);
      continue;
    }
    const Option o = ReadOption(a.rule, w[k]->value);
    // An option after the code or the script cannot make either.
    unknown = unknown || (!o.known && first == w.size());
    const Word* program = !o.code                       ? nullptr
                          : !o.inline_code.empty()      ? w[k]
                          : o.takes && k + 1 < w.size() ? w[k + 1]
                                                        : nullptr;
    if (program) Program(a, *program, receives);
    // -f FILE: a file of code.
    if (o.other && first == w.size() && OneOf(w[k]->value, a.rule.other_options)) ScriptFile(a, k + 1, nullptr);
    code = code || o.code, file = file || o.other;
    if (first == w.size()) k += o.takes;
  }
  if (operand_code && !code && !file) {
    for (size_t k = first; k < w.size() && (unknown || k == first); ++k)
      if (!IsOption(*w[k])) Program(a, *w[k], receives);
    return;
  }
  if (code || file) return;
  if (first == w.size()) return OpaqueInput(a, a.base);
  ScriptFile(a, first, nullptr);
}

// Code given to an interpreter. awk's and sed's are read for the ways
// they run commands, jq's cannot run any; code of any other language that
// gets the text is refused: what it does with it is out of sight.
void Judging::Program(const Args& a, const Word& program, bool receives) {
  const std::string form = a.base + " 的代码";
  if (!Literal(program, form)) return;
  const std::string& p = program.value;
  // Code naming a file the template wrote may read the text from it.
  receives = receives || NamesText(p, false) || !WrittenIn(p, &program).empty();
  bool runs = true;
  if (OneOf("awk", a.rule.flags)) {
    // system(), a function called by a name in a value, a pipe to or from
    // a command built at run time. A written-out command is sh code whose
    // input may be the text.
    std::vector<std::string> commands;
    runs = p.find("system") != std::string::npos || p.find('@') != std::string::npos || !AwkPipes(p, commands);
    Context shell;
    shell.positional = false;
    shell.variables = ctx_.variables;
    shell.assigned = ctx_.assigned;
    shell.exported = ctx_.exported;
    if (!runs)
      for (const auto& command : commands) Code(command, shell, receives, form + "中管道的命令");
  } else if (OneOf("sed", a.rule.flags)) {
    runs = SedRuns(p);
  } else if (OneOf("operand", a.rule.flags)) {
    runs = false;
  }
  if (!runs) return;
  if (receives) return Refuse(SecondInterpreter(form + "收到通知文本，并可能把它当作命令运行"));
  Mentions(p, form, &program);
}

// A program of code given one of its data options (festival --tts), or
// none of the options and words that make it read code (nix repl).
bool Judging::DataForm(const Args& a) const {
  bool data = a.rule.other_options.empty() && !a.rule.needs.empty();
  for (size_t k = a.at + 1; k < a.w.size(); ++k) {
    const Word& v = *a.w[k];
    if (v.literal && OptionIn(v.value, a.rule.other_options)) data = true;
    // Its operands are then files of data, but one written as an
    // expression ("(...)") is still code, and so may be the text.
    if (!a.rule.other_options.empty() && (Holds(v) || v.value.starts_with('('))) return false;
    if ((v.literal && (OneOf(v.value, a.rule.needs) ||
                       (v.value.size() > 2 && v.value.starts_with("--") && OptionIn(v.value, a.rule.needs)))) ||
        (OneOf("=", a.rule.needs) && StartsWithAssignment(v.raw)))
      return false;
  }
  return data;
}

// sqlite3's readfile('FILE') gives the file's bytes as a value, which
// names no file of code: the statement with each such name left out. Not
// where a value may be run or written elsewhere: a command of the shell
// (.output, .shell, -cmd), eval, edit, writefile, another database file.
Word Judging::SqlValues(const Args& a, const Word& w) {
  for (size_t k = a.at + 1; k < a.w.size(); ++k) {
    std::string lower = a.w[k]->raw;
    for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    for (std::string_view bad : {"eval", "edit", "writefile", "attach", "vacuum", "-cmd", "-init", "\n.", ";."})
      if (lower.find(bad) != std::string::npos) return w;
    const size_t first = lower.find_first_not_of(" \t\n\"'");
    if (first != std::string::npos && lower[first] == '.' && lower.find_first_of(" \t") != std::string::npos) return w;
  }
  Word out = w;
  for (std::string* s : {&out.raw, &out.value}) {
    std::string lower = *s;
    for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    for (size_t at = lower.find("readfile('"); at != std::string::npos; at = lower.find("readfile('", at + 1)) {
      const size_t from = at + 10, end = lower.find('\'', from);
      if (end == std::string::npos || lower.compare(end, 2, "')") != 0) continue;
      s->replace(from, end - from, std::string(end - from, ' '));
      lower.replace(from, end - from, std::string(end - from, ' '));
    }
  }
  return out;
}

// make [options] [NAME=value...] [targets]: a NAME=value operand and
// --eval are make code, a makefile from the input or one the template
// wrote is code; targets are data.
void Judging::Make(const Args& a) {
  const auto& w = a.w;
  auto makefile = [&](std::string name, const Word* self) {
    Word file;
    file.raw = file.value = std::move(name);
    if (Written(file, self)) Refuse(SecondInterpreter("模板写入的文件 " + file.raw + " 交给 make 当作 makefile 读取"));
  };
  bool given = false;
  std::vector<std::pair<std::string, const Word*>> dirs;  // -C DIR
  // Its environment's variables are make variables, expanded as make code:
  // those the shell exports, and those set for it alone (NAME=value before
  // it or given to a wrapper around it).
  std::vector<const Word*> before(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(a.at));
  for (const auto& v : a.c.assignments) before.push_back(&v);
  if (const std::string v = Exported(before); !v.empty()) return Refuse(SecondInterpreter("make 的环境变量 " + v));
  for (size_t k = a.at + 1; k < w.size(); ++k) {
    const std::string& v = w[k]->value;
    if (IsOption(*w[k])) {
      const Option o = ReadOption(a.rule, v);
      if (o.code && !o.inline_code.empty()) Opaque(*w[k], "make " + v + " 的代码");
      if (o.code && o.takes && k + 1 < w.size()) Opaque(*w[k + 1], "make " + v + " 的代码");
      if (o.other) {
        const bool glued = v.find('=') != std::string::npos || (!v.starts_with("--") && v.size() > 2);
        const Word* file = glued ? w[k] : k + 1 < w.size() ? w[k + 1] : nullptr;
        if (file && Holds(*file)) return Refuse(kName);
        std::string name = file ? file->value : "";
        if (glued) name = name.substr(v.find('=') != std::string::npos ? v.find('=') + 1 : 2);
        if (name == "-" || name == "/dev/stdin" || name.starts_with("/dev/fd/")) OpaqueInput(a, "make -f");
        if (name.starts_with("/proc/")) Refuse(SecondInterpreter("make 读取的 " + name));
        if (file) Runs(*file), makefile(glued ? name : file->raw, file);
        given = true;
        if (!glued) ++k;
        continue;
      }
      // The folder it runs in (and reads its makefile from), as a program's
      // name, writes nothing.
      if (OptionIn(v, "-C --directory")) {
        if (o.takes && k + 1 < w.size()) Runs(*w[k + 1]), dirs.emplace_back(w[k + 1]->raw, w[k + 1]);
        if (!o.takes)
          Runs(*w[k]), dirs.emplace_back(v.substr(v.find('=') != std::string::npos ? v.find('=') + 1 : 2), w[k]);
      }
      k += o.takes;
      continue;
    }
    // NAME=value, or an option written with an expansion (--eval="$x").
    if (StartsWithAssignment(w[k]->raw) || (!w[k]->literal && w[k]->raw.starts_with('-')))
      Opaque(*w[k], "make 的变量定义或选项");
    // Any operand holding the text may be NAME=value to make, however the
    // shell quoted it ("MSG=..." or the text alone).
    if (Holds(*w[k])) return Refuse(SecondInterpreter("make 的操作数，可能是变量定义"));
  }
  // Words added after its own (the --message text, xargs' input) too.
  if (a.extra) return Refuse(SecondInterpreter("make 的操作数，可能是变量定义"));
  // No -f: the makefile of the folder it runs in.
  if (given) return;
  if (dirs.empty()) dirs.emplace_back("", nullptr);
  for (const auto& [dir, self] : dirs)
    for (const char* name : {"GNUmakefile", "makefile", "Makefile"})
      makefile(dir.empty() ? name : dir + "/" + name, self);
}

}  // namespace notices::push
