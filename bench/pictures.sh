#!/usr/bin/env bash
# Memory and time of showing one picture (decode and draw as a feed card
# does), one process per picture: a tiny one for the process itself,
# ordinary photos of 24 megapixels, the pictures at each bound of the
# budget (PNG work, GIF pixels and clear codes, JPEG side, coefficients,
# scans and scan work) and just past it, the costliest PNG for its work the
# tests know, and the crafted files the decoders refuse or draw at the cost
# of their picture (bench_picture craft).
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
# Every row Paeth-filtered: the tests' costliest; two of the costliest
# layouts for their work (8-bit palette with transparency, 16-bit RGBA
# interlaced) as large as the PNG work bound allows, and past it; the
# files that cost the most under the count of each pixel's bytes (16-bit
# grey, with and without a transparent colour, and interlaced; 16-bit RGBA
# interlaced, that count's own reference); a 24 MP RGBA photo in one pass
# (drawn) and interlaced (refused); and the interlaced picture whose
# preview and its sums take the most memory (3071 x 3071).
"$bin" craft paeth-16bit-interlaced "$dir/png-512x16384-16bit-paeth-interlaced.png"
"$bin" paeth 6766 6766 8 3 0 "$dir/png-6766x6766-palette-paeth-at-work-bound.png" trns
"$bin" paeth 6767 6767 8 3 0 "$dir/png-6767x6767-palette-paeth-beyond-work.png" trns
"$bin" paeth 3026 3026 16 6 1 "$dir/png-3026x3026-16bit-paeth-interlaced-at-work-bound.png"
"$bin" paeth 3027 3027 16 6 1 "$dir/png-3027x3027-16bit-paeth-interlaced-beyond-work.png"
"$bin" paeth 6115 6115 16 0 0 "$dir/png-6115x6115-16bit-grey-paeth.png"
"$bin" paeth 6115 6115 16 0 0 "$dir/png-6115x6115-16bit-grey-paeth-transparent-colour.png" trns
"$bin" paeth 6108 6108 16 0 1 "$dir/png-6108x6108-16bit-grey-paeth-interlaced.png"
"$bin" paeth 3866 3866 16 6 1 "$dir/png-3866x3866-16bit-paeth-interlaced.png"
"$bin" paeth 6000 4000 8 6 0 "$dir/png-6000x4000-photo-paeth.png"
"$bin" paeth 6000 4000 8 6 1 "$dir/png-6000x4000-photo-paeth-interlaced.png"
"$bin" paeth 3071 3071 1 0 1 "$dir/png-3071x3071-1bit-paeth-interlaced.png"
# GIFs: an ordinary one written by giflib's encoder, the pixel and clear-code
# bounds at once, and the crafted files of clear codes (bench_picture craft).
"$bin" make gif 2048 2048 "$dir/gif-2048x2048.gif"
"$bin" craft gif-at-both-bounds "$dir/gif-2896x2896-at-both-bounds.gif"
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
for kind in gif-clears-first gif-clear-after-every-code; do
  "$bin" craft "$kind" "$dir/crafted-$kind.gif"
done
"$bin" craft jpeg-no-scan-data "$dir/crafted-jpeg-no-scan-data.jpg"
"$bin" craft jpeg-one-byte-of-data "$dir/crafted-jpeg-one-byte-of-data.jpg"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for f in "$dir"/tiny.png "$dir"/png-* "$dir"/gif-* "$dir"/jpeg-* "$dir"/progressive-* "$dir"/crafted-*; do
  for b in "$bin" ${other:+"$other/bench_picture"}; do
    [ -n "$other" ] && echo "[$b]"
    /usr/bin/time -f "  process: %M KiB peak resident, %e s wall, %U s user + %S s system" "$b" show "$f" 2>&1 |
      sed "s|$dir/||"
  done
done
