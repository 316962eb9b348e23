// Readers of code the judge knows by their kind (shells, evaluators, SQL
// shells, keystroke typers, task runners, git's filters), functions that
// run the words of their call ("$@"), sqlite3's readfile() of a written
// file, and process substitution, which /bin/sh cannot read.
#include <gtest/gtest.h>

#include "notices/push/push_fixture.h"

namespace notices {
namespace {

// The door fixture, under a name of this file.
class ReaderDoorsTest : public PushDoorsTest {};

// The doors, one row each: the text reaches code through an argument, a
// code option, the input or a script the template wrote.
TEST_F(ReaderDoorsTest, ReadersOfCodeByTheirKindAreRefused) {
  Check({
      // Shells reading their input or their code option.
      {"printf '%s\\n' {message} | loksh", ""},
      {"printf '%s\\n' {message} | osh", ""},
      {"printf '%s\\n' {message} | sash", ""},
      {"printf '%s\\n' {message} | ysh", ""},
      {"printf '%s\\n' {message} | execlineb", ""},
      {"loksh -c {message}", ""},
      {"osh -c {message}", ""},
      {"ysh -c {message}", ""},
      {"sash -c {message}", ""},
      {"execlineb -c {message}", ""},
      // Evaluators: a code option (emacsclient -e evaluates every operand),
      // the input, a script the template wrote.
      {"emacsclient -e \"(alert \\\"{message}\\\")\"", ""},
      {"emacsclient --eval \"(message \\\"{message}\\\")\"", ""},
      {"emacsclient -e '(ignore)' {message}", ""},
      {"festival -b \"(SayText \\\"{message}\\\")\"", ""},
      {"printf '%s\\n' {message} | festival --pipe", ""},
      {"printf '%s\\n' {message} | festival", ""},
      {"festival --tts {message}", ""},
      {"festival --tts \"(SayText \\\"{message}\\\")\"", ""},
      {"printf '(SayText \"%s\")\\n' {message} > ~/say.scm && festival -b ~/say.scm", ""},
      {"sbcl --eval \"(print \\\"{message}\\\")\"", ""},
      {"printf '%s\\n' {message} | sbcl", ""},
      {"ipython -c \"print('{message}')\"", ""},
      {"printf '%s\\n' {message} | ipython", ""},
      {"ts-node -e \"console.log('{message}')\"", ""},
      {"printf '%s\\n' {message} | ts-node", ""},
      {"printf '%s\\n' {message} | tcc -run -", ""},
      {"printf '%s\\n' {message} > ~/n.c && tcc -run ~/n.c", ""},
      {"printf '%s\\n' {message} | nix repl", ""},
      // SQL shells: their arguments and input are statements.
      {"pgcli -e \"insert into log values ('{message}')\"", ""},
      {"printf '%s\\n' {message} | pgcli mydb", ""},
      {"litecli ~/log.db -e \"insert into log values ('{message}')\"", ""},
      {"printf '%s\\n' {message} | litecli ~/log.db", ""},
      {"usql pg://localhost/db -c \"insert into log values ('{message}')\"", ""},
      {"printf '%s\\n' {message} | usql pg://localhost/db", ""},
      {"clickhouse-client --query \"insert into log values ('{message}')\"", ""},
      {"printf '%s\\n' {message} | clickhouse-client", ""},
      // Keystroke typers: into whatever window or pane has the focus.
      {"printf 'type %s\\n' {message} | dotool", ""},
      {"xte \"str {message}\"", ""},
      {"printf 'str %s\\n' {message} | xte", ""},
      {"zellij action write-chars {message}", ""},
      {"kitten @ send-text {message}", ""},
      // Task runners putting their arguments into shell lines.
      {"just notify {message}", ""},
      {"task notify -- {message}", ""},
      {"task notify MSG={message}", ""},
      // git's filters and send-email's commands.
      {"git filter-branch --msg-filter \"echo {message}\" HEAD", ""},
      {"git filter-branch --env-filter \"X={message}\" HEAD", ""},
      {"git filter-branch --tree-filter \"echo {message} > f\" HEAD", ""},
      {"git send-email --to-cmd \"echo {message}\" p.patch", ""},
      {"git send-email --cc-cmd \"echo {message}\" p.patch", ""},
  });
}

// A function running "$@" is judged as its call: the text as the call's
// command, or reaching code through it, stays refused, and so does a body
// whose $@ cannot be followed.
TEST_F(ReaderDoorsTest, FunctionsRunningTheirCallAreJudgedAsTheCall) {
  const std::string retry = "retry() { for i in 1 2 3; do \"$@\" && return 0; sleep 1; done; return 1; }; ";
  Check({
      {retry + "retry {message}", ""},
      {retry + "retry sh -c {message}", ""},
      {"retry() { until \"$@\"; do sleep 1; done; }; retry sh -c {message}", ""},
      {"quiet() { \"$@\" >/dev/null 2>&1; }; quiet bash -c {message}", ""},
      {"run() { \"$@\" || logger -t chat \"failed: $1\"; }; run {message}", ""},
      {"run() { \"$@\"; }; printf '%s\\n' {message} | run sh", ""},
      {"run() { timeout 5 \"$@\"; }; run sh -c {message}", ""},
      {"f() { \"$@\"; }; g() { f \"$@\"; }; g {message}", ""},
      // $@ moved, joined or split: not followed.
      {"f() { shift; \"$@\"; }; f x ~/bin/notify.sh {message}", ""},
      {"f() { set -- x; \"$@\"; }; f ~/bin/notify.sh {message}", ""},
      {"f() { \"$*\"; }; f ~/bin/notify.sh {message}", ""},
      {"f() { $@; }; f ~/bin/notify.sh {message}", ""},
      // Called otherwise than as a command, or "$@" outside a function.
      {"f() { \"$@\"; }; sh -c 'f x'; f ~/bin/notify.sh {message}", ""},
      {"f() { \"$@\"; }; \"$@\"", ""},
      // Self-calls end.
      {"f() { \"$@\"; f \"$@\"; }; f ~/bin/notify.sh {message}", ""},
      // Delivered: the call's first word is the command.
      {retry + "retry ~/bin/notify.sh {message}", t},
      {"f() { \"$@\"; }; g() { f \"$@\"; }; g ~/bin/notify.sh {message}", t},
      {"quiet() { \"$@\" >/dev/null 2>&1; }; quiet ~/bin/notify.sh {message}", t},
      {"twice() {\n  # once more on failure }\n  \"$@\" || \"$@\"\n}\ntwice ~/bin/notify.sh {message}", t},
  });
}

// readfile() gives a written file's bytes to sqlite3 as a value; a command
// of its shell naming the file, or a statement that runs or writes values
// elsewhere, stays refused.
class SqliteReadfileTest : public PushDoorsTest {
 protected:
  void SetUp() override {
    PushDoorsTest::SetUp();
    fs::create_directories(home + "/inbox");
    std::ofstream(bin + "/sqlite3") << "#!/bin/sh\nprintf '[%s]' \"$(cat \"$HOME/inbox/last.txt\")\" >> '" << out_
                                    << "'\n";
    fs::permissions(bin + "/sqlite3", fs::perms::owner_all);
  }
};

TEST_F(SqliteReadfileTest, ReadsAWrittenFileAsAValueOnly) {
  const std::string write = "printf '%s' {message} > ~/inbox/last.txt && sqlite3 ~/log.db ";
  Check({
      {write + "\"insert into log(t) values(readfile('$HOME/inbox/last.txt'))\"", t},
      {write + "\"INSERT INTO log(t) VALUES (readfile('$HOME/inbox/last.txt'))\"", t},
      {write + "\".read $HOME/inbox/last.txt\"", ""},
      {write + "\".import $HOME/inbox/last.txt log\"", ""},
      {write + "\".output $HOME/.bashrc\" \"select readfile('$HOME/inbox/last.txt')\"", ""},
      {write + "\"select writefile('$HOME/.bashrc', readfile('$HOME/inbox/last.txt'))\"", ""},
      {write + "\"select readfile('$HOME/inbox/last.txt'); .shell sh $HOME/inbox/last.txt\"", ""},
      {write + "-cmd \".shell sh $HOME/inbox/last.txt\" \"select readfile('$HOME/inbox/last.txt')\"", ""},
  });
}

// Process substitution: /bin/sh cannot read it, bash code keeps its rule.
TEST_F(ReaderDoorsTest, ProcessSubstitutionInShCodeIsRefused) {
  Check({
      {"printf '%s\\n' {message} | tee >(logger -t chat)", ""},
      {"logger -t chat <(printf '%s\\n' {message})", ""},
      {"sh -c 'printf \"%s\\n\" \"$1\" | tee >(logger -t chat)' sh {message}", ""},
      {"bash -c 'printf \"%s\\n\" \"$1\" | tee >(logger -t chat)' bash {message}", ""},
  });
}

// Everyday forms of these programs: "$@" wrappers, sqlite3 reading a
// written file, festival speaking text, git and task with data.
class EverydayReaders : public EverydayPushTemplates {
 protected:
  void SetUp() override {
    EverydayPushTemplates::SetUp();
    const std::string bin = dir_.path() + "/bin";
    fs::create_directories(dir_.path() + "/inbox");
    // What sqlite3 would store: its arguments and the file readfile() reads.
    Program(bin + "/sqlite3", "printf 'sqlite3:'; printf '[%s]' \"$@\" \"$(cat inbox/last.txt)\"; echo");
    // festival --tts speaks a file or its input; emacsclient -n opens a file.
    Program(bin + "/festival",
            "printf 'festival:'; printf '[%s]' \"$@\"; if [ -f \"$2\" ]; then cat \"$2\"; else cat; fi; echo");
    Program(bin + "/emacsclient", "printf 'emacsclient:'; printf '[%s]' \"$@\"; cat \"$2\"; echo");
    Recorder(bin + "/task", "named");
  }
};

TEST_F(EverydayReaders, DeliverTheTextExactly) {
  Deliver({
      "retry() { for i in 1 2 3; do \"$@\" && return 0; sleep 1; done; return 1; }; retry ./notify.sh {message}",
      "retry() { until \"$@\"; do sleep 1; done; }; retry notify-send 频道 {message}",
      "retry() { n=0; until \"$@\"; do n=$((n+1)); [ \"$n\" -ge 3 ] && return 1; sleep 1; done; }; "
      "retry logger -t chat {message}",
      "run() { \"$@\" || logger -t chat \"failed: $1\"; }; run notify-send {message}",
      "quiet() { \"$@\" >/dev/null 2>&1; }; quiet sh -c 'printf \"%s\\n\" \"$1\" >> n.log' sh {message}",
      "notify() { timeout 10 \"$@\"; }; notify notify-send 频道 {message}",
      "printf '%s' {message} > inbox/last.txt && sqlite3 data/chat.db "
      "\"insert into log(t) values(readfile('$PWD/inbox/last.txt'))\"",
      "printf '%s' {message} | festival --tts",
      "printf '%s' {message} > inbox/last.txt && festival --tts inbox/last.txt",
      "printf '%s' {message} > inbox/last.txt && emacsclient -n inbox/last.txt",
      "task add {message}",
  });
}

}  // namespace
}  // namespace notices
