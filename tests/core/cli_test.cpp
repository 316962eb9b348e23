// The command-line parser: command selection, flag syntax, error texts,
// inheritance, argument checks and help pages.
#include <gtest/gtest.h>

#include <sstream>
#include <utility>

#include "core/cli.h"
#include "core/io.h"
#include "effects/effects.h"

using core::Error;
using core::cli::Command;

namespace {

// A small tree: root (persistent -j/--json, -d/--dry-run, --log-level)
// with "grp" (subcommands "leaf" and hidden "secret") and "flow" (its own
// local --dry-run without shorthand).
struct Tree {
  // AddCommand returns raw pointers into the tree owned by root, so grp, leaf and flow stay valid
  // only while root lives.
  std::unique_ptr<Command> root = std::make_unique<Command>("prog", "the program");
  Command* grp = nullptr;
  Command* leaf = nullptr;
  Command* flow = nullptr;
  // A parse or argument error must leave this empty, since nothing may run before parsing
  // succeeds.
  std::vector<std::string> calls;  // "pre:<path>", "run:<path>:<args>"
  std::ostringstream out, err;
  // Redirects output into out and err for the Tree's lifetime, so help and completion text can be
  // compared.
  effects::Override fx;

  Tree() {
    fx.out(out).err(err);
    auto& pf = root->PersistentFlags();
    pf.Bool("json", "j", false, "json output");
    pf.Bool("dry-run", "d", false, "dry run");
    pf.String("log-level", "", "", "level");
    // The root's persistent pre-run fires for whichever command is chosen, before that command's
    // run, recording the chosen path such as "pre:prog grp leaf".
    root->persistent_pre_run = [this](Command& c, const std::vector<std::string>&) {
      calls.push_back("pre:" + c.CommandPath());
      return Error();
    };
    root->run = Recorder();

    // Every command of the tree records its run, so a call routed to the wrong command shows up in
    // calls.
    grp = root->AddCommand(std::make_unique<Command>("grp", "a group"));
    grp->run = Recorder();
    leaf = grp->AddCommand(std::make_unique<Command>("leaf", "a leaf"));
    leaf->Flags().String("guild-id", "g", "", "guild");
    leaf->Flags().Int("count", "n", 20, "count");
    leaf->Flags().StringArray("tag", "t", "tags");
    leaf->Flags().Bool("force", "f", false, "force");
    leaf->run = Recorder();
    auto secret = std::make_unique<Command>("secret", "hidden one");
    // A hidden command still runs but is left out of suggestions and completion.
    secret->hidden = true;
    secret->run = Recorder();
    grp->AddCommand(std::move(secret));

    flow = root->AddCommand(std::make_unique<Command>("flow", "flows"));
    // flow's local --dry-run shadows the root's persistent flag and has no shorthand, so "-d" is
    // unknown under flow.
    flow->Flags().Bool("dry-run", "", false, "flow dry run");
    flow->run = Recorder();
  }

  // Positional words are joined with commas, so args {"-n","9"} record "run:prog grp leaf:-n,9".
  core::RunFunc Recorder() {
    return [this](Command& c, const std::vector<std::string>& args) {
      std::string a;
      for (const auto& x : args) a += (a.empty() ? "" : ",") + x;
      calls.push_back("run:" + c.CommandPath() + ":" + a);
      return Error();
    };
  }

