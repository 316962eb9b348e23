#!/usr/bin/env bash
# Cost of one tool call as a whole process: `manage get-guild-info --json`
# against the loopback MCP stand-in, beside `version -j` (start-up only).
# Prints the median wall time of each and their difference.
#
#   bench/manage_call.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to ./build; it must hold brivant-channel-cli and
# tests/fake_mcp_server. RUNS defaults to 30.
set -euo pipefail

build_dir=${1:-build}
runs=${2:-30}
bin="$build_dir/brivant-channel-cli"
fake="$build_dir/tests/fake_mcp_server"
for f in "$bin" "$fake"; do
  [[ -x $f ]] || { echo "missing $f (build the program and fake_mcp_server)" >&2; exit 1; }
done

work=$(mktemp -d)
fake_pid=""
cleanup() {
  [[ -n $fake_pid ]] && kill "$fake_pid" 2>/dev/null && wait "$fake_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/scenario.json" <<'JSON'
{"tools": {
  "get_guild_info": {"structured": {"rspGuildInfo": [{"msgGuildInfo": {
    "bytesGuildName": "6aKR6YGTQQ==", "uint32MemberNum": 42, "uint64CreateTime": 1700000000,
    "uint32FaceSeq": 7, "uint32VistorInteractionAllSwitch": 32}}]}},
  "get_share_url": {"structured": {"url": "https://share.example.com/s/G1"}}
}}
JSON
printf 'MIVO_ORBIX_TOKEN=bench-token\n' >"$work/creds.env"
mkdir -p "$work/home"

"$fake" --scenario "$work/scenario.json" >"$work/url" &
fake_pid=$!
for _ in $(seq 50); do [[ -s $work/url ]] && break; sleep 0.05; done
url=$(head -n1 "$work/url")
[[ -n $url ]] || { echo "stand-in did not start" >&2; exit 1; }

run_env=(env -i PATH="$PATH" HOME="$work/home" LANG=C.UTF-8
         MIVO_ORBIX_MCP_URL="$url" MIVO_ORBIX_DOTENV="$work/creds.env")

# Median wall time in milliseconds of RUNS runs of the given command.
median_ms() {
  local times=()
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    "${run_env[@]}" "$@" >/dev/null 2>&1 </dev/null || true
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.2f\n", m/1000}'
}

# Sanity check: the call must succeed before it is timed.
out=$("${run_env[@]}" "$bin" manage get-guild-info --guild-id 123 --json </dev/null)
[[ $out == '{"data":'* ]] || { echo "unexpected answer: $out" >&2; exit 1; }

version_ms=$(median_ms "$bin" version -j)
call_ms=$(median_ms "$bin" manage get-guild-info --guild-id 123 --json)
echo "runs:                      $runs"
echo "version -j (median ms):    $version_ms"
echo "get-guild-info (median ms): $call_ms"
awk -v a="$call_ms" -v b="$version_ms" 'BEGIN {printf "one call (difference ms):  %.2f (goal < 10)\n", a-b}'
