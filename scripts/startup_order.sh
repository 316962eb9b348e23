#!/usr/bin/env bash
# Writes cmake/startup_order.ld, the order in which the release link puts the
# code a start runs (at the front of the program's code, side by side), or
# checks that the list in place still fits the program.
#
# It runs a few start-up command lines of a release program under callgrind,
# takes the address of every instruction of the program they ran, and finds
# in the link map (written beside the program, `<program>.map`) the input
# section that holds it. First come the sections `version -j` runs, then
# those `version`, `--help` and a business command's `--dry-run` add, each
# group by name. Our code has a section per function, named after it; code of
# a static library built without one (its `.text`, from a static
# initialiser's helpers, say) is listed by archive member.
#
#   bash scripts/startup_order.sh [program]           (default build/brivant-channel-cli)
#   bash scripts/startup_order.sh --check [program]
#
# The check (scripts/test.sh runs it on the release program) fails when the
# starts run more than 4 pages of code outside the laid-out block, or when
# more than 26 entries of the list (5% of about 500) match no code of the
# program. A list just written leaves none of either; each page of code outside
# the block costs up to one page fault at every start, and `version -j` has
# only a few faults of room under its goal (bench/README.md), so a few small
# new functions pass and a stale list fails. Refresh it as "The start-up order
# list" in CONTRIBUTING.md says.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [[ "${1:-}" == --check ]]; then
  check=1
  shift
fi
bin="$(realpath "${1:-build/brivant-channel-cli}")"
map="$bin.map"
out=cmake/startup_order.ld
max_pages=4
max_unmatched=26
command -v valgrind >/dev/null || { echo "valgrind is needed (scripts/deps.sh installs it)" >&2; exit 1; }
[[ -x "$bin" ]] || { echo "program not found: $bin (build it with scripts/build.sh)" >&2; exit 1; }
# The map must be the program's own, and the program checked must have
# been linked with the list in place.
stale=0
[[ -f "$map" && ! "$bin" -nt "$map" ]] || stale=1
((check)) && [[ "$out" -nt "$bin" ]] && stale=1
if ((stale)); then
  echo "$bin or its link map $map is older than its sources: build it with scripts/build.sh" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"

lines=(
  "version -j"
  "version"
  "--help"
  "manage get-guild-info --guild-id 1 --dry-run -j"
  "feed get-guild-feeds --guild-id 1 --dry-run -j"
)
# A small, fixed environment: what a start runs must not depend on the
# caller's.
i=0
for line in "${lines[@]}"; do
  i=$((i + 1))
  echo "$line" >>"$work/labels"
  # shellcheck disable=SC2086
  env -i HOME="$work/home" PATH=/usr/local/bin:/usr/bin:/bin TERM=xterm \
    valgrind --tool=callgrind --dump-instr=yes --compress-strings=no --compress-pos=no \
    --callgrind-out-file="$work/$i.out" "$bin" $line >/dev/null 2>&1 </dev/null || true
done

# The program's input sections of code from the map: start, size, section
# and file, by start. A long section name stands on a line of its own.
awk '
  /^Linker script and memory map/ { on = 1; next }
  !on { next }
  /^ \.text/ {
    name = $1
    if (NF == 1) { getline; addr = $1; size = $2; file = $3 }
    else { addr = $2; size = $3; file = $4 }
    if (size != "0x0" && file != "") print addr, size, name, file
  }' "$map" >"$work/sections"
# Bounds of the laid-out block and of the rest of the code.
awk '/^\.text\.startup_order/ { getline; print "block", $1, $2 } /^\.text / { print "text", $2, $3 }' "$map" >"$work/outputs"

# Every profile in turn: "profile address where function" for each
# instruction run in the program. Callgrind gives the program's code in
# `.text` by its link address ("P"); it takes the laid-out block for code of
# no known object ("U") and gives its address in the process, where the
# program sits at a base: that of main, which the block always holds.
main_addr="$(nm --defined-only "$bin" | awk '$3 == "main" { print $1 }')"
for ((j = 1; j <= i; j++)); do
  awk -v j="$j" -v prog="$bin" '
    /^ob=/ { ob = substr($0, 4); next }
    /^fn=/ { fn = substr($0, 4); next }
    /^0x/ && (ob == prog || ob == "???") { print j, $1, (ob == prog ? "P" : "U"), fn }' "$work/$j.out"
done >"$work/runs"

