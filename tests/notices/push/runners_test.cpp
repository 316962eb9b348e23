// Runners by kind: containers and machines that run a command word by
// word (or a shell, given none), remote shells and queues that join their
// words into a line a shell reads, and runners that pass their input on
// to the command they start.
#include <gtest/gtest.h>

#include "notices/push/push_fixture.h"

namespace notices {
namespace {

class RunnerDoors : public PushDoorsTest {};

// Each refused before anything runs: the text reaches a shell's input,
// a remote line, or the command name's place.
TEST_F(RunnerDoors, RefuseTheTextWhereItBecomesCode) {
  std::string unknown;
  for (int k = 0; k < 60; ++k) unknown += " -Z";
  Check({
      // With no command a local runner starts a shell (or attaches to the
      // container's own program), which reads the input.
      {"printf '%s\\n' {message} | docker run -i --rm alpine", ""},
      {"printf '%s\\n' {message} | podman run -i --rm alpine", ""},
      {"printf '%s\\n' {message} | docker start -ai box", ""},
      {"printf '%s\\n' {message} | docker attach box", ""},
      {"printf '%s\\n' {message} | kubectl attach -i pod", ""},
      {"printf '%s\\n' {message} | kubectl run tmp -i --rm --image=alpine", ""},
      {"printf '%s\\n' {message} | kubectl debug -i pod --image=busybox", ""},
      {"printf '%s\\n' {message} | lxc shell box", ""},
      {"printf '%s\\n' {message} | incus shell box", ""},
      {"printf '%s\\n' {message} | multipass shell vm", ""},
      {"printf '%s\\n' {message} | lxc-attach -n box", ""},
      {"printf '%s\\n' {message} | systemd-nspawn -q -D /srv/c", ""},
      {"printf '%s\\n' {message} | schroot -c sid", ""},
      {"printf '%s\\n' {message} | toolbox enter", ""},
      {"printf '%s\\n' {message} | machinectl shell alice@", ""},
      {"printf '%s\\n' {message} | pkexec", ""},
      {"printf '%s\\n' {message} | run0", ""},
      {"printf '%s\\n' {message} | host-spawn", ""},
      {"printf '%s\\n' {message} | distrobox enter box", ""},
      // Their command is judged as itself: the text as its name, a shell
      // reading the input, code given to an entrypoint.
      {"docker exec box {message}", ""},
      {"docker run --rm alpine {message}", ""},
      {"kubectl exec pod -c main -- {message}", ""},
      {"printf '%s\\0' {message} | xargs -0 docker exec box", ""},
      {"printf '%s\\n' {message} | docker exec -i box sh", ""},
      {"docker run --rm --entrypoint=sh alpine -c \"notify-send {message}\"", ""},
      {"docker exec --privileged {message} notify-send x", ""},
      // Options it does not know may each take a value: the text may be
      // the command's name.
      {"docker exec -Z box notify-send {message}", ""},
      {"docker exec" + unknown + " box notify-send {message}", ""},
      // Remote shells and queues: the text inside the line, or on the input
      // of a shell started with no command.
      {"adb shell cmd notification post -S bigtext -t 频道 chat {message}", ""},
      {"adb shell log -t chat {message}", ""},
      {"adb shell sh -c 'log -t chat \"$1\"' sh {message}", ""},
      {"adb -s emulator-5554 shell log -t chat {message}", ""},
      {"adb -d shell log -t chat {message}", ""},
      {"adb exec-out log -t chat {message}", ""},
      {"printf '%s\\n' {message} | adb shell", ""},
      {"printf '%s\\n' {message} | adb -s emulator-5554 exec-out", ""},
      {"autossh -M 0 pi logger -t chat {message}", ""},
      {"dbclient pi logger -t chat {message}", ""},
      {"rsh pi logger -t chat {message}", ""},
      {"mosh pi -- logger -t chat {message}", ""},
      {"heroku run -a app logger -t chat {message}", ""},
      {"limactl shell default logger -t chat {message}", ""},
      {"pueue add -- notify-send 频道 {message}", ""},
      {"watchexec -- notify-send {message}", ""},
      {"watchexec -e txt notify-send {message}", ""},
      {"printf '%s\\n' {message} | autossh -M 0 pi", ""},
      {"printf '%s\\n' {message} | dbclient pi", ""},
      {"printf '%s\\n' {message} | limactl shell default", ""},
      {"printf '%s\\0' {message} | xargs -0 adb shell log -t chat", ""},
      {"printf '%s\\n' {message} | adb {message}", ""},
      {"docker {message} box notify-send x", ""},
      // Without a shell, watchexec's words are a command of their own.
      {"watchexec -n -- {message}", ""},
      {"watchexec --shell=none -- {message}", ""},
      // Runners that pass their input on to the command they start.
      {"printf '%s\\n' {message} | find ~/inbox -maxdepth 0 -exec sh \\;", ""},
      {"printf '%s\\n' {message} | find ~/inbox -maxdepth 0 -execdir sh \\;", ""},
      {"printf '%s\\n' {message} | find ~/inbox -maxdepth 0 -ok sh \\;", ""},
      {"printf '%s\\n' {message} | xargs -a ~/notes.txt sh -s", ""},
      {"printf '%s\\n' {message} | xargs --arg-file ~/notes.txt sh -s", ""},
      {"printf '%s\\n' {message} | socat - EXEC:sh", ""},
      {"printf '%s\\n' {message} | socat - exec:'sh -s',pty", ""},
      {"printf '%s\\n' {message} | socat STDIO SYSTEM:sh", ""},
      {"socat - SYSTEM:'notify-send {message}'", ""},
      {"socat - EXEC:'notify-send {message}'", ""},
      {"socat - {message}", ""},
      {"printf '%s\\n' {message} | socat - EXEC:\"$HOME/../../bin/sh\"", ""},
      {"printf '%s\\n' {message} | socat - 'SYSTEM:sh -s'", ""},
  });
}

// Stand-ins that do what the real runners do with their words and input:
// docker (its options, an entrypoint, then the image or container), adb
// (a device's shell reading the joined words), autossh and dbclient (as
// ssh), and log (Android's, recording like logger).
class RunnersDeliver : public EverydayPushTemplates {
 protected:
  void SetUp() override {
    EverydayPushTemplates::SetUp();
    const std::string bin = dir_.path() + "/bin";
    Program(bin + "/docker",
            "shift; ep=\n"
            "while :; do case $1 in\n"
            "  --entrypoint) ep=$2; shift 2;; --entrypoint=*) ep=${1#*=}; shift;;\n"
            "  -e) export \"$2\"; shift 2;; -u|-w|--name|--network) shift 2;; -*) shift;; *) break;; esac; done\n"
            "shift\n"
            "if [ -n \"$ep\" ]; then exec \"$ep\" \"$@\"; fi\n"
            "exec \"$@\"");
    Program(bin + "/adb",
            "while case $1 in -s|-t|-H|-P) shift;; -*) ;; *) false;; esac; do shift; done\n"
            "shift; exec sh -c \"$*\"");
    Program(bin + "/autossh", "[ \"$1\" = -M ] && shift 2; exec ssh \"$@\"");
    Program(bin + "/dbclient", "exec ssh \"$@\"");
    Recorder(bin + "/log", "named-input");
  }
};

TEST_F(RunnersDeliver, TheirCommandsAndWrittenOutRemoteLines) {
  Deliver({
      "docker exec -i box notify-send 频道 {message}",
      "docker exec -u 1000 -w /tmp box notify-send {message}",
      "podman exec desk notify-send {message}",
      "kubectl exec -n tools pod -c main -- notify-send 频道 {message}",
      "docker run --rm --entrypoint sh alpine -c 'notify-send \"$1\"' sh {message}",
      "docker run --rm -e MSG={message} alpine sh -c 'notify-send \"$MSG\"'",
      "printf '%s\\n' {message} | docker exec -i box logger -t chat",
      "printf '%s\\n' {message} | adb shell log -t chat",
      "printf '%s\\n' {message} | adb -s emulator-5554 shell log -t chat",
      "printf '%s\\n' {message} | adb -d exec-out log -t chat",
      "printf '%s\\n' {message} | autossh -M 0 pi logger -t chat",
      "printf '%s\\n' {message} | dbclient pi logger -t chat",
      "printf '%s\\n' {message} | find . -maxdepth 0 -exec logger -t chat \\;",
      "printf '%s\\n' {message} | xargs -a /dev/null logger -t chat",
      "logger -t docker {message}",
      "printf '%s\\n' {message} | logger -t adb",
  });
}

}  // namespace
}  // namespace notices
