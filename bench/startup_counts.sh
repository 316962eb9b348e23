#!/usr/bin/env bash
# Start-up cost in figures that a busy machine does not blur: instructions
# executed (callgrind) and page faults (perf stat, median of several runs),
# with task-clock as a wall figure, for `/bin/true` and for each program given
# (for example a build before and after a change), side by side in one run.
# Goals: `version -j` within 0.40 M instructions and 100 page faults, a
# business command's `--dry-run` under 1.5 M instructions.
#
#   bash bench/startup_counts.sh [program...]   (default build/brivant-channel-cli)
set -euo pipefail

bins=("$@")
[[ ${#bins[@]} -gt 0 ]] || bins=("$(dirname "$0")/../build/brivant-channel-cli")
runs="${RUNS:-21}"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"

lines=(
  "version -j"
  "--help"
  "manage get-guild-info --guild-id 1 --dry-run -j"
  "feed get-guild-feeds --guild-id 1 --dry-run -j"
)

# Instructions of one command line under callgrind, in millions.
instructions() {  # command words...
  if ! command -v valgrind >/dev/null; then echo "-"; return; fi
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null </dev/null |
    awk '/refs:/ {gsub(",", "", $4); printf "%.3f", $4 / 1e6}'
}

# Median page faults and task-clock (ms) over $runs runs, as "faults ms".
faults() {  # command words...
  if ! perf stat -e page-faults true >/dev/null 2>&1; then echo "- -"; return; fi
  local i
  for ((i = 0; i < runs; i++)); do
    perf stat -x, -e task-clock,page-faults "$@" 2>&1 >/dev/null </dev/null |
      awk -F, '/task-clock/ {t = $1} /page-faults/ {f = $1} END {print f, t}'
  done >"$home/runs"
  local m=$(((runs + 1) / 2))
  echo "$(cut -d' ' -f1 "$home/runs" | sort -n | sed -n "${m}p") $(cut -d' ' -f2 "$home/runs" | sort -g | sed -n "${m}p")"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-60s %12s %12s %10s\n' "command line" "M instr" "page faults" "task ms"
read -r f t < <(faults /bin/true)
printf '%-60s %12s %12s %10s\n' "/bin/true" "$(instructions /bin/true)" "$f" "$t"
for bin in "${bins[@]}"; do
  for line in "${lines[@]}"; do
    # shellcheck disable=SC2086
    read -r f t < <(faults "$bin" $line)
    # shellcheck disable=SC2086
    printf '%-60s %12s %12s %10s\n' "$bin $line" "$(instructions "$bin" $line)" "$f" "$t"
  done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
