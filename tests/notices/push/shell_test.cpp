// The push command's script read against /bin/sh itself. Templates are
// made from a small grammar of shell forms around "{message}"; each one
// accepted runs with hostile texts, and the oracle is the same template
// with a plain word in place of the placeholder: every command must
// receive exactly what it receives there, with the text standing for the
// word. Forms that hand the text to code indirectly must be refused or
// deliver exactly; ordinary forms must deliver. The seed is printed, so a
// failure replays (BCLI_PUSH_SCRIPT_SEED=<seed> runs another set).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "notices/push/push_fixture.h"

namespace notices {
namespace {

// Templates of the grammar. `rec` records its arguments (`recin` its
// input too); each form keeps every placeholder on a path the shell runs. In the forms "@" stands for
// an inner word, "^" for an inner command, "D" and "B" for the delimiter
// and the body of a here-document.
class Grammar {
 public:
  explicit Grammar(unsigned seed) : rng_(seed) {}

  std::string Template() { return Pick(prefixes_) + Command(2) + Pick(suffixes_); }
  // A template of the ordinary family, which must be delivered.
  std::string Ordinary() {
    std::string form = Pick(ordinary_);
    for (size_t at; (at = form.find("WORD")) != std::string::npos;) form.replace(at, 4, Pick(data_words_));
    return Pick({"", ":; ", "x=1; "}) + form + Pick({"", "\n", " # end", " # {message}"});
  }
  // The template with each recorder named by a path (absolute, from the
  // home or the current folder, spelled otherwise) or by rec2, a name rec
  // begins: often the same one twice.
  std::string ByPath(const std::string& tmpl, const std::string& root) {
    const std::vector<std::string> paths = {
        root + "/bin/rec", root + "/bin/rec2", "~/bin/rec",     "~/bin/rec2",         "./bin/rec",
        "bin/rec2",        "$PWD/bin/rec",     "$HOME/bin/rec", root + "//bin/./rec", "bin/../bin/rec2",
    };
    auto plain = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '/'; };
    std::string out;
    for (size_t at = 0;;) {
      const size_t k = tmpl.find("rec", at);
      if (k == std::string::npos) return out + tmpl.substr(at);
      out += tmpl.substr(at, k - at);
      // rec itself is no shell script: a script sh reads is rec2.
      const bool read_by_sh = out.ends_with("sh ");
      std::string path = Pick(paths);
      while (read_by_sh && !path.ends_with("rec2")) path = Pick(paths);
      out += (k == 0 || !plain(tmpl[k - 1])) && (k + 3 == tmpl.size() || !plain(tmpl[k + 3])) ? path : "rec";
      at = k + 3;
    }
  }
  // An ordinary form whose programs are named by a path, which must be
  // delivered.
  std::string OrdinaryByPath(const std::string& root) {
    std::string form = Pick(by_path_);
    for (size_t at; (at = form.find("WORD")) != std::string::npos;) form.replace(at, 4, Pick(data_words_));
    return ByPath(form, root);
  }

 private:
  std::string Pick(const std::vector<std::string>& v) { return v[rng_() % v.size()]; }

  std::string Fill(std::string form, int depth) {
    // What is put in is not read again.
    for (size_t at = 0; (at = form.find_first_of("@^DB", at)) != std::string::npos;) {
      const char c = form[at];
      std::string part = c == '@'   ? (depth > 0 ? Arg(depth - 1) : "{message}")
                         : c == '^' ? (depth > 0 ? Command(depth - 1) : "rec {message}")
                         : c == 'D' ? Pick(delimiters_)
                                    : Pick(bodies_);
      form.replace(at, 1, part);
      at += part.size();
    }
    return form;
  }

  // One word holding the placeholder.
  std::string Arg(int depth) {
    const auto& forms = depth > 0 && rng_() % 2 ? nested_words_ : words_;
    return Fill(Pick(forms), depth);
  }
  // One command (a line or a compound command) holding the placeholder.
  std::string Command(int depth) { return Fill(Pick(commands_), depth); }

