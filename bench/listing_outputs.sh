#!/usr/bin/env bash
# Saves what the program lists about its commands — help pages, `schema` in
# each form, completion scripts and words, suggestions for misspelt names,
# `version -j` — one file per command line (standard output, standard error
# and exit status), so two builds can be compared byte for byte:
#
#   bash bench/listing_outputs.sh build/brivant-channel-cli /tmp/before
#   (change, rebuild)
#   bash bench/listing_outputs.sh build/brivant-channel-cli /tmp/after
#   diff -r /tmp/before /tmp/after
. "$(dirname "$0")/outputs_lib.sh"

# Every domain command, from the index itself.
"$bin" schema >"$home/index.json" 2>/dev/null </dev/null
mapfile -t paths < <(python3 - "$home/index.json" <<'PY'
import json, sys
for d in json.load(open(sys.argv[1])):
    for c in d["commands"]:
        print(d["domain"] + "." + c["use"].split(" ")[0])
PY
)
mapfile -t domains < <(printf '%s\n' "${paths[@]}" | cut -d. -f1 | sort -u)

run
run --help
run -h
run help
run version -j
run version
run version --help
run schema
run schema -j
run schema --help
run schema --search 发帖
run schema --search feed
run schema --search zzzz
run schema nope.nothing
run schema feed.nothing
run schema bad
run completion --help
for shell in bash zsh fish powershell tcsh; do run completion "$shell"; done
run __complete ""
run __complete "m"
run __complete "f"
run __complete "-"
run __complete "--"
run __complete "schema" ""
run __complete "help" ""
run __complete "completion" ""
for d in "${domains[@]}"; do
  run "$d"
  run "$d" --help
  run help "$d"
  run __complete "$d" ""
  run __complete "$d" "get"
  run __complete "$d" "--"
  run "$d" bogus
  run "$d" bogus -j
done
for p in "${paths[@]}"; do
  d="${p%%.*}" c="${p#*.}"
  run "$d" "$c" --help
  run schema "$p"
  run __complete "$d" "$c" "--"
done
for word in verison manag fed shcema logn doctr flw complete; do
  run "$word"
  run "$word" -j
done
run manage get-guil-info
run feed publish-fed
run -j nosuch
run --log-level debug version -j
run login --help
run logout --help
run doctor --help
run logs --help
run flow --help
echo "$n command lines saved in $out"
