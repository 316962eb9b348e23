// Command-line parsing and execution of the command tree.
#include <ostream>

#include "core/cli.h"
#include "core/format.h"
#include "core/io.h"
#include "core/number.h"

namespace core::cli {

// Execute calls these in order: Prepare, Reset, Find, then Run, which calls ParseFlags on the
// words Find left over.
class Parser {
 public:
  // Adds the built-in help command, the completion-request command and a
  // help flag on every command (once).
  static void Prepare(Command& root);
  // Finds the command the words name; `rest` receives the words that are
  // not part of the command path.
  static Command* Find(Command& root, const std::vector<std::string>& args, std::vector<std::string>* rest, Error* err);
  // Consumes flag words into c's flags and collects every other word, in order, into `positional`;
  // it stops at the first bad flag.
  static Error ParseFlags(Command& c, const std::vector<std::string>& args, std::vector<std::string>* positional);
  static Error Run(Command& c, const std::vector<std::string>& args);

  static void Reset(Command& c);
  // Returns the command words of `args` as seen by the root's flags.
  static std::vector<std::string> Words(Command& root, const std::vector<std::string>& args);

 private:
  // Recurses through the whole subtree.
  static void AddHelpFlags(Command& c);
};

namespace {

// The usage text shared by the help command and the help flag.
constexpr const char* kHelpUsage = "查看帮助信息";

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A bool flag never takes the next word as its value.
bool IsBoolName(const Command& c, std::string_view name) {
  Flag* f = c.LookupFlag(name);
  return f && f->kind == FlagKind::Bool;
}

// Only the first character after the dash is looked at.
bool IsBoolShort(const Command& c, std::string_view rest) {
  if (rest.empty()) return false;
  Flag* f = c.LookupShorthand(rest[0]);
  return f && f->kind == FlagKind::Bool;
}

// Does `s` (a flag word without "=") take the following word as its value?
bool TakesValue(const Command& c, std::string_view s) {
  if (s.find('=') != std::string_view::npos) return false;
  if (StartsWith(s, "--")) return !IsBoolName(c, s.substr(2));
  // A long flag that does not resolve is assumed to take the next word; a single-dash word longer
  // than two characters never does.
  if (StartsWith(s, "-") && s.size() == 2) return !IsBoolShort(c, s.substr(1));
  return false;
}

// Positions of the words that are not flags or flag values, up to "--".
std::vector<size_t> CommandWordPositions(const std::vector<std::string>& args, const Command& c) {
  // For example, with -o a non-bool flag, ["-o","json","get","x"] gives positions 2 and 3, because
  // "json" is skipped as the value of -o. Empty words are never positions.
  std::vector<size_t> out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (TakesValue(c, s)) {
      ++i;
      continue;
    }
    if (!s.empty() && s[0] != '-') out.push_back(i);
  }
  return out;
}

std::vector<std::string> StripFlags(const std::vector<std::string>& args, const Command& c) {
  std::vector<std::string> out;
  for (size_t i : CommandWordPositions(args, c)) out.push_back(args[i]);
  return out;
}

// `args` without the first command word equal to `x`.
std::vector<std::string> ArgsMinusFirst(const std::vector<std::string>& args, const Command& c, const std::string& x) {
  // Only the first command-word occurrence is removed, and flags stay in place for a later pass:
  // ["-o","json","get","get"] becomes ["-o","json","get"].
  std::vector<std::string> out = args;
  for (size_t i : CommandWordPositions(args, c)) {
    if (args[i] == x) {
      out.erase(out.begin() + static_cast<long>(i));
      break;
    }
  }
  return out;
}

Error Fail(std::string_view fmt, std::initializer_list<FmtArg> args) { return Error::Plain(Format(fmt, args)); }

// Stores a flag value, naming the flag in the failure.
Error SetFlag(Flag& f, std::string_view value) {
  if (Error e = f.Set(value)) {
    // Names the flag as the help listing does: "-n, --count", or "--count" when there is no
    // shorthand.
    std::string name = f.shorthand.empty() ? "--" + f.name : "-" + f.shorthand + ", --" + f.name;
    return Fail("invalid argument %q for %q flag: %v", {std::string(value), name, e.message()});
  }
  return Error();
}

// Treats its arguments as a command path from the root. An unknown topic prints a message and the
// root's help, and no error is returned in either case.
Error HelpCommandRun(Command& hc, const std::vector<std::string>& args) {
  Command& root = hc.Root();
  std::vector<std::string> rest;
  Error err;
  Command* target = Parser::Find(root, args, &rest, &err);
  // Words beyond the deepest matching command do not fail below the root, so "help get bogus"
  // shows the help of get.
  if (!target || err) {
    std::string topic;
    for (const auto& a : args) topic += (topic.empty() ? "" : " ") + a;
    Stderr() << "Unknown help topic " << Quote(topic) << "\n";
    root.Help();
    return Error();
  }
  target->Help();
  return Error();
}

}  // namespace

