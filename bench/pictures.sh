#!/usr/bin/env bash
# Memory and time of showing one picture (decode and draw as a feed card
# does), one process per picture: a tiny one for the process itself,
# ordinary photos of 24 megapixels, the pictures at each bound of the
# budget (PNG work, GIF pixels and clear codes, JPEG side, coefficients,
# scans and scan work, for JPEG in the costliest layouts) and just past it,
# the costliest PNGs for their count, and the crafted files the decoders
# refuse or draw at the cost of their picture (bench_picture craft).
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
"$bin" make png 8000 8000 "$dir/png-8000x8000-beyond-work.png"
# Every row Paeth-filtered: the tests' costliest; two of the costliest
# layouts for their work (8-bit palette with transparency, 16-bit RGBA
# interlaced) as large as an earlier count allowed, and past it; the
# files that cost the most under the count of each pixel's bytes (16-bit
# grey, with and without a transparent colour, and interlaced; 16-bit RGBA
# interlaced, that count's own reference); a 24 MP RGBA photo in one pass
# and interlaced (both drawn); and the interlaced picture whose preview and
# its sums take the most memory (3071 x 3071).
"$bin" craft paeth-16bit-interlaced "$dir/png-512x16384-16bit-paeth-interlaced.png"
"$bin" paeth 6766 6766 8 3 0 "$dir/png-6766x6766-palette-paeth-at-earlier-bound.png" trns
"$bin" paeth 6767 6767 8 3 0 "$dir/png-6767x6767-palette-paeth-beyond-earlier-bound.png" trns
"$bin" paeth 3026 3026 16 6 1 "$dir/png-3026x3026-16bit-paeth-interlaced-at-earlier-bound.png"
"$bin" paeth 3027 3027 16 6 1 "$dir/png-3027x3027-16bit-paeth-interlaced-beyond-earlier-bound.png"
"$bin" paeth 6115 6115 16 0 0 "$dir/png-6115x6115-16bit-grey-paeth.png"
"$bin" paeth 6115 6115 16 0 0 "$dir/png-6115x6115-16bit-grey-paeth-transparent-colour.png" trns
"$bin" paeth 6108 6108 16 0 1 "$dir/png-6108x6108-16bit-grey-paeth-interlaced.png"
"$bin" paeth 3866 3866 16 6 1 "$dir/png-3866x3866-16bit-paeth-interlaced.png"
"$bin" paeth 6000 4000 8 6 0 "$dir/png-6000x4000-photo-paeth.png"
"$bin" paeth 6000 4000 8 6 1 "$dir/png-6000x4000-photo-paeth-interlaced.png"
"$bin" paeth 3071 3071 1 0 1 "$dir/png-3071x3071-1bit-paeth-interlaced.png"
# Every row Paeth-filtered, its filtered bytes a random pattern of 64 bytes
# repeated (their costliest content; bench_picture pattern): the RGBA photo,
# the same behind 1.8 MB of empty deflate blocks with tables of their own,
# and 16-bit grey and alpha, 8-bit RGB with a transparent colour and 16-bit
# RGBA interlaced as large as the count before this change allowed; a
# 16 x 16 picture behind the blocks alone.
"$bin" pattern 6000 4000 8 6 0 4 64 0 "$dir/png-6000x4000-paeth-pattern.png"
"$bin" pattern 6000 4000 8 6 0 4 64 19500 "$dir/png-6000x4000-paeth-pattern-behind-empty-blocks.png"
"$bin" pattern 4169 4169 16 4 0 4 64 0 "$dir/png-4169x4169-16bit-grey-alpha-paeth-pattern.png"
"$bin" pattern 5150 5150 8 2 0 4 64 0 "$dir/png-5150x5150-rgb-transparent-colour-paeth-pattern.png" trns
"$bin" pattern 3026 3026 16 6 1 4 64 0 "$dir/png-3026x3026-16bit-interlaced-paeth-pattern.png"
"$bin" pattern 16 16 8 6 0 4 64 19500 "$dir/png-16x16-behind-empty-blocks.png"
# At the bound of this count, each layout with the content that costs it
# the most (period 1: zeros in the longest matches): Paeth-filtered RGBA,
# 16-bit RGB with a transparent colour, 16-bit RGBA interlaced, 16-bit grey
# and alpha, RGB with a transparent colour, 8-bit palette; 16-bit RGBA
# average-filtered; 1-bit grey whose reader's buffers are the largest
# (2047 x 2047, its preview the picture itself; 3071 x 3071 interlaced,
# the preview and its sums).
"$bin" pattern 5365 5365 8 6 0 4 7 0 "$dir/png-5365x5365-paeth-pattern-at-bound.png"
"$bin" pattern 3627 3627 16 2 0 4 30011 0 "$dir/png-3627x3627-16bit-rgb-transparent-colour-paeth-at-bound.png" trns
"$bin" pattern 2736 2736 16 6 1 4 64 0 "$dir/png-2736x2736-16bit-interlaced-paeth-pattern-at-bound.png"
"$bin" pattern 4764 4764 16 4 0 4 64 0 "$dir/png-4764x4764-16bit-grey-alpha-paeth-pattern-at-bound.png"
"$bin" pattern 5101 5101 8 2 0 4 64 0 "$dir/png-5101x5101-rgb-transparent-colour-paeth-at-bound.png" trns
"$bin" pattern 7140 7140 8 3 0 4 64 0 "$dir/png-7140x7140-palette-paeth-pattern-at-bound.png" trns
"$bin" pattern 5475 5475 16 6 0 3 1 0 "$dir/png-5475x5475-16bit-average-zeros-at-bound.png"
"$bin" pattern 2047 2047 1 0 1 4 64 0 "$dir/png-2047x2047-1bit-interlaced-largest-preview.png"
"$bin" pattern 3071 3071 1 0 1 4 64 0 "$dir/png-3071x3071-1bit-interlaced-largest-sums.png"
# GIFs: an ordinary one written by giflib's encoder, the pixel and clear-code
# bounds at once, and the crafted files of clear codes (bench_picture craft).
"$bin" make gif 2048 2048 "$dir/gif-2048x2048.gif"
"$bin" craft gif-at-both-bounds "$dir/gif-2896x2896-at-both-bounds.gif"
"$bin" make jpeg 16384 16384 "$dir/jpeg-16384x16384-largest-side.jpg"
"$bin" make jpeg 6000 4000 "$dir/jpeg-6000x4000-photo.jpg"
"$bin" make progressive 2000 2000 "$dir/progressive-2000x2000.jpg"
"$bin" make progressive 6000 4000 "$dir/progressive-6000x4000-photo.jpg"
# When ffmpeg is installed: its 24 MP gradients, RGB (1.25 MB) and RGBA
# (1.80 MB), and the progressive photo written as RGB PNGs the way ffmpeg
# filters rows ("mixed": each row's filter chosen; every row average- or
# Paeth-filtered), at 6000 x 4000 and 5400 x 3600, and a 5120 x 2880
# screenshot of its test pattern, every row Paeth-filtered.
if command -v ffmpeg >/dev/null; then
  for f in rgb24 rgba; do
    ffmpeg -loglevel error -f lavfi -i gradients=s=6000x4000:seed=1 -frames:v 1 -pix_fmt $f \
      "$dir/png-6000x4000-ffmpeg-$f.png"
  done
  for pred in mixed avg paeth; do
    ffmpeg -loglevel error -i "$dir/progressive-6000x4000-photo.jpg" -pred $pred "$dir/png-6000x4000-photo-ffmpeg-$pred.png"
  done
  ffmpeg -loglevel error -i "$dir/progressive-6000x4000-photo.jpg" -vf scale=5400:-2 -pred mixed \
    "$dir/png-5400x3600-photo-ffmpeg-mixed.png"
  ffmpeg -loglevel error -f lavfi -i testsrc2=s=5120x2880 -frames:v 1 -pred paeth "$dir/png-5120x2880-ffmpeg-screenshot-paeth.png"
