// The program's command-line parser: a tree of commands with groups, hidden
// commands, persistent and local flags, argument checks and help pages.
//
// Parsing a command line: the command path is found first (flag words and
// the values of known non-bool flags are skipped), then the found command's
// own and inherited flags are parsed left to right (first error wins), then
// help, then the argument check, then the nearest persistent pre-run, then
// the run function.
//
// Flag syntax: "--f=v", "--f v" (the next word is taken even when it begins
// with "-"), "-n5", "-n=5", "-n 5", shorthand runs "-jd", "-j=false", flags
// anywhere among the arguments, "--" ends the flags. Bool flags take no
// separate value word ("--x", "--x=false"). Integers are plain decimal.
// Repeatable text flags add one item per use (no splitting at commas).
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "core/error.h"

namespace core {

namespace cli {
class Command;
}  // namespace cli

// A command's own run function, given its positional arguments.
using RunFunc = std::function<Error(cli::Command&, const std::vector<std::string>& args)>;

// A help group of a parent command: its id and the title its commands are
// listed under.
struct GroupDef {
  std::string id;
  std::string title;
};

}  // namespace core

namespace core::cli {

enum class FlagKind { Bool, Int, String, StringArray };

struct Flag {
  std::string name;
  std::string shorthand;  // one character or empty
  std::string usage;
  FlagKind kind = FlagKind::String;
  bool hidden = false;
  bool changed = false;  // set on the command line

  // Current values (the one matching `kind` is meaningful).
  bool bool_value = false;
  int64_t int_value = 0;
  std::string string_value;
  std::vector<std::string> list_value;
  // Default as text ("false", "0", "", "[]").
  std::string default_text;

  // "bool", "int", "string", "stringArray".
  std::string TypeName() const;
  // The current value as text; a list as "[a,b]".
  std::string ValueText() const;
  // Parses and stores a value given on the command line; marks the flag set.
  // The error text is the conversion failure (e.g. `parsing "x": invalid syntax`).
  Error Set(std::string_view text);
};

// Flags of one level, kept sorted by name.
class FlagSet {
 public:
  Flag& Bool(const std::string& name, const std::string& shorthand, bool def, const std::string& usage);
  Flag& Int(const std::string& name, const std::string& shorthand, int64_t def, const std::string& usage);
  Flag& String(const std::string& name, const std::string& shorthand, const std::string& def, const std::string& usage);
  Flag& StringArray(const std::string& name, const std::string& shorthand, const std::string& usage);

  Flag* Lookup(std::string_view name) const;
  Flag* LookupShort(char c) const;
  const std::map<std::string, std::shared_ptr<Flag>, std::less<>>& all() const { return flags_; }
  bool empty() const { return flags_.empty(); }

 private:
  Flag& add(Flag f);
  std::map<std::string, std::shared_ptr<Flag>, std::less<>> flags_;
};

// Values kept for one run of a command tree, looked up by their type: what
// the root's pre-run sets up (the output context) and what a registered
// command attaches when it runs (its definition). The root holds them for
// every command of the tree; parsing a new command line clears them.
class RunValues {
 public:
  template <class T>
  void Set(T v) {
    slots_[std::type_index(typeid(T))] = std::move(v);
  }
  template <class T>
  const T* Get() const {
    auto it = slots_.find(std::type_index(typeid(T)));
    return it == slots_.end() ? nullptr : std::any_cast<T>(&it->second);
  }

 private:
  std::map<std::type_index, std::any> slots_;
};

using ArgsFunc = std::function<Error(Command&, const std::vector<std::string>&)>;
using HelpFunc = std::function<void(Command&)>;

class Command {
 public:
  Command() = default;
  Command(std::string use, std::string short_help);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Texts. `use` begins with the command's name ("completion [bash|zsh]").
  std::string use;
  std::string short_help;
  std::string group_id;  // a help group of the parent, or empty
  bool hidden = false;
  bool disable_flags_in_use_line = false;
  bool disable_flag_parsing = false;  // every word is a positional argument
  std::vector<std::string> valid_args;
  std::map<std::string, std::string> annotations;

  RunFunc run;                 // null: not runnable
  RunFunc persistent_pre_run;  // nearest one up the tree runs before `run`
  ArgsFunc args;               // null: any positional arguments
  HelpFunc help_func;          // null: the parent's (or the built-in one)

  // Long help and examples; `SetHelpLoader` fills the empty ones on first use.
  const std::string& Long() const;
  const std::string& Example() const;
  void SetLong(std::string s) { long_ = std::move(s); }
  void SetExample(std::string s) { example_ = std::move(s); }
  void SetHelpLoader(std::function<std::pair<std::string, std::string>()> loader);

