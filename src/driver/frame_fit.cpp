#include "driver/frame_fit.h"

#include <algorithm>
#include <cstring>

#include "common/bitmap.h"
#include "common/yuv420.h"
#include "driver/capture.h"

FrameFit FitFrame(int width, int height) {
  FrameFit fit;
  fit.width = width;
  fit.height = height;
  if (int64_t(width) * kFrameHeight >= int64_t(height) * kFrameWidth) {
    // As wide as 4:3 or wider: fill the height, bars left and right.
    fit.pictureHeight = height;
    fit.pictureWidth = int((int64_t(height) * kFrameWidth + kFrameHeight / 2) / kFrameHeight);
  } else {
    fit.pictureWidth = width;
    fit.pictureHeight = int((int64_t(width) * kFrameHeight + kFrameWidth / 2) / kFrameWidth);
  }
  fit.pictureWidth = std::clamp(fit.pictureWidth, 1, width);
  fit.pictureHeight = std::clamp(fit.pictureHeight, 1, height);
  fit.left = (width - fit.pictureWidth) / 2;
  fit.top = (height - fit.pictureHeight) / 2;
  fit.multiple = std::max((fit.pictureWidth + kFrameWidth - 1) / kFrameWidth,
                          (fit.pictureHeight + kFrameHeight - 1) / kFrameHeight);
  fit.multiple = std::max(fit.multiple, 1);
  return fit;
}

bool ParseFitSize(const char* text, int* width, int* height) {
  const char* x = std::strchr(text, 'x');
  if (!x) return false;
  auto side = [](const char* begin, const char* end, int* value) {
    if (begin == end || end - begin > 5) return false;
    int v = 0;
    for (const char* p = begin; p < end; ++p) {
      if (*p < '0' || *p > '9') return false;
      v = v * 10 + (*p - '0');
    }
    *value = v;
    return v >= 1 && v <= kMaxFitSide;
  };
  return side(text, x, width) && side(x + 1, x + std::strlen(x), height);
}

void FitFrameReference(const uint32_t* frame, const FrameFit& fit, std::vector<uint32_t>* out) {
  std::vector<uint32_t> enlarged;
  ScaleFrame(frame, fit.multiple, &enlarged);
  const int bigWidth = kFrameWidth * fit.multiple, bigHeight = kFrameHeight * fit.multiple;
  const std::vector<uint32_t> picture =
      ScaleArea(enlarged.data(), bigWidth, bigHeight, bigWidth, fit.pictureWidth, fit.pictureHeight);
  out->assign(size_t(fit.width) * fit.height, 0);
  for (int y = 0; y < fit.pictureHeight; ++y)
    std::copy_n(picture.data() + size_t(y) * fit.pictureWidth, fit.pictureWidth,
                out->data() + size_t(fit.top + y) * fit.width + fit.left);
}

FrameFitter::FrameFitter(const FrameFit& fit)
    : fit_(fit),
      columns_(AreaSpans(kFrameWidth, fit.pictureWidth)),
      rows_(AreaSpans(kFrameHeight, fit.pictureHeight)),
      across_(size_t(kFrameHeight) * 3 * fit.pictureWidth),
      sums_(size_t(3) * fit.pictureWidth),
      sourceChanged_(kFrameHeight),
      sameAsAbove_(size_t(fit.pictureHeight), 0) {
  // An enlargement repeats rows: at 1080 rows from 480, one picture row in 2.25 reads
  // the same frame row with the same weight as the row above; at 2160, 3.5 in 4.5.
  for (int ty = 1; ty < fit.pictureHeight; ++ty)
    sameAsAbove_[ty] = rows_[ty].first == rows_[ty - 1].first && rows_[ty].weights == rows_[ty - 1].weights;
}

void FrameFitter::Across(const uint32_t* frame, int y) {
  // Each frame row's channels summed over every output column's span. A column's
  // weights add up to 640, so a sum is at most 255 * 640.
  const int pw = fit_.pictureWidth;
  const uint32_t* row = frame + size_t(y) * kFrameWidth;
  uint32_t* red = across_.data() + size_t(y) * 3 * pw;
  uint32_t* green = red + pw;
  uint32_t* blue = green + pw;
  for (int x = 0; x < pw; ++x) {
    const AxisSpan& span = columns_[x];
    const uint32_t* p = row + span.first;
    uint32_t r = 0, g = 0, b = 0;
    for (size_t i = 0; i < span.weights.size(); ++i) {
      const uint32_t w = uint32_t(span.weights[i]);
      r += ((p[i] >> 16) & 255) * w;
      g += ((p[i] >> 8) & 255) * w;
      b += (p[i] & 255) * w;
    }
    red[x] = r;
    green[x] = g;
    blue[x] = b;
  }
}

