// Help pages of the command-line parser: flag listings, usage pages and the
// completion request the shell scripts send.
#include <algorithm>
#include <ostream>

#include "core/cli.h"
#include "core/format.h"
#include "core/io.h"

namespace core::cli {

namespace {

// Removes trailing spaces, tabs, carriage returns and newlines; UsageString uses it so the newline
// that FlagUsages puts after its last row does not leave a blank line before the next section.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// True when the default text is the zero value of the flag's kind ("false", "0", an empty string
// or "[]"); FlagUsages then omits the "(default ...)" note. A kind that matches no case also
// counts as zero.
bool IsZeroDefault(const Flag& f) {
  switch (f.kind) {
    case FlagKind::Bool:
      return f.default_text == "false";
    case FlagKind::Int:
      return f.default_text == "0";
    case FlagKind::String:
      return f.default_text.empty();
    case FlagKind::StringArray:
      return f.default_text == "[]";
  }
  return true;
}

// Right-pads with spaces; a string already at least `width` long comes back unchanged, so a long
// name overflows the column instead of being cut.
std::string Pad(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// Listed in help pages: available commands and the help command.
bool Listed(Command* c) { return c->IsAvailableCommand() || c->Name() == "help"; }

// Decides whether a "Flags:" or "Global Flags:" section is printed at all: it needs at least one
// flag that is not hidden.
bool HasVisibleFlags(const std::vector<Flag*>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](Flag* f) { return !f->hidden; });
}

}  // namespace

// Makes two passes: the first builds every visible row and tracks the widest left column, and the
// second pads each left side to that width and adds three spaces. For example, "  -n, --count int"
// (17 characters) and "      --all" (11) are both padded to 17.
std::string FlagUsages(const std::vector<Flag*>& flags) {
  std::vector<std::pair<std::string, std::string>> rows;
  size_t width = 0;
  for (Flag* f : flags) {
    if (f->hidden) continue;
    // The six spaces match the width of "  -x, ", so long-only names line up with rows that have a
    // shorthand.
    std::string left = f->shorthand.empty() ? "      --" + f->name : "  -" + f->shorthand + ", --" + f->name;
    if (f->kind != FlagKind::Bool) left += " " + f->TypeName();
    std::string right = f->usage;
    // Only string defaults are quoted, e.g. (default "abc") but (default 5).
    if (!IsZeroDefault(*f))
      right += f->kind == FlagKind::String ? " (default " + Quote(f->default_text) + ")"
                                           : " (default " + f->default_text + ")";
    width = std::max(width, left.size());
    rows.emplace_back(std::move(left), std::move(right));
  }
  std::string out;
  for (auto& [l, r] : rows) out += Pad(l, width) + "   " + r + "\n";
  return out;
}

std::string Command::UsageString() const {
  // An annotation "level" set to "service" switches the page to "[domain]" wording and the single
  // Domains list.
  const bool domain_layout = [&] {
    auto it = annotations.find("level");
    return it != annotations.end() && it->second == "service";
  }();
  const std::string word = domain_layout ? "[domain]" : "[action]";
  const bool subs = HasAvailableSubCommands();

  std::string out = "Usage:";
  if (Runnable()) out += "\n  " + UseLine();
  if (subs) out += "\n  " + CommandPath() + " " + word;
  if (!Example().empty()) out += "\n\nExamples:\n" + Example();

  if (subs) {
    // The name column is at least 11 wide and grows to the longest child name, and hidden children
    // count toward that width.
    size_t pad = 11;
    for (const auto& c : children_) pad = std::max(pad, c->Name().size());
    auto row = [&](Command* c) { return Pad(c->Name(), pad) + " " + c->short_help; };
    auto cmds = Commands();
    // Commands are placed in group order first, and any listed command that no group claimed is
    // appended after them; everything appears under one heading with no group titles.
    if (domain_layout) {
      out += "\n\nDomains:";
      std::vector<Command*> ordered;
      for (const auto& g : groups_)
        for (Command* c : cmds)
          if (c->group_id == g.id && Listed(c)) ordered.push_back(c);
      for (Command* c : cmds)
        if (Listed(c) && std::find(ordered.begin(), ordered.end(), c) == ordered.end()) ordered.push_back(c);
      for (Command* c : ordered) out += "\n  " + row(c);
    } else if (groups_.empty()) {
      out += "\n\nActions:";
      for (Command* c : cmds)
        if (Listed(c)) out += "\n  " + row(c);
    } else {
      // Each group title is followed by its listed members indented four spaces. Listed commands
      // without a group come last at two spaces, and all_grouped only saves that final pass.
      out += "\n\n";
      bool all_grouped = true;
      for (Command* c : cmds)
        if (Listed(c) && c->group_id.empty()) all_grouped = false;
      for (const auto& g : groups_) {
        out += "\n  " + g.title;
        for (Command* c : cmds)
          if (c->group_id == g.id && Listed(c)) out += "\n    " + row(c);
      }
      if (!all_grouped)
        for (Command* c : cmds)
          if (c->group_id.empty() && Listed(c)) out += "\n  " + row(c);
    }
  }

  auto local = LocalFlags();
  if (HasVisibleFlags(local)) out += "\n\nFlags:\n" + TrimRight(FlagUsages(local));
  auto inherited = InheritedFlags();
  if (HasVisibleFlags(inherited)) out += "\n\nGlobal Flags:\n" + TrimRight(FlagUsages(inherited));
  if (subs) out += "\n\nUse \"" + CommandPath() + " " + word + " --help\" for more information.";
  return out + "\n";
}