fi
# Ten scans written; the last one repeated up to the bound of 32, and past it.
"$bin" scans 22 "$dir/progressive-2000x2000.jpg" "$dir/progressive-2000x2000-32-scans.jpg"
"$bin" scans 23 "$dir/progressive-2000x2000.jpg" "$dir/progressive-2000x2000-33-scans.jpg"
# The photo's last scan (refining the whole AC band) sent once more: past
# the bound of the scans' work (the photo counts 6.75 M of 8.4 M).
"$bin" scans 1 "$dir/progressive-6000x4000-photo.jpg" "$dir/progressive-6000x4000-11-scans-beyond-work.jpg"
"$bin" make progressive 8000 6000 "$dir/progressive-8000x6000-beyond-coefficients.jpg"
# At the bound of the coefficients and past it, by sampling (bench_picture
# jpeg W H SAMPLING CODING RESTART CONTENT).
"$bin" jpeg 3544 3544 444 progressive 0 gradient "$dir/progressive-444-3544x3544-at-coefficient-bound.jpg"
"$bin" jpeg 4096 4096 444 progressive 0 gradient "$dir/progressive-444-4096x4096-beyond-coefficients.jpg"
"$bin" jpeg 6000 4000 422 progressive 0 gradient "$dir/progressive-422-6000x4000-beyond-coefficients.jpg"
# The 4:4:4 picture at the coefficient bound, its last scan repeated up to
# the work bound and past it.
"$bin" scans 2 "$dir/progressive-444-3544x3544-at-coefficient-bound.jpg" \
  "$dir/progressive-444-3544x3544-12-scans-at-work-bound.jpg"
