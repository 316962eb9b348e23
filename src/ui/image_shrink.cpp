// Whole-factor shrinking: sums of premultiplied 8-bit samples, at most
// 16 x 16 x 255 in a box, so 16 bits hold them.
#include "ui/image_shrink.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ui {

int PreviewFactor(int64_t w, int64_t h) {
  const int64_t factor = std::max(w, h) / kPreviewSide;
  return static_cast<int>(std::clamp<int64_t>(factor, 1, kMaxShrinkFactor));
}

Shrinker::Shrinker(int width, int height, int factor, bool rows_in_order)
    : width_(width), height_(height), factor_(std::clamp(factor, 1, kMaxShrinkFactor)), in_order_(rows_in_order) {
  out_.width = (width_ + factor_ - 1) / factor_;
  out_.height = (height_ + factor_ - 1) / factor_;
  out_.rgba.assign(static_cast<size_t>(out_.width) * out_.height * 4, 0);
  if (factor_ > 1) sums_.assign(static_cast<size_t>(out_.width) * (in_order_ ? 1 : out_.height) * 4, 0);
}

size_t Shrinker::BytesFor(int width, int height, int factor, bool rows_in_order) {
  factor = std::clamp(factor, 1, kMaxShrinkFactor);
  const size_t w = static_cast<size_t>((width + factor - 1) / factor),
               h = static_cast<size_t>((height + factor - 1) / factor);
  return w * h * 4 + (factor > 1 ? w * (rows_in_order ? 1 : h) * 4 * sizeof(uint16_t) : 0);
}

void Shrinker::Add(int y, int x0, int dx, const uint8_t* rgba, int count) {
  if (factor_ == 1) {
    uint8_t* row = &out_.rgba[static_cast<size_t>(y) * width_ * 4];
    if (dx == 1) {
      std::memcpy(row + static_cast<size_t>(x0) * 4, rgba, static_cast<size_t>(count) * 4);
      return;
    }
    for (int i = 0; i < count; i++) std::memcpy(row + (static_cast<size_t>(x0) + size_t(i) * dx) * 4, rgba + i * 4, 4);
    return;
  }
  const int row = y / factor_;
  if (in_order_ && row != band_) {
    Flush(band_);
    band_ = row;
  }
  uint16_t* sums = &sums_[in_order_ ? 0 : static_cast<size_t>(row) * out_.width * 4];
  int bin = x0 / factor_, within = x0 % factor_;
  for (int i = 0; i < count; i++, rgba += 4) {
    uint16_t* s = sums + static_cast<size_t>(bin) * 4;
    const unsigned a = rgba[3];
    s[0] = static_cast<uint16_t>(s[0] + (rgba[0] * a + 127) / 255);
    s[1] = static_cast<uint16_t>(s[1] + (rgba[1] * a + 127) / 255);
    s[2] = static_cast<uint16_t>(s[2] + (rgba[2] * a + 127) / 255);
    s[3] = static_cast<uint16_t>(s[3] + a);
    for (within += dx; within >= factor_; within -= factor_) bin++;
  }
}

void Shrinker::Flush(int row) {
  if (row >= out_.height) return;
  uint16_t* sums = &sums_[in_order_ ? 0 : static_cast<size_t>(row) * out_.width * 4];
  uint8_t* out = &out_.rgba[static_cast<size_t>(row) * out_.width * 4];
  const unsigned rows = static_cast<unsigned>(std::min(factor_, height_ - row * factor_));
  for (int bx = 0; bx < out_.width; bx++, sums += 4, out += 4) {
    const unsigned n = rows * static_cast<unsigned>(std::min(factor_, width_ - bx * factor_));
    const unsigned alpha = sums[3];
    for (int c = 0; c < 3; c++)
      out[c] = alpha ? static_cast<uint8_t>(std::min(255u, (sums[c] * 255 + alpha / 2) / alpha)) : 0;
    out[3] = static_cast<uint8_t>((alpha + n / 2) / n);
    std::memset(sums, 0, 4 * sizeof(uint16_t));
  }
}

Image Shrinker::Finish() {
  if (factor_ > 1) {
    if (in_order_)
      Flush(band_);
    else
      for (int row = 0; row < out_.height; row++) Flush(row);
  }
  sums_ = {};
  return std::move(out_);
}

Image ShrinkImage(const Image& img, int factor) {
  Shrinker shrinker(img.width, img.height, factor, true);
  for (int y = 0; y < img.height; y++)
    shrinker.Add(y, 0, 1, &img.rgba[static_cast<size_t>(y) * img.width * 4], img.width);
  return shrinker.Finish();
}

}  // namespace ui