  std::mt19937 rng_;
  const std::vector<std::string> words_ = {
      "{message}",
      "\"{message}\"",
      "'{message}'",
      "\"a {message} b\"",
      "x{message}'y'\"z\"",
      "\\{message}",
      "\"\\{message}\"",
      "'#'{message}#",
      "\"'\"{message}\"'\"",
      "\"a \\\n{message}\"",
      "\"${UNSET_X-{message}}\"",
      "\"${UNSET_X:-\"{message}\"}\"",
      "${UNSET_X:-'{message}'}",
      "\"${UNSET_X:-'{message}'}\"",
      "\"${UNSET_X:-$(printf %s {message})}\"",
      "$((1)){message}",
      "\"$((1 + {message}))\"",
  };
  const std::vector<std::string> nested_words_ = {
      "\"$(printf %s @)\"",
      "\"`printf %s @`\"",
      "${UNSET_X:-@}",
      "\"${UNSET_X:-@}\"",
      "\"$(printf %s \\\"@\\\")\"",
      "$(printf %s \"@\")",
      "\"$( (printf %s @) )\"",
      "\"$(printf %s @ # )\n)\"",
      "`printf %s @`",
      "${HOME#@}",
  };
  const std::vector<std::string> commands_ = {
      "rec @",
      "rec a\\ #b @",
      "rec \\# @ # @",
      "f() { rec @; }; f",
      "(rec @)",
      "{ rec @; }",
      "case k in j) rec esac;; k) rec @;; esac",
      "rec x \\\n @",
      "rec x\\\ny @",
      "rec \"$(cat <<D\nB\nE\n)\"",
      "rec `printf %s \"@\"`",
      "eval \"rec @\"",
      "sh -c 'rec @'",
      "rec \"$(case k in k) printf %s @;; esac)\"",
      "rec @ `: '\n'`",
      "rec @; ^",
      "rec @ <<E\nbody\nE\n",
      "while :; do rec @; break; done",
      "if :; then rec @; fi # `",
      "case k in (k) rec @;; esac",
      "f() (rec @); f",
      "rec @ | cat",
      "X=1 rec @",
      "X='a b' 2>/dev/null rec @",
      ">/dev/null X=1 @",
      // The text handed to code indirectly (inside quotes, as itself).
      "X=@; eval \"rec $X\"",
      "set -- @; eval \"rec $1\"",
      "printf '%s\\n' @ | { read -r x; sh -c \"rec $x\"; }",
      "printf '%s\\n' @ | while read -r x; do eval \"rec $x\"; done",
      "alias e=eval\ne \"rec {message}\"",
      "f() { sh -c \"$1\"; }; f \"rec {message}\"",
      "E=eval; $E \"rec {message}\"",
      "\"$0\" -c \"rec {message}\"",
      "${SHELL:-sh} -c \"rec {message}\"",
      "/bin/d?sh -c \"rec {message}\"",
      "rbash -c \"rec {message}\"",
      "flock /dev/null -c \"rec {message}\"",
      "printf 'rec %s\\n' @ | sh",
      "printf 'rec %s\\n' @ | xargs sh -c",
      "exec <<E\nrec {message}\nE\nsh",
      "sh -c \"rec $1\" sh @",
      "X=@; export X; sh -c 'eval \"rec $X\"'",
      "env @ x",
      "nice -n 1 @",
      // Runners the table does not name (containers, remotes, tools),
      // around commands and shells.
      "lxc exec c1 -- rec @",
      "docker exec -i box rec x @",
      "chronic rec @",
      "cmake -E env A=1 rec @",
      "lxc exec c1 -- chronic cmake -E env A=1 rec @",
      "lxc exec c1 -- sh -c 'rec \"$1\"' sh @",
      "docker exec box bash -c 'set -eu; rec \"$1\"' bash @",
      "lxc exec c1 -- sh -c 'rec @'",
      "docker exec -i box \"$0\" -c 'rec @'",
      "lxc exec c1 -- ${SHELL:-sh} -c 'eval \"rec $1\"' sh @",
      "printf 'rec %s\\n' @ | lxc exec c1 -- sh",
      "ssh h rec @",
      "ssh h 'recin x' <<D\nB\nE\n",
      "printf '%s\\n' @ | ssh -t me@h recin",
      "printf '%s\\n' @ | awk '{ print $0 | \"recin\" }'",
      "printf 'rec %s\\n' @ | awk '{ print $0 | \"sh\" }'",
  };
  // Ordinary forms and the words they take (for WORD).
  const std::vector<std::string> ordinary_ = {
      "sh ./rec.sh WORD",
      "bash ./rec.sh a WORD",
      "\"$PWD/rec.sh\" WORD",
      "sh -c 'rec \"$1\"' sh WORD",
      "sh -c 'rec \"$@\"' sh x WORD",
      "bash -c 'X=$1; rec \"$X\"' sh WORD",
      "lxc exec c1 -- rec WORD",
      "docker exec -i box sh -c 'rec \"$1\"' sh WORD",
      "printf '%s\\n' WORD | ssh me@h recin",
      "chronic rec WORD",
      "bash -c 'set -euo pipefail; rec \"$1\"' _ WORD",
      "printf '%s\\n' WORD | awk '{ print $0 | \"recin\" }'",
      "env X=1 timeout 5 nice -n 1 rec WORD",
      "nohup rec WORD 2>/dev/null",
      "command rec WORD",
      "stdbuf -o0 setsid -w rec WORD",
      "exec rec WORD",
      "printf '%s' WORD | recin",
      "printf '%s' WORD | cat | tee /dev/null | recin x",
      "printf '%s' WORD | sh -c recin",
      "recin <<E\n{message}\nE\n",
      "X=WORD; rec \"$X\"",
      "f() { rec \"$1\"; }; f WORD",
      "printf '%s\\0' WORD | xargs -0 -I{} rec x {}",
      "printf '%s\\0' WORD | xargs -0 -I% rec %",
      "awk -v m=WORD 'BEGIN{n = length(m)}'; rec WORD",
      "runuser -u nobody -- rec WORD",
      // The test never depends on the text (an empty text would take
      // the other branch than the oracle's word).
      "if [ -n .WORD ]; then rec WORD; else rec WORD; fi",
      "[ WORD = x ] || rec WORD",
      "[ ${#1} -ge 0 ] && rec WORD",
      "rec \"${1%%ZZZ}\" \"${MIVOCLI_NOTICE_TEXT#ZZZ}\" WORD",
      "bash -c 'rec \"${1:0:1000}\" \"${1//ZZZ/Y}\"' _ WORD",
      "t=$(printf '%s' WORD); rec \"$t\"",
  };
  const std::vector<std::string> by_path_ = {
      "rec WORD; rec x",
      "rec a WORD || rec b WORD",
      "rec WORD && rec ok; rec WORD",
      "cd bin && ./rec WORD && ./rec2 ok",
      "cd bin; ./rec2 WORD; ./rec WORD",
      "rec WORD | cat; rec b",
      "nohup rec WORD 2>/dev/null; rec x",
      "timeout 5 rec WORD; rec WORD",
      "f() { rec \"$1\"; rec x; }; f WORD",
      "sh -c 'rec \"$1\"; rec x' sh WORD; rec y",
      "sh rec WORD; rec z",
      "[ -x rec ] && rec WORD",
      "X=WORD; rec \"$X\"; rec \"$X\"",
      "printf '%s\\0' WORD | xargs -0 rec; rec x",
  };
  // The plain words of words_, and two that hold substitutions.
  const std::vector<std::string> data_words_ = [this] {
    std::vector<std::string> v(words_.begin(), words_.begin() + 6);
    v.insert(v.end(), {"\"${UNSET_X-{message}}\"", "\"$(printf %s {message})\""});
    return v;
  }();
  const std::vector<std::string> prefixes_ = {
      "",
      "",
      ":; ",
      "# {message}\n",
      "(:)#\"\n",
      "x=1; ",
      ": \"$(echo ')')\"; ",
      ": `echo \\`; ",
      "cat <<E >/dev/null; : `\n`\nbody\nE\n",
      ": <<'E'\n{message}\nE\n",
      "a=b\\\n",
  };
  const std::vector<std::string> suffixes_ = {"", "", "\n", " # end", " # {message}", "\n:"};
  const std::vector<std::string> delimiters_ = {"E", "'E'", "\"E\"", "\\E"};
  const std::vector<std::string> bodies_ = {
      "{message}",
      "'{message}' \"{message}\"",
      "\\$x {message} \\\\",
      "$(printf %s {message})",
      "${UNSET_X:-{message}}",
      "a\\\nE\n{message}",
      "`echo x` {message}",
      "x ${HOME#{message}}",
  };
};

TEST_F(PushScriptAgainstTheShell, GeneratedTemplatesDeliverTheExactTextOrAreRefused) {
  unsigned seed = 20240611;
  if (const char* s = std::getenv("BCLI_PUSH_SCRIPT_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  std::cout << "grammar seed " << seed << " (BCLI_PUSH_SCRIPT_SEED)\n";
  const std::string home = dir_.path();
  std::ofstream(home + "/a-file") << "x";  // what a stray * would expand to
  std::ofstream(home + "/b file") << "x";
  const std::vector<std::string> texts = {
      "*",
      "$(touch pwned1)",
      "`touch pwned2`",
      "it's \"q\" \\ \\\\ '",
      "line 1\n\nline 3",  // no new line at the end: $(...) drops those, as it does for the word
      "-n",
      "#x ; touch pwned3 & echo",
      " lead  trail ",
      "{message} $1 ${HOME}",
      "",
  };
  // Every command receives what it receives with a plain word, the text
  // standing for the word.
  auto exact = [&](const std::string& tmpl, const std::string& script, const std::string& where) {
    const std::string oracle = Run(ReplaceAll(tmpl, "{message}", kWord), {kWord});
    std::string want;
    for (const auto& t : texts) want += ReplaceAll(oracle, kWord, t);
    EXPECT_NE(oracle.find(kWord), std::string::npos) << "the text goes nowhere:\n" << tmpl;
    EXPECT_EQ(Run(script, texts), want) << "seed " << seed << ", " << where << ":\n" << tmpl << "\nscript:\n" << script;
  };
  Grammar grammar(seed);
  int accepted = 0, refused = 0;
  for (int n = 0; n < 160 && !HasFailure(); ++n) {
    const std::string tmpl = grammar.Template();
    auto script = PushScript(tmpl);
    ++(script.ok() ? accepted : refused);
    if (script.ok()) exact(tmpl, *script, "template " + std::to_string(n));
  }
  for (int n = 0; n < 60 && !HasFailure(); ++n) {
    const std::string tmpl = grammar.Ordinary();
    auto script = PushScript(tmpl);
    ASSERT_TRUE(script.ok()) << "seed " << seed << ", an ordinary form refused:\n"
                             << tmpl << "\n"
                             << script.error().message();
    exact(tmpl, *script, "ordinary " + std::to_string(n));
  }
  // Recorders named by their path: refused only where the same template
  // naming them by name is, and ordinary forms delivered.
  effects::Override fx;
  auto env = platform::GetConfig()->child_env;
  env["HOME"] = home;
  fx.config(&platform::Config::child_env, env);
  Program(home + "/bin/rec2", "printf 'rec2 '; exec rec \"$@\"");
  for (int n = 0; n < 80 && !HasFailure(); ++n) {
    const std::string plain = grammar.Template(), tmpl = grammar.ByPath(plain, home);
    auto script = PushScript(tmpl);
    ++(script.ok() ? accepted : refused);
    if (script.ok())
      exact(tmpl, *script, "by path " + std::to_string(n));
    else
      EXPECT_FALSE(PushScript(plain).ok()) << "seed " << seed << ", refused for its paths:\n"
                                           << tmpl << "\n"
                                           << script.error().message();
  }
  for (int n = 0; n < 40 && !HasFailure(); ++n) {
    const std::string tmpl = grammar.OrdinaryByPath(home);
    auto script = PushScript(tmpl);
    ASSERT_TRUE(script.ok()) << "seed " << seed << ", an ordinary form by path refused:\n"
                             << tmpl << "\n"
                             << script.error().message();
    exact(tmpl, *script, "ordinary by path " + std::to_string(n));
  }
  for (const auto& e : fs::directory_iterator(home)) {
    const std::string name = e.path().filename();
    EXPECT_TRUE(name == "a-file" || name == "b file" || name == "bin" || name == "rec.sh") << name << " made by a text";
  }
  std::cout << accepted << " accepted, " << refused << " refused\n";
}

}  // namespace
}  // namespace notices