  // argv holds only the words after the program name.
  Error Exec(std::vector<std::string> argv) { return root->Execute(argv); }
};

TEST(CliParse, FlagSyntaxForms) {
  struct Case {
    std::vector<std::string> argv;
    std::string guild;
    int64_t count;
    std::vector<std::string> tags;
    bool force, json, dry;
    std::string positional;
  };
  // A flag that needs a value takes the next word even when it starts with '-', as "-g -5" shows;
  // attached ("-n5", "-n=7") and grouped ("-jdf") shorthands work; a later occurrence wins
  // ("-j=false" after "-jf"); "1" parses as true; StringArray keeps commas and appends each use.
  const Case cases[] = {
      {{"grp", "leaf", "--guild-id=5"}, "5", 20, {}, false, false, false, ""},
      {{"grp", "leaf", "--guild-id", "-5"}, "-5", 20, {}, false, false, false, ""},
      {{"grp", "leaf", "-g", "-5"}, "-5", 20, {}, false, false, false, ""},
      {{"grp", "leaf", "-n5"}, "", 5, {}, false, false, false, ""},
      {{"grp", "leaf", "-n=7"}, "", 7, {}, false, false, false, ""},
      {{"grp", "leaf", "-n", "-3"}, "", -3, {}, false, false, false, ""},
      {{"grp", "leaf", "-jdf"}, "", 20, {}, true, true, true, ""},
      {{"grp", "leaf", "-jf", "-j=false"}, "", 20, {}, true, false, false, ""},
      {{"grp", "leaf", "--force=false", "--json=1"}, "", 20, {}, false, true, false, ""},
      {{"grp", "leaf", "-t", "a,b", "--tag", "c", "--tag=d"}, "", 20, {"a,b", "c", "d"}, false, false, false, ""},
      // A bool flag never takes the next word.
      {{"grp", "leaf", "--force", "false"}, "", 20, {}, true, false, false, "false"},
      // Flags before the command words, and "--" ends the flags.
      {{"-j", "grp", "--log-level", "x", "leaf", "--", "-n", "9"}, "", 20, {}, false, true, false, "-n,9"},
  };
  // A fresh Tree per case resets flags and calls; ArbitraryArgs lets leftover words through as
  // positionals.
  for (const auto& c : cases) {
    Tree t;
    t.leaf->args = core::cli::ArbitraryArgs;
    std::string label;
    for (const auto& a : c.argv) label += a + " ";
    Error e = t.Exec(c.argv);
    ASSERT_FALSE(e) << label << e.message();
    ASSERT_EQ(t.calls.size(), 2u) << label;
    EXPECT_EQ(t.calls[0], "pre:prog grp leaf") << label;
    EXPECT_EQ(t.calls[1], "run:prog grp leaf:" + c.positional) << label;
    EXPECT_EQ(t.leaf->GetString("guild-id"), c.guild) << label;
    EXPECT_EQ(t.leaf->GetInt("count"), c.count) << label;
    EXPECT_EQ(t.leaf->GetStringArray("tag"), c.tags) << label;
    EXPECT_EQ(t.leaf->GetBool("force"), c.force) << label;
    // json and dry-run are the root's persistent flags, yet leaf reads them directly.
    EXPECT_EQ(t.leaf->GetBool("json"), c.json) << label;
    EXPECT_EQ(t.leaf->GetBool("dry-run"), c.dry) << label;
  }
}

TEST(CliParse, ErrorTexts) {
  // Each case pins the exact error text; a grouped shorthand error quotes the failing letter and
  // the rest of the group, e.g. "-jxd" reports "x" in "-xd".
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"grp", "leaf", "--nope"}, "unknown flag: --nope"},
      {{"grp", "leaf", "--nope=1"}, "unknown flag: --nope"},
      {{"grp", "leaf", "-jxd"}, "unknown shorthand flag: \"x\" in -xd"},
      {{"grp", "leaf", "--guild-id"}, "flag needs an argument: --guild-id"},
      {{"grp", "leaf", "-g"}, "flag needs an argument: -g"},
      {{"grp", "leaf", "-jg"}, "flag needs an argument: \"g\" in -g"},
      {{"grp", "leaf", "--count", "0x10"},
       "invalid argument \"0x10\" for \"-n, --count\" flag: parsing \"0x10\": invalid syntax"},
      {{"grp", "leaf", "--count=99999999999999999999"},
       "invalid argument \"99999999999999999999\" for \"-n, --count\" flag: parsing \"99999999999999999999\": value "
       "out of range"},
      {{"grp", "leaf", "--json=yes"},
       "invalid argument \"yes\" for \"-j, --json\" flag: parsing \"yes\": invalid syntax"},
      {{"grp", "leaf", "--log-level=a", "---x"}, "bad flag syntax: ---x"},
      {{"grp", "leaf", "--=x"}, "bad flag syntax: --=x"},
      // An unknown flag wins over the help flag.
      {{"grp", "leaf", "-h", "--nope"}, "unknown flag: --nope"},
      // The root's unknown word is reported before any flag is parsed.
      {{"grp2", "--nope"}, "unknown command \"grp2\" for \"prog\"\n\nDid you mean this?\n\tgrp\n"},
      {{"zzz"}, "unknown command \"zzz\" for \"prog\""},
      // The shadowing local --dry-run of flow has no shorthand.
      {{"flow", "-d"}, "unknown shorthand flag: \"d\" in -d"},
  };
  // Parser errors carry no cli() payload, and neither pre-run nor run has been called.
  for (const auto& [argv, want] : cases) {
    Tree t;
    Error e = t.Exec(argv);
    ASSERT_TRUE(e) << want;
    EXPECT_EQ(e.message(), want);
    EXPECT_EQ(e.cli(), nullptr) << "parser errors are plain";
    EXPECT_TRUE(t.calls.empty()) << want;
  }
}