// Back to the state before any command line was parsed, so a tree can be
// run more than once.
void Parser::Reset(Command& c) {
  // Values are rebuilt from each flag's default text; an int default is parsed as decimal.
  for (auto* set : {&c.Flags(), &c.PersistentFlags()}) {
    for (const auto& [name, f] : set->all()) {
      f->changed = false;
      f->bool_value = f->default_text == "true";
      f->int_value = f->kind == FlagKind::Int ? ParseDecimalInt(f->default_text).value : 0;
      f->string_value = f->kind == FlagKind::String ? f->default_text : "";
      f->list_value.clear();
    }
  }
  c.values_.reset();
  c.args_.clear();
  // Every descendant is reset too, so a tree can be executed again from a clean state.
  for (auto& ch : c.children_) Reset(*ch);
}

void Parser::AddHelpFlags(Command& c) {
  // A help flag is added only where neither flag set already defines one, and it gets the -h
  // shorthand only when 'h' is not already taken.
  if (!c.local_.Lookup("help") && !c.persistent_.Lookup("help"))
    c.local_.Bool("help", c.LookupShorthand('h') ? "" : "h", false, kHelpUsage);
  for (auto& ch : c.children_) AddHelpFlags(*ch);
}

void Parser::Prepare(Command& root) {
  // Runs only once per root; an existing child named "help" is reused instead of being replaced.
  if (root.HasSubCommands() && !root.help_command_) {
    Command* h = root.FindChild("help");
    if (!h) {
      auto cmd = std::make_unique<Command>("help [command]", kHelpUsage);
      cmd->group_id = root.help_group_;
      cmd->run = HelpCommandRun;
      h = root.AddCommand(std::move(cmd));
    }
    root.help_command_ = h;
  }
  if (!root.FindChild(kCompleteCommandName)) {
    auto cmd = std::make_unique<Command>(std::string(kCompleteCommandName) + " [words]", "");
    cmd->hidden = true;
    // With flag parsing disabled, the shell's words reach the completion request unchanged, and
    // completion always starts from the root.
    cmd->disable_flag_parsing = true;
    cmd->run = [](Command& c, const std::vector<std::string>& words) { return RunCompletionRequest(c.Root(), words); };
    root.AddCommand(std::move(cmd));
  }
  AddHelpFlags(root);
}

std::vector<std::string> Parser::Words(Command& root, const std::vector<std::string>& args) {
  // The help flags are added first so that -h and --help are known as bool flags and do not
  // swallow the following word.
  AddHelpFlags(root);
  return StripFlags(args, root);
}

Command* Parser::Find(Command& root, const std::vector<std::string>& args, std::vector<std::string>* rest, Error* err) {
  // On each step, the words are stripped with the current command's flags, and the first remaining
  // word is removed from `cur` if it names a child. For example, with -o unknown to the root,
  // ["get","-o","json","item"] descends into get and then item, leaving ["-o","json"].
  Command* c = &root;
  std::vector<std::string> cur = args;
  for (;;) {
    auto words = StripFlags(cur, *c);
    if (words.empty()) break;
    Command* next = c->FindChild(words[0]);
    if (!next) break;
    cur = ArgsMinusFirst(cur, *c, words[0]);
    c = next;
  }
  *rest = cur;
  // A root without its own argument check refuses an unknown first word
  // before any flag is parsed.
  if (!c->args && c->HasSubCommands() && !c->Parent()) {
    auto words = StripFlags(cur, *c);
    if (!words.empty())
      *err = Fail("unknown command %q for %q%s", {words[0], c->CommandPath(), c->FindSuggestions(words[0])});
  }
  return c;
}

