/*
 * Shrinks or enlarges a picture by weighted averaging. AreaSpans works out, for one axis, which
 * source pixels each output pixel overlaps and by how much. ScaleArea builds one such table for
 * columns and one for rows, then multiplies a row weight by a column weight for every source pixel
 * it sums.
 */
#include "common/area_scale.h"

#include <algorithm>

std::vector<AxisSpan> AreaSpans(int source, int target) {
  std::vector<AxisSpan> spans(target);
  for (int t = 0; t < target; ++t) {
    const int64_t begin = int64_t(t) * source, end = begin + source;  // in units of 1/(source*target)
    AxisSpan& span = spans[t];
    span.first = int(begin / target);
    // Stopping at end keeps s below source. For 3 source and 2 target pixels, t = 0 covers 0..3
    // and gets weights 2, 1; t = 1 covers 3..6, starts at pixel 1 and gets 1, 2.
    for (int s = span.first; int64_t(s) * target < end; ++s) {
      const int64_t overlap = std::min<int64_t>(end, int64_t(s + 1) * target) - std::max<int64_t>(begin, int64_t(s) * target);
      span.weights.push_back(int(overlap));
    }
  }
  return spans;
}

std::vector<uint32_t> ScaleArea(const uint32_t* pixels, int width, int height, int pitch, int targetWidth,
                                int targetHeight) {
  const std::vector<AxisSpan> columns = AreaSpans(width, targetWidth);
  const std::vector<AxisSpan> rows = AreaSpans(height, targetHeight);
  // Weights of a pixel add up to width * height; sums stay far below 2^63
  // (255 * width * height for sides up to kMaxBitmapSide).
  const int64_t total = int64_t(width) * height;
  std::vector<uint32_t> out(size_t(targetWidth) * targetHeight);
  for (int ty = 0; ty < targetHeight; ++ty) {
    const AxisSpan& row = rows[ty];
    for (int tx = 0; tx < targetWidth; ++tx) {
      const AxisSpan& column = columns[tx];
      int64_t sum[3] = {0, 0, 0};
      for (size_t j = 0; j < row.weights.size(); ++j) {
        const uint32_t* line = pixels + size_t(row.first + int(j)) * size_t(pitch) + column.first;
        for (size_t i = 0; i < column.weights.size(); ++i) {
          const int64_t w = int64_t(row.weights[j]) * column.weights[i];
          for (int c = 0; c < 3; ++c) sum[c] += int64_t((line[i] >> (16 - 8 * c)) & 0xFF) * w;
        }
      }
      uint32_t pixel = 0;
      // Adding half of total rounds to nearest; the quotient cannot exceed 255, so no channel
      // spills into its neighbour.
      for (int c = 0; c < 3; ++c) pixel |= uint32_t((sum[c] + total / 2) / total) << (16 - 8 * c);
      out[size_t(ty) * targetWidth + tx] = pixel;
    }
  }
  return out;
}
