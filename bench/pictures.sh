#!/usr/bin/env bash
# Memory and time of showing one picture (decode and draw as a feed card
# does), one process per picture: a tiny one for the process itself, the
# largest PNG the budget allows, a PNG beyond it, the largest JPEG side,
# progressive JPEGs on both sides of the memory bound and of the scan bound,
# and the crafted files the decoders refuse or draw at the cost of their
# picture (bench_picture craft).
#
#   bash bench/pictures.sh [build folder]   (default build, made by scripts/build.sh)
set -euo pipefail
build="${1:-build}"
cmake --build "$build" --target bench_picture >/dev/null
bin="$build/bench_picture"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

"$bin" make png 16 16 "$dir/tiny.png"
"$bin" make png 2896 2896 "$dir/png-2896x2896-largest-allowed.png"
"$bin" make png 6324 6324 "$dir/png-6324x6324-beyond-budget.png"
"$bin" make jpeg 16384 16384 "$dir/jpeg-16384x16384-largest-side.jpg"
"$bin" make progressive 3000 3000 "$dir/progressive-3000x3000.jpg"
"$bin" make progressive 4000 4000 "$dir/progressive-4000x4000.jpg"
# Ten scans written; the last one repeated up to the bound of 32, and past it.
"$bin" scans 22 "$dir/progressive-3000x3000.jpg" "$dir/progressive-3000x3000-32-scans.jpg"
"$bin" scans 23 "$dir/progressive-3000x3000.jpg" "$dir/progressive-3000x3000-33-scans.jpg"

for kind in chunk-beyond-file ztxt-bomb itxt-bomb trailing-zeros; do
  "$bin" craft "$kind" "$dir/crafted-png-$kind.png"
done
"$bin" craft jpeg-no-scan-data "$dir/crafted-jpeg-no-scan-data.jpg"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for f in "$dir"/tiny.png "$dir"/png-* "$dir"/jpeg-* "$dir"/progressive-* "$dir"/crafted-*; do
  /usr/bin/time -f "  process: %M KiB peak resident, %e s wall, %U s user + %S s system" "$bin" show "$f" 2>&1 | sed "s|$dir/||"
done
