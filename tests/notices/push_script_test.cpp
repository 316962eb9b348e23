// The push command's script read against /bin/sh itself. Templates are
// made from a small grammar of shell forms around "{message}"; each one
// accepted runs with hostile texts, and the oracle is the same template
// with a plain word in place of the placeholder: every command must
// receive exactly what it receives there, with the text standing for the
// word. Forms that hand the text to code indirectly must be refused or
// deliver exactly; ordinary forms must deliver. The seed is printed, so a
// failure replays (BCLI_PUSH_SCRIPT_SEED=<seed> runs another set).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "notices/commands.h"
#include "notices/internal.h"
#include "platform/process.h"
#include "support/fake_processes.h"
#include "support/temp_home.h"

namespace notices {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWord = "Qzvword";  // letters only: the shell does nothing to it

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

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

class PushScriptAgainstTheShell : public ::testing::Test {
 protected:
  // The outputs of the script, run once per text (the text also as $1),
  // each followed by the exit status.
  std::string Run(const std::string& script, const std::vector<std::string>& texts) {
    std::string wrapper = "PATH=\"$PWD/bin:$PATH\"; export PATH\n";
    platform::ProcessOptions o;
    for (size_t k = 0; k < texts.size(); ++k) {
      const std::string var = "BCLI_CASE_TEXT_" + std::to_string(k);
      o.env[var] = texts[k];
      wrapper += std::string(kPushTextVariable) + "=$" + var + "; export " + kPushTextVariable + "\n(set -- \"$" + var +
                 "\"\n" + script + "\n)\necho \"== $?\"\n";
    }
    o.argv = {"/bin/sh", "-c", wrapper};
    o.dir = dir_.path();
    o.timeout = kRunLimit;
    auto r = platform::Processes().Run(o);
    EXPECT_TRUE(r.ok());
    // A run cut at the limit says so, not as a shorter output.
    EXPECT_FALSE(r.ok() && r->timed_out) << "the shell run was cut at its limit of " << kRunLimit.count()
                                         << " s (the machine too loaded?); its output up to then:\n"
                                         << r->out;
    return r.ok() ? r->out : "";
  }
  static constexpr std::chrono::seconds kRunLimit{20};

