// The table of programs the judge of push templates knows (push/rules.cpp).
#pragma once

#include <string_view>

namespace notices::push {

enum class Kind {
  Shell,        // sh language: -c CODE NAME ARGS, FILE ARGS, or code on its input
  Interpreter,  // another language: code after a code option, else a script
  Eval,         // its arguments, joined, are code of this shell
  Source,       // its first argument is a file of code for this shell
  Trap,         // its first argument is code of this shell
  Alias,        // defines words that the shell reads as code (with '=' or a code option)
  Code,         // every argument and the input are code it cannot read
  Data,         // data, unless one of its code options makes it Code
  Make,         // NAME=value operands, --eval and a makefile are code
  Names,        // variable names or NAME=value
  Read,         // variable names filled from its input
  For,          // for NAME in WORDS
  Wrapper,      // runs the command in its arguments
  Xargs,        // runs the command in its arguments, words of its input added
  Find,         // the words after -exec (and the like) are a command
  Busybox,      // its first argument names the program
  Remote,       // options, a host, then a remote shell's command line (or its input)
  Runner,       // options and operands, then a command run word by word (or a shell)
  Relay,        // an argument names a command or a shell line that gets its input
};

struct Rule {
  std::string_view names;  // the programs, space-separated
  Kind kind;
  std::string_view value_options;  // take the next word (or "--opt:2" words)
  // The next word is code (a wrapper: a shell runs the rest); for an
  // interpreter, also words before its first operand (deno eval, yq e).
  // Runner: the next word names the program run (--entrypoint); Remote:
  // with one of these its words run as they are, no shell reads them;
  // Relay: an argument starting so is a shell line (SYSTEM:).
  std::string_view code_options;
  // Interpreter: the next word is a file of code or a module; Wrapper:
  // the program runs nothing (lookups, listings); Data: the next word is a
  // file of its settings; Remote: of its settings, read as code; Runner:
  // its subcommands that start a shell or attach to one (no command);
  // Code: options with which its arguments and input are data.
  std::string_view other_options;
  // Interpreter: "operand" when its first operand is code (awk, sed, jq);
  // Wrapper, Remote, Runner: options that take no value.
  std::string_view flags;
  // Wrapper: words before the command (a duration, a file); Remote: before
  // the line (a host); Runner: before the command (a container, an image).
  int operands = 0;
  // Wrapper: it runs the command itself only given one of these options;
  // without one, every argument is code. Remote, Runner: its subcommands
  // that take the line or the command (adb shell, docker exec); another
  // is judged as a program the table lacks; "+word": a group whose
  // subcommand follows (docker compose). Relay: an argument starting so is
  // a command (EXEC:). Code:
  // it reads code only given one of these ("=": or a NAME=value argument);
  // a Code program reading data is judged as one missing from the table.
  std::string_view needs = "";
  // Wrapper: with no command it starts a shell, which reads its input;
  // Data: with no operand it reads commands from its input, and its first
  // operand names the command.
  bool shell_alone = false;
  // Runner: it reads options after its operands too (kubectl exec POD -c
  // C); otherwise the command starts right after them (docker run IMAGE).
  bool options_after = false;
};

// A variable whose value a shell or a program runs as a command, reads as
// code, options or the place to load code from (BASH_ENV, *_COMMAND,
// EDITOR, LD_PRELOAD, ...).
bool CodeVariable(std::string_view name);
// A variable that holds options a program reads before its arguments
// (MANOPT, TAR_OPTIONS, MAKEFLAGS): even a written-out value can make the
// next argument a command.
bool OptionVariable(std::string_view name);
// A name the shell gives a meaning of its own: a built-in of sh or bash.
bool Builtin(std::string_view name);

// The rule of a program by the last part of its name; null for data.
const Rule* FindRule(std::string_view program);
// How many words `option` takes after it by `list` (0: not listed).
int OptionWords(std::string_view list, std::string_view option);

}  // namespace notices::push
