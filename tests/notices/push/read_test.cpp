// The push template reader: the commands a template's reading names, what
// each word is made of, and the forms other shells read otherwise than sh.
// Where the reader and the shell could part ways, the commands dash runs
// (traced with set -x) are checked against the reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "notices/internal.h"
#include "notices/push/read.h"
#include "platform/process.h"
#include "support/temp_home.h"

namespace notices::push {
namespace {

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// The names of the commands read, in order ("?" for a name that is not
// literal).
std::string Names(const Reading& r) {
  std::string names;
  for (const auto& c : r.commands) {
    if (c.words.empty()) continue;
    if (!names.empty()) names += ' ';
    names += c.words[0].literal ? c.words[0].value : "?";
  }
  return names;
}

// The commands dash runs for the template (the placeholder a plain word,
// $1 the command "true"), from its trace (no pipelines: the traces of
// their commands would interleave).
std::set<std::string> DashRuns(const std::string& tmpl, const std::string& dir) {
  platform::ProcessOptions o;
  o.argv = {"dash", "-c", "rec() { :; }\nset -x\n" + ReplaceAll(tmpl, "{message}", "Qzvword"), "sh", "true"};
  o.dir = dir;
  o.err = platform::StreamMode::Capture;
  o.timeout = std::chrono::seconds(10);
  auto r = platform::RunProcess(o);
  EXPECT_TRUE(r.ok());
  std::set<std::string> names;
  std::istringstream lines(r.ok() ? r->err : "");
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("+ ")) continue;
    std::istringstream words(line.substr(2));
    std::string w;
    while (words >> w && StartsWithAssignment(w)) {
    }
    if (!w.empty() && !StartsWithAssignment(w)) names.insert(w);
  }
  return names;
}

// Templates whose commands the reader once named otherwise than dash runs
// them: a keyword is one only where a command begins (never as a
// redirection's target or after an argument), a case may have no pattern
// and takes "case" and "(esac)" as patterns, and "#" begins a comment only
// where commands are read.
TEST(PushReadTest, ReadsTheCommandsDashRuns) {
  struct Case {
    std::string tmpl, names;
  };
  const std::vector<Case> cases = {
      {"if [ -n {message} ]; then rec {message}; fi", "[ rec"},
      {"[ {message} = x ] || rec {message}", "[ rec"},
      {"[[ -n {message} ]] || rec {message}", "[[ rec"},
      {"/usr/bin/[ {message} ] && rec a[ ]b", "/usr/bin/[ rec"},
      {"( rec a >|case; eval \"$1\" ); rec {message} >|esac", "rec eval rec"},
      {"rec a >|if b; eval \"$1\"", "rec eval"},
      {"rec a >&2 case x in esac; eval \"$1\"", "rec eval"},
      {"rec do case x in esac; eval \"$1\"", "rec eval"},
      {"( case x in esac; eval \"$1\" ); rec {message}", "eval rec"},
      {"case x in\n  esac\neval \"$1\"", "eval"},
      {"case x\nin x) rec a;; esac; eval \"$1\"", "rec eval"},
      {"case esac in (esac) rec {message};; esac; eval \"$1\"", "rec eval"},
      {"case case in a) rec a;; case) eval \"$1\";; esac", "rec eval"},
      {"case x in x) rec {message};;\nesac; eval \"$1\"", "rec eval"},
      {"case x in x) rec a >|esac;; esac; eval \"$1\"", "rec eval"},
      {"for c in a; do case $c in a) eval \"$1\";; esac; done", "for eval"},
      {"( : $(( ( # ) )) ); eval \"$1\"; cat <<E\n)))\nE\nrec {message}", ": eval cat rec"},
      {"( rec $((1 #2)) ); eval \"$1\"", "rec eval"},
      {"rec ${x:-a #b} {message}; eval \"$1\"", "rec eval"},
      {"rec {message} #${\neval \"$1\"", "rec eval"},
  };
  testsupport::TempHome dir;
  for (const auto& c : cases) {
    auto r = ReadTemplate(c.tmpl);
    EXPECT_TRUE(r.ok()) << c.tmpl << "\n" << r.error().message();
    if (!r.ok()) continue;
    EXPECT_EQ(Names(*r), c.names) << c.tmpl;
    std::set<std::string> read;
    for (const auto& cmd : r->commands)
      if (!cmd.words.empty()) read.insert(cmd.words[0].value);
    for (const auto& ran : DashRuns(c.tmpl, dir.path()))
      EXPECT_TRUE(read.contains(ran) || ran == "true" || ran == ":") << "dash runs " << ran << ":\n" << c.tmpl;
  }
}

