// Which words of which command are code, data or the name of a program:
// the one table the judge (push_judge.cpp) follows. A program not in it
// takes every argument and its input as data.
#include <string_view>

#include "notices/push_rules.h"

namespace notices::push {
namespace {

// Options are written as they are given; "--arg:2" takes two words.
constexpr Rule kRules[] = {
    // Shells of the sh language: -c CODE NAME ARGS, FILE ARGS, or the code
    // on their input (-s, or no operand). CODE is read and judged.
    {"sh dash ash bash rbash ksh ksh93 mksh lksh oksh pdksh zsh yash posh hush", Kind::Shell,
     "-o +o -O +O --rcfile --init-file", "-c", "", ""},
    // Other languages: the word after a code option (or the first operand
    // where marked) is code; a first operand otherwise is the script; no
    // script and no code: the input is code.
    {"fish csh tcsh nu elvish xonsh pwsh rc es", Kind::Interpreter, "", "-c --command", "", ""},
    {"python python2 python3 pypy pypy3", Kind::Interpreter, "-W -X -Q", "-c", "-m", ""},
    {"perl", Kind::Interpreter, "-I -l -0 -x", "-e -E -M -m", "", ""},
    {"ruby", Kind::Interpreter, "-I -r -C -E", "-e", "", ""},
    {"node nodejs", Kind::Interpreter, "-r --require --import", "-e --eval -p --print", "", ""},
    {"php", Kind::Interpreter, "-c -d -z", "-r -B -R -E -F", "", ""},
    {"lua luajit", Kind::Interpreter, "-l", "-e", "", ""},
    {"osascript Rscript", Kind::Interpreter, "", "-e", "", ""},
    {"dc", Kind::Interpreter, "", "-e --expression", "-f --file", ""},
    {"awk gawk mawk nawk", Kind::Interpreter, "-v -F --assign --field-separator", "-e --source", "-f --file",
     "operand"},
    {"sed gsed", Kind::Interpreter, "-l --line-length", "-e --expression", "-f --file", "operand"},
    {"jq gojq", Kind::Interpreter, "--arg:2 --argjson:2 --slurpfile:2 --rawfile:2 --indent -L", "", "-f --from-file",
     "operand"},
    // Code of this very shell.
    {"eval", Kind::Eval, "", "", "", ""},
    {". source", Kind::Source, "", "", "", ""},
    {"trap", Kind::Trap, "", "", "", ""},
    {"alias", Kind::Alias, "", "", "", ""},
    // Every argument and the input are code this reader cannot follow:
    // a remote or another user's shell, a terminal recorder, a lock held
    // around a shell command, the `at` queue, arithmetic in bash.
    {"ssh su runuser script watch sg at batch crontab fc let [[ declare typeset", Kind::Code, "", "", "", ""},
    // Programs whose arguments are commands of their own language, or keys
    // typed into a terminal: a terminal multiplexer, a debugger, an editor,
    // a job runner that hands its arguments to a shell.
    {"tmux screen gdb vi vim nvim ex view emacs expect parallel", Kind::Code, "", "", "", ""},
    // Variable names, or NAME=value.
    {"export readonly local", Kind::Names, "", "", "", ""},
    {"read", Kind::Read, "-p -t -n -N -d -u -i", "", "", ""},
    {"for", Kind::For, "", "", "", ""},
    // Programs that run the command in their arguments, judged as that
    // command; their code options make a shell read the rest.
    {"env", Kind::Wrapper, "-u --unset -C --chdir", "-S --split-string", "", "-i - -0 --null --ignore-environment -v"},
    {"timeout", Kind::Wrapper, "-s --signal -k --kill-after", "", "", "--preserve-status --foreground -v -p", 1},
    {"nice", Kind::Wrapper, "-n --adjustment", "", "", ""},
    {"nohup setsid unbuffer torsocks proxychains proxychains4 fakeroot dbus-run-session catchsegv systemd-cat "
     "builtin coproc",
     Kind::Wrapper, "", "", "", "-c -f -w -p -q --fork --wait --ctty"},
    {"stdbuf", Kind::Wrapper, "-i -o -e --input --output --error", "", "", ""},
    // Schedulers, limits and sandboxes: the command follows their options
    // (and the mask or priority of taskset and chrt); an option not listed
    // makes them refuse a command that receives the text.
    {"taskset", Kind::Wrapper, "", "", "-p --pid", "-a -c --all-tasks --cpu-list", 1},
    {"chrt", Kind::Wrapper, "-T -P -D --sched-runtime --sched-period --sched-deadline", "", "-p --pid -m --max",
     "-b -f -o -r -i -d -R -a -v --batch --fifo --other --rr --idle --deadline --reset-on-fork --all-tasks", 1},
    {"unshare", Kind::Wrapper, "", "", "",
     "-m -u -i -n -p -U -C -T -f -r --mount --uts --ipc --net --pid --user --cgroup --time --fork "
     "--map-root-user --map-current-user --mount-proc --kill-child"},
    {"nsenter", Kind::Wrapper, "-t --target -S --setuid -G --setgid", "", "",
     "-a -m -u -i -n -p -U -C -T -r -w -F --all --mount --uts --ipc --net --pid --user --cgroup --time"},
    {"numactl", Kind::Wrapper, "-N -m -C -p -i --cpunodebind --membind --physcpubind --preferred --interleave", "",
     "-H -s --hardware --show", "-l --localalloc"},
    {"systemd-run", Kind::Wrapper,
     "-u --unit -p --property -M --machine -H --host -E --setenv --description --slice --uid --gid "
     "--working-directory",
     "", "", "--user --system --scope -t --pty -P --pipe -q --quiet --wait -G --collect -d --same-dir --no-block"},
    {"runcon", Kind::Wrapper, "", "", "", "", 1},
    {"prlimit setpriv firejail bwrap xvfb-run dbus-launch systemd-inhibit cgexec nocache trickle", Kind::Wrapper, "",
     "", "", ""},
    {"sudo", Kind::Wrapper,
     "-u --user -g --group -h --host -p --prompt -C --close-from -D --chdir -r --role -t --type -U --other-user "
     "-T --command-timeout -R --chroot",
     "-s --shell -i --login", "-l --list -v --validate -k -K -V -e --edit",
     "-A -b -E -H -n -P -S --preserve-env --askpass --background --set-home --non-interactive --stdin"},
    {"doas", Kind::Wrapper, "-u -C", "-s", "", "-n -L"},
    {"pkexec", Kind::Wrapper, "--user", "", "", "--keep-cwd --disable-internal-agent"},
    {"exec", Kind::Wrapper, "-a", "", "", "-c -l"},
    {"command", Kind::Wrapper, "", "", "-v -V", "-p"},
    {"time", Kind::Wrapper, "-f --format -o --output", "", "", "-p -a -v -q --portability --append --verbose"},
    {"chroot", Kind::Wrapper, "--userspec --groups", "", "", "--skip-chdir", 1},
    {"ionice", Kind::Wrapper, "-c --class -n --classdata -p -P -u", "", "", "-t --ignore"},
    {"strace ltrace", Kind::Wrapper, "-o -e -p -s -u -E -a -b -I -O -P -S -X", "", "", "-f -ff -q -qq -c -C -t -tt -T"},
    {"flock", Kind::Wrapper, "-w --timeout -E --conflict-exit-code", "-c --command", "",
     "-s -x -e -n -u -o -F --shared --exclusive --nonblock --unlock --close --no-fork", 1},
    {"xargs", Kind::Xargs, "-a --arg-file -d --delimiter -E -L --max-lines -n --max-args -P --max-procs -s --max-chars",
     "-I -i --replace", "", "-0 --null -r --no-run-if-empty -t --verbose -p --interactive -x --exit -o --open-tty"},
    {"find", Kind::Find, "", "", "", ""},
    {"busybox", Kind::Busybox, "", "", "", ""},
};

}  // namespace

const Rule* FindRule(std::string_view program) {
  for (const Rule& r : kRules)
    if (OptionWords(r.names, program) == 1) return &r;
  return nullptr;
}

// Also finds a program in a rule's names.
int OptionWords(std::string_view list, std::string_view option) {
  while (!list.empty()) {
    const size_t sp = list.find(' ');
    const std::string_view entry = list.substr(0, sp);
    if (entry == option) return 1;
    if (entry.size() == option.size() + 2 && entry.starts_with(option) && entry[option.size()] == ':')
      return entry.back() - '0';
    if (sp == std::string_view::npos) break;
    list.remove_prefix(sp + 1);
  }
  return 0;
}

}  // namespace notices::push
