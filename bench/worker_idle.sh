#!/usr/bin/env bash
# Idle cost of the notification worker: switches notifications on against
# the loopback MCP stand-in and the fake openclaw, lets the worker poll for
# a while with nothing new, and reports its CPU time and peak memory.
# Goal: under 0.1% of one CPU and under 10 MiB peak resident memory.
#
#   bench/worker_idle.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR defaults to ./build-test (a test build: it holds the stand-ins,
# and its worker accepts a shortened back-off). SECONDS defaults to 60.
# The stand-in answers the digest with a next-call time already past, so
# the worker polls on its failure back-off, here stepped by 1 s (1, 2, 3 ...
# seconds between cycles): more often than the service's usual pace.
set -euo pipefail

build_dir=${1:-build-test}
secs=${2:-60}
bin="$build_dir/brivant-channel-cli"
fake="$build_dir/tests/fake_mcp_server"
oc="$build_dir/tests/fake_openclaw"
for f in "$bin" "$fake" "$oc"; do
  [[ -x $f ]] || { echo "missing $f (build the test configuration)" >&2; exit 1; }
done

work=$(mktemp -d)
fake_pid=""
worker_pid=""
cleanup() {
  [[ -n $worker_pid ]] && kill "$worker_pid" 2>/dev/null || true
  [[ -n $fake_pid ]] && kill "$fake_pid" 2>/dev/null && wait "$fake_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/scenario.json" <<'JSON'
{"tools": {
  "get_interact_notice": {"structured": {"notices": []}},
  "get_user_info": {"structured": {"msgUserInfo": {"uint64MemberTinyid": "999"}}},
  "query_user_guild_digest": {"structured": {"datas": [], "nextCallTimeStamp": "1"}},
  "get_notice_list": {"structured": {"noticeList": []}},
  "query_normal_dm_list": {"structured": {"rptMyDirectMessageInfo": []}}
}}
JSON
printf 'MIVO_ORBIX_TOKEN=bench-token\n' >"$work/creds.env"
mkdir -p "$work/home/.openclaw/agents/main/sessions" "$work/bin"
printf '{"agent:main:main":{"sessionId":"s1"}}' >"$work/home/.openclaw/agents/main/sessions/sessions.json"
ln -s "$(realpath "$oc")" "$work/bin/openclaw"

"$fake" --scenario "$work/scenario.json" >"$work/url" &
fake_pid=$!
for _ in $(seq 50); do [[ -s $work/url ]] && break; sleep 0.05; done
url=$(head -n1 "$work/url")
[[ -n $url ]] || { echo "stand-in did not start" >&2; exit 1; }

run_env=(env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" LANG=C.UTF-8
         MIVO_ORBIX_MCP_URL="$url" MIVO_ORBIX_DOTENV="$work/creds.env"
         FAKE_OPENCLAW_LOG="$work/openclaw.log" BRIVANT_CHANNEL_WORKER_TIMING="10000,5000,1000")

"${run_env[@]}" "$bin" manage notices-on --session-key agent:main:main --json </dev/null >/dev/null
worker_pid=$(sed 's/[^0-9]//g' "$work/home/.mivocli/subscription/daemon.pid")
[[ -n $worker_pid ]] && kill -0 "$worker_pid" || { echo "worker did not start" >&2; exit 1; }

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$worker_pid/stat"; }
# Start counting once the worker is past its start-up.
sleep 6
t0=$(cpu_ticks)
sleep "$secs"
t1=$(cpu_ticks)
hwm=$(awk '/VmHWM/ {print $2}' "/proc/$worker_pid/status")
anon=$(awk '/RssAnon/ {print $2}' "/proc/$worker_pid/status")
calls=$(grep -c 'query_user_guild_digest 返回' "$work/home/.mivocli/subscription/daemon.log" || true)

"${run_env[@]}" "$bin" manage notices-off --json </dev/null >/dev/null
for _ in $(seq 40); do kill -0 "$worker_pid" 2>/dev/null || break; sleep 0.05; done
worker_pid=""

awk -v d="$((t1 - t0))" -v hz="$ticks" -v s="$secs" -v kb="$hwm" -v an="$anon" -v c="$calls" 'BEGIN {
  cpu = d / hz
  printf "idle seconds:          %d (digest queries in the log: %d)\n", s, c
  printf "worker CPU time (s):   %.2f\n", cpu
  printf "worker CPU share:      %.3f%% (goal < 0.1%%)\n", 100 * cpu / s
  printf "worker peak RSS (MiB): %.1f (goal < 10)\n", kb / 1024
  printf "  of which private (MiB): %.1f (the rest: pages of shared libraries)\n", an / 1024
}'