// What a word is made of: literal or not (a '[' is a pattern only with a
// ']' after it), and which parameters it expands as data (the value, its
// length, the subject of a trim, substring or replacement) and which as a
// pattern, arithmetic or an indirection.
TEST(PushReadTest, WordsSayWhatIsDataAndWhatIsPatternOrArithmetic) {
  struct Case {
    std::string tmpl, raw;
    bool literal;
    std::vector<std::string> refs, code_refs;
  };
  const std::vector<Case> cases = {
      {"rec a[b", "a[b", true, {}, {}},
      {"rec [ab]", "[ab]", false, {}, {}},
      {"rec \"[ab]\"", "\"[ab]\"", true, {}, {}},
      {"rec [a\"]\"", "[a\"]\"", false, {}, {}},
      {"rec a*", "a*", false, {}, {}},
      {"[ ${#1} -gt 0 ]", "${#1}", false, {"1"}, {}},
      {"rec ${#}", "${#}", false, {"#"}, {}},
      {"rec \"${MIVOCLI_NOTICE_TEXT%% *}\"", "\"${MIVOCLI_NOTICE_TEXT%% *}\"", false, {"MIVOCLI_NOTICE_TEXT"}, {}},
      {"rec \"${1:0:100}\"", "\"${1:0:100}\"", false, {"1"}, {}},
      {"rec \"${1:n:m}\"", "\"${1:n:m}\"", false, {"1"}, {"n", "m"}},
      {"rec \"${1//X/Y}\"", "\"${1//X/Y}\"", false, {"1"}, {}},
      {"rec ${1#$p}", "${1#$p}", false, {"1"}, {"p"}},
      {"rec \"${1/a/$r}\"", "\"${1/a/$r}\"", false, {"1"}, {"r"}},
      {"rec \"${a[$1]}\"", "\"${a[$1]}\"", false, {"a"}, {"1"}},
      {"rec \"${!x}\"", "\"${!x}\"", false, {}, {"x"}},
      {"rec \"${1@P}\"", "\"${1@P}\"", false, {}, {"1"}},
      {"rec ${x:-$1}", "${x:-$1}", false, {"x", "1"}, {}},
      {"rec $((x + $1))", "$((x + $1))", false, {}, {"x", "1"}},
  };
  for (const auto& c : cases) {
    auto r = ReadTemplate(c.tmpl);
    EXPECT_TRUE(r.ok()) << c.tmpl << "\n" << r.error().message();
    if (!r.ok()) continue;
    const Word* found = nullptr;
    for (const auto& cmd : r->commands)
      for (const auto& w : cmd.words)
        if (w.raw == c.raw) found = &w;
    EXPECT_NE(found, nullptr) << c.tmpl;
    if (!found) continue;
    EXPECT_EQ(found->literal, c.literal) << c.tmpl;
    EXPECT_EQ(found->refs, c.refs) << c.tmpl;
    EXPECT_EQ(found->code_refs, c.code_refs) << c.tmpl;
  }
}

// Everyday forms that hand the text to a program as data are read and
// delivered; the text where words are split or read as a pattern is not.
TEST(PushReadTest, DataFormsAreReadAndSplitOrPatternPlacesAreNot) {
  for (const std::string tmpl : {
           "if [ -n {message} ]; then rec {message}; fi",
           "[ {message} = x ] || rec {message}",
           "[ ${#1} -gt 0 ] && rec \"$1\"",
           "rec \"${MIVOCLI_NOTICE_TEXT%% *}\" {message}",
           "title=$(printf '%s' {message} | head -n1); rec \"$title\" {message}",
           "n=$(printf '%s' {message} | wc -c); rec \"$n\"",
           "t=`printf %s {message}` u=${t:-$(printf %s {message})}; rec \"$t$u\"",
       }) {
    auto script = PushScript(tmpl);
    EXPECT_TRUE(script.ok()) << tmpl << "\n" << (script.ok() ? "" : script.error().message());
  }
  for (const std::string tmpl : {
           "rec $(printf %s {message})",
           "rec x=$(printf %s {message})",
           "x=1 rec $(printf %s {message})",
           "x=${y#$(printf %s {message})}",
           "rec \"${1%{message}}\"",
       })
    EXPECT_FALSE(ReadTemplate(tmpl).ok()) << tmpl;
  for (const std::string tmpl : {
           "( rec a >|case; eval \"$1\" ); rec {message} >|esac",
           "( case x in esac; eval \"$1\" ); rec {message}",
           "( : $(( ( # ) )) ); eval \"$1\"; cat <<E\n)))\nE\nrec {message}",
       })
    EXPECT_FALSE(PushScript(tmpl).ok()) << tmpl;
}