  // Tree.
  Command* AddCommand(std::unique_ptr<Command> child);
  // Children sorted by name.
  std::vector<Command*> Commands() const;
  bool HasSubCommands() const { return !children_.empty(); }
  Command* Parent() const { return parent_; }
  Command& Root();
  std::string Name() const;
  std::string CommandPath() const;
  std::string UseLine() const;
  bool Runnable() const { return static_cast<bool>(run); }
  // Not hidden, not the help command, and runnable or with visible children.
  bool IsAvailableCommand() const;
  bool HasAvailableSubCommands() const;
  // Direct child by exact name (hidden ones included).
  Command* FindChild(std::string_view name) const;
  // Names of visible children close to `word` (edit distance <= 2 ignoring
  // case, or the name begins with it), as the "Did you mean this?" block.
  std::string FindSuggestions(std::string_view word) const;

  // Help groups shown in help pages (in the order added).
  void AddGroup(std::string id, std::string title);
  const std::vector<GroupDef>& Groups() const { return groups_; }
  // Group of the built-in help command (root only).
  void SetHelpCommandGroupID(std::string id) { help_group_ = std::move(id); }

  // Flags declared on this command: local ones and the persistent ones
  // inherited by every command below.
  FlagSet& Flags() { return local_; }
  FlagSet& PersistentFlags() { return persistent_; }
  // This command's own flags (local and persistent), sorted by name.
  std::vector<Flag*> LocalFlags() const;
  // Persistent flags of the ancestors that this command does not shadow.
  std::vector<Flag*> InheritedFlags() const;
  // Own and inherited flags, sorted by name.
  std::vector<Flag*> AllFlags() const;
  // Own flag first, then the nearest ancestor's persistent flag.
  Flag* LookupFlag(std::string_view name) const;
  Flag* LookupShorthand(char c) const;

  bool Changed(std::string_view name) const;
  bool GetBool(std::string_view name) const;
  int64_t GetInt(std::string_view name) const;
  std::string GetString(std::string_view name) const;
  std::vector<std::string> GetStringArray(std::string_view name) const;
  // The flags set on the command line (own and inherited), in name order.
  void VisitSetFlags(const std::function<void(const Flag&)>& fn) const;

  // The values of the current run (held by the root).
  RunValues& Values();
  const RunValues& Values() const;

  // Help output (standard error): the help function of this command.
  void Help();
  // The usage page (action layout).
  std::string UsageString() const;

  // Positional arguments of the current run (after flag parsing).
  const std::vector<std::string>& Args() const { return args_; }

  // Parses and runs the command line (without the program name) from this
  // (root) command; returns the run's error, unreported.
  Error Execute(const std::vector<std::string>& argv);
  // The command Execute selected last (null before).
  Command* Executed() const { return executed_; }

 private:
  friend class Parser;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<GroupDef> groups_;
  std::string help_group_;
  Command* help_command_ = nullptr;
  FlagSet local_;
  FlagSet persistent_;
  mutable std::string long_;
  mutable std::string example_;
  mutable std::function<std::pair<std::string, std::string>()> help_loader_;
  std::unique_ptr<RunValues> values_;  // the root's only
  std::vector<std::string> args_;
  Command* executed_ = nullptr;
};

// The words of a command line (without the program name) that are neither
// flags nor flag values, up to "--", as `root`'s own flags (its help flag
// included) read them: the first one names the child Execute goes to.
std::vector<std::string> CommandWords(Command& root, const std::vector<std::string>& argv);

// Argument checks.
Error NoArgs(Command& c, const std::vector<std::string>& args);
Error ArbitraryArgs(Command& c, const std::vector<std::string>& args);
ArgsFunc ExactArgs(int n);
ArgsFunc MaximumNArgs(int n);
Error OnlyValidArgs(Command& c, const std::vector<std::string>& args);
ArgsFunc MatchAll(std::vector<ArgsFunc> checks);

// Listing of flags, one per line: shorthand, name, value type for non-bool
// flags, usage text and a non-empty default.
std::string FlagUsages(const std::vector<Flag*>& flags);

// The built-in help page of a command: its long help (or else its short
// help) and a blank line, then its usage page.
std::string DefaultHelpText(Command& c);

// Answers a completion request from a shell script: the words after the
// program name, the last one being the word under the cursor. Prints one
// candidate per line ("name<TAB>description" or "name") and then a line
// ":<directive>" on standard output.
Error RunCompletionRequest(Command& root, const std::vector<std::string>& words);
// Directive bits of the last line.
inline constexpr int kCompDefault = 0;     // the shell may complete file names
inline constexpr int kCompNoSpace = 2;     // no blank after the completion
inline constexpr int kCompNoFileComp = 4;  // no file names

// Edit distance between two texts (byte-wise), optionally ignoring ASCII case.
int EditDistance(std::string_view a, std::string_view b, bool ignore_case);

// Name of the hidden completion-request command the shell scripts call.
inline constexpr const char* kCompleteCommandName = "__complete";

}  // namespace core::cli