"$bin" scans 3 "$dir/progressive-444-3544x3544-at-coefficient-bound.jpg" \
  "$dir/progressive-444-3544x3544-13-scans-beyond-work.jpg"
# One grey all over (refinement scans that carry no data) at the
# coefficient bound with the largest preview (6 scans, at the work bound),
# its last scan sent once more (beyond it); the same with a
# restart marker after every block (2.0 MB); 4:4:4 baseline, the most
# blocks 2 MiB hold (two bits a block), 7.9 M.
"$bin" jpeg 8184 4608 grey progressive 0 flat "$dir/progressive-grey-8184x4608-flat-6-scans-at-work-bound.jpg"
"$bin" scans 1 "$dir/progressive-grey-8184x4608-flat-6-scans-at-work-bound.jpg" \
  "$dir/progressive-grey-8184x4608-flat-7-scans-beyond-work.jpg"
"$bin" jpeg 3584 2048 grey progressive 1 flat "$dir/progressive-grey-3584x2048-flat-restart-every-block.jpg"
"$bin" jpeg 16384 10240 444 baseline 0 flat "$dir/jpeg-444-16384x10240-flat.jpg"
# Baseline in one scan for each component (so the coefficients are kept
# whole): at the coefficient bound, its last scan sent 5 more times (8
# scans, at the work bound), 6 and 27 more times (beyond it); past the
# coefficient bound, 27 more times (30 scans).
"$bin" jpeg 3544 3544 444 scan-per-component 0 flat "$dir/scans.jpg"
for n in 5 6 27; do
  "$bin" scans $n "$dir/scans.jpg" "$dir/jpeg-444-3544x3544-flat-scan-per-component-$((n + 3))-scans.jpg"
done
"$bin" jpeg 4096 4096 444 scan-per-component 0 flat "$dir/scans.jpg"
"$bin" scans 27 "$dir/scans.jpg" "$dir/jpeg-444-4096x4096-flat-scan-per-component-30-scans.jpg"
rm "$dir/scans.jpg"
# Arithmetic-coded: grey 16384 x 3072 with its refinement scan repeated
# (10 scans, 7.9 M blocks), and 4:4:4 16384 x 10920, in a few hundred bytes.
"$bin" jpeg 16384 3072 grey arithmetic-progressive 0 flat "$dir/arithmetic.jpg"
"$bin" scans 4 "$dir/arithmetic.jpg" "$dir/jpeg-arithmetic-grey-16384x3072-10-scans.jpg"
"$bin" jpeg 16384 10920 444 arithmetic 0 flat "$dir/jpeg-arithmetic-444-16384x10920.jpg"
rm "$dir/arithmetic.jpg"
# 2000 x 1000 with a restart marker after every MCU, 3 bytes missing from
# its first interval, and from its 301st.
"$bin" jpeg 2000 1000 420 baseline 1 gradient "$dir/restart.jpg"
"$bin" drop 0 3 "$dir/restart.jpg" "$dir/jpeg-2000x1000-restarts-first-interval-damaged.jpg"
"$bin" drop 300 3 "$dir/restart.jpg" "$dir/jpeg-2000x1000-restarts-301st-interval-damaged.jpg"
rm "$dir/restart.jpg"

for kind in chunk-beyond-file ztxt-bomb itxt-bomb trailing-zeros; do
  "$bin" craft "$kind" "$dir/crafted-png-$kind.png"
done
for kind in gif-clears-first gif-clear-after-every-code; do
  "$bin" craft "$kind" "$dir/crafted-$kind.gif"
done
"$bin" craft jpeg-no-scan-data "$dir/crafted-jpeg-no-scan-data.jpg"
"$bin" craft jpeg-one-byte-of-data "$dir/crafted-jpeg-one-byte-of-data.jpg"
"$bin" craft jpeg-arithmetic-one-byte-of-data "$dir/crafted-jpeg-arithmetic-one-byte-of-data.jpg"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for f in "$dir"/tiny.png "$dir"/png-* "$dir"/gif-* "$dir"/jpeg-* "$dir"/progressive-* "$dir"/crafted-*; do
  for b in "$bin" ${other:+"$other/bench_picture"}; do
    [ -n "$other" ] && echo "[$b]"
    /usr/bin/time -f "  process: %M KiB peak resident, %e s wall, %U s user + %S s system" "$b" show "$f" 2>&1 |
      sed "s|$dir/||"
  done
done