void FrameFitter::Down(uint32_t* out, int ty) {
  // The row sums weighted by the output row's span (weights add up to 480), at most
  // 255 * 640 * 480 < 2^27; then the nearest whole average. The bars beside it are
  // left as they are. Rows are made from the top down: a row like the one above is
  // copied from it, which Refit keeps valid, as it redoes every row a changed frame
  // row reaches and such a row reaches the same frame rows as the row above.
  constexpr uint32_t kTotal = uint32_t(kFrameWidth) * kFrameHeight;
  const int pw = fit_.pictureWidth;
  uint32_t* picture = out + size_t(fit_.top + ty) * fit_.width + fit_.left;
  if (sameAsAbove_[ty]) {
    std::copy_n(picture - fit_.width, pw, picture);
    return;
  }
  const AxisSpan& span = rows_[ty];
  std::fill(sums_.begin(), sums_.end(), kTotal / 2);
  for (size_t j = 0; j < span.weights.size(); ++j) {
    const uint32_t w = uint32_t(span.weights[j]);
    const uint32_t* source = across_.data() + size_t(span.first + int(j)) * 3 * pw;
    for (int i = 0; i < 3 * pw; ++i) sums_[i] += source[i] * w;
  }
  const uint32_t* red = sums_.data();
  const uint32_t* green = red + pw;
  const uint32_t* blue = green + pw;
  for (int x = 0; x < pw; ++x)
    picture[x] = ((red[x] / kTotal) << 16) | ((green[x] / kTotal) << 8) | (blue[x] / kTotal);
}

void FrameFitter::Fit(const uint32_t* frame, uint32_t* out) {
  for (int y = 0; y < kFrameHeight; ++y) Across(frame, y);
  const int ph = fit_.pictureHeight;
  std::fill_n(out, size_t(fit_.top) * fit_.width, 0u);
  for (int ty = 0; ty < ph; ++ty) {
    uint32_t* line = out + size_t(fit_.top + ty) * fit_.width;
    std::fill_n(line, fit_.left, 0u);
    Down(out, ty);
    std::fill(line + fit_.left + fit_.pictureWidth, line + fit_.width, 0u);
  }
  std::fill(out + size_t(fit_.top + ph) * fit_.width, out + size_t(fit_.height) * fit_.width, 0u);
}

void FrameFitter::Refit(const uint32_t* frame, const uint32_t* previous, uint32_t* out,
                        std::vector<uint8_t>* changedRows) {
  changedRows->assign(size_t(fit_.height), 0);
  std::vector<uint8_t>& changed = sourceChanged_;
  bool any = false;
  for (int y = 0; y < kFrameHeight; ++y) {
    const size_t at = size_t(y) * kFrameWidth;
    changed[y] = std::memcmp(frame + at, previous + at, kFrameWidth * sizeof(uint32_t)) != 0;
    if (changed[y]) Across(frame, y), any = true;
  }
  if (!any) return;
  for (int ty = 0; ty < fit_.pictureHeight; ++ty) {
    const AxisSpan& span = rows_[ty];
    bool reached = false;
    for (size_t j = 0; j < span.weights.size() && !reached; ++j) reached = changed[span.first + int(j)];
    if (!reached) continue;
    Down(out, ty);
    (*changedRows)[fit_.top + ty] = 1;
  }
}

Yuv420Fitter::Yuv420Fitter(const FrameFit& fit)
    : fitter_(fit),
      previous_(kFramePixels),
      picture_(size_t(fit.width) * fit.height),
      planes_(Yuv420Bytes(fit.width, fit.height)) {}

const uint8_t* Yuv420Fitter::Fit(const uint32_t* frame) {
  const FrameFit& fit = fitter_.fit();
  if (!primed_) {
    fitter_.Fit(frame, picture_.data());
    RgbToYuv420(picture_.data(), fit.width, fit.height, planes_.data());
    primed_ = true;
  } else {
    fitter_.Refit(frame, previous_.data(), picture_.data(), &changedRows_);
    // Runs of row pairs with a row redone are converted again.
    for (int pair = 0; pair < fit.height / 2;) {
      if (!changedRows_[2 * pair] && !changedRows_[2 * pair + 1]) {
        ++pair;
        continue;
      }
      int end = pair + 1;
      while (end < fit.height / 2 && (changedRows_[2 * end] || changedRows_[2 * end + 1])) ++end;
      RgbToYuv420Rows(picture_.data(), fit.width, fit.height, pair, end, planes_.data());
      pair = end;
    }
  }
  std::copy_n(frame, kFramePixels, previous_.data());
  return planes_.data();
}