  void SetUp() override {
    // The recorders, as programs so that other shells find them too.
    const std::string bin = dir_.path() + "/bin";
    fs::create_directories(bin);
    Recorder(bin + "/rec", "args");
    Recorder(bin + "/recin", "args-input");
    Program(dir_.path() + "/rec.sh", "rec \"$@\"");
    // runuser -u USER [--] COMMAND, as the current user.
    Program(bin + "/runuser", "shift 2; [ \"$1\" = -- ] && shift; exec \"$@\"");
    // Runners: a container's (its command, or the one after --), a
    // remote shell (its words joined into a line) and chronic.
    const std::string flags = "while case $1 in -*) ;; *) false;; esac; do shift; done; ";
    for (const char* name : {"docker", "podman"}) Program(bin + "/" + name, "shift; " + flags + "shift; exec \"$@\"");
    for (const char* name : {"lxc", "kubectl"})
      Program(bin + "/" + name, "while [ \"$1\" != -- ]; do shift; done; shift; exec \"$@\"");
    Program(bin + "/ssh", flags + "shift; if [ $# -gt 0 ]; then exec sh -c \"$*\"; fi; exec sh");
    Program(bin + "/chronic", "exec \"$@\"");
  }
  static void Program(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  // A program that writes what it was given, in one small process: its
  // modes are those of tests/fakes/bin/fake_recorder.c (the cases start
  // thousands of programs, and a shell script costs several processes).
  static void Recorder(const std::string& path, const char* mode) {
    static_assert(sizeof BCLI_FAKE_RECORDER < 200, "too long for a #! line");
    std::ofstream(path) << "#!" BCLI_FAKE_RECORDER " " << mode << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }

  testsupport::TempHome dir_;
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

// Templates a user writes every day: desktop pop-ups, logs, mail, web
// hooks, scripts, wrappers and shell idioms, with stand-ins for the
// programs. Each is accepted and every program gets exactly what it gets
// with a plain word in place of the text.
const std::vector<std::string> kEverydayTemplates = {
    "notify-send {message}",
    "notify-send \"新通知\" {message}",
    "notify-send -a brivant -u critical \"频道\" {message}",
    "notify-send -i dialog-information \"Channel\" \"{message}\"",
    "notify-send \"Channel: {message}\"",
    "notify-send Channel \"$MIVOCLI_NOTICE_TEXT\"",
    "notify-send Channel \"$1\"",
    "notify-send -- {message}",
    "dunstify -a channel {message}",
    "zenity --info --text={message}",
    "zenity --notification --text \"{message}\"",
    "kdialog --passivepopup {message} 5",
    "xmessage -timeout 5 {message}",
    "terminal-notifier -title Channel -message {message}",
    "DISPLAY=:0 notify-send {message}",
    "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus notify-send {message}",
    "env DISPLAY=:0 notify-send {message}",
    "notify-send {message} || logger -t channel {message}",
    "notify-send {message} && paplay /usr/share/sounds/complete.oga",
    "test -n {message} && notify-send {message}",
    "if [ -n \"$DISPLAY\" ]; then notify-send {message}; else logger {message}; fi",
    "spd-say {message}",
    "espeak \"{message}\"",
    "termux-notification --title Channel --content {message}",
    "notify-send \"$(whoami)\" {message}",
    "notify-send -t 5000 \"新消息\" \"{message}\" && printf '%s\\n' \"{message}\" >> n.log",
    "if command -v notify-send >/dev/null; then notify-send {message}; fi",
    "test -n \"$PATH\" && notify-send {message}",
    "notify-send Channel",
    "logger {message}",
    "logger -t brivant -p user.info {message}",
    "logger -t channel -- {message}",
    "printf '%s\\n' {message} >> n.log",
    "printf '%s %s\\n' \"$(date +%Y)\" {message} >> n.log",
    "printf '[channel] %s\\n' {message} | tee -a n.log",
    "printf '%s\\n' {message} | tee -a n.log | logger -t channel",
    "printf '%s\\n' \"{message}\" > n.log",
    "cat >> n.log <<EOF\n{message}\nEOF",
    "cat <<EOF >> n.log\nNotice: {message}\nEOF",
    "printf '%s\\n' {message} | systemd-cat -t channel",
    "printf '%s\\n' {message} | logger -t channel",
    "jq -n --arg m {message} '{text:$m}' >> n.log",
    "printf '%s\\t%s\\n' \"$(whoami)\" {message} >> n.log",
    "exec 2>>n.log; notify-send {message}",
    "{ printf '%s\\n' {message}; } >> n.log",
    "logger -t channel",
    "printf '%s\\n' {message} | mail -s \"Channel notice\" me@example.com",
    "mail -s {message} me@example.com < /dev/null",
    "printf 'Subject: Channel\\n\\n%s\\n' {message} | sendmail me@example.com",
    "printf '%s' {message} | mailx -s \"Notice\" me@example.com",
    "msmtp -a default me@example.com <<EOF\nSubject: notice\n\n{message}\nEOF",
    "printf 'To: me@example.com\\nSubject: x\\n\\n%s\\n' \"{message}\" | msmtp -t",
    "mail -s \"新通知\" me@example.com",
    "curl -s -X POST -d {message} https://hooks.example.com/x",
    "curl -fsS --data-urlencode text={message} https://ntfy.example.com/t",
    "curl -H 'Content-Type: text/plain' --data-binary {message} https://ntfy.sh/topic",
    "curl -d \"{message}\" ntfy.sh/mytopic",
    "jq -n --arg text {message} '{text: $text}' | curl -s -H 'Content-Type: application/json' -d @- "
    "https://hooks.example.com/x",
    "printf '%s' {message} | curl -s --data-binary @- https://example.com/hook",
    "wget -q -O- --post-data={message} https://example.com/hook",
    "curl -s \"https://api.example.org/bot123/sendMessage\" -d chat_id=1 --data-urlencode text={message}",
    "curl -s -G --data-urlencode \"q={message}\" https://example.com/q",
    "ntfy publish mytopic {message}",
    "apprise -b {message} 'mailto://me@example.com'",
    "telegram-send {message}",
    "signal-cli -u +100 send -m {message} +200",
    "gotify push {message}",
    "msg={message}; curl -d \"$msg\" https://example.com",
    "curl -d @- https://example.com <<EOF\n{message}\nEOF",
    "curl -s -d @- https://example.com/hook",
    "./notify.sh {message}",
    "sh ./notify.sh {message}",
    "bash ./notify.sh \"{message}\"",
    "\"$PWD/notify.sh\" {message}",
    "python3 ./notify.py {message}",
    "sh -c 'notify-send \"$1\"' sh {message}",
    "sh -c 'notify-send \"$@\"' _ {message}",
    "bash -c 'notify-send \"$1\"' bash {message}",
    "sh -c 'printf \"%s\\n\" \"$1\" >> n.log' sh {message}",
    "f() { notify-send Channel \"$1\"; }; f {message}",
    "notify() { notify-send \"$@\"; logger -t ch \"$@\"; }; notify {message}",
    "./notify.sh \"$(whoami)\" {message}",
    "x={message}; ./notify.sh \"$x\"",
    "export MSG={message}; ./notify.sh \"$MSG\"",
    "MSG={message} ./notify.sh",
    "[ -x ./notify.sh ] && ./notify.sh {message}",
    "./notify.sh",
    "timeout 10 notify-send {message}",
    "nice -n 10 notify-send {message}",
    "nohup notify-send {message} 2>/dev/null",
    "env LANG=C.UTF-8 notify-send {message}",
    "command notify-send {message}",
    "exec notify-send {message}",
    "setsid -w notify-send {message}",
    "stdbuf -oL notify-send {message}",
    "timeout -s KILL 5 curl -d {message} https://example.com",
    "ionice -c3 nice notify-send {message}",
    "flock -w 5 n.lock notify-send {message}",
    "sudo -u bob notify-send {message}",
    "runuser -u bob -- notify-send {message}",
    "runuser -u bob notify-send {message}",
    "printf '%s\\0' {message} | xargs -0 notify-send",
    "printf '%s\\0' {message} | xargs -0 -I{} notify-send 新通知 {}",
    "printf '%s\\0' {message} | xargs -0 -I% notify-send 新通知 %",
    "printf '%s\\n' {message} | xargs -0 notify-send",
    "awk -v m={message} 'BEGIN{print m}'",
    "awk -v m={message} 'BEGIN{printf \"%s\\n\", m >> \"n.log\"}'",
    "printf '%s\\n' {message} | awk '{print \"notice: \" $0}'",
    "printf '%s\\n' {message} | sed 's/^/notice: /' >> n.log",
    "notify-send \"$(printf '%s' {message} | head -c 200)\"",
    "case {message} in *urgent*) notify-send -u critical {message};; *) notify-send {message};; esac",
    "while IFS= read -r line; do notify-send \"$line\"; done <<EOF\n{message}\nEOF",
    "printf '%s\\n' {message} | while IFS= read -r line; do notify-send \"$line\"; done",
    "for m in {message}; do notify-send \"$m\"; done",
    "set -- {message}; notify-send \"$1\"",
    "bash -c 'm=$1; notify-send \"${m}\"' _ {message}",
    "TEXT={message}; notify-send \"${TEXT:-empty}\"",
    "notify-send \"${1:-no text}\"",
    "notify-send Channel \"$*\"",
    "notify-send \"$@\"",
    "printf '%s\\n' \"$1\" | logger",
    "notify-send {message}; logger {message}; printf '%s\\n' {message} >> n.log",
    "{ notify-send {message}; logger {message}; } 2>/dev/null",
    "( notify-send {message} )",
    "printf '%s' {message} | iconv -f UTF-8 -t UTF-8 | logger",
    "local_text=$(printf '%s' \"$1\"); notify-send \"$local_text\"",
};

class EverydayPushTemplates : public PushScriptAgainstTheShell {
 protected:
  void SetUp() override {
    PushScriptAgainstTheShell::SetUp();
    const std::string bin = dir_.path() + "/bin";
    for (const char* name :
         {"notify-send", "dunstify", "zenity", "kdialog", "xmessage", "terminal-notifier", "spd-say", "espeak",
          "termux-notification", "paplay", "ntfy", "apprise", "telegram-send", "signal-cli", "gotify", "sudo", "wget"})
      Recorder(bin + "/" + name, "named");
    // python3 too: an interpreter's start (through a version manager's
    // launcher, on some machines) costs more than the rest of a case.
    Recorder(bin + "/python3", "named");
    // These read their input when it is a pipe or a file.
    for (const char* name : {"logger", "mail", "mailx", "sendmail", "msmtp", "curl", "systemd-cat", "redis-cli"})
      Recorder(bin + "/" + name, "named-input");
    Program(dir_.path() + "/notify.sh",
            "printf 'notify.sh %s:' \"$#\"; printf '[%s]' \"$@\"; printf '{%s}\\n' \"${MSG-}\"");
  }

  // Each template run with hostile texts against the oracle; what it logs
  // (n.log) is shown after it.
  void Deliver(const std::vector<std::string>& templates) {
    const std::vector<std::string> texts = {
        "*",
        "$(touch pwned1)",
        "`touch pwned2`",
        "it's ; touch pwned3 & x | y",
        " lead  trail ",
        "{message} $1 ${HOME} !x #z",
        "新 通知 -n",
    };
    // Built-ins only unless there is a log or a lock: two programs less per text.
    const std::string tail =
        "\nif [ -e n.log ]; then cat n.log; fi; if [ -e n.log ] || [ -e n.lock ]; then rm -f n.log n.lock; fi";
    for (const auto& tmpl : templates) {
      SCOPED_TRACE(tmpl);
      auto script = PushScript(tmpl);
      ASSERT_TRUE(script.ok()) << script.error().message();
      const std::string plain = tmpl.find("{message}") != std::string::npos ? tmpl : tmpl + " --message {message}";
      const std::string oracle = Run(ReplaceAll(plain, "{message}", kWord) + tail, {kWord});
      ASSERT_NE(oracle.find(kWord), std::string::npos) << oracle;
      std::string want;
      for (const auto& t : texts) want += ReplaceAll(oracle, kWord, t);
      EXPECT_EQ(Run(*script + tail, texts), want);
    }
    for (const auto& e : fs::directory_iterator(dir_.path()))
      EXPECT_FALSE(e.path().filename().string().starts_with("pwned")) << e.path();
  }
};

TEST_F(EverydayPushTemplates, DeliverTheTextExactly) { Deliver(kEverydayTemplates); }

// Programs and scripts run by their path, more than once, or two of one
// folder whose names share a start: naming a program to run writes
// nothing.
TEST_F(EverydayPushTemplates, ProgramsRunByTheirPathDeliverToo) {
  const std::string home = dir_.path(), bin = home + "/bin";
  effects::Override fx;
  auto env = platform::GetConfig()->child_env;
  env["HOME"] = home;
  fx.config(&platform::Config::child_env, env);
  Program(bin + "/notify.sh", "printf 'notify.sh %s:' \"$#\"; printf '[%s]' \"$@\"; printf '\\n'");
  Program(bin + "/notify-send2", "printf 'notify-send2 %s:' \"$#\"; printf '[%s]' \"$@\"; printf '\\n'");
  Deliver({
      "~/bin/notify.sh 频道 {message} || ~/bin/notify.sh 重试 {message}",
      bin + "/notify-send a {message}; " + bin + "/notify-send b {message}",
      "cd ~/bin && ./notify.sh {message} && ./notify.sh ok",
      bin + "/notify-send {message}; " + bin + "/notify-send2 {message}",
      "~/bin/notify-send2 x {message} && ~/bin/notify-send {message}",
      "\"$HOME/bin/notify-send\" {message}; \"$HOME/bin/notify-send\" 完成",
      "./notify.sh {message}; ./notify.sh again",
      "sh ~/bin/notify.sh a {message}; sh ~/bin/notify.sh b {message}",
      "nohup ~/bin/notify.sh {message} 2>/dev/null; timeout 5 ~/bin/notify.sh ok",
      "sh -c '~/bin/notify.sh \"$1\"' sh {message}; ~/bin/notify.sh ok",
      "[ -x ~/bin/notify.sh ] && ~/bin/notify.sh {message}; ~/bin/notify.sh ok",
      "command -v ~/bin/notify.sh >/dev/null && ~/bin/notify.sh {message}",
  });
}

// Tests of the text, its length, trims, substrings and a variable set
// from a substitution holding it.
TEST_F(EverydayPushTemplates, TestsLengthsTrimsAndSubstitutionsDeliverToo) {
  Deliver({
      "if [ -n {message} ]; then notify-send {message}; fi",
      "[ {message} = x ] || notify-send {message}",
      "payload=$(jq -n --arg t {message} '{text:$t}'); curl -d \"$payload\" https://example.com",
      "title=$(printf '%s' {message} | head -n1); notify-send \"$title\" {message}",
      "n=$(printf '%s' {message} | wc -c); [ \"$n\" -gt 0 ] && notify-send {message}",
      "[ ${#1} -gt 0 ] && notify-send {message}",
      "bash -c 'notify-send \"${1:0:100}\"' _ {message}",
      "bash -c 'notify-send \"${1//X/Y}\"' _ {message}",
      "msg=\"$1\"; [ -n \"$msg\" ] && notify-send \"$msg\"",
  });
}

// Runners of containers and remote shells, and shell idioms that hand the
// text over as data: each delivers as the command it runs would.
TEST_F(EverydayPushTemplates, RunnersRemotesAndIdiomsDeliverToo) {
  Deliver({
      "docker exec -i mybox notify-send 频道 {message}",
      "podman exec -it desk notify-send {message}",
      "kubectl exec -n tools deploy/notifier -c main -- notify-send 频道 {message}",
      "docker run --rm -i alpine tee -a n.log <<EOF\n{message}\nEOF",
      "lxc exec c1 -- sh -c 'notify-send \"$1\"' sh {message}",
      "docker exec box bash -c 'notify-send \"$1\"' bash {message}",
      "cmake -E env A=1 notify-send {message}",
      "chronic notify-send {message}",
      "printf '%s\\n' {message} | ssh me@host logger -t ch",
      "ssh host 'cat >> n.log' <<EOF\n{message}\nEOF",
      "bash -c 'set -euo pipefail; printf \"%s\\n\" \"$1\" | tee -a n.log' _ {message}",
      "printf '%s\\n' {message} | awk '{ print $0 | \"logger -t ch\" }'",
      "printf '%s\\n' {message} | awk '{ \"whoami\" | getline u; print u \": \" $0 }' >> n.log",
      "awk -v m=\"$1\" 'BEGIN{print m}'",
      "redis-cli publish channel {message}",
      "printf '%s' {message} | redis-cli -x set k",
      "bash -o pipefail -c 'printf \"%s\\n\" \"$1\" | tee -a n.log' _ {message}",
      "bash -c 'shopt -s nullglob; notify-send \"$1\"' _ {message}",
      "bash -c 'shopt -s failglob globstar; shopt -u dotglob; notify-send \"$1\"' _ {message}",
  });
}

class PushTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override { fx_.err(err_).config(&platform::Config::worker, false); }
  // The template with OUT standing for a file of the home folder.
  std::string WithOut(std::string tmpl) { return ReplaceAll(std::move(tmpl), "OUT", "'" + out_ + "'"); }
  testsupport::TempHome home_;
  const std::string out_ = home_.path() + "/out.txt";
  std::ostringstream err_;
  effects::Override fx_;
};

// Forms the shell reads otherwise than a simple scanner would: each one
// now delivers the text exactly, or is refused before anything runs.
TEST_F(PushTemplateTest, FormsTheShellReadsTheirOwnWayDeliverExactlyOrAreRefused) {
  std::ofstream(home_.path() + "/a-file") << "x";
  const std::string text = "* $(touch pwned) `touch pwned` ' \" \\\n-n # ;";
  const std::string refused = "推送命令模板无法安全放入通知文本（";
  struct Case {
    std::string tmpl;
    std::string want;  // "" = refused
  } cases[] = {
      // An escaped blank before # keeps the # in the word.
      {"printf '[%s]' Channel\\ #1.png {message} > OUT", "[Channel #1.png][" + text + "]"},
      {"printf '[%s]' Channel\\ #1.png > OUT", "[Channel #1.png][--message][" + text + "]"},
      // A # right after ) starts a comment.
      {"(:)#\"\nprintf '[%s]' {message} > OUT", "[" + text + "]"},
      // esac as a plain word in a case arm.
      {"printf '[%s]' \"$(case x in a) echo esac;; *) printf %s {message};; esac)\" > OUT", "[" + text + "]"},
      {"printf '[%s]' \"`printf %s \\\"{message}\\\"`\" > OUT", ""},
      {"cat <<E >/dev/null; : `\n`\nbody\nE\nprintf '[%s]' {message} > OUT", ""},
      {"cat <<E > OUT\na\\\nE\n{message}\nE", ""},
      {"printf '[%s]' 频道通知 > OUT # 文本: {message}", ""},
      {"printf x$'\\'{message}' > OUT", ""},
      {"printf '[%s]' $(printf %s {message}) > OUT", ""},
      {"printf '[%s]' ${HOME#{message}} > OUT", ""},
      {"{message}", ""},
      // After assignments and redirections the next word still names the command.
      {"X=1 {message}", ""},
      {"X='a b' 2>/dev/null {message}", ""},
      {">/dev/null X=1 {message}", ""},
      {"if X=1 {message}; then :; fi", ""},
      {"X=1 printf '[%s]' 2>/dev/null {message} > OUT", "[" + text + "]"},
      {"\"$(printf %s {message})\" a", ""},
      {"\"`printf %s {message}`\" a", ""},
      // Without a placeholder: only a plain last command takes --message.
      {"printf '[%s]' > OUT ;", ""},
      {"printf '[%s]' > OUT &", ""},
      {"for x in 1; do printf '[%s]' > OUT; done", ""},
      {"if :; then printf '[%s]' > OUT; fi", ""},
      {"case x in x) printf '[%s]' > OUT;; esac", ""},
      {"{ printf '[%s]' > OUT; }", ""},
      {"(printf '[%s]' > OUT)", ""},
      {"printf '[%s]' > OUT; exit 0", ""},
      {"f() { printf '[%s]' > OUT; }; f", ""},
      {"printf '[%s]' >", ""},
      {"LC_ALL=C printf '[%s]' a \\\n b > OUT", "[a][b][--message][" + text + "]"},
  };
  for (const auto& c : cases) {
    const std::string tmpl = WithOut(c.tmpl);
    std::filesystem::remove(out_);
    auto script = PushScript(tmpl);
    if (c.want.empty()) {
      EXPECT_FALSE(script.ok()) << tmpl << "\n" << (script.ok() ? *script : "");
      EXPECT_EQ(CheckPushCommand(tmpl).message().rfind(refused, 0), 0u) << tmpl;
      continue;
    }
    ExecuteShellPush(tmpl, text);
    EXPECT_EQ(testsupport::ReadText(out_), c.want) << tmpl << "\n" << err_.str();
  }
  EXPECT_FALSE(fs::exists(home_.path() + "/pwned"));
}

// A placeholder that a second interpreter would read as code is refused
// when the template is set, and a worker started with one runs nothing.
TEST_F(PushTemplateTest, TextHandedToASecondInterpreterIsRefusedWhenSet) {
  const std::string sub = home_.path() + "/.mivocli/subscription";
  fs::create_directories(sub);
  std::ofstream(sub + "/state.json") << R"({"active":true})";
  const std::string forms[] = {
      "sh -c 'printf %s {message} > OUT'",
      "bash -c \"printf %s {message} > OUT\"",
      "sh 2>&1 -c 'printf %s {message} > OUT'",
      "/bin/dash -c 'printf %s '{message} > OUT",
      "env zsh -c 'printf %s {message}' > OUT",
      "ksh -c \"$(printf 'printf %%s %s' {message})\" > OUT",
      "eval \"printf %s {message} > OUT\"",
      "trap 'printf %s {message} > OUT' EXIT",
      "alias n='printf %s {message} > OUT'\nn",
      "ssh host printf %s {message}",
      "su -c 'printf %s {message}' nobody",
      "sh <<E\nprintf %s {message} > OUT\nE",
      "cat <<'E' | sh\nprintf %s {message} > OUT\nE",
      "ssh host <<E\nprintf %s {message}\nE",
      "printf 'printf %s %s' x {message} | sh > OUT",
      "printf 'printf %s %s' x {message} | # to a shell\nsh > OUT",
      "eval printf %s > OUT",
      "ssh host rec",
      // A word only the environment expands does not hide the next one.
      "ssh host ~/bin/rec \"$(printf %s {message})\"",
      "eval ~/bin/rec \"$(printf %s {message})\"",
  };
  const std::string text = "hi; touch " + home_.path() + "/pwned #";
  for (const auto& form : forms) {
    const std::string tmpl = WithOut(form);
    auto script = PushScript(tmpl);
    ASSERT_FALSE(script.ok()) << tmpl << "\n" << *script;
    EXPECT_NE(script.error().message().find("第二个解释器"), std::string::npos) << script.error().message();
  }
  testsupport::FakeProcesses procs;
  procs.paths["openclaw"] = "/opt/oc/openclaw";
  fx_.processes(procs);
  for (const auto& form : forms) {
    for (auto* handler : {&WorkerCommand, &NoticesOn}) {
      auto r = (*handler)({{"push_command", WithOut(form)}, {"session_key", "agent:main:main"}});
      ASSERT_TRUE(r.err) << form;
      EXPECT_EQ(r.err.cli()->type, "validation");
    }
    ExecuteShellPush(WithOut(form), text);
  }
  EXPECT_TRUE(procs.starts.empty());
  EXPECT_TRUE(procs.runs.empty());
  EXPECT_FALSE(fs::exists(home_.path() + "/pwned"));
  EXPECT_EQ(testsupport::ReadText(sub + "/state.json"), R"({"active":true})");
}

// A refusal names what it refuses: an option given to a program is no
// file the template wrote.
TEST_F(PushTemplateTest, RefusalsNameTheProgramNotAnOptionAsAFile) {
  for (const char* tmpl : {"su - alice -c \"notify-send {message}\"", "vim -es -c \"normal i{message}\" -c wq n.txt",
                           "ssh h -- notify-send --urgency=low {message}"}) {
    auto script = PushScript(tmpl);
    ASSERT_FALSE(script.ok()) << tmpl;
    const std::string why = script.error().message();
    EXPECT_EQ(why.find("模板写入"), std::string::npos) << why;
    EXPECT_NE(why.find(std::string(tmpl).substr(0, 3)), std::string::npos) << why;
  }
}

// Where the text may go is decided by its place, not by the words around
// it: a program gets it as data (a script's argument, $1 of a literal
// sh -c, a wrapper's program, an argument that only looks like a shell's
// name), and every way into code is refused, however indirect.
TEST_F(PushTemplateTest, TheTextGoesWhereItsProgramReadsDataAndNowhereElse) {
  const std::string home = home_.path(), bin = home + "/bin";
  fs::create_directories(bin);
  // Stand-ins for the user's programs: each records its arguments (and
  // recin its input) in OUT.
  for (const char* name : {"notify-send", "logger", "notify.sh"}) {
    std::ofstream(bin + "/" + name) << "#!/bin/sh\nprintf '[%s]' \"$@\" >> '" << out_ << "'\n";
    fs::permissions(bin + "/" + name, fs::perms::owner_all);
  }
  std::ofstream(bin + "/recin") << "#!/bin/sh\ncat >> '" << out_ << "'\n";
  fs::permissions(bin + "/recin", fs::perms::owner_all);
  std::ofstream(bin + "/runuser") << "#!/bin/sh\nshift 2; [ \"$1\" = -- ] && shift; exec \"$@\"\n";
  fs::permissions(bin + "/runuser", fs::perms::owner_all);
  auto env = platform::GetConfig()->child_env;
  env["PATH"] = bin + ":/usr/bin:/bin";
  env["HOME"] = home;
  fx_.config(&platform::Config::child_env, env);
  const std::string text = "$(touch " + home + "/pwned) `touch " + home + "/pwned` ';touch " + home + "/pwned #\n*";
  const std::string t = "[" + text + "]";
  struct Case {
    std::string tmpl;
    std::string want;  // "" = refused
  } cases[] = {
      // Data: delivered exactly.
      {"sh ~/bin/notify.sh {message}", t},
      {"bash ~/bin/notify.sh {message}", t},
      {"\"$HOME/bin/notify.sh\" {message}", t},
      {"sh -c 'notify-send \"$1\"' sh {message}", t},
      {"sh -c 'notify-send \"$@\"' sh", "[--message]" + t},
      {"bash -c 'X=$1; notify-send \"$X\"' sh {message}", t},
      {"env LANG=C timeout 5 nice -n 5 nohup setsid stdbuf -o0 notify-send {message} 2>/dev/null", t},
      {"exec notify-send {message}", t},
      {"taskset 1 notify-send {message}", t},
      {"command notify-send {message}", t},
      {"X={message}; notify-send \"$X\"", t},
      {"printf '%s' {message} | tee /dev/null | recin", text},
      {"printf '%s' {message} | sh -c 'recin'", text},
      {"recin <<EOF\n{message}\nEOF", text + "\n"},
      {"f() { notify-send \"$1\"; }; f {message}", t},
      {"sh -c 'eval \"notify-send \\\"\\$1\\\"\"' sh {message}", t},
      // xargs -I fills arguments of a command named in full; awk -v gives
      // the program a value; runuser -u runs the command itself.
      {"printf '%s\\0' {message} | xargs -0 -I{} notify-send 新通知 {}", "[新通知]" + t},
      {"printf '%s\\0' {message} | xargs -0 -I% notify-send 新通知 %", "[新通知]" + t},
      {"awk -v m={message} 'BEGIN{print m}' > OUT", text + "\n"},
      {"awk -v m={message} 'BEGIN{printf \"%s\", m >> \"/dev/stderr\"}' 2> OUT", text},
      {"runuser -u bob -- notify-send {message}", t},
      // An alias of a plain command, used on a later line.
      {"alias n='notify-send 频道'\nn {message}", "[频道]" + t},
      // Files written and read again as data, also through a variable.
      {"LOG=OUT; printf '%s' {message} >> \"$LOG\"", text},
      {"t=$(mktemp); printf '%s' {message} > \"$t\"; cat \"$t\" > OUT; rm -f \"$t\"", text},
      {"printf '%s' {message} > OUT.tmp; mv OUT.tmp OUT", text},
      {"printf '%s\\n' {message} >> ~/.local/share/notices.log; notify-send {message}", t},
      // [ is a program; a length, and the text as the subject of a trim, a
      // substring or a replacement, are data; an assignment is not split.
      {"if [ -n {message} ]; then notify-send {message}; fi", t},
      {"[ {message} = x ] || notify-send {message}", t},
      {"[ ${#1} -gt 0 ] && notify-send {message}", t},
      {"notify-send \"${MIVOCLI_NOTICE_TEXT%% *}\" {message}", "[" + text.substr(0, text.find(' ')) + "]" + t},
      {"bash -c 'notify-send \"${1:0:100}\"' _ {message}", "[" + text.substr(0, 100) + "]"},
      {"bash -c 'notify-send \"${1//touch/TOUCH}\"' _ {message}", "[" + ReplaceAll(text, "touch", "TOUCH") + "]"},
      {"title=$(printf '%s' {message} | head -n1); notify-send \"$title\" {message}",
       "[" + text.substr(0, text.find('\n')) + "]" + t},
      {"n=$(printf '%s' {message} | wc -c); [ \"$n\" -gt 0 ] && notify-send {message}", t},
      // Code named through an expansion, a quote or a glob.
      {"\"$0\" -c \"notify-send {message}\"", ""},
      {"${SHELL:-sh} -c \"notify-send {message}\"", ""},
      {"/bin/d?sh -c \"notify-send {message}\"", ""},
      {"E=eval; $E \"notify-send {message}\"", ""},
      {"E=eval; $E", ""},
      // Programs that run a code argument.
      {"rbash -c \"notify-send {message}\"", ""},
      {"flock OUT -c \"notify-send {message}\"", ""},
      {"script -qc \"notify-send {message}\" /dev/null", ""},
      {"busybox sh -c \"notify-send {message}\"", ""},
      {"env -S \"notify-send {message}\"", ""},
      {"sudo -s notify-send {message}", ""},
      {"python3 -c \"print('{message}')\"", ""},
      // Schedulers and sandboxes run the command after their options; an
      // option they do not know hides where that command starts.
      {"taskset 1 sh -c \"notify-send {message}\"", ""},
      {"chrt -o 0 sh -c \"notify-send {message}\"", ""},
      {"unshare -r sh -c \"notify-send {message}\"", ""},
      {"systemd-run --user sh -c \"notify-send {message}\"", ""},
      {"prlimit --nofile=10 sh -c \"notify-send {message}\"", ""},
      {"bwrap --bind / / sh -c \"notify-send {message}\"", ""},
      {"tmux new-session -d \"notify-send {message}\"", ""},
      {"screen -dm sh -c \"notify-send {message}\"", ""},
      // Aliases and functions wrapping code readers.
      {"alias e=eval\ne \"notify-send {message}\"", ""},
      {"f() { sh -c \"$1\"; }; f \"notify-send {message}\"", ""},
      {"f() { eval \"$@\"; }; f notify-send {message}", ""},
      // The text kept in a variable or in $1, then read as code.
      {"X={message}; eval \"notify-send $X\"", ""},
      {"set -- {message}; eval \"notify-send $1\"", ""},
      {"X={message}; sh -c \"notify-send $X\"", ""},
      {"export X={message}; sh -c 'eval \"$X\"'", ""},
      {"sh -c 'eval \"$1\"' sh {message}", ""},
      {"sh -c 'notify-send $(($1))' sh {message}", ""},
      // Piped or fed into code.
      {"printf '%s\\n' {message} | { read x; sh; }", ""},
      {"printf '%s\\n' {message} | { read x; eval \"notify-send $x\"; }", ""},
      {"printf '%s\\n' {message} | while read -r x; do sh -c \"$x\"; done", ""},
      {"f() { sh; }; printf '%s\\n' {message} | f", ""},
      {"exec <<EOF\n{message}\nEOF\nsh", ""},
      {". /dev/stdin <<EOF\n{message}\nEOF", ""},
      {"printf '%s' {message} | xargs -I{} sh -c '{}'", ""},
      {"printf '%s' {message} | xargs sh -c", ""},
      {"printf '%s' {message} > OUT; sh OUT", ""},
      // Without the placeholder: $1 or the text's variable inside code.
      {"sh -c \"notify-send $1\"; notify-send x", ""},
      {"sh -c \"notify-send $MIVOCLI_NOTICE_TEXT\"; notify-send x", ""},
      {"sh -c 'eval \"$MIVOCLI_NOTICE_TEXT\"'; notify-send x", ""},
      // The text naming the program.
      {"env {message}", ""},
      {"exec {message}", ""},
      {"nice -n 5 {message}", ""},
      {"X={message}; $X", ""},
      // Programs that read code on their input or in their arguments.
      {"printf \"insert into log values('%s');\\n\" {message} | sqlite3 ~/log.db", ""},
      {"printf '%s\\n' {message} | psql", ""},
      {"mysql -e \"select '{message}'\"", ""},
      {"printf '%s\\n' {message} | ed -s OUT", ""},
      {"printf '%s\\n' {message} | m4", ""},
      {"make -C ~/mk notify MSG={message}", ""},
      {"printf '%s\\n' {message} | awk '{system($0)}'", ""},
      {"printf '%s\\n' {message} | sed e", ""},
      {"printf '%s\\n' {message} | perl -ne 'system $_'", ""},
      {"python3 -c 'import os,sys; os.system(sys.argv[1])' {message}", ""},
      {"python3.11 -c \"print('{message}')\"", ""},
      {"python3 -m timeit -n 1 {message}", ""},
      {"printf '%s\\n' {message} | python3 -m code", ""},
      // The positional parameters walked by a loop with no word list.
      {"set -- {message}; for a do eval \"$a\"; done", ""},
      {"f() { for a do sh -c \"$a\"; done; }; f {message}", ""},
      {"f() { for a do \"$a\"; done; }; f {message}", ""},
      {"xterm -e sh -c \"notify-send {message}\"", ""},
      // Options that name a command.
      {"tar -cf /dev/null --checkpoint=1 --checkpoint-action=exec={message} /etc/hostname", ""},
      {"printf '%s\\0' {message} | xargs -0 -I{} tar -cf /dev/null --checkpoint=1 --checkpoint-action=exec={} OUT", ""},
      {"MANOPT=-P man {message} ls", ""},
      {"env MANOPT=-P man {message} ls", ""},
      {"git -c alias.n={message} n", ""},
      // Wrappers: the command after their options.
      {"setarch x86_64 sh -c \"notify-send {message}\"", ""},
      {"printf '%s\\n' {message} | linux64", ""},
      {"sudo -k sh -c \"notify-send {message}\"", ""},
      {"ssh-agent sh -c \"notify-send {message}\"", ""},
      {"/lib64/ld-linux-x86-64.so.2 /bin/sh -c \"notify-send {message}\"", ""},
      {"nice -n 5 /lib64/ld-linux-x86-64.so.2 --preload /dev/null /bin/sh -c \"notify-send {message}\"", ""},
      {"capsh -- -c \"notify-send {message}\"", ""},
      {"runuser bob notify-send {message}", ""},
      // Variables that programs run or read as code, however they are set.
      {"GIT_SSH_COMMAND={message} git fetch", ""},
      {"PAGER={message} man ls", ""},
      {"RSYNC_RSH={message} rsync x:/a b", ""},
      {"for BASH_ENV in {message}; do bash -c :; done", ""},
      {": \"${BASH_ENV:={message}}\"; bash -c :", ""},
      {"eval 'x=$1'; BASH_ENV=$x bash -c :", ""},
      {"sh -c 'for BASH_ENV in \"$1\"; do bash -c :; done' sh {message}", ""},
      // Functions named like a program of the table or a built-in.
      {"sh() { :; }; command sh -c \"notify-send {message}\"", ""},
      {"command sh -c \"notify-send {message}\"; (sh() { :; })", ""},
      {"alias() { :; }; command alias e=eval", ""},
      // A command name that cannot be read, given code that names the text.
      {"E=eval; $E 'eval \"$1\"'", ""},
      {"\"$0\" -c 'eval \"$MIVOCLI_NOTICE_TEXT\"'", ""},
      {"T=trap; $T 'eval \"$1\"' EXIT", ""},
      {"E='eval $1'; $E", ""},
      // The shell's own input fed behind a wrapper or a function.
      {"command exec <<EOF\nnotify-send {message}\nEOF\nsh", ""},
      {"exec -- <<EOF\nnotify-send {message}\nEOF\nsh", ""},
      {"f() { sh; }; eval f <<EOF\nnotify-send {message}\nEOF", ""},
      // Code read from a path spelled otherwise, from the process's own
      // files, or from a file or link the template makes.
      {". /dev//stdin <<EOF\nnotify-send {message}\nEOF", ""},
      {"sh /dev/./stdin <<EOF\nnotify-send {message}\nEOF", ""},
      {". /proc/self/environ; notify-send {message}", ""},
      {"sh < /proc/self/environ; notify-send {message}", ""},
      {"/proc/self/exe -c \"notify-send {message}\"", ""},
      {"printf '%s' {message} > \"$HOME/n.sh\"; chmod +x ~/n.sh; ~/n.sh", ""},
      {"ln -s /bin/sh ./n; ./n -c 'notify-send \"$1\"' n {message}", ""},
      {"cp /bin/sh ./x && ./x -c \"notify-send {message}\"", ""},
      {"printf '%s\\n' {message} >> ~/.bashrc", ""},
      {"printf '%s\\n' {message} >> ~/.bash_aliases", ""},
      {"printf '%s\\n' {message} >> ~/.config/git/config", ""},
      {"printf '%s\\n' {message} > ~/r/.git/hooks/post-commit", ""},
      {"printf '%s\\n' {message} > ~/.local/bin/ls", ""},
      {"printf '%s\\n' {message} > ~/.local/lib/python3.11/site-packages/n.pth", ""},
      {"printf '%s\\n' {message} > ~/.local/share/applications/n.desktop", ""},
      {"printf '%s\\n' {message} >> ~/.bashr?", ""},
      {"f=~/.bashrc; printf '%s\\n' {message} >> \"$f\"", ""},
      {"printf '%s\\n' {message} | awk '{print > \"OUT\"}'; sh OUT", ""},
      {"printf '%s\\n' {message} | sponge -a ~/.bashrc", ""},
      {"printf '%s\\n' {message} | sort -o ~/.profile", ""},
      {"printf '* * * * * %s\\n' {message} > OUT; crontab OUT", ""},
      // Files the template wrote, read as code by code it starts, from a
      // variable that names a file to load, or as the makefile of make.
      {"printf '%s\\n' {message} > ~/n.sh; sh -c '. ~/n.sh'", ""},
      {"printf '%s\\n' {message} > ~/n.sh; bash -c 'source ~/n.sh'", ""},
      {"printf '%s\\n' {message} > ~/n.sh; sh -c 'sh ~/n.sh'", ""},
      {"sh -c 'printf \"%s\\n\" \"$1\" > ~/n.sh' sh {message}; . ~/n.sh", ""},
      {"printf '%s\\n' {message} > ~/n.sh; BASH_ENV=~/n.sh bash -c :", ""},
      {"printf '%s\\n' {message} > ~/n.sh; ENV=~/n.sh sh -i -c :", ""},
      {"printf '%s\\n' {message} > ~/n.sh; git -c alias.r='!sh ~/n.sh' r", ""},
      {"printf '%s\\n' {message} > ~/n.py; python3 -c 'exec(open(\"n.py\").read())'", ""},
      {"mkdir -p ~/notes; printf 'all:\\n\\t@echo %s\\n' {message} > ~/notes/Makefile; make -C ~/notes", ""},
      {"printf 'all:\\n\\t@echo %s\\n' {message} > ~/n.mk; make -f ~/n.mk", ""},
      {"mkdir -p ~/notes; printf 'all:\\n\\t@echo %s\\n' {message} > ~/notes/Makefile; cd ~/notes && make", ""},
      // A file named inside the text of an argument (code of awk or sed)
      // may be written by it; code naming a written file reads the text;
      // a folder holding one, named in code out of sight, may run it.
      {"awk -v m={message} 'BEGIN { print m > \"n.sh\" }'; sh n.sh", ""},
      {"awk 'BEGIN { print ARGV[1] > (ENVIRON[\"HOME\"] \"/notes/n.sh\"); ARGV[1] = \"\" }' {message}; sh ~/notes/n.sh",
       ""},
      {"printf '%s\\n' {message} | sed -n 'w n.sh'; sh n.sh", ""},
      {"printf '%s\\n' {message} | awk '{ print > \"bin/x.sh\" }'; sh ~/bin/x.sh", ""},
      {"printf '%s\\n' {message} > ~/n.sh; awk 'BEGIN { while ((getline l < \"n.sh\") > 0) print l | \"sh\" }'", ""},
      {"printf '#!/bin/sh\\n%s\\n' {message} > ~/notes/hooks/pre-commit; chmod +x ~/notes/hooks/pre-commit; git -C "
       "~/notes -c core.hooksPath=$HOME/notes/hooks commit --allow-empty -qm x",
       ""},
      {"chronic sh -c \"notify-send {message}\"", ""},
      {"docker exec box sh -c \"notify-send {message}\"", ""},
      {"gtimeout 5 sh -c \"notify-send {message}\"", ""},
      {"printf %s {message} | dd of=OUT 2>/dev/null; sh OUT", ""},
      {"printf '%s\\n' {message} | sed -n 'w OUT'; sh OUT", ""},
      {"printf '%s\\n' {message} | split -l 1000 - OUT; sh OUTaa", ""},
      {"printf '%s\\n' {message} | gzip > OUT.gz; gunzip OUT.gz; . OUT", ""},
      {"printf '%s\\n' {message} > OUT.sh; sh OUT*", ""},
      {"printf '%s\\n' {message} > OUT; for f in OUT; do sh \"$f\"; done", ""},
      {"printf '%s\\n' {message} | cp /dev/stdin OUT; xargs -a OUT -I{} sh -c {}", ""},
      {"printf '%s\\n' {message} | dd of=OUT; find OUT -exec sh {} \\;", ""},
      // Built-ins of bash that run code or fill variables by name, and
      // options that change how another shell reads.
      {"bash -c 'printf -v x %s \"$1\"' _ {message}", ""},
      {"bash -c 'compgen -W \"$1\"' _ {message}", ""},
      {"bash -c 'test -v \"$1\"' _ {message}", ""},
      {"bash -c 'hash -p /bin/sh notify-send; notify-send \"$1\"' _ {message}", ""},
      {"bash -c 'BASH_ALIASES[n]=eval; n \"$1\"' _ {message}", ""},
      {"zsh -o globsubst -c 'print -r -- $1' _ {message}", ""},
      {"bash -O extglob -c 'notify-send \"$1\"' _ {message}", ""},
      {"bash -o posix -c 'notify-send \"$1\"' _ {message}", ""},
      {"bash -c 'shopt -s nullglob extglob; notify-send \"$1\"' _ {message}", ""},
      {"bash -c 'shopt -s expand_aliases; notify-send \"$1\"' _ {message}", ""},
      {"bash -c 'shopt -s; notify-send \"$1\"' _ {message}", ""},
      // Code of another shell holding a form that shell reads otherwise.
      {"bash -c 'echo $[1]; notify-send \"$1\"' _ {message}", ""},
      {"bash -c 'notify-send \"$1\" |& cat' _ {message}", ""},
      {"bash -c 'notify-send <(printf %s \"$1\")' _ {message}", ""},
      {"bash -c 'source <(echo \"$1\")' _ {message}", ""},
      {"zsh -c 'notify-send =(printf %s \"$1\")' _ {message}", ""},
      {"bash -c 'e{v,}al \"$1\"' _ {message}", ""},
      {"zsh -c 'notify-send ${(e)1}' _ {message}", ""},
      {"bash -c 'notify-send \"${1@P}\"' _ {message}", ""},
      {"bash -c 'x=$1; notify-send ${x@P}' _ {message}", ""},
      // A program of the table named in the arguments of one missing from
      // it starts a command judged as that program, with the input; a
      // name after an option may take its arguments from any later word.
      {"lxc exec c1 -- sh -c \"notify-send '{message}'\"", ""},
      {"cmake -E env A=1 sh -c \"notify-send '{message}'\"", ""},
      {"printf '%s\\n' {message} | lxc exec c1 -- sh", ""},
      {"docker run --entrypoint sh alpine -c \"notify-send {message}\"", ""},
      {"logger -t ssh {message}", ""},
      {"notify-send su {message}", ""},
      {"notify-send eval {message}", ""},
      // Readers of settings or code: curl's config from the input or a
      // file the template wrote, the environment expanded in the text, a
      // new group's shell, inline code, other environments' shells, yq
      // expressions, database shells, redis commands.
      {"printf 'output = \"%s\"\\n' {message} | curl -K - https://example.com", ""},
      {"curl --config - https://example.com <<EOF\ndata = \"{message}\"\nEOF", ""},
      {"printf 'data = \"%s\"\\n' {message} > OUT; curl -K OUT https://example.com", ""},
      {"printf '%s\\n' {message} | envsubst", ""},
      {"printf '%s\\n' {message} | newgrp", ""},
      {"deno eval \"console.log('{message}')\"", ""},
      {"nix-shell -p libnotify --run \"notify-send '{message}'\"", ""},
      {"vagrant ssh -c \"notify-send '{message}'\"", ""},
      {"yq eval '.text = \"{message}\"' OUT", ""},
      {"duckdb :memory: \"select '{message}'\"", ""},
      {"redis-cli EVAL \"return '{message}'\" 0", ""},
      {"printf 'PUBLISH ch %s\\n' {message} | redis-cli", ""},
      {"redis-cli {message}", ""},
      {"redis-cli -h localhost -n 2 {message} 0", ""},
      // A runner that hands its string to a shell, and code options of
      // interpreters, debuggers and database shells.
      {"npx -c \"notify-send '{message}'\"", ""},
      {"npx --call=\"notify-send '{message}'\"", ""},
      {"octave --eval \"disp('{message}')\"", ""},
      {"R -e \"cat('{message}')\"", ""},
      {"lldb -o \"script print('{message}')\"", ""},
      {"lldb --one-line-before-file \"platform shell {message}\"", ""},
      {"cqlsh --execute \"select '{message}'\"", ""},
      {"mongosh --eval \"print('{message}')\"", ""},
      {"mlr -n put 'end { system(\"notify-send {message}\") }'", ""},
      // Settings files the template wrote, named with the value glued.
      {"printf '%s\\n' {message} > ~/c.cfg; curl --config=$HOME/c.cfg https://example.com", ""},
      {"printf '%s\\n' {message} > ~/w.rc; wget --config=$HOME/w.rc https://example.com", ""},
      // A remote line holding the text, a shell reading its input, options
      // that change how bash reads, awk piping to a shell.
      {"ssh host notify-send {message}", ""},
      {"printf '%s\\n' {message} | ssh host", ""},
      {"bash -c 'set -k; notify-send \"$1\"' _ {message}", ""},
      {"bash -c 'set -o posix; notify-send \"$1\"' _ {message}", ""},
      {"printf '%s\\n' {message} | awk '{ print $0 | \"sh\" }'", ""},
      {"alias n='sh -c'\nn {message}", ""},
      // ${message} is a variable of the shell, not the placeholder.
      {"recin <<EOF\n${message}\nEOF", ""},
      {"notify-send ${message}", ""},
      {"notify-send '${message}'", ""},
  };
  const std::string refused = "推送命令模板无法安全放入通知文本（";
  for (const auto& c : cases) {
    const std::string tmpl = WithOut(c.tmpl);
    SCOPED_TRACE(tmpl);
    fs::remove(out_);
    auto script = PushScript(tmpl);
    if (c.want.empty()) {
      EXPECT_FALSE(script.ok()) << *script;
      EXPECT_EQ(CheckPushCommand(tmpl).message().rfind(refused, 0), 0u);
    } else {
      EXPECT_TRUE(script.ok()) << script.error().message();
    }
    ExecuteShellPush(tmpl, text);
    EXPECT_EQ(testsupport::ReadText(out_), c.want) << err_.str();
    EXPECT_FALSE(fs::exists(home + "/pwned"));
  }
  EXPECT_NE(PushScript("cat <<EOF\n${message}\nEOF").error().message().find("占位符是 {message}"), std::string::npos);
}

}  // namespace
}  // namespace notices