// Setting flow's local --dry-run leaves the shadowed persistent flag unchanged.
TEST(CliParse, ShadowedPersistentFlagStaysUnset) {
  Tree t;
  ASSERT_FALSE(t.Exec({"flow", "--dry-run"}));
  EXPECT_TRUE(t.flow->GetBool("dry-run"));
  EXPECT_FALSE(t.root->PersistentFlags().Lookup("dry-run")->changed);
}

// Suggestions ignore case ("LEAF"), accept a prefix ("fl" gives flow) and never offer hidden
// commands; "grpxyz" is neither a prefix nor close enough to grp, so none is offered.
TEST(CliParse, SuggestionsSkipHiddenAndUsePrefixOrDistance) {
  Tree t;
  EXPECT_EQ(t.grp->FindSuggestions("secre"), "");
  EXPECT_EQ(t.grp->FindSuggestions("LEAF"), "\n\nDid you mean this?\n\tleaf\n");
  EXPECT_EQ(t.root->FindSuggestions("fl"), "\n\nDid you mean this?\n\tflow\n");
  EXPECT_EQ(t.root->FindSuggestions("grpxyz"), "");
  EXPECT_EQ(core::cli::EditDistance("kitten", "sitting", false), 3);
}

// Only changed flags are visited, sorted by name, including the inherited json; ValueText shows a
// bool as "true" and an array as "[x]".
TEST(CliParse, VisitsSetFlagsInNameOrderWithInherited) {
  Tree t;
  ASSERT_FALSE(t.Exec({"grp", "leaf", "-t", "x", "--json", "-n", "3", "--guild-id=1"}));
  std::vector<std::string> seen;
  t.leaf->VisitSetFlags([&](const core::cli::Flag& f) { seen.push_back(f.name + "=" + f.ValueText()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"count=3", "guild-id=1", "json=true", "tag=[x]"}));
  EXPECT_TRUE(t.leaf->Changed("json"));
  EXPECT_FALSE(t.leaf->Changed("force"));
}

// --help prints usage to err, returns no error and runs nothing, not even the pre-run.
TEST(CliParse, HelpFlagAndNonRunnableShowHelpWithoutRunning) {
  Tree t;
  ASSERT_FALSE(t.Exec({"grp", "leaf", "--help"}));
  EXPECT_TRUE(t.calls.empty());
  EXPECT_NE(t.err.str().find("Usage:\n  prog grp leaf [flags]"), std::string::npos) << t.err.str();

  // A command with no run shows its help instead, with the "[action]" usage line.
  Tree u;
  u.grp->run = nullptr;
  ASSERT_FALSE(u.Exec({"grp"}));
  EXPECT_TRUE(u.calls.empty());
  EXPECT_NE(u.err.str().find("prog grp [action]"), std::string::npos);
}

