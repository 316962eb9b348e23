// Runners by kind: a command run word by word (a container's, a machine's,
// another user's), commands that get the runner's input (find -exec,
// socat's addresses), and the shell such a runner starts with no command
// (push/judging.h). Remote lines are in push/judge_runners.cpp.
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notices/push/judging.h"

namespace notices::push {

// The shell a runner starts elsewhere (a container, a remote machine):
// whichever shell that is, with none of this shell's parameters.
Context Judging::StartedShell() const {
  Context shell;
  shell.positional = false;
  shell.depth = ctx_.depth + 1;
  shell.other_language = true;
  return shell;
}

// docker [options] exec [options] BOX [COMMAND...]: the command starts
// after the subcommand, the options and the operands (or after "--"); an
// option the row does not know may take the next word or not, and both
// places are judged. Given, the command is judged as itself, with the
// runner's input and extra arguments; with none, or with a subcommand
// that attaches, a shell (or the container's own program) reads that
// input.
void Judging::Runner(const Args& a) {
  const auto& w = a.w;
  // An option's words: an exact entry first (Go's "-cwd"), then by letter.
  auto takes = [&](const std::string& v, bool& known) {
    known = true;
    if (const int n = OptionWords(a.rule.value_options, v)) return n;
    if (OneOf(v, a.rule.flags)) return 0;
    const Option o = ReadOption(a.rule, v);
    known = o.known || v.find('=') != std::string::npos;
    return o.takes;
  };
  size_t k = a.at + 1;
  while (!a.rule.needs.empty() || !a.rule.other_options.empty()) {
    bool known = true;
    for (; k < w.size() && IsOption(*w[k]); ++k) k += takes(w[k]->value, known);
    if (k >= w.size()) return;
    const Word& sub = *w[k];
    // The text as its subcommand (logger -t docker {message}, guessed)
    // names no command it runs; given more, it might.
    if (Holds(sub) && (k + 1 < w.size() || a.input) && !guessed_)
      return Refuse(a.base + " 的子命令是通知文本，看不出它运行什么");
    if (sub.literal && OneOf(sub.value, a.rule.other_options)) return CodeInput(a, StartedShell());
    // A group of subcommands (docker container, docker compose): the
    // subcommand follows, with options of its own.
    if (sub.literal && OneOf("+" + sub.value, a.rule.needs)) {
      ++k;
      continue;
    }
    // Another subcommand is judged as a program the table does not know:
    // a program of the table in its words starts a command.
    if (!sub.literal || !OneOf(sub.value, a.rule.needs)) return Arguments(a.c, w, a.at, a.input, a.extra);
    ++k;
    break;
  }
  // Where the command may start (w.size(): none), and the program named
  // by an option (--entrypoint).
  std::set<size_t> starts;
  const Word* entry = nullptr;
  std::vector<std::pair<size_t, int>> ways{{k, a.rule.operands}};
  std::set<std::pair<size_t, int>> seen;
  while (!ways.empty() && why_.empty()) {
    auto [j, left] = ways.back();
    ways.pop_back();
    if (!seen.insert({j, left}).second) continue;
    for (;; ++j) {
      if (j >= w.size()) {
        starts.insert(j);
        break;
      }
      const Word& v = *w[j];
      if (v.literal && v.value == "--") {
        starts.insert(j + 1);
        break;
      }
      // --env=MSG={message}: an option's value, data as below.
      const std::string name = v.raw.substr(0, v.raw.find('='));
      if (!v.literal && v.raw.starts_with('-') && name.find_first_of("$`\"'") == std::string::npos &&
          OptionWords(a.rule.value_options, name))
        continue;
      if (!IsOption(v) && left == 0) {
        starts.insert(j);
        break;
      }
      // Past the operands, an option is the command's own (docker run
      // IMAGE -d DATA, an entrypoint's -c CODE) unless the runner reads
      // options there too (kubectl exec POD -c main -- COMMAND).
      if (left == 0 && a.rule.operands > 0 && !a.rule.options_after) {
        starts.insert(j);
        break;
      }
      // Text that may be an option or the operand moves the command.
      if (Holds(v)) return Refuse(a.base + " 的选项或操作数含通知文本，看不出它运行的命令从哪里开始");
      if (!IsOption(v)) {
        --left;
        continue;
      }
      if (OneOf(v.value.substr(0, v.value.find('=')), a.rule.code_options)) {
        const size_t eq = v.value.find('=');
        if (eq == std::string::npos && j + 1 < w.size()) {
          entry = w[++j];
        } else if (eq != std::string::npos) {
          made_.push_back(v);
          made_.back().value = v.value.substr(eq + 1);
          made_.back().raw = v.raw.substr(v.raw.find('=') + 1);
          entry = &made_.back();
        }
        if (entry && entry->literal && entry->value.empty()) entry = nullptr;
        continue;
      }
      bool known = true;
      const int n = takes(v.value, known);
      // An option's value may hold the text (-e MSG={message}): data.
      if (!known) ways.emplace_back(j + 2, left);
      j += n;
    }
  }
  for (const size_t s : starts) {
    if (!why_.empty()) return;
    std::vector<const Word*> command;
    if (entry) command.push_back(entry);
    command.insert(command.end(), w.begin() + static_cast<std::ptrdiff_t>(std::min(s, w.size())), w.end());
    if (!command.empty()) {
      Run(a.c, command, 0, a.input, a.extra);
    } else if (a.extra) {
      Refuse(kName);
    } else {
      CodeInput(a, StartedShell());
    }
  }
}

// find ... -exec COMMAND ; (or +): each command gets find's input.
void Judging::Find(const Args& a) {
  const auto& w = a.w;
  for (size_t k = a.at + 1; k < w.size(); ++k) {
    if (!OneOf(w[k]->value, "-exec -execdir -ok -okdir")) continue;
    std::vector<const Word*> command;
    for (++k; k < w.size() && !(w[k]->literal && (w[k]->value == ";" || w[k]->value == "+")); ++k)
      command.push_back(w[k]);
    Run(a.c, command, 0, a.input, false);
  }
}

// socat [options] ADDRESS ADDRESS: EXEC:PROGRAM ARGS runs a command,
// SYSTEM:LINE a shell line, up to the first ',' (its options); either
// gets what the other address gives, the input among it. An address
// holding the text may be any address, with options that run commands.
void Judging::Relay(const Args& a) {
  const auto& w = a.w;
  for (size_t k = a.at + 1; k < w.size() && why_.empty(); ++k) {
    const Word& addr = *w[k];
    if (IsOption(addr)) {
      k += OptionWords(a.rule.value_options, addr.value);
      continue;
    }
    if (Holds(addr)) return Refuse(SecondInterpreter(a.base + " 的地址含通知文本，地址的选项可以运行命令"));
    // What only the environment expands ($HOME) stays as written.
    std::string value = addr.value;
    if (!addr.literal) {
      value.clear();
      for (size_t j = 0; j < addr.raw.size(); ++j)
        if (addr.raw[j] == '\\' && j + 1 < addr.raw.size())
          value += addr.raw[++j];
        else if (addr.raw[j] != '"' && addr.raw[j] != '\'')
          value += addr.raw[j];
    }
    const size_t colon = value.find(':');
    if (colon == std::string::npos) continue;
    std::string type = value.substr(0, colon + 1);
    for (char& ch : type) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const bool line = OneOf(type, a.rule.code_options);
    if (!line && !OneOf(type, a.rule.needs)) continue;
    const std::string form = a.base + " " + type + " 的命令";
    if (!Literal(addr, form) && !why_.empty()) return;
    const size_t comma = value.find(',', colon);
    const std::string code =
        value.substr(colon + 1, comma == std::string::npos ? std::string::npos : comma - colon - 1);
    Runs(addr);
    if (line) {
      Context shell;
      shell.positional = false;
      shell.variables = ctx_.variables;
      shell.assigned = ctx_.assigned;
      Code(code, shell, a.input, form);
      continue;
    }
    std::vector<const Word*> command;
    for (size_t at = 0; at < code.size();) {
      const size_t end = std::min(code.find(' ', at), code.size());
      if (end > at) {
        made_.emplace_back();
        made_.back().raw = made_.back().value = code.substr(at, end - at);
        command.push_back(&made_.back());
      }
      at = end + 1;
    }
    Run(a.c, command, 0, a.input, false);
  }
}

}  // namespace notices::push
