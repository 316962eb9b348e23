# The frame of the scripts that save a program's answers one file per
# command line (listing_outputs.sh, command_outputs.sh), sourced with the
# program and the output folder as $1 and $2. It gives $bin, $out, $home (an
# empty home folder, removed at exit, where every command line runs) and
# `run WORDS...`, which saves the words and exit status in the next numbered
# file and standard output and error beside it (.out, .err). A script may
# define `scrub FILE...` to even out in those what differs from run to run.
set -euo pipefail

bin="$(realpath "${1:?program}")"
out="${2:?output folder}"
mkdir -p "$out"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset MIVOCLI_LOG_LEVEL

n=0
run() {  # command words...
  n=$((n + 1))
  local f
  f="$out/$(printf '%03d' "$n")"
  {
    printf 'args:'
    printf ' [%s]' "$@"
    printf '\n'
  } >"$f"
  local rc=0
  (cd "$home" && "$bin" "$@" >"$f.out" 2>"$f.err" </dev/null) || rc=$?
  if declare -F scrub >/dev/null; then scrub "$f.out" "$f.err"; fi
  echo "exit: $rc" >>"$f"
}
