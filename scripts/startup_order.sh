#!/usr/bin/env bash
# Writes cmake/startup_order.ld, the order in which the release link puts the
# functions a start runs (at the front of the program's code, side by side).
# It runs a few start-up command lines of a release program under callgrind
# and lists, in the order first seen, every function of the program itself
# that ran: first those of `version -j`, then what `--help` and a business
# command's `--dry-run` add.
#
#   bash scripts/startup_order.sh [program]   (default build/brivant-channel-cli)
#
# Refresh it after start-up code changed much (then rebuild and compare with
# bench/startup_counts.sh). A stale list only costs speed: names that no
# longer exist match nothing, and functions missing from it stay in place.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(realpath "${1:-build/brivant-channel-cli}")"
out=cmake/startup_order.ld
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
[[ -x "$bin" ]] || { echo "program not found: $bin (build it first)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"

lines=(
  "version -j"
  "version"
  "--help"
  "manage get-guild-info --guild-id 1 --dry-run -j"
  "feed get-guild-feeds --guild-id 1 --dry-run -j"
)
i=0
for line in "${lines[@]}"; do
  i=$((i + 1))
  # shellcheck disable=SC2086
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/$i.out" \
    "$bin" $line >/dev/null 2>&1 </dev/null || true
done

# Functions (by their linker names) of the program, from each profile in turn.
# Callgrind names an object or function in full once and by "(id)" after;
# it reports the functions already laid out by an earlier list (outside the
# program's ".text") as of an unknown object, "???".
for ((j = 1; j <= i; j++)); do
  awk -v prog="$bin" '
    function name(kind, rest,   id, n) {
      if (match(rest, /^\([0-9]+\)/)) {
        id = substr(rest, 2, RLENGTH - 2)
        n = substr(rest, RLENGTH + 2)
        if (n != "") names[kind, id] = n
        return names[kind, id]
      }
      return rest
    }
    /^ob=/ { ob = name("ob", substr($0, 4)); next }
    /^cob=/ { name("ob", substr($0, 5)); next }
    /^cfn=/ { name("fn", substr($0, 5)); next }
    /^fn=/ { f = name("fn", substr($0, 4)); if (ob == prog || ob == "???") print f }
  ' "$work/$j.out"
done | awk '!seen[$0]++' | grep -E '^[A-Za-z_][A-Za-z0-9_.$]*$' | grep -v -E '\.cold$' >"$work/names"
# A start runs several hundred of the program's functions; far fewer means
# the profiles failed, and the list in place is better kept.
if (($(wc -l <"$work/names") < 100)); then
  echo "only $(wc -l <"$work/names") functions found; $out left as it was" >&2
  exit 1
fi

# A constructor or destructor may run under the name of its complete-object
# variant (C1, D1) while its code is in the section of the base-object one
# (C2, D2), so both names are listed.
awk '
  {
    v = $0
    if (match(v, /[CD][12][EI]/)) v = substr(v, 1, RSTART) (substr(v, RSTART + 1, 1) == "1" ? "2" : "1") substr(v, RSTART + 2)
    line = "    *(.text." $0 " .text.startup." $0
    if (v != $0) line = line " .text." v
    print line ")"
  }' "$work/names" >"$work/rules"

{
  echo "/* Start-up functions first (scripts/startup_order.sh writes this list). */"
  echo "SECTIONS"
  echo "{"
  echo "  .text.startup_order :"
  echo "  {"
  # Static initialisers, including those of libraries built without a
  # section per function, all run at every start.
  echo "    *(.text.startup .text.startup.*)"
  # The entry code the C library links in (_start).
  echo "    *crt1.o(.text)"
  cat "$work/rules"
  echo "  }"
  echo "}"
  echo "INSERT BEFORE .text;"
} >"$out"
echo "$(wc -l <"$work/names") functions written to $out"
