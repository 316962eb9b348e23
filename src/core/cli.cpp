// Command tree and flag storage of the command-line parser.
#include "core/cli.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/format.h"
#include "core/number.h"

namespace core::cli {

// ---- flags ----------------------------------------------------------------

std::string Flag::TypeName() const {
  switch (kind) {
    case FlagKind::Bool:
      return "bool";
    case FlagKind::Int:
      return "int";
    case FlagKind::String:
      return "string";
    case FlagKind::StringArray:
      return "stringArray";
  }
  // Reached only for a kind value outside the listed enumerators.
  return "string";
}

std::string Flag::ValueText() const {
  switch (kind) {
    case FlagKind::Bool:
      return bool_value ? "true" : "false";
    case FlagKind::Int:
      return std::to_string(int_value);
    case FlagKind::String:
      return string_value;
    case FlagKind::StringArray: {
      std::string out = "[";
      for (size_t i = 0; i < list_value.size(); ++i) {
        if (i) out += ',';
        out += list_value[i];
      }
      return out + "]";
    }
  }
  return "";
}

namespace {

std::optional<bool> ParseBoolText(std::string_view s) {
  // Only these spellings are accepted. Any other text, such as "yes", is a syntax error.
  static const std::set<std::string_view> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static const std::set<std::string_view> kFalse = {"0", "f", "F", "FALSE", "false", "False"};
  if (kTrue.count(s)) return true;
  if (kFalse.count(s)) return false;
  return std::nullopt;
}

std::string SyntaxError(std::string_view s) { return "parsing " + Quote(s) + ": invalid syntax"; }

}  // namespace

Error Flag::Set(std::string_view text) {
  switch (kind) {
    case FlagKind::Bool: {
      auto b = ParseBoolText(text);
      if (!b) return Error::Plain(SyntaxError(text));
      bool_value = *b;
      break;
    }
    case FlagKind::Int: {
      // Plain decimal with an optional sign.
      DecimalInt n = ParseDecimalInt(text);
      // A non-numeric text such as "x" is a syntax error. Any other failure status is reported as
      // out of range.
      if (n.status == DecimalInt::Status::Syntax) return Error::Plain(SyntaxError(text));
      if (!n.ok()) return Error::Plain("parsing " + Quote(text) + ": value out of range");
      int_value = n.value;
      break;
    }
    case FlagKind::String:
      string_value = std::string(text);
      break;
    case FlagKind::StringArray:
      // The first use on a command line replaces the default list; later uses append, so "--image
      // a --image b" gives [a,b].
      if (!changed) list_value.clear();
      list_value.emplace_back(text);
      break;
  }
  // Reached only on success. A failed conversion leaves both the value and `changed` untouched.
  changed = true;
  return Error();
}

namespace {
Flag MakeFlag(const std::string& name, const std::string& sh, const std::string& usage, FlagKind kind) {
  Flag f;
  f.name = name;
  f.shorthand = sh;
  f.usage = usage;
  f.kind = kind;
  return f;
}
}  // namespace

Flag& FlagSet::add(Flag f) {
  auto p = std::make_shared<Flag>(std::move(f));
  // A second flag with the same name replaces the first in the map. The returned reference points
  // to the heap-held Flag, not to a map slot.
  flags_[p->name] = p;
  return *p;
}

Flag& FlagSet::Bool(const std::string& name, const std::string& sh, bool def, const std::string& usage) {
  Flag f = MakeFlag(name, sh, usage, FlagKind::Bool);
  f.bool_value = def;
  // Kept as text for help listings, whatever the flag's kind.
  f.default_text = def ? "true" : "false";
  return add(std::move(f));
}

Flag& FlagSet::Int(const std::string& name, const std::string& sh, int64_t def, const std::string& usage) {
  Flag f = MakeFlag(name, sh, usage, FlagKind::Int);
  f.int_value = def;
  f.default_text = std::to_string(def);
  return add(std::move(f));
}

Flag& FlagSet::String(const std::string& name, const std::string& sh, const std::string& def,
                      const std::string& usage) {
  Flag f = MakeFlag(name, sh, usage, FlagKind::String);
  f.string_value = def;
  f.default_text = def;
  return add(std::move(f));
}

Flag& FlagSet::StringArray(const std::string& name, const std::string& sh, const std::string& usage) {
  Flag f = MakeFlag(name, sh, usage, FlagKind::StringArray);
  f.default_text = "[]";
  return add(std::move(f));
}

Flag* FlagSet::Lookup(std::string_view name) const {
  auto it = flags_.find(name);
  return it == flags_.end() ? nullptr : it->second.get();
}

Flag* FlagSet::LookupShort(char c) const {
  for (const auto& [n, f] : flags_)
    if (f->shorthand.size() == 1 && f->shorthand[0] == c) return f.get();
  return nullptr;
}

// ---- command tree ----------------------------------------------------------

Command::Command(std::string u, std::string s) : use(std::move(u)), short_help(std::move(s)) {}

void Command::SetHelpLoader(std::function<std::pair<std::string, std::string>()> loader) {
  help_loader_ = std::move(loader);
}

const std::string& Command::Long() const {
  if (help_loader_) {
    // The loader is moved out and cleared before it runs, so it runs at most once even from this
    // const method. It fills only texts still empty, so SetLong or SetExample values win.
    auto loader = std::move(help_loader_);
    help_loader_ = nullptr;
    auto [l, e] = loader();
    if (long_.empty()) long_ = std::move(l);
    if (example_.empty()) example_ = std::move(e);
  }
  return long_;
}

const std::string& Command::Example() const {
  // Runs the loader if it has not run, so the example is filled too.
  Long();
  return example_;
}

Command* Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> out;
  out.reserve(children_.size());
  for (const auto& c : children_) out.push_back(c.get());
  // Stable sort by name: children with equal names keep the order they were added in.
  std::stable_sort(out.begin(), out.end(), [](Command* a, Command* b) { return a->Name() < b->Name(); });
  return out;
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

std::string Command::Name() const {
  // The name is `use` up to its first space: "completion [bash|zsh]" gives "completion".
  auto sp = use.find(' ');
  return sp == std::string::npos ? use : use.substr(0, sp);
}

std::string Command::CommandPath() const {
  // Joins names from the root down, such as "root manage search-and-join".
  if (parent_) return parent_->CommandPath() + " " + Name();
  return Name();
}

std::string Command::UseLine() const {
  std::string line = parent_ ? parent_->CommandPath() + " " + use : use;
  if (disable_flags_in_use_line) return line;
  // " [flags]" is added only when the command has own or inherited flags and its text does not
  // already contain it.
  if (!AllFlags().empty() && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

bool Command::IsAvailableCommand() const {
  if (hidden) return false;
  // The parent's built-in help command is never listed as available.
  if (parent_ && parent_->help_command_ == this) return false;
  return Runnable() || HasAvailableSubCommands();
}

bool Command::HasAvailableSubCommands() const {
  for (const auto& c : children_)
    if (c->IsAvailableCommand()) return true;
  return false;
}

Command* Command::FindChild(std::string_view name) const {
  for (const auto& c : children_)
    if (c->Name() == name) return c.get();
  return nullptr;
}

int EditDistance(std::string_view a, std::string_view b, bool ignore_case) {
  auto norm = [&](char c) { return ignore_case ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c; };
  // Levenshtein distance kept in two rows. Example: "lst" against "list" gives 1 (one insertion).
  std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      int cost = norm(a[i - 1]) == norm(b[j - 1]) ? 0 : 1;
      // The minimum of deletion, insertion and substitution, with substitution free when the
      // characters match.
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  // After the last swap, prev holds the final row. For an empty `a` it is still the first row, so
  // the result is b's length.
  return prev[b.size()];
}

std::string Command::FindSuggestions(std::string_view word) const {
  auto lower = [](std::string_view s) {
    std::string o(s);
    for (auto& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return o;
  };
  std::string lw = lower(word);
  std::string out;
  for (Command* c : Commands()) {
    if (!c->IsAvailableCommand()) continue;
    std::string name = c->Name();
    // A child matches by distance or by prefix. "lo" suggests "login" through the prefix test
    // although their distance is 3.
    if (EditDistance(word, name, true) <= 2 || lower(name).rfind(lw, 0) == 0) out += "\t" + name + "\n";
  }
  // Returns an empty string when no child matches, so callers can append it unconditionally.
  return out.empty() ? "" : "\n\nDid you mean this?\n" + out;
}

void Command::AddGroup(std::string id, std::string title) { groups_.push_back({std::move(id), std::move(title)}); }

// ---- flag lookup -------------------------------------------------------------

std::vector<Flag*> Command::LocalFlags() const {
  // Local flags are inserted after persistent ones, so a local flag wins over a persistent flag of
  // the same name.
  std::map<std::string_view, Flag*> m;
  for (const auto& [n, f] : persistent_.all()) m[n] = f.get();
  for (const auto& [n, f] : local_.all()) m[n] = f.get();
  std::vector<Flag*> out;
  for (auto& [n, f] : m) out.push_back(f);
  return out;
}

std::vector<Flag*> Command::InheritedFlags() const {
  std::set<std::string_view> seen;
  for (const auto& [n, f] : local_.all()) seen.insert(n);
  for (const auto& [n, f] : persistent_.all()) seen.insert(n);
  std::map<std::string_view, Flag*> m;
  // Ancestors are visited nearest first, so the nearest persistent flag of a name is kept. Names
  // this command declares itself are skipped.
  for (Command* p = parent_; p; p = p->parent_)
    for (const auto& [n, f] : p->persistent_.all())
      if (!seen.count(n) && !m.count(n)) m[n] = f.get();
  std::vector<Flag*> out;
  for (auto& [n, f] : m) out.push_back(f);
  return out;
}

std::vector<Flag*> Command::AllFlags() const {
  auto out = LocalFlags();
  auto inh = InheritedFlags();
  out.insert(out.end(), inh.begin(), inh.end());
  // LocalFlags and InheritedFlags never share a name, so the sorted list has one entry per name.
  std::sort(out.begin(), out.end(), [](Flag* a, Flag* b) { return a->name < b->name; });
  return out;
}

Flag* Command::LookupFlag(std::string_view name) const {
  // Same precedence as LocalFlags and InheritedFlags: local, own persistent, then ancestors
  // nearest first.
  if (Flag* f = local_.Lookup(name)) return f;
  if (Flag* f = persistent_.Lookup(name)) return f;
  for (Command* p = parent_; p; p = p->parent_)
    if (Flag* f = p->persistent_.Lookup(name)) return f;
  return nullptr;
}

// The first flag of AllFlags (in name order) with that shorthand, found
// without building the list: a flag counts when its name leads to it.
Flag* Command::LookupShorthand(char c) const {
  Flag* best = nullptr;
  auto consider = [&](const std::string_view name, Flag* f) {
    // The LookupFlag check drops a flag shadowed by another of the same name. The smallest name
    // wins, matching AllFlags order.
    if (f->shorthand.size() == 1 && f->shorthand[0] == c && (!best || f->name < best->name) && LookupFlag(name) == f)
      best = f;
  };
  for (const auto& [n, f] : local_.all()) consider(n, f.get());
  // Starts at this command so its own persistent flags are considered along with the ancestors'.
  for (const Command* p = this; p; p = p->parent_)
    for (const auto& [n, f] : p->persistent_.all()) consider(n, f.get());
  return best;
}

bool Command::Changed(std::string_view name) const {
  Flag* f = LookupFlag(name);
  return f && f->changed;
}

bool Command::GetBool(std::string_view name) const {
  Flag* f = LookupFlag(name);
  // A missing flag or one of another kind reads as false, with no error.
  return f && f->kind == FlagKind::Bool && f->bool_value;
}

int64_t Command::GetInt(std::string_view name) const {
  Flag* f = LookupFlag(name);
  // A missing flag or one of another kind reads as 0.
  return f && f->kind == FlagKind::Int ? f->int_value : 0;
}

std::string Command::GetString(std::string_view name) const {
  Flag* f = LookupFlag(name);
  if (!f) return "";
  // Other kinds are given as text: an int flag set to 5 gives "5", a list gives "[a,b]".
  return f->kind == FlagKind::String ? f->string_value : f->ValueText();
}

std::vector<std::string> Command::GetStringArray(std::string_view name) const {
  Flag* f = LookupFlag(name);
  return f && f->kind == FlagKind::StringArray ? f->list_value : std::vector<std::string>{};
}

void Command::VisitSetFlags(const std::function<void(const Flag&)>& fn) const {
  // Built on AllFlags, so visits go in name order and shadowed flags are never visited.
  for (Flag* f : AllFlags())
    if (f->changed) fn(*f);
}

RunValues& Command::Values() {
  Command& root = Root();
  // Created on first use at the root, so every command of the tree shares one store.
  if (!root.values_) root.values_ = std::make_unique<RunValues>();
  return *root.values_;
}

const RunValues& Command::Values() const {
  // The const form never creates the store; before anything is set it returns this empty one.
  static const RunValues kNone;
  const Command* root = this;
  while (root->parent_) root = root->parent_;
  return root->values_ ? *root->values_ : kNone;
}

// ---- argument checks ---------------------------------------------------------

Error NoArgs(Command& c, const std::vector<std::string>& args) {
  // Only the first extra argument is named in the error.
  if (!args.empty()) return Error::Plain(Format("unknown command %q for %q", {args[0], c.CommandPath()}));
  return Error();
}

Error ArbitraryArgs(Command&, const std::vector<std::string>&) { return Error(); }

ArgsFunc ExactArgs(int n) {
  return [n](Command&, const std::vector<std::string>& args) {
    // Any count other than exactly n fails, zero included.
    if (static_cast<int>(args.size()) != n)
      return Error::Plain(Format("accepts %d arg(s), received %d", {n, static_cast<int64_t>(args.size())}));
    return Error();
  };
}

ArgsFunc MaximumNArgs(int n) {
  return [n](Command&, const std::vector<std::string>& args) {
    if (static_cast<int>(args.size()) > n)
      return Error::Plain(Format("accepts at most %d arg(s), received %d", {n, static_cast<int64_t>(args.size())}));
    return Error();
  };
}

Error OnlyValidArgs(Command& c, const std::vector<std::string>& args) {
  if (c.valid_args.empty()) return Error();
  for (const auto& a : args) {
    bool ok = std::any_of(c.valid_args.begin(), c.valid_args.end(),
                          [&](const std::string& v) { return v.substr(0, v.find('\t')) == a; });
    if (!ok)
      return Error::Plain(Format("invalid argument %q for %q%s", {a, c.CommandPath(), c.FindSuggestions(args[0])}));
  }
  return Error();
}

ArgsFunc MatchAll(std::vector<ArgsFunc> checks) {
  return [checks = std::move(checks)](Command& c, const std::vector<std::string>& args) {
    for (const auto& f : checks)
      if (Error e = f(c, args)) return e;
    return Error();
  };
}

}  // namespace core::cli
