// Templates delivered exactly or refused before anything runs: forms the
// shell reads its own way, second interpreters, the reasons given, and
// every door into code the judge knows.
#include <gtest/gtest.h>

#include "notices/push/push_fixture.h"

namespace notices {
namespace {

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
TEST_F(PushDoorsTest, TheTextGoesWhereItsProgramReadsDataAndNowhereElse) {
  Check({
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
  });
  EXPECT_NE(PushScript("cat <<EOF\n${message}\nEOF").error().message().find("占位符是 {message}"), std::string::npos);
}

}  // namespace
}  // namespace notices