awk -v main_addr="$main_addr" -v check="$check" -v max_pages="$max_pages" \
  -v work="$work" '
  function hex(s,   i, n) {
    s = tolower(s)
    sub(/^0x/, "", s)
    n = 0
    for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return n
  }
  # Index of the section holding address a, 0 if none.
  function find(a,   lo, hi, mid) {
    lo = 1
    hi = ns
    while (lo < hi) {
      mid = int((lo + hi + 1) / 2)
      if (start[mid] <= a) lo = mid
      else hi = mid - 1
    }
    return (ns && start[lo] <= a && a < start[lo] + size[lo]) ? lo : 0
  }
  FILENAME == work "/outputs" { lo_[$1] = hex($2); hi_[$1] = hex($2) + hex($3); next }
  FILENAME == work "/sections" { ns++; start[ns] = hex($1); size[ns] = hex($2); sec[ns] = $3; file[ns] = $4; next }
  FILENAME == work "/labels" { label[FNR] = $0; next }
  # The base: the lowest address run in main is its entry.
  $3 == "U" && $4 == "main" { a = hex($2) - hex(main_addr); if (base == "" || a < base) base = a }
  { run[++nr] = $1 " " $2 " " $3 }
  END {
    if (base == "") {
      print "the profiles ran no code of the program (valgrind failed?)" > "/dev/stderr"
      exit 4
    }
    for (r = 1; r <= nr; r++) {
      split(run[r], f, " ")
      a = hex(f[2]) - (f[3] == "U" ? base : 0)
      k = find(a)
      if (!k) continue
      # Pages of code run outside the block, per command line.
      if (a >= lo_["text"] && a < hi_["text"] && !((f[1], int(a / 4096)) in page)) {
        page[f[1], int(a / 4096)] = 1
        pages[f[1]]++
        if (!(int(a / 4096) in any)) { any[int(a / 4096)] = 1; outside++ }
      }
      if (k in seen) continue
      seen[k] = 1
      name = sec[k]
      # Static initialisers all run: the block takes them whole.
      if (name ~ /^\.text\.startup/) continue
      # The entry code, which the block takes first.
      if (file[k] ~ /crt1\.o$/ && name == ".text") continue
      if (name ~ /^\.text\.(unlikely|hot|exit)?$|^\.text$/) {
        # Code of a library without a section per function: its member.
        n = file[k]
        sub(/.*\//, "", n)
        sub(/\(/, ":", n)
        sub(/\)$/, "", n)
        rule = "*" n "(" name ")"
      } else rule = "*(" name ")"
      if (!(rule in listed)) { listed[rule] = 1; rules[++nrules] = f[1] "\t" rule }
    }
    # A start runs several hundred sections of the program; far fewer means
    # the profiles failed: the list in place is better kept, and not judged.
    if (nrules < 100) {
      print "only " nrules " sections of code found in the profiles" > "/dev/stderr"
      exit 4
    }
    if (!check) {
      for (r = 1; r <= nrules; r++) print rules[r] > (work "/rules")
      print nrules
      exit 0
    }
    for (j = 1; j in label; j++) msg = msg sprintf("%s`%s` %d", j > 1 ? ", " : "", label[j], pages[j] + 0)
    printf "code run outside the laid-out block: %d pages (%s)", outside, msg
    exit outside > max_pages ? 3 : 0
  }' "$work/outputs" "$work/sections" "$work/labels" "$work/runs" >"$work/result" || status=$?
status="${status:-0}"

if ((check)); then
  # Entries of the list that placed nothing: the map echoes each entry and
  # then the input sections it took.
  unmatched="$(awk '
    /^\.text\.startup_order/ { on = 1; next }
    on && /^\./ { exit }
    on && /^ \*[^ ]*\(/ && !/^ \*fill\*/ { if (open) n++; open = 1; next }
    on && /^ \.text/ { open = 0 }
    END { print n + open }' "$map")"
  echo "$(cat "$work/result"); list entries that match no code: $unmatched"
  if ((status == 3 || unmatched > max_unmatched)); then
    echo "cmake/startup_order.ld no longer fits the program's start (at most $max_pages pages outside," \
      "$max_unmatched entries matching nothing); refresh it:" >&2
    echo "  bash scripts/build.sh && bash scripts/startup_order.sh && bash scripts/build.sh" \
      "&& bash scripts/startup_order.sh --check" >&2
    echo "and commit cmake/startup_order.ld (\"The start-up order list\" in CONTRIBUTING.md)" >&2
    exit 1
  fi
  ((status == 0)) || exit "$status"
  exit 0
fi
((status == 0)) || { echo "$out left as it was" >&2; exit "$status"; }
{
  echo "/* Start-up code first (scripts/startup_order.sh writes this list). */"
  echo "SECTIONS"
  echo "{"
  echo "  .text.startup_order :"
  echo "  {"
  # Static initialisers, including those of libraries built without a
  # section per function, all run at every start.
  echo "    *(.text.startup .text.startup.*)"
  # The entry code the C library links in (_start).
  echo "    *crt1.o(.text)"
  # By command line, then by name: a refresh changes only what the starts
  # changed (the order within one command line's code does not matter, it is
  # run whole).
  LC_ALL=C sort -t "$(printf '\t')" -k1,1n -k2,2 "$work/rules" | cut -f2 | sed 's/^/    /'
  echo "  }"
  echo "}"
  echo "INSERT BEFORE .text;"
} >"$out"
echo "$(cat "$work/result") sections of code written to $out"