Error Parser::ParseFlags(Command& c, const std::vector<std::string>& args, std::vector<std::string>* positional) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    // A lone "-" and any word not starting with '-' are positional.
    if (s.size() < 2 || s[0] != '-') {
      positional->push_back(s);
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {  // "--" ends the flags
        // Everything after "--" is positional, even words that look like flags.
        positional->insert(positional->end(), args.begin() + static_cast<long>(i) + 1, args.end());
        return Error();
      }
      std::string_view body = std::string_view(s).substr(2);
      // Rejects words such as "---x" and "--=x".
      if (body[0] == '-' || body[0] == '=') return Fail("bad flag syntax: %s", {s});
      auto eq = body.find('=');
      std::string name(body.substr(0, eq));
      Flag* f = c.LookupFlag(name);
      if (!f) return Fail("unknown flag: --%s", {name});
      // Checked in order: an "=value" part, then a bool (set to true), then the next word consumed
      // as the value.
      if (eq != std::string_view::npos) {
        if (Error e = SetFlag(*f, body.substr(eq + 1))) return e;
      } else if (f->kind == FlagKind::Bool) {
        if (Error e = SetFlag(*f, "true")) return e;
      } else if (i + 1 < args.size()) {
        if (Error e = SetFlag(*f, args[++i])) return e;
      } else {
        return Fail("flag needs an argument: %s", {s});
      }
      continue;
    }
    // A run of shorthands: "-jd", "-n5", "-n=5", "-n 5".
    std::string_view shorts = std::string_view(s).substr(1);
    while (!shorts.empty()) {
      char ch = shorts[0];
      Flag* f = c.LookupShorthand(ch);
      if (!f) return Fail("unknown shorthand flag: %q in -%s", {std::string(1, ch), std::string(shorts)});
      std::string_view after = shorts.substr(1);
      // Bool shorthands set true and move on to the next character, so "-jd" sets both flags. A
      // non-bool takes the rest of the word ("-n5" gives "5"), or the next word when it ends the
      // run.
      if (after.size() >= 2 && after[0] == '=') {
        if (Error e = SetFlag(*f, after.substr(1))) return e;
        shorts = {};
      } else if (f->kind == FlagKind::Bool) {
        if (Error e = SetFlag(*f, "true")) return e;
        shorts = after;
      } else if (!after.empty()) {
        if (Error e = SetFlag(*f, after)) return e;
        shorts = {};
      } else if (i + 1 < args.size()) {
        if (Error e = SetFlag(*f, args[++i])) return e;
        shorts = {};
      } else if (s.size() == 2) {
        return Fail("flag needs an argument: %s", {s});
      } else {
        return Fail("flag needs an argument: %q in -%s", {std::string(1, ch), std::string(shorts)});
      }
    }
  }
  return Error();
}

Error Parser::Run(Command& c, const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  // Flag parsing disabled: every word is positional, and --help is not honoured.
  if (c.disable_flag_parsing) {
    positional = args;
  } else {
    if (Error e = ParseFlags(c, args, &positional)) return e;
    Flag* help = c.LookupFlag("help");
    // Once --help is set, the argument check and the run hooks are skipped.
    if (help && help->kind == FlagKind::Bool && help->bool_value) {
      c.Help();
      return Error();
    }
  }
  // A command that cannot run shows its help and succeeds.
  if (!c.Runnable()) {
    c.Help();
    return Error();
  }
  // The positionals are stored before the argument check runs, so they remain even when the check
  // fails.
  c.args_ = positional;
  if (c.args) {
    if (Error e = c.args(c, positional)) return e;
  }
  // Only the nearest persistent_pre_run, from this command upward, runs, and it receives the
  // executed command; any further up are skipped.
  for (Command* p = &c; p; p = p->parent_) {
    if (p->persistent_pre_run) {
      if (Error e = p->persistent_pre_run(c, positional)) return e;
      break;
    }
  }
  return c.run(c, positional);
}

std::vector<std::string> CommandWords(Command& root, const std::vector<std::string>& argv) {
  return Parser::Words(root, argv);
}

Error Command::Execute(const std::vector<std::string>& argv) {
  Parser::Prepare(*this);
  // Reset after Prepare, so the flags Prepare added also start from their defaults.
  Parser::Reset(*this);
  std::vector<std::string> rest;
  Error err;
  Command* c = Parser::Find(*this, argv, &rest, &err);
  // Recorded even when Find fails, so the reached command is known after an error.
  executed_ = c;
  if (err) return err;
  return Parser::Run(*c, rest);
}

}  // namespace core::cli