// Forms bash, zsh or ksh read otherwise than sh: each is noted, with its
// reason, and everyday sh forms note none.
TEST(PushReadTest, NotesTheFormsOtherShellsReadOtherwise) {
  for (const std::string tmpl : {
           "notify-send {message}",
           "if [ -n {message} ]; then rec {message}; fi",
           "printf '%s\\0' {message} | xargs -0 -I{} rec 新通知 {}",
           "awk -v m={message} 'BEGIN{print m}'",
           "find . -name '*.log' -exec rm {} + ; rec {message}",
           "rec \"${1:0:100}\" \"${1//X/Y}\" ${#1} $# \"$@\" ${x:-y} ~/a a=b",
           "f() { rec \"$@\"; }; f {message}",
           "rec a >&2 2>&1 >/dev/null 2>&- <&0",
           "[ a = b ] || x=$((1+2)) && rec \"$x\"",
           "rec \"{a,b}\" '{1..3}' a\\{b,c} {} {x}",
           "case $1 in a|b) rec x;; (c) rec y;; esac",
           ": > f; { rec a; } > f; (rec b) >> f",
           "cat <<E\n$x ${y} $(rec z)\nE",
       }) {
    auto r = ReadTemplate(tmpl);
    EXPECT_TRUE(r.ok()) << tmpl;
    if (!r.ok()) continue;
    EXPECT_TRUE(r->other_shell_forms.empty()) << tmpl << "\n" << r->other_shell_forms[0];
  }
  struct Case {
    std::string tmpl, form;  // the form's reason holds `form`
  };
  const std::vector<Case> cases = {
      {"rec $[1+2]", "$["},
      {"rec \"${1@P}\" ${x@Q}", "${NAME@"},
      {"rec a |& rec b", "|&"},
      {"rec <(rec a)", "<("},
      {"rec >(rec a)", ">("},
      {"rec =(rec a)", "=("},
      {"rec =rec", "=NAME"},
      {"rec a{b,c}", "{a,b}"},
      {"rec {1..3}", "{1..3}"},
      {"rec ${x:-{a,b}}", "{a,b}"},
      {"rec \"${(e)1}\"", "zsh 的参数标志"},
      {"rec ${~1}", "zsh 的参数标志"},
      {"rec ${ rec; }", "ksh 的命令替换"},
      {"rec $~1", "$~NAME"},
      {"rec $x[1]", "$NAME["},
      {"rec ${!x}", "${!NAME}"},
      {"rec $\"a\"", "$\""},
      {"rec \"$(<f)\"", "$(<FILE)"},
      {"rec a &> f", "&>"},
      {"rec a >&f", ">&WORD"},
      {"rec a >!f", ">!"},
      {"case x in x) rec;& y) rec;; esac", ";&"},
      {"rec a &| rec b", "&|"},
      {"((x = 1))", "(("},
      {"[[ $1 -eq 0 ]]", "[[ 作命令名"},
      {"select x in a; do rec; done", "select 作命令名"},
      {"function f { rec; }", "function 作命令名"},
      {"coproc rec", "coproc 作命令名"},
      {"noglob rec *", "noglob 作命令名"},
      {"x+=1", "NAME+="},
      {"a[1]=2", "NAME[…]="},
      {"arr=(a b)", "词后的 ("},
      {"rec *(e:rec:)", "词后的 ("},
      {"rec @(a|b)", "词后的 ("},
      {"() { rec; }", "匿名函数"},
      {"> f", "只有重定向"},
      {"rec {fd}>f", "{NAME}>"},
      {"cat <<E\n$[1]\nE", "$["},
      {"rec $(rec $[1])", "$["},
  };
  for (const auto& c : cases) {
    auto r = ReadTemplate(c.tmpl);
    EXPECT_TRUE(r.ok()) << c.tmpl;
    if (!r.ok()) continue;
    const auto& forms = r->other_shell_forms;
    EXPECT_TRUE(std::any_of(forms.begin(), forms.end(),
                            [&](const std::string& f) { return f.find(c.form) != std::string::npos; }))
        << c.tmpl << " (" << forms.size() << " forms)";
  }
}

}  // namespace
}  // namespace notices::push
