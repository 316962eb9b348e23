#!/usr/bin/env bash
# Memory and time of showing one picture (decode and draw as a feed card
# does), one process per picture: a tiny one for the process itself,
# ordinary photos of 24 megapixels, the pictures at each bound of the
# budget (PNG work, JPEG side, coefficients, scans and scan work) and just
# past it, the costliest PNG for its work the tests know, and the crafted
# files the decoders refuse or draw at the cost of their picture
# (bench_picture craft).
#
#   bash bench/pictures.sh [build folder [other build folder]]
#
# The build folder defaults to build (made by scripts/build.sh); with a
# second one (the program before a change, say), each picture is shown by
# the second folder's bench_picture too, right after the first's.
set -euo pipefail
build="${1:-build}"
other="${2:-}"
cmake --build "$build" --target bench_picture >/dev/null
bin="$build/bench_picture"
[ -n "$other" ] && cmake --build "$other" --target bench_picture >/dev/null
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

"$bin" make png 16 16 "$dir/tiny.png"
"$bin" make png 2896 2896 "$dir/png-2896x2896.png"
"$bin" make png 6000 4000 "$dir/png-6000x4000-photo.png"
"$bin" make png 6324 6324 "$dir/png-6324x6324-beyond-work.png"
# Every row Paeth-filtered: the tests' costliest, and the costliest layout
# (16-bit RGBA, interlaced) as large as the PNG work bound allows, and past it.
"$bin" craft paeth-16bit-interlaced "$dir/png-512x16384-16bit-paeth-interlaced.png"
"$bin" paeth 3866 3866 16 6 1 "$dir/png-3866x3866-16bit-paeth-interlaced-at-work-bound.png"
"$bin" paeth 3867 3867 16 6 1 "$dir/png-3867x3867-16bit-paeth-interlaced-beyond-work.png"
"$bin" make jpeg 16384 16384 "$dir/jpeg-16384x16384-largest-side.jpg"
"$bin" make jpeg 6000 4000 "$dir/jpeg-6000x4000-photo.jpg"
"$bin" make progressive 3000 3000 "$dir/progressive-3000x3000.jpg"
"$bin" make progressive 6000 4000 "$dir/progressive-6000x4000-photo.jpg"
# Ten scans written; the last one repeated up to the bound of 32, and past it.
"$bin" scans 22 "$dir/progressive-3000x3000.jpg" "$dir/progressive-3000x3000-32-scans.jpg"
"$bin" scans 23 "$dir/progressive-3000x3000.jpg" "$dir/progressive-3000x3000-33-scans.jpg"
# The photo's last scan repeated up to the bound of the scans' work, and past it.
"$bin" scans 14 "$dir/progressive-6000x4000-photo.jpg" "$dir/progressive-6000x4000-24-scans-at-work-bound.jpg"
"$bin" scans 15 "$dir/progressive-6000x4000-photo.jpg" "$dir/progressive-6000x4000-25-scans-beyond-work.jpg"
"$bin" make progressive 8000 6000 "$dir/progressive-8000x6000-beyond-coefficients.jpg"

for kind in chunk-beyond-file ztxt-bomb itxt-bomb trailing-zeros; do
  "$bin" craft "$kind" "$dir/crafted-png-$kind.png"
done
"$bin" craft jpeg-no-scan-data "$dir/crafted-jpeg-no-scan-data.jpg"
"$bin" craft jpeg-one-byte-of-data "$dir/crafted-jpeg-one-byte-of-data.jpg"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for f in "$dir"/tiny.png "$dir"/png-* "$dir"/jpeg-* "$dir"/progressive-* "$dir"/crafted-*; do
  for b in "$bin" ${other:+"$other/bench_picture"}; do
    [ -n "$other" ] && echo "[$b]"
    /usr/bin/time -f "  process: %M KiB peak resident, %e s wall, %U s user + %S s system" "$b" show "$f" 2>&1 |
      sed "s|$dir/||"
  done
done