// Argument checks run before the pre-run, so calls stays empty; NoArgs reports the first extra
// word as an unknown command.
TEST(CliParse, ArgumentChecksRunBeforePreRun) {
  const std::pair<core::cli::ArgsFunc, std::string> cases[] = {
      {core::cli::NoArgs, "unknown command \"a\" for \"prog grp leaf\""},
      {core::cli::ExactArgs(1), "accepts 1 arg(s), received 2"},
      {core::cli::MaximumNArgs(1), "accepts at most 1 arg(s), received 2"},
  };
  for (const auto& [check, want] : cases) {
    Tree t;
    t.leaf->args = check;
    Error e = t.Exec({"grp", "leaf", "a", "b"});
    ASSERT_TRUE(e);
    EXPECT_EQ(e.message(), want);
    EXPECT_TRUE(t.calls.empty());
  }
  Tree t;
  t.leaf->valid_args = {"bash", "zsh"};
  // MatchAll needs every check to pass: exactly one word, and that word in valid_args.
  t.leaf->args = core::cli::MatchAll({core::cli::ExactArgs(1), core::cli::OnlyValidArgs});
  EXPECT_EQ(t.Exec({"grp", "leaf", "tcsh"}).message(), "invalid argument \"tcsh\" for \"prog grp leaf\"");
  EXPECT_FALSE(t.Exec({"grp", "leaf", "zsh"}));
}

// What the pre-run keeps is seen from every command of the tree, and a new
// command line starts without it.
TEST(CliParse, RunValuesAreSharedByTheTreeAndClearedByTheNextCommandLine) {
  Tree t;
  // The pre-run stores a value only when --json is set, so the second command line below tests
  // clearing, not overwriting.
  t.root->persistent_pre_run = [](Command& c, const std::vector<std::string>&) {
    if (c.GetBool("json")) c.Values().Set(std::string("kept"));
    return Error();
  };
  EXPECT_EQ(t.root->Values().Get<std::string>(), nullptr);
  ASSERT_FALSE(t.Exec({"grp", "leaf", "-j"}));
  // grp and flow never ran, yet see the value, so the store is shared by the whole tree.
  for (Command* c : {t.root.get(), t.grp, t.flow}) {
    // std::as_const reaches the const overload of Values.
    const std::string* v = std::as_const(*c).Values().Get<std::string>();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, "kept");
  }
  // Values are keyed by type: a string is stored, so an int lookup finds nothing.
  EXPECT_EQ(t.root->Values().Get<int>(), nullptr);
  ASSERT_FALSE(t.Exec({"grp", "leaf"}));
  EXPECT_EQ(t.leaf->Values().Get<std::string>(), nullptr);
}
TEST(CliParse, HelpCommandShowsTheNamedCommand) {
  Tree t;
  ASSERT_FALSE(t.Exec({"help", "grp", "leaf"}));
  // rfind with position 0 is a starts-with test: the page opens with the named command's short
  // text, then its usage.
  EXPECT_EQ(t.err.str().rfind("a leaf\n\nUsage:\n  prog grp leaf [flags]", 0), 0u) << t.err.str();
}

