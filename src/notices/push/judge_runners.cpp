// Commands started from another command's arguments, the programs of data
// that read settings or commands, a remote shell's line and aliases
// (push/judging.h).
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "notices/push/judging.h"

namespace notices::push {

// A program missing from the table takes its arguments as data, but one
// of them naming a program of the table may start a command it runs (a
// container's, an environment's or a tool's runner): that command is
// judged as that program, with the input. A name that may be an option's
// value ("--entrypoint sh", "-x/bin/sh") may take its arguments from any
// later word but the text; one that cannot be read, given -c, may be a
// shell. What such a runner's own options mean is out of sight: a
// wrapper started there does not refuse an option it does not know.
void Judging::Arguments(const SimpleCommand& c, const std::vector<const Word*>& w, size_t at, bool input, bool extra) {
  ++guessed_;
  size_t zero = 0;  // the $0 of a shell started with -c: a name, no command
  for (size_t k = at + 1; k < w.size() && why_.empty(); ++k) {
    const Word& v = *w[k];
    if (k == zero || Holds(v)) continue;
    // A name that cannot be read ("$0", "${SHELL:-sh}") given -c, or the
    // input as the last word, may be a shell.
    if (!v.tail_literal &&
        ((k + 1 == w.size() && input) || (k + 1 < w.size() && IsOption(*w[k + 1]) && w[k + 1]->value[1] != '-' &&
                                          w[k + 1]->value.find('c') != std::string::npos))) {
      made_.emplace_back();
      made_.back().raw = made_.back().value = "sh";
      std::vector<const Word*> command{&made_.back()};
      command.insert(command.end(), w.begin() + static_cast<std::ptrdiff_t>(k + 1), w.end());
      Run(c, command, 0, input, extra);
      continue;
    }
    if (!v.tail_literal || v.value.empty()) continue;
    std::string name = v.value;
    bool option_value =
        k > at + 1 && IsOption(*w[k - 1]) && w[k - 1]->value != "--" && w[k - 1]->value.find('=') == std::string::npos;
    if (IsOption(v)) {
      const size_t eq = name.find('=');
      if (eq == std::string::npos && name.find('/') == std::string::npos) continue;
      name = eq == std::string::npos ? name.substr(name.find('/')) : name.substr(eq + 1);
      // A value that is a command line (split --filter='sh -s'): its program.
      name = name.substr(0, name.find_first_of(" \t"));
      option_value = true;
    }
    const Rule* rule = FindRule(name.substr(name.rfind('/') + 1));
    if (!rule) continue;
    for (size_t j = k + 1; rule->kind == Kind::Shell && j < w.size() && IsOption(*w[j]); ++j)
      if (w[j]->value[0] == '-' && w[j]->value[1] != '-' && w[j]->value.find('c') != std::string::npos) {
        zero = j + 2;
        break;
      }
    const Word* program = &v;
    if (name != v.value) {
      made_.push_back(v);
      made_.back().raw = made_.back().value = name;
      program = &made_.back();
    }
    for (size_t from = k + 1; from <= w.size(); ++from) {
      if (from > k + 1 && from < w.size() && (Holds(*w[from]) || (w[from]->literal && w[from]->value.empty())))
        continue;
      std::vector<const Word*> command{program};
      command.insert(command.end(), w.begin() + static_cast<std::ptrdiff_t>(from), w.end());
      if (started_.insert({command, (input ? 2 : 0) + (extra ? 1 : 0)}).second) Run(c, command, 0, input, extra);
      if (!option_value) break;
    }
  }
  --guessed_;
}

// Data, unless an option makes it code, it reads its settings from a
// file, or with no operand it reads commands from its input.
void Judging::Data(const Args& a) {
  const auto& w = a.w;
  for (size_t k = a.at + 1; k < w.size(); ++k)
    if (OptionIn(PathKey(*w[k]), a.rule.code_options)) {
      for (size_t j = a.at + 1; j < w.size(); ++j) Opaque(*w[j], a.base + " " + w[k]->value + " 的参数");
      return OpaqueInput(a, a.base);
    }
  bool operand = false;
  for (size_t k = a.at + 1; k < w.size() && why_.empty(); ++k) {
    const std::string& v = w[k]->value;
    // A settings file may be named with what the environment expands.
    const bool settings = w[k]->raw.starts_with('-') && OptionIn(v, a.rule.other_options);
    if (!IsOption(*w[k]) && !settings) {
      // One that reads commands names the command by its first operand.
      if (a.rule.shell_alone && !operand) Opaque(*w[k], a.base + " 的命令名");
      operand = true;
      continue;
    }
    if (settings) {
      // -K FILE, -KFILE, --config=FILE: the file read as code.
      std::vector<const Word*> file = w;
      const size_t eq = v.find('=');
      if (w[k]->literal && OneOf(v, a.rule.other_options)) {
        ++k;
      } else {
        // The name as written: what the environment expands ($HOME) is
        // part of it.
        const size_t at = eq != std::string::npos ? eq + 1 : 2;
        const std::string& raw = w[k]->raw;
        const size_t raw_at = eq != std::string::npos ? raw.find('=') + 1 : raw.starts_with(v.substr(0, 2)) ? 2 : 0;
        made_.push_back(*w[k]);
        made_.back().value = v.substr(at);
        made_.back().raw = raw_at ? raw.substr(raw_at) : made_.back().value;
        file[k] = &made_.back();
      }
      ScriptFile({a.c, file, a.at, a.input, a.extra, a.rule, a.base}, k, nullptr);
      continue;
    }
    if (OneOf(v, a.rule.value_options)) ++k;
  }
  if (a.rule.shell_alone && !operand) OpaqueInput(a, a.base + "（不带命令时从输入读取命令）");
}

// ssh [options] HOST [COMMAND...]: the words after the host, joined, are
// code of the remote shell (whichever shell that is), which gets ssh's
// input; without them, that shell reads its input as code. Other remote
// shells and queues are read alike: their subcommand (adb shell, pueue
// add) and its options come first, their hosts (the row's operands) next;
// with an option that runs the words as they are (watchexec -n), they
// are a command judged as itself.
void Judging::Remote(const Args& a) {
  const auto& w = a.w;
  bool receives = a.input || a.extra, plain = false;
  for (size_t k = a.at + 1; k < w.size(); ++k) receives = receives || Holds(*w[k]);
  size_t k = a.at + 1;
  auto options = [&] {
    for (; k < w.size() && IsOption(*w[k]); ++k) {
      const std::string& v = w[k]->value;
      if (v == "--") {
        ++k;
        break;
      }
      if (OptionIn(v, a.rule.code_options)) {
        plain = true;
        continue;
      }
      if (k + 1 < w.size() && OptionIn(v + "=" + w[k + 1]->value, a.rule.code_options)) plain = true;
      const Option o = ReadOption(a.rule, v);
      if (!o.known && receives) return Refuse(a.base + " 的选项 " + v + " 无法识别，看不出远程命令从哪里开始");
      // Option values: settings such as ProxyCommand, read as code here.
      const std::string form = a.base + " " + v + " 的值";
      if (v.size() > 2 && !v.starts_with("--")) Opaque(*w[k], form);
      if (o.takes && k + 1 < w.size()) {
        if (v != "-E") Runs(*w[k + 1]);  // a port, a user, a setting: no file it writes (-E: its log)
        Opaque(*w[k + 1], form);
        if (OneOf(v, a.rule.other_options) && Written(*w[k + 1]))
          return Refuse(SecondInterpreter("模板写入的文件 " + w[k + 1]->raw + " 交给 " + a.base + " 当作设置读取"));
      }
      k += o.takes;
    }
  };
  options();
  if (!a.rule.needs.empty()) {
    // Another subcommand (adb push, pueue status) runs no line; the text
    // as the subcommand may name one that does.
    if (k < w.size() && Holds(*w[k]) && (k + 1 < w.size() || a.input) && !guessed_)
      return Refuse(a.base + " 的子命令是通知文本，看不出它运行什么");
    if (k >= w.size()) return;
    // Another subcommand (adb push, pueue status) runs no line of its own:
    // judged as a program the table does not know.
    if (!w[k]->literal || !OneOf(w[k]->value, a.rule.needs)) return Arguments(a.c, w, a.at, a.input, a.extra);
    ++k;
    options();
  }
  if (!why_.empty()) return;
  const std::string form = a.base + " 的远程命令";
  if (a.extra && !plain) return Refuse(SecondInterpreter(form));
  for (int n = 0; n < a.rule.operands; ++n, ++k) {
    // No host: the command usage, unless a runner named it (podman
    // machine ssh), which then opens a shell of its own.
    if (k >= w.size()) return guessed_ ? CodeInput(a, StartedShell()) : void();
    Runs(*w[k]);  // a host: no file it writes
    Opaque(*w[k], a.base + " 的主机");
  }
  // ssh reads options after its host too (ssh pi -p 2222).
  if (a.rule.options_after) options();
  if (!why_.empty()) return;
  if (a.rule.operands && k < w.size() && w[k]->literal && w[k]->value == "--") ++k;
  if (plain) return Run(a.c, w, k, a.input, a.extra);
  const Context remote = StartedShell();
  // No command, or only empty words: the remote shell reads its input.
  bool empty = true;
  for (size_t j = k; j < w.size(); ++j) empty = empty && w[j]->literal && w[j]->value.empty();
  if (empty) return CodeInput(a, remote);
  std::string line;
  // A word only the environment expands (~/bin/x) stays as written: the
  // remote shell gets its value, which cannot hold the text.
  for (size_t j = k; j < w.size(); ++j) {
    const bool literal = Literal(*w[j], form);
    if (!why_.empty()) return;
    line += (j > k ? " " : "") + (literal ? w[j]->value : w[j]->raw);
  }
  Code(line, remote, a.input, form);
}

// alias NAME=VALUE whose value is one plain command: a later command
// named NAME is judged as VALUE followed by its arguments, besides as
// written (an alias takes effect only on later lines).
bool Judging::PlainAlias(const Word& w) {
  const size_t eq = w.value.find('=');
  if (!w.literal || eq == std::string::npos || eq == 0) return false;
  const std::string value = w.value.substr(eq + 1);
  auto read = ReadTemplate(value);
  return read.ok() && read->commands.size() == 1 && read->here_docs.empty() && read->functions.empty() &&
         read->commands[0].redirects.empty() && read->commands[0].assignments.empty() &&
         !read->commands[0].words.empty() && !value.ends_with(' ') && !value.ends_with('\t') &&
         value.find_first_of(";&|<>()\n`$") == std::string::npos;
}

void Judging::Aliased(const SimpleCommand& c, const std::vector<const Word*>& w, int depth) {
  if (w.empty() || !w[0]->literal || depth > 6) return;
  for (const auto& d : r_.commands) {
    if (d.words.empty() || d.words[0].value != "alias") continue;
    for (size_t k = 1; k < d.words.size(); ++k) {
      const Word& def = d.words[k];
      if (!def.value.starts_with(w[0]->value + "=") || !PlainAlias(def)) continue;
      auto read = ReadTemplate(def.value.substr(def.value.find('=') + 1));
      aliases_.push_back(std::move(read->commands[0].words));
      std::vector<const Word*> command;
      for (const auto& x : aliases_.back()) command.push_back(&x);
      command.insert(command.end(), w.begin() + 1, w.end());
      Run(c, command, 0, Input(c), false);
      Aliased(c, command, depth + 1);
    }
  }
}

}  // namespace notices::push
