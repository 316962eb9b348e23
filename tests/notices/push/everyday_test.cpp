// Templates a user writes every day, run with hostile texts: each is
// accepted and every program gets exactly what it gets with a plain word
// in place of the text.
#include <gtest/gtest.h>

#include "notices/push/push_fixture.h"

namespace notices {
namespace {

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

// The whole everyday list runs through one Deliver call, so a single refused template or one
// program receiving other bytes fails this test. The list includes templates with no placeholder
// at all, such as "notify-send Channel", "logger -t channel" and "./notify.sh", and ones that read
// the text only through "$1", "$@" or $MIVOCLI_NOTICE_TEXT, so acceptance cannot hinge on
// {message} appearing.
TEST_F(EverydayPushTemplates, DeliverTheTextExactly) { Deliver(kEverydayTemplates); }

// Programs and scripts run by their path, more than once, or two of one
// folder whose names share a start: naming a program to run writes
// nothing.
TEST_F(EverydayPushTemplates, ProgramsRunByTheirPathDeliverToo) {
  // The bin folder sits under the test's own directory, which becomes HOME below. That way
  // "~/bin/..." and "$HOME/bin/..." in the templates name the same programs as the absolute paths
  // built from bin.
  const std::string home = dir_.path(), bin = home + "/bin";
  // The override is declared before Deliver runs so the changed child environment is in effect for
  // every template in this test.
  effects::Override fx;
  // The current child environment is copied first, so only HOME differs from what other push tests
  // see and everything else the shell needs stays in place.
  auto env = platform::GetConfig()->child_env;
  env["HOME"] = home;
  // Tilde and $HOME expansions in the templates resolve to this test's folder only once child_env
  // is replaced with the copy carrying the new HOME.
  fx.config(&platform::Config::child_env, env);
  Program(bin + "/notify.sh", "printf 'notify.sh %s:' \"$#\"; printf '[%s]' \"$@\"; printf '\\n'");
  // notify-send2 shares a start with notify-send, which the templates below also name. A template
  // naming one must be judged and run as that program, not taken for the other.
  Program(bin + "/notify-send2", "printf 'notify-send2 %s:' \"$#\"; printf '[%s]' \"$@\"; printf '\\n'");
  // Each template runs a program two or more times or runs two programs of one folder, in these
  // spellings: a tilde path, a quoted $HOME path, ./ after cd, sh given the script, and behind
  // nohup, timeout, [ -x ] and command -v. Every form must be accepted and must deliver the text
  // unchanged to every run.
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
  // Most of these templates also appear in doors_test among the data cases, so both tests hold
  // them to exact delivery. A test with [ or test, a length via ${#1}, a substring or replacement
  // of $1 inside bash -c, and a variable filled from a command substitution all treat the text as
  // a value, never as code. The last template never names the placeholder and reads the text only
  // through "$1".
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
  // The text reaches the program these runners start only as an argument, on the input or as $1 of
  // a literal sh -c or bash -c. In doors_test the same runners are refused when the text is
  // spliced into the code string itself, for example lxc exec with "notify-send '{message}'"
  // inside sh -c. Here only the place of {message} differs. The bash options and shopt settings
  // used here are ones this list expects to pass, unlike those refused in doors_test, such as -O
  // extglob, -o posix and shopt -s expand_aliases.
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

}  // namespace
}  // namespace notices