TEST(CliHelp, ActionLayoutWithGroups) {
  auto root = std::make_unique<Command>("prog", "p");
  root->PersistentFlags().Bool("json", "j", false, "json output");
  auto* dom = root->AddCommand(std::make_unique<Command>("dom", "the domain"));
  dom->run = [](Command&, const std::vector<std::string>&) { return Error(); };
  dom->AddGroup("read", "查询:");
  dom->AddGroup("write", "写入:");
  // Each added command is runnable and placed in a group, or in none when group is empty.
  auto add = [&](const char* name, const char* group, bool hidden) {
    auto c = std::make_unique<Command>(name, std::string("short ") + name);
    c->group_id = group;
    c->hidden = hidden;
    c->run = [](Command&, const std::vector<std::string>&) { return Error(); };
    dom->AddCommand(std::move(c));
  };
  add("zeta", "write", false);
  add("alpha", "read", false);
  // This hidden row is not listed, yet its 23-character name still sets the width of the name
  // column.
  add("a-very-long-hidden-name", "read", true);
  add("loose", "", false);
  std::ostringstream err;
  {
    effects::Override fx;
    fx.err(err);
    ASSERT_FALSE(root->Execute({"dom", "-h"}));
  }
  // "alpha" is 5 characters, so 18 spaces bring it to the 23-character column; "zeta " plus 18
  // reaches 23 as well.
  const std::string pad(23 - 5, ' ');
  // Groups print in AddGroup order with their titles indented two spaces and members four;
  // ungrouped commands follow after them, indented two.
  EXPECT_EQ(err.str(),
            "the domain\n\n"
            "Usage:\n  prog dom [flags]\n  prog dom [action]\n\n\n"
            "  查询:\n    alpha" +
                pad +
                " short alpha\n"
                "  写入:\n    zeta " +
                pad +
                " short zeta\n"
                "  loose" +
                pad +
                " short loose\n\n"
                "Flags:\n  -h, --help   查看帮助信息\n\n"
                "Global Flags:\n  -j, --json   json output\n\n"
                "Use \"prog dom [action] --help\" for more information.\n");
}

TEST(CliHelp, FlagListingShowsTypesAndDefaults) {
  core::cli::FlagSet fs;
  fs.String("name", "n", "bob", "the name");
  fs.Int("limit", "", 20, "max rows");
  fs.StringArray("tag", "", "tags");
  fs.Bool("all", "a", false, "everything");
  std::vector<core::cli::Flag*> flags;
  for (auto& [n, f] : fs.all()) flags.push_back(f.get());
  // Flags are sorted by name; non-bool flags show their type, and defaults are shown except false
  // bools and empty arrays, strings in quotes; descriptions line up in one column.
  EXPECT_EQ(core::cli::FlagUsages(flags),
            "  -a, --all               everything\n"
            "      --limit int         max rows (default 20)\n"
            "  -n, --name string       the name (default \"bob\")\n"
            "      --tag stringArray   tags\n");
}

TEST(CliComplete, CandidatesForCommandsFlagsAndValidArgs) {
  Tree t;
  t.leaf->valid_args = {"bash", "zsh"};
  auto ask = [&](std::vector<std::string> words) {
    t.out.str("");
    // Completion is asked through the reserved command name, with the words typed so far after it.
    std::vector<std::string> argv = {core::cli::kCompleteCommandName};
    argv.insert(argv.end(), words.begin(), words.end());
    EXPECT_FALSE(t.Exec(argv));
    return t.out.str();
  };
  // Each candidate prints with a tab and its short text, then a trailing ":4" line.
  EXPECT_EQ(ask({"g"}), "grp\ta group\n:4\n");
  EXPECT_EQ(ask({"grp", ""}), "leaf\ta leaf\n:4\n");  // hidden "secret" is left out
  EXPECT_EQ(ask({"grp", "leaf", "--gu"}), "--guild-id\tguild\n:4\n");
  // After a flag that takes a value no candidates are offered and the trailing line is ":0".
  EXPECT_EQ(ask({"grp", "leaf", "--guild-id", ""}), ":0\n");
  // Leading persistent flags are skipped, and valid_args are matched by prefix and printed without
  // a description.
  EXPECT_EQ(ask({"-j", "grp", "leaf", "z"}), "zsh\n:4\n");
}

}  // namespace
