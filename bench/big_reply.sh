#!/usr/bin/env bash
# Memory and time of a very large tool reply and a very large standard input,
# through the real program (release build):
#
#  1. `manage get-guild-channel-list --json` against a loopback server that
#     answers with a ~50 MiB get_guild_channel_list reply (about 1.2 M rows):
#     peak resident memory and wall time of the whole command;
#  2. `manage get-guild-info --dry-run --json` reading a ~100 MB parameter
#     object on standard input: the same two figures;
#  3. in one process: the JSON library's tokenizer alone against
#     core::ParseJSON over the reply's bytes, and their ratio.
#
# Goals for the reply: peak memory within 8 times its size, decoding within
# 2 times the tokenizer alone. Each figure is the median of RUNS runs; the
# load average is printed because the build host is shared.
#
#   bash bench/big_reply.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to ./build (scripts/build.sh); RUNS to 3.
set -euo pipefail

build_dir=${1:-build}
runs=${2:-3}
bin="$build_dir/brivant-channel-cli"
[[ -x $bin ]] || { echo "missing $bin (run scripts/build.sh)" >&2; exit 1; }
cmake --build "$build_dir" -j4 --target bench_json_decode >/dev/null
tool="$build_dir/bench_json_decode"

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "reply: $("$tool" reply $((50 * 1024 * 1024)) "$work/reply.json")"
echo "input: $("$tool" input $((100 * 1000 * 1000)) "$work/input.json")"

# A server that answers every POST with the reply file.
cat >"$work/serve.py" <<'PY'
import http.server, sys
body = open(sys.argv[1], "rb").read()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(f"http://127.0.0.1:{server.server_address[1]}/mcp", flush=True)
server.serve_forever()
PY
python3 "$work/serve.py" "$work/reply.json" >"$work/url" &
server_pid=$!
for _ in $(seq 100); do [[ -s $work/url ]] && break; sleep 0.05; done
url=$(head -n1 "$work/url")
[[ -n $url ]] || { echo "server did not start" >&2; exit 1; }

printf 'MIVO_ORBIX_TOKEN=bench-token\n' >"$work/creds.env"
mkdir -p "$work/home"
run_env=(env -i PATH="$PATH" HOME="$work/home" LANG=C.UTF-8
         MIVO_ORBIX_MCP_URL="$url" MIVO_ORBIX_DOTENV="$work/creds.env")

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2}'; }

# measure NAME STDIN_FILE SIZE_FILE ARGS...: median peak RSS (MiB), its
# ratio to the size of SIZE_FILE, and median wall time (s).
measure() {
  local name=$1 input=$2 size_of=$3
  shift 3
  local rss=() wall=()
  for _ in $(seq "$runs"); do
    "${run_env[@]}" /usr/bin/time -v -o "$work/time.txt" "$@" <"$input" >"$work/out.json" 2>/dev/null || true
    head -c 64 "$work/out.json" | grep -q '"data"' || { echo "$name: unexpected answer: $(head -c 300 "$work/out.json")" >&2; exit 1; }
    rss+=("$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2/1024}' "$work/time.txt")")
    wall+=("$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(i=1;i<=n;i++) s=s*60+p[i]; print s}' "$work/time.txt")")
  done
  local peak
  peak=$(printf '%s\n' "${rss[@]}" | median)
  printf '%-28s peak %5s MiB (%.1f x input)   wall %6s s   (runs: %s MiB / %s s)\n' "$name" \
    "$peak" "$(awk -v p="$peak" -v b="$(stat -c %s "$size_of")" 'BEGIN {print p * 1048576 / b}')" \
    "$(printf '%s\n' "${wall[@]}" | median)" "${rss[*]}" "${wall[*]}"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "50 MiB reply (channel list)" /dev/null "$work/reply.json" "$bin" manage get-guild-channel-list --guild-id 123 --json
measure "100 MB standard input" "$work/input.json" "$work/input.json" "$bin" manage get-guild-info --guild-id 123 --dry-run --json
"$tool" time "$work/reply.json" "$runs"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
