// Forms a stranger tried against the push check without reading it:
// runners reached through their subcommand groups, options after ssh's
// host, make given the text however quoted, and readers of code the table
// lacked. Each is refused, or delivers exactly.
#include <gtest/gtest.h>

#include "notices/push/push_fixture.h"

namespace notices {
namespace {

class StrangerDoors : public PushDoorsTest {
 protected:
  void SetUp() override {
    PushDoorsTest::SetUp();
    // docker [compose|container] run|exec [options] NAME COMMAND..., and
    // ssh HOST [options] [COMMAND...], as the real ones run them.
    Stand("docker",
          "case $1 in compose|container) shift;; esac; shift\n"
          "while :; do case $1 in -T|-i|-t|-d|--rm|--oom-kill-disable) shift;; -e|-u|-w) shift 2;; *) break;; esac; "
          "done\nshift; exec \"$@\"");
    Stand("ssh",
          "shift; while :; do case $1 in -p|-l|-i|-o) shift 2;; -*) shift;; *) break;; esac; done\n"
          "if [ $# -gt 0 ]; then exec sh -c \"$*\"; fi; exec sh");
  }
  void Stand(const std::string& name, const std::string& body) {
    std::ofstream(bin + "/" + name) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(bin + "/" + name, fs::perms::owner_all);
  }
};

TEST_F(StrangerDoors, RunnersMakeAndReadersTheyFound) {
  Check({
      // Subcommand groups and subcommands a runner's row did not list:
      // the same runner, or judged as a program the table lacks.
      {"printf '%s\\n' {message} | docker container run -i --rm alpine", ""},
      {"docker container exec box {message}", ""},
      {"printf '%s\\n' {message} | docker compose exec -T bot sh", ""},
      {"docker compose exec bot {message}", ""},
      {"docker compose run --rm bot sh -c {message}", ""},
      {"printf '%s\\n' {message} | docker-compose run -T bot", ""},
      {"printf '%s\\n' {message} | podman compose exec -T bot sh", ""},
      {"printf '%s\\n' {message} | podman machine ssh", ""},
      {"printf '%s\\n' {message} | adb exec-in sh", ""},
      {"adb exec-in log -t chat {message}", ""},
      {"printf '%s\\n' {message} | limactl sh default", ""},
      {"printf '%s\\n' {message} | heroku run:inside web.1 bash", ""},
      {"printf '%s\\n' {message} | kubectl alpha debug -i pod --image=busybox", ""},
      // ssh reads options after its host; an empty line is no command.
      {"printf '%s\\n' {message} | ssh pi -p 2222", ""},
      {"printf '%s\\n' {message} | ssh pi -l alice -T", ""},
      {"printf '%s\\n' {message} | ssh pi ''", ""},
      // make takes any operand holding the text as NAME=value.
      {"make -C ~/mk notify \"MSG={message}\"", ""},
      {"make -C ~/mk notify 'MSG='{message}", ""},
      {"make -C ~/mk notify M\"\"SG={message}", ""},
      {"make -C ~/mk notify {message}", ""},
      {"printf '%s\\0' {message} | xargs -0 make -C ~/mk notify", ""},
      {"bmake -C ~/mk MSG={message}", ""},
      // Readers of code.
      {"printf '%s\\n' {message} | brush", ""},
      {"sqlcmd -Q \"insert into log values('{message}')\"", ""},
      {"elixir -e \"IO.puts(~s({message}))\"", ""},
      {"printf '%s\\n' {message} | apptainer shell img.sif", ""},
      {"i3-msg exec {message}", ""},
      {"hyprctl dispatch exec {message}", ""},
      {"printf '%s\\n' {message} | sbcl --script", ""},
      {"printf '%s\\n' {message} | split --filter='sh -s' -", ""},
      {"printf '%s\\n' {message} | snap run --shell chat", ""},
      {"lima logger -t chat {message}", ""},
      {"qdbus org.kde.konsole /Sessions/1 sendText {message}", ""},
      {"aws ecs execute-command --cluster c --task t --interactive --command \"logger {message}\"", ""},
      {"herbstclient spawn notify-send {message}", ""},
      {"printf '%s\\n' {message} | erb", ""},
      {"git grep -O{message} x", ""},
      {"RSYNC_CONNECT_PROG={message} rsync rsync://h/x .", ""},
      // Delivered exactly: a written-out command in a compose service, a
      // flag of docker run, options after ssh's host with a written-out
      // line.
      {"docker compose exec -T bot notify-send {message}", t},
      {"docker run --rm --oom-kill-disable alpine notify-send {message}", t},
      {"printf '%s\\n' {message} | ssh pi -p 2222 recin", text + "\n"},
  });
}

}  // namespace
}  // namespace notices