// Prefers the trimmed long text, then the trimmed short help; whichever is used is followed by a
// blank line and then the usage page.
std::string DefaultHelpText(Command& c) {
  std::string out;
  std::string lng = TrimSpace(c.Long());
  std::string shrt = TrimSpace(c.short_help);
  if (!lng.empty()) {
    out += lng + "\n\n";
  } else if (!shrt.empty()) {
    out += shrt + "\n\n";
  }
  return out + c.UsageString();
}

void Command::Help() {
  // The nearest help_func from this command up to the root wins, and it is called with this
  // command rather than the command that owns it. Without one, the default text goes to standard
  // error.
  for (Command* p = this; p; p = p->parent_) {
    if (p->help_func) {
      p->help_func(*this);
      return;
    }
  }
  Stderr() << DefaultHelpText(*this);
}

// ---- completion requests -------------------------------------------------------

Error RunCompletionRequest(Command& root, const std::vector<std::string>& words_in) {
  // The last word is the one under the cursor being completed, and only the words before it are
  // used to locate the command.
  std::vector<std::string> words = words_in;
  std::string cur;
  if (!words.empty()) {
    cur = words.back();
    words.pop_back();
  }
  if (cur == "\"\"") cur.clear();  // how some shells pass an empty word

  // Walk the words before the cursor down the tree.
  Command* c = &root;
  bool after_dashdash = false;
  bool wants_value = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Reset for every word, so it only reports whether the word just before the cursor is a flag
    // waiting for its value.
    wants_value = false;
    if (after_dashdash) continue;
    if (w == "--") {
      after_dashdash = true;
      continue;
    }
    if (w.size() > 1 && w[0] == '-') {
      // A "--name=value" word carries its own value, so the next word is not a value.
      if (w.find('=') != std::string::npos) continue;
      Flag* f = w[1] == '-' ? c->LookupFlag(std::string_view(w).substr(2))
                            : (w.size() == 2 ? c->LookupShorthand(w[1]) : nullptr);
      if (f && f->kind != FlagKind::Bool) wants_value = true;
      continue;
    }
    // Words that name no visible child (positional arguments) leave the current command unchanged.
    if (Command* next = c->FindChild(w); next && !next->hidden) c = next;
  }

  std::ostream& out = Stdout();
  auto emit = [&](const std::string& name, const std::string& desc) {
    out << name;
    if (!desc.empty()) out << '\t' << desc;
    out << '\n';
  };
  // The closing ":N" line tells the shell script whether it may also offer file names.
  int directive = kCompNoFileComp;
  if (wants_value) {
    directive = kCompDefault;  // a flag's value: let the shell offer file names
  } else if (!after_dashdash && !cur.empty() && cur[0] == '-') {
    for (Flag* f : c->AllFlags()) {
      if (f->hidden) continue;
      std::string name = "--" + f->name;
      if (name.rfind(cur, 0) == 0) emit(name, f->usage);
    }
  } else if (c->HasAvailableSubCommands()) {
    for (Command* ch : c->Commands())
      if ((ch->IsAvailableCommand() || ch->Name() == "help") && ch->Name().rfind(cur, 0) == 0)
        emit(ch->Name(), ch->short_help);
  } else if (!c->valid_args.empty()) {
    for (const auto& v : c->valid_args)
      if (v.rfind(cur, 0) == 0) emit(v.substr(0, v.find('\t')), "");
  } else {
    // With nothing of its own to offer, the request defers to the shell's default completion.
    directive = kCompDefault;
  }
  out << ':' << directive << '\n';
  out.flush();
  return Error();
}

}  // namespace core::cli
