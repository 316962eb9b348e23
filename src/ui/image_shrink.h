// Shrinking a picture by a whole factor as its pixels arrive, the cheap
// first step both before the fine resize of a drawing and while a large
// picture is decoded. Each pixel of the result is the mean of a factor x
// factor box of the picture (the boxes at the right and bottom edges hold
// fewer), its colour weighted by alpha, so transparent pixels lend none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/image.h"

namespace ui {

// Largest factor the sums hold: a box of 16 x 16 pixels of 255.
inline constexpr int kMaxShrinkFactor = 16;

// The factor a decoder shrinks a w x h picture by: the largest that keeps
// its longer side at least kPreviewSide (1 for a picture below twice that,
// which is kept as it is).
int PreviewFactor(int64_t w, int64_t h);

class Shrinker {
 public:
  // A width x height picture shrunk by `factor` (1 to kMaxShrinkFactor).
  // With rows_in_order, each row arrives whole and top to bottom, and one
  // row of sums is kept; otherwise (the passes of an interlaced picture)
  // the sums of the whole result are kept until Finish.
  Shrinker(int width, int height, int factor, bool rows_in_order);
  // `count` 8-bit RGBA pixels of row y, at columns x0, x0 + dx, ...
  void Add(int y, int x0, int dx, const uint8_t* rgba, int count);
  // The shrunk picture; a pixel no row reached is transparent black.
  Image Finish();
  // Memory held for the result and the sums.
  size_t Bytes() const { return out_.rgba.capacity() + sums_.capacity() * sizeof(uint16_t); }
  // What a Shrinker made with these arguments holds, before it is made.
  static size_t BytesFor(int width, int height, int factor, bool rows_in_order);

 private:
  void Flush(int row);  // result row `row` from its sums, which are cleared

  int width_, height_, factor_;
  bool in_order_;
  int band_ = 0;  // the result row the sums hold, rows in order
  Image out_;
  std::vector<uint16_t> sums_;  // premultiplied red, green, blue, and alpha
};

// `img` shrunk by `factor` (1 gives a copy).
Image ShrinkImage(const Image& img, int factor);

}  // namespace ui
