// Which words of which command are code, data or the name of a program:
// the one table the judge (push/judge.cpp) follows. A program not in it
// takes every argument and its input as data.
#include <string_view>

#include "notices/push/rules.h"

namespace notices::push {
namespace {

// Options are written as they are given; "--arg:2" takes two words.
constexpr Rule kRules[] = {
    // Shells of the sh language: -c CODE NAME ARGS, FILE ARGS, or the code
    // on their input (-s, or no operand). CODE is read and judged.
    {"sh dash ash bash rbash ksh ksh93 mksh lksh oksh loksh pdksh zsh yash posh hush osh", Kind::Shell,
     "-o +o -O +O --rcfile --init-file", "-c", "", ""},
    // Other languages: the word after a code option (or the first operand
    // where marked) is code; a first operand otherwise is the script; no
    // script and no code: the input is code.
    {"fish csh tcsh nu elvish xonsh pwsh rc es ysh sash execlineb brush gash toysh mrsh murex hilbish",
     Kind::Interpreter, "", "-c --command", "", ""},
    // A module run with -m reads its arguments or input its own way (timeit
    // and code run them): code this reader cannot follow.
    {"python python2 python3 pypy pypy3 ipython ipython3", Kind::Interpreter, "-W -X -Q", "-c -m", "", ""},
    {"perl", Kind::Interpreter, "-I -x", "-e -E -M -m", "", ""},
    {"ruby", Kind::Interpreter, "-I -r -C -E", "-e", "", ""},
    {"node nodejs", Kind::Interpreter, "-r --require --import", "-e --eval -p --print", "", ""},
    {"ts-node", Kind::Interpreter, "-r --require -P --project -O --compiler-options -C --compiler --cwd",
     "-e --eval -p --print", "", ""},
    // sbcl: its options, files and input are Lisp (--script with no file
    // reads the input).
    {"sbcl", Kind::Code, "", "", "", ""},
    // tcc -run FILE compiles and runs FILE ("-": its input).
    {"tcc", Kind::Interpreter, "-o -I -L -l -D -U -B", "", "-r -run", ""},
    {"php", Kind::Interpreter, "-c -d -z", "-r -B -R -E -F", "", ""},
    {"lua luajit", Kind::Interpreter, "-l", "-e", "", ""},
    {"osascript Rscript R", Kind::Interpreter, "", "-e", "", ""},
    {"tclsh wish jimsh guile racket gjs bun qjs julia ocaml ghci runghc scala groovy jshell irb pry octave",
     Kind::Interpreter, "", "-c -e --eval", "", ""},
    {"deno", Kind::Interpreter, "", "eval -e --eval", "", ""},
    // lldb: its commands are given one by one, or in files; the program to
    // debug is no script of it.
    {"lldb", Kind::Interpreter, "-a --arch -c --core -p --attach-pid -n --attach-name -f --file",
     "-o -O -k --one-line --one-line-before-file --one-line-on-crash",
     "-s -S -K --source --source-before-file --source-on-crash", ""},
    {"dc", Kind::Interpreter, "", "-e --expression", "-f --file", ""},
    {"awk gawk mawk nawk", Kind::Interpreter, "-v -F --assign --field-separator", "-e --source", "-f --file",
     "operand awk"},
    {"sed gsed", Kind::Interpreter, "-l --line-length", "-e --expression", "-f --file", "operand sed"},
    {"jq gojq", Kind::Interpreter, "--arg:2 --argjson:2 --slurpfile:2 --rawfile:2 --indent -L", "", "-f --from-file",
     "operand"},
    // yq: its expression is an operand, or follows its eval commands.
    {"yq", Kind::Interpreter, "--arg:2 --argjson:2 --indent -I -o --output-format -p --input-format",
     "eval e eval-all ea --expression", "--from-file", "operand"},
    // Code of this very shell.
    {"eval", Kind::Eval, "", "", "", ""},
    {". source", Kind::Source, "", "", "", ""},
    {"trap", Kind::Trap, "", "", "", ""},
    // Names the shell then runs otherwise: aliases, a command's path
    // (hash -p), built-ins loaded from a file (enable -f).
    {"alias", Kind::Alias, "", "", "", ""},
    {"hash", Kind::Alias, "", "-p", "", ""},
    {"enable", Kind::Alias, "", "-f", "", ""},
    // Every argument and the input are code this reader cannot follow:
    // another user's or group's shell, a terminal recorder, a lock held
    // around a shell command, the `at` queue, arithmetic in bash, the shell
    // of another environment or machine, variables expanded in the input.
    {"su script watch sg newgrp at batch crontab fc let [[ declare typeset capsh nix-shell vagrant envsubst",
     Kind::Code, "", "", "", ""},
    // ssh: the words after the host are a command line of the remote
    // shell, whose input is ssh's; without them, that shell reads its input.
    {"ssh", Kind::Remote, "-B -b -c -D -E -e -F -I -i -J -L -l -m -O -o -p -Q -R -S -W -w", "", "-F",
     "-4 -6 -A -a -C -f -G -g -K -k -M -N -n -q -s -T -t -V -v -X -x -Y -y", 1, "", false, true},
    // Other remote shells, and queues and watchers that hand their
    // command to a shell: the words after their options (a host, a
    // subcommand) are joined into one line, as ssh's are.
    {"autossh", Kind::Remote, "-M -B -b -c -D -E -e -F -I -i -J -L -l -m -O -o -p -Q -R -S -W -w", "", "-F",
     "-4 -6 -A -a -C -f -G -g -K -k -N -n -q -s -T -t -V -v -X -x -Y -y", 1, "", false, true},
    {"dbclient", Kind::Remote, "-p -l -i -L -R -J -o -W -K -I -m -c -b -B", "", "",
     "-t -T -N -f -y -s -A -q -g -V -z -x -h", 1},
    {"rsh", Kind::Remote, "-l", "", "", "-4 -6 -d -n -x", 1},
    {"mosh", Kind::Remote, "-p --port --ssh --server --client --predict --family --bind-server", "", "",
     "-4 -6 -a -n --no-init --local --no-ssh-pty", 1},
    {"adb", Kind::Remote, "-s -t -H -P -L", "", "", "-a -d -e -n -T -x", 0, "shell exec-out exec-in"},
    {"heroku", Kind::Remote, "-a --app -s --size -e --env -r --remote --type", "", "",
     "-x --exit-code --no-tty --no-notify", 0, "run run:inside run:detached"},
    {"lima", Kind::Remote, "--workdir --shell", "", "", "", 0},
    {"limactl", Kind::Remote, "--workdir --shell --log-level", "", "", "--debug --reconnect", 1, "shell sh"},
    {"pueue", Kind::Remote,
     "-c --config -p --profile -w --working-directory -d --delay -g --group -a --after -o --priority -l --label", "",
     "", "-v --verbose -e --escape -i --immediate -s --stashed --print-task-id -f --follow", 0, "add"},
    {"watchexec", Kind::Remote,
     "-w --watch -W --watch-non-recursive -e --exts -f --filter -F --filter-file -i --ignore --ignore-file -d "
     "--debounce --delay-run -s --signal --stop-signal --stop-timeout --shell --on-busy-update --project-origin "
     "--workdir -E --env --emit-events-to --poll --color --log-file -j --filter-prog",
     "-n --shell=none", "",
     "-n -c --clear -r --restart -p --postpone -N --notify -q --quiet -1 -o -W --no-vcs-ignore --no-ignore "
     "--no-default-ignore --no-global-ignore --no-project-ignore --no-meta --no-process-group --print-events -v"},
    // Runners of a command given word by word: a container's, a machine's,
    // another user's. The command follows their options and operands (a
    // container, an image) and is judged as itself, with their input; with
    // none, or with a subcommand that attaches, a shell or the container's
    // own program reads that input.
    {"docker podman nerdctl finch", Kind::Runner,
     "-c --cpu-shares --cidfile --cpus -e --env --env-file -h --hostname -l --label --log-driver --log-opt -m "
     "--memory --mount --name --network --net -p --publish --platform --pull --restart -u --user -v --volume "
     "--volumes-from -w --workdir --add-host --cap-add --cap-drop --device --dns --gpus --ipc --label-file --pid "
     "--runtime --security-opt --shm-size --stop-signal --stop-timeout --tmpfs --ulimit --userns --uts "
     "--detach-keys --context -H --host --config --log-level",
     "--entrypoint", "start attach",
     "-i -t -d -a -P --rm --interactive --tty --detach --attach --privileged --init --read-only --sig-proxy "
     "--publish-all --no-healthcheck -q --quiet -D --debug --tls --tlsverify --replace --oom-kill-disable "
     "--disable-content-trust --quiet-pull --no-stdin -T --no-TTY --no-deps --service-ports --use-aliases",
     1, "run exec +container +compose"},
    {"docker-compose podman-compose", Kind::Runner,
     "-f --file -p --project-name --project-directory --env-file --profile -e --env -u --user -w --workdir "
     "--index -l --label --name -v --volume --publish",
     "--entrypoint", "attach",
     "-T -d -i -t --rm --detach --no-TTY --interactive --tty --no-deps --service-ports --use-aliases "
     "--privileged --build --remove-orphans --quiet-pull",
     1, "run exec"},
    {"kubectl oc", Kind::Runner,
     "-n --namespace -c --container --context --cluster --user --kubeconfig -s --server --image --restart "
     "--overrides --env --labels -l --port --pod-running-timeout --target --profile --copy-to -f --filename "
     "--request-timeout --as --as-group --token --image-pull-policy --serviceaccount --timeout",
     "", "attach", "-i -t --stdin --tty -q --quiet --rm --command --attach --leave-stdin-open --share-processes", 1,
     "exec run debug rsh +alpha", false, true},
    {"lxc incus", Kind::Runner, "--env --user --group --cwd --project --mode", "", "shell console",
     "-t -T -n --force-interactive --force-noninteractive --disable-stdin -q --quiet --debug -v --verbose", 1, "exec",
     false, true},
    {"multipass", Kind::Runner, "-d --working-directory", "", "shell sh connect",
     "-n --no-map-working-directory -v --verbose", 1, "exec", false, true},
    {"machinectl", Kind::Runner, "-E --setenv --uid -M --machine -H --host", "", "login",
     "-q --quiet --no-pager --no-ask-password", 1, "shell"},
    {"toolbox", Kind::Runner, "-c --container -d --distro -r --release --preserve-fds", "", "enter",
     "-v --verbose -y --assumeyes", 0, "run"},
    {"distrobox", Kind::Runner, "-n --name -a --additional-flags", "", "",
     "-T --no-tty -nw --no-workdir -v --verbose -d --dry-run -r --root --clean-path", 1, "enter run ephemeral", false,
     true},
    {"distrobox-enter", Kind::Runner, "-n --name -a --additional-flags", "", "",
     "-T --no-tty -nw --no-workdir -v --verbose -d --dry-run -r --root --clean-path", 0},
    {"lxc-attach", Kind::Runner,
     "-n --name -P --lxcpath -e --elevated-privileges -s --namespaces -R -L --pty-log -o --logfile -l "
     "--logpriority -u --uid -g --gid -v --set-var --keep-var --context -f --rcfile",
     "", "", "--clear-env --keep-env -q --quiet"},
    {"systemd-nspawn", Kind::Runner,
     "-D --directory -i --image -M --machine -u --user --bind --bind-ro --setenv -E --network-bridge "
     "--network-veth-extra --tmpfs --overlay --chdir --capability --drop-capability --template --register --port "
     "-p --link-journal --console --private-users --slice --property --resolv-conf --timezone -S --oci-bundle",
     "", "",
     "-q --quiet -b --boot -x --ephemeral -n --network-veth --as-pid2 -a --private-network --read-only -U "
     "--keep-unit --pipe -P"},
    {"schroot", Kind::Runner, "-c --chroot -u --user -d --directory -o --option -n --session-name", "", "",
     "-p --preserve-environment -q --quiet -v --verbose -r --run-session --automatic-session"},
    {"pkexec", Kind::Runner, "--user -u", "", "", "--keep-cwd --disable-internal-agent"},
    {"run0", Kind::Runner,
     "-u --user -g --group -D --chdir --setenv --unit --property --description --slice --nice --machine "
     "--background",
     "", "", "--no-ask-password --slice-inherit"},
    {"host-spawn", Kind::Runner, "-cwd -env", "", "", "-no-pty -pty"},
    // socat: an address EXEC:PROGRAM ARGS runs a command, SYSTEM:LINE a
    // shell line; either gets what comes from the other address.
    {"socat", Kind::Relay, "-b -t -T -L -W -lf -lp", "SYSTEM: SHELL:", "", "", 0, "EXEC:"},
    // Database shells and line editors: their arguments are statements and
    // their input is a script, with a command that runs a shell line
    // (".shell", "\\!", "!cmd").
    {"sqlite3 duckdb psql mysql mariadb cqlsh mongosh mongo ed red sftp lftp ftp m4 gnuplot bc pgcli litecli mycli "
     "usql clickhouse-client clickhouse-local clickhouse sqlcmd trino sqlplus isql mysqlsh snowsql cockroach beeline "
     "bq dolt spark-sql osqueryi sqlite-utils csvsql",
     Kind::Code, "", "", "", ""},
    // Evaluators of other languages and of templates, and servers that
    // take code from their arguments or input (a window manager's Lua).
    {"elixir iex erl raku rakudo ghc maxima kak bpython nix-instantiate awesome-client jinja2 erb hy mo tpage "
     "cypher-shell influx salt salt-call salt-ssh espanso autokey-run herbstclient bspc qtile",
     Kind::Code, "", "", "", ""},
    // Environments and machines that open a shell reading the input, or
    // run a command line of many hosts: read as code they cannot follow.
    {"apptainer singularity minikube virsh wsl wsl.exe cmd.exe powershell.exe pwsh.exe pdsh pssh parallel-ssh clush "
     "ansible poetry pipenv pixi devbox crictl buildah",
     Kind::Code, "", "", "", ""},
    // Programs whose arguments are command lines: detached sessions,
    // benchmark and watch tools.
    {"dtach abduco hyperfine entr rvim rview gvim evim vimdiff gvimdiff", Kind::Code, "", "", "", ""},
    // Runners of shell lines, and of the programs of a folder. Other
    // runners of a command given word by word (supervisors, emulators)
    // need no row: the programs of this table named in their arguments
    // are judged as the commands they start.
    {"pee mispipe run-parts", Kind::Code, "", "", "", ""},
    // Built-ins of bash that run code or fill variables by name: callbacks,
    // completion word lists, command paths, loadable built-ins, key bindings.
    {"mapfile readarray compgen complete compopt bind", Kind::Code, "", "", "", ""},
    // Data, except with an option that fills a variable by name (printf -v,
    // wait -p) or evaluates one (test -v in bash).
    {"printf wait", Kind::Data, "", "-v -p", "", ""},
    {"[ test", Kind::Data, "", "-v -R", "", ""},
    // Programs of data with options that name a command, a config entry
    // that names one, or a shell's options.
    {"tar bsdtar", Kind::Data, "",
     "--to-command --checkpoint-action --info-script --new-volume-script -F -I --use-compress-program "
     "--rsh-command --rmt-command",
     "", ""},
    // git: also its commands that run a command line or store one.
    {"git", Kind::Data, "",
     "-c --config-env --upload-pack --receive-pack --exec -O --open-files-in-pager --extcmd --tool -x -u --template "
     "config foreach run --msg-filter --env-filter --tree-filter --index-filter --parent-filter --commit-filter "
     "--tag-name-filter --to-cmd --cc-cmd --header-cmd --sendmail-cmd --smtp-server",
     "", ""},
    // Calls over the session bus: a shell's Eval and a terminal's
    // sendText or runCommand take code.
    {"qdbus qdbus6 qdbus-qt5 gdbus dbus-send", Kind::Data, "",
     "evaluateScript sendText runCommand org.gnome.Shell.Eval Eval", "", ""},
    {"aws", Kind::Data, "", "--command", "", ""},
    {"snap", Kind::Code, "", "", "", "", 0, "--shell"},
    {"zip", Kind::Data, "", "-TT --unzip-command", "", ""},
    {"man", Kind::Data, "", "-P --pager -H --html -p --preprocessor", "", ""},
    {"scp sftp", Kind::Data, "", "-o -S -F -J -D", "", ""},
    // Settings read from a file (curl -K, wget --config): code, when the
    // input or a file the template wrote gives them.
    {"curl", Kind::Data, "", "", "-K --config", ""},
    {"wget", Kind::Data, "", "-e --execute", "--config", ""},
    // redis-cli: its arguments are a command (EVAL and the like run a
    // script), named by its first operand; without one it reads commands
    // from its input.
    {"redis-cli", Kind::Data, "-h -p -s -a -u -n -r -i -d -D --user --pass --cacert --cert --key --sni",
     "EVAL eval EVAL_RO eval_ro EVALSHA evalsha FCALL fcall FUNCTION function SCRIPT script --eval", "", "", 0, "",
     true},
    // npx runs a shell line given with -c; miller's put and filter take
    // code that may run commands.
    {"npx", Kind::Data, "", "-c --call", "", ""},
    {"mlr", Kind::Data, "", "put filter repl", "", ""},
    {"rsync", Kind::Data, "", "-e --rsh --rsync-path", "", ""},
    {"sort", Kind::Data, "", "--compress-program", "", ""},
    {"less more most", Kind::Data, "", "+ -k --lesskey-file", "", ""},
    // make: NAME=value operands and --eval are make code (a $(shell ...)),
    // a makefile given is code; targets are data.
    {"make gmake bmake pmake remake", Kind::Make,
     "-C --directory -I --include-dir -j --jobs -l --load-average -o --old-file --assume-old -W --what-if "
     "--new-file --assume-new -O --output-sync",
     "-E --eval", "-f --file --makefile", ""},
    // Programs whose arguments are commands of their own language, or keys
    // typed into a terminal: a terminal multiplexer, a debugger, an editor,
    // a job runner that hands its arguments to a shell.
    {"tmux screen gdb vi vim nvim ex view emacs expect parallel", Kind::Code, "", "", "", ""},
    // Terminals that run a command line, and programs that type keys into
    // whatever window has the focus.
    {"xterm uxterm urxvt rxvt gnome-terminal konsole kitty alacritty foot st xfce4-terminal lxterminal "
     "terminator tilix wezterm x-terminal-emulator xdotool ydotool wtype dotool dotoolc xte wlrctl xvkbd guake i3-msg "
     "swaymsg",
     Kind::Code, "", "", "", ""},
    // ... and their commands that type keys: otherwise a program of
    // commands given word by word.
    {"zellij", Kind::Code, "", "", "", "", 0, "write-chars write"},
    {"kitten", Kind::Code, "", "", "", "", 0, "send-text send-key"},
    // hyprctl runs commands given to dispatch, keyword or a batch; its
    // notify and queries take data.
    {"hyprctl", Kind::Code, "", "", "", "", 0, "dispatch keyword --batch"},
    // Lisp given to an editor's server (-e: every operand), a command
    // line run when no server answers; files to open are data.
    {"emacsclient", Kind::Data, "", "-e --eval -a --alternate-editor", "", ""},
    // festival: its arguments are Scheme files or expressions and its
    // input Scheme, but with --tts they are text to speak.
    {"festival", Kind::Code, "", "", "--tts", ""},
    // nix: the expressions of its repl and of --expr.
    {"nix", Kind::Code, "", "", "", "", 0, "repl --expr develop shell"},
    // Task runners that put their arguments into the shell lines of their
    // recipes: every argument of just; task's after "--" or as NAME=value
    // (taskwarrior's other words are data).
    {"just", Kind::Code, "", "", "", ""},
    {"task go-task", Kind::Code, "", "", "", "", 0, "-- ="},
    // Variable names, or NAME=value.
    {"export readonly local unset", Kind::Names, "", "", "", ""},
    {"read", Kind::Read, "-p -t -n -N -d -u -i", "", "", ""},
    {"for", Kind::For, "", "", "", ""},
    // Programs that run the command in their arguments, judged as that
    // command; their code options make a shell read the rest.
    {"env", Kind::Wrapper, "-u --unset -C --chdir", "-S --split-string", "", "-i - -0 --null --ignore-environment -v"},
    {"timeout gtimeout", Kind::Wrapper, "-s --signal -k --kill-after", "", "", "--preserve-status --foreground -v -p",
     1},
    {"nice", Kind::Wrapper, "-n --adjustment", "", "", ""},
    {"faketime", Kind::Wrapper, "", "", "", "-f", 1},
    {"chronic", Kind::Wrapper, "", "", "", "-e -v -b"},
    {"ifne", Kind::Wrapper, "", "", "", "-n"},
    {"nohup setsid unbuffer eatmydata rlwrap torsocks proxychains proxychains4 dbus-run-session catchsegv builtin "
     "coproc",
     Kind::Wrapper, "", "", "", "-c -f -w -p -q --fork --wait --ctty"},
    {"systemd-cat", Kind::Wrapper, "-t --identifier -p --priority --stderr-priority", "", "", "--level-prefix"},
    // Personality wrappers: with no command they start a shell.
    {"setarch", Kind::Wrapper, "", "", "",
     "-v -R -F -Z -L -X -B -I -S -T -3 --verbose --addr-no-randomize --fdpic-funcptrs --mmap-page-zero "
     "--addr-compat-layout --read-implies-exec --32bit --short-inode --whole-seconds --sticky-timeouts "
     "--uname-2.6",
     1, "", true},
    {"linux32 linux64 i386 x86_64", Kind::Wrapper, "", "", "",
     "-v -R -F -Z -L -X -B -I -S -T -3 --verbose --addr-no-randomize --uname-2.6", 0, "", true},
    {"fakeroot", Kind::Wrapper, "-l --lib --faked -s -i", "", "", "-u --unknown-is-real", 0, "", true},
    // runuser -u USER runs the command itself; without -u, or with a shell
    // or login option, a shell reads its arguments.
    {"runuser", Kind::Wrapper, "-u --user -g --group -G --supp-group -w --whitelist-environment",
     "-c --command --session-command -s --shell -l --login -", "", "-m -p --preserve-environment -P --pty", 0,
     "-u --user"},
    {"stdbuf", Kind::Wrapper, "-i -o -e --input --output --error", "", "", ""},
    // Schedulers, limits and sandboxes: the command follows their options
    // (and the mask or priority of taskset and chrt); an option not listed
    // makes them refuse a command that receives the text.
    {"taskset", Kind::Wrapper, "", "", "-p --pid", "-a -c --all-tasks --cpu-list", 1},
    {"chrt", Kind::Wrapper, "-T -P -D --sched-runtime --sched-period --sched-deadline", "", "-p --pid -m --max",
     "-b -f -o -r -i -d -R -a -v --batch --fifo --other --rr --idle --deadline --reset-on-fork --all-tasks", 1},
    {"unshare", Kind::Wrapper, "", "", "",
     "-m -u -i -n -p -U -C -T -f -r --mount --uts --ipc --net --pid --user --cgroup --time --fork "
     "--map-root-user --map-current-user --mount-proc --kill-child",
     0, "", true},
    {"nsenter", Kind::Wrapper, "-t --target -S --setuid -G --setgid", "", "",
     "-a -m -u -i -n -p -U -C -T -r -w -F --all --mount --uts --ipc --net --pid --user --cgroup --time", 0, "", true},
    {"numactl", Kind::Wrapper, "-N -m -C -p -i --cpunodebind --membind --physcpubind --preferred --interleave", "",
     "-H -s --hardware --show", "-l --localalloc"},
    {"systemd-run", Kind::Wrapper,
     "-u --unit -p --property -M --machine -H --host -E --setenv --description --slice --uid --gid "
     "--working-directory",
     "", "", "--user --system --scope -t --pty -P --pipe -q --quiet --wait -G --collect -d --same-dir --no-block"},
    {"runcon", Kind::Wrapper, "", "", "", "", 1},
    {"firejail", Kind::Wrapper, "", "", "", "", 0, "", true},
    // Agents and profilers that run the command after their options.
    {"ssh-agent", Kind::Wrapper, "-a -E -P -t", "", "-k -l", "-c -s -D -d"},
    {"gpg-agent", Kind::Wrapper, "--homedir --options", "", "", "--daemon --server -q -v --quiet --verbose -c -s"},
    {"valgrind", Kind::Wrapper, "", "", "", "-q -v --quiet --verbose"},
    {"perf", Kind::Wrapper, "-o -e -p -t -C -c -F -G -x -r --output --event --pid --tid --cpu --repeat", "", "",
     "-a -g -q -v --all-cpus --quiet --verbose", 1},
    // The dynamic loader runs the program named after its options.
    {"ld-linux-x86-64.so ld-linux.so ld.so ld64.so", Kind::Wrapper,
     "--library-path --preload --audit --argv0 --inhibit-rpath --glibc-hwcaps-prepend --glibc-hwcaps-mask", "",
     "--list --verify --help --version --list-tunables --list-diagnostics", "--inhibit-cache"},
    {"prlimit setpriv bwrap xvfb-run dbus-launch systemd-inhibit cgexec nocache trickle", Kind::Wrapper, "", "", "",
     ""},
    {"sudo", Kind::Wrapper,
     "-u --user -g --group -h --host -p --prompt -C --close-from -D --chdir -r --role -t --type -U --other-user "
     "-T --command-timeout -R --chroot",
     "-s --shell -i --login", "-l --list -v --validate -V -e --edit",
     "-A -b -E -H -n -P -S -k -K --preserve-env --askpass --background --set-home --non-interactive --stdin "
     "--reset-timestamp --remove-timestamp"},
    {"doas", Kind::Wrapper, "-u -C", "-s", "", "-n -L"},
    {"exec", Kind::Wrapper, "-a", "", "", "-c -l"},
    {"command", Kind::Wrapper, "", "", "-v -V", "-p"},
    {"time", Kind::Wrapper, "-f --format -o --output", "", "", "-p -a -v -q --portability --append --verbose"},
    {"chroot", Kind::Wrapper, "--userspec --groups", "", "", "--skip-chdir", 1, "", true},
    {"ionice", Kind::Wrapper, "-c --class -n --classdata -p -P -u", "", "", "-t --ignore"},
    {"strace ltrace", Kind::Wrapper, "-o -e -p -s -u -E -a -b -I -O -P -S -X", "", "", "-f -ff -q -qq -c -C -t -tt -T"},
    {"flock", Kind::Wrapper, "-w --timeout -E --conflict-exit-code", "-c --command", "",
     "-s -x -e -n -u -o -F --shared --exclusive --nonblock --unlock --close --no-fork", 1},
    {"xargs", Kind::Xargs, "-a --arg-file -d --delimiter -E -L --max-lines -n --max-args -P --max-procs -s --max-chars",
     "-I -i --replace", "", "-0 --null -r --no-run-if-empty -t --verbose -p --interactive -x --exit -o --open-tty"},
    {"find", Kind::Find, "", "", "", ""},
    {"busybox toybox", Kind::Busybox, "", "", "", ""},
};

// Variables read as code whatever their full name: commands (GIT_SSH_COMMAND,
// PROMPT_COMMAND, MANPAGER, GIT_EDITOR, SSH_ASKPASS), option strings
// (JAVA_TOOL_OPTIONS, PERL5OPT, RUBYOPT, MAKEFLAGS), library paths.
constexpr std::string_view kCodeVariables =
    "ENV BASH_ENV PS1 PS2 PS3 PS4 PATH FPATH CDPATH SHELLOPTS BASHOPTS IFS GLOBIGNORE SHELL PERL5LIB PERLLIB "
    "PERL5DB PYTHONSTARTUP PYTHONPATH PYTHONHOME PYTHONWARNINGS PYTHONBREAKPOINT NODE_PATH RUBYLIB EDITOR VISUAL "
    "FCEDIT BROWSER TERMINAL PAGER LESS LESSOPEN LESSCLOSE LESSKEY MANOPT EXINIT VIMINIT GVIMINIT MAKEFILES "
    "GCONV_PATH WGETRC CURLRC INPUTRC SCREENRC ZDOTDIR GIT_SSH GIT_EXEC_PATH GIT_EXTERNAL_DIFF GIT_TEMPLATE_DIR "
    "GIT_DIR HOSTALIASES RSYNC_CONNECT_PROG";
constexpr std::string_view kCodePrefixes[] = {"LD_",       "DYLD_",      "BASH_FUNC_", "BASH_ALIASES",
                                              "BASH_CMDS", "GIT_CONFIG", "LUA_INIT"};
// ... and the homes and rc files of programs' settings (CURL_HOME, WGETRC),
// remote shells (RSYNC_RSH, CVS_RSH).
constexpr std::string_view kCodeSuffixes[] = {"_COMMAND", "_CMD", "PAGER", "EDITOR", "ASKPASS", "BROWSER",
                                              "OPTIONS",  "OPTS", "OPT",   "FLAGS",  "_RSH",    "HOME"};

constexpr std::string_view kBuiltins =
    ". : [ alias bg break builtin caller cd chdir command compgen complete compopt continue coproc declare dirs "
    "disown echo enable eval exec exit export false fc fg getopts hash help history jobs kill let local logout "
    "mapfile popd printf pushd pwd read readarray readonly return set shift shopt source suspend test times trap "
    "true type typeset ulimit umask unalias unset wait";

}  // namespace

bool CodeVariable(std::string_view name) {
  if (OptionWords(kCodeVariables, name)) return true;
  for (std::string_view p : kCodePrefixes)
    if (name.starts_with(p)) return true;
  for (std::string_view s : kCodeSuffixes)
    if (name.ends_with(s)) return true;
  return false;
}

bool OptionVariable(std::string_view name) {
  if (OptionWords("MANOPT LESS SHELLOPTS BASHOPTS", name)) return true;
  for (std::string_view s : {"OPTIONS", "OPTS", "OPT", "FLAGS"})
    if (name.ends_with(s)) return true;
  return false;
}

bool Builtin(std::string_view name) { return OptionWords(kBuiltins, name) > 0; }

const Rule* FindRule(std::string_view program) {
  for (const Rule& r : kRules)
    if (OptionWords(r.names, program) == 1) return &r;
  // A versioned name: python3.11, perl5.36.0, pypy3.9.
  const size_t end = program.find_last_not_of("0123456789.");
  if (end != std::string_view::npos && end + 1 < program.size()) return FindRule(program.substr(0, end + 1));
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
