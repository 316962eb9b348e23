#!/usr/bin/env bash
# Start-up cost of the program as whole processes: median wall time of
# `version -j` and `--help` over many runs, and peak memory of `version -j`.
# Goal on a quiet machine: `version -j` within 1.5 times `/bin/true`'s
# median, under 8 MiB. `/bin/true` is timed alongside as the floor of
# starting any process, and each figure is also given as a ratio to it, so
# figures taken on a busy machine can still be compared. The load average
# is printed with the figures.
#
#   bash bench/startup.sh [path/to/brivant-channel-cli] [runs]
set -euo pipefail

bin="${1:-$(dirname "$0")/../build/brivant-channel-cli}"
runs="${2:-300}"
[[ -x "$bin" ]] || { echo "program not found: $bin (build it first)" >&2; exit 1; }

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"

# One run's wall time in microseconds, on bash's own clock: timing with
# `date` would add two process starts to every run and flatten the ratios.
run_us() {  # command words...
  local start end
  start=${EPOCHREALTIME/./}
  "$@" >/dev/null 2>&1 </dev/null || true
  end=${EPOCHREALTIME/./}
  echo $((end - start))
}

median_ms() {  # file of times in microseconds
  sort -n "$1" | awk '{a[NR]=$1} END {m=a[int((NR+1)/2)]; printf "%.2f", m/1000}'
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
if command -v hyperfine >/dev/null 2>&1; then
  hyperfine -N --warmup 20 --runs "$runs" --export-json "$home/h.json" \
    "/bin/true" "$bin version -j" "$bin --help" >/dev/null
  python3 - "$home/h.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
floor = results[0]["median"]
for r in results:
    print(f"{r['command']}: median {r['median'] * 1000:.2f} ms ({r['median'] / floor:.2f} x /bin/true)")
PY
else
  # The three commands take turns, so a change of load on a shared machine
  # falls on all of them alike.
  for ((i = 0; i < runs; i++)); do
    run_us /bin/true >>"$home/true"
    run_us "$bin" version -j >>"$home/version"
    run_us "$bin" --help >>"$home/help"
  done
  floor=$(median_ms "$home/true")
  version=$(median_ms "$home/version")
  help=$(median_ms "$home/help")
  ratio() { awk -v a="$1" -v b="$floor" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
  echo "/bin/true: median $floor ms (shell timer)"
  echo "$bin version -j: median $version ms ($(ratio "$version") x /bin/true, shell timer)"
  echo "$bin --help: median $help ms ($(ratio "$help") x /bin/true, shell timer)"
fi

if [[ -x /usr/bin/time ]]; then
  peak_kb=$(/usr/bin/time -f '%M' "$bin" version -j 2>&1 >/dev/null | tail -1)
  echo "$bin version -j: peak memory $((peak_kb / 1024)) MiB (${peak_kb} KiB)"
fi

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# Shared libraries loaded at start (the large ones are loaded on first use).
if command -v readelf >/dev/null 2>&1; then
  needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  echo "$bin: linked shared libraries: $needed"
fi
