// The area scaler (desktop icon, fitted capture frames): exact area weights in both
// directions, and averages that stay in range and keep a flat picture flat at every
// icon size.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "common/area_scale.h"

namespace {

TEST(AreaSpans, WeightsCoverEachOutputPixelExactly) {
  const struct {
    int source, target;
  } cases[] = {{80, 16}, {80, 22}, {80, 256}, {3, 2}, {2, 3}, {1, 5}, {7, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " -> " << c.target);
    const std::vector<AxisSpan> spans = AreaSpans(c.source, c.target);
    ASSERT_EQ(int(spans.size()), c.target);
    std::vector<int64_t> perSource(c.source, 0);
    for (const AxisSpan& span : spans) {
      EXPECT_EQ(std::accumulate(span.weights.begin(), span.weights.end(), 0), c.source);
      ASSERT_LE(span.first + int(span.weights.size()), c.source);
      for (size_t i = 0; i < span.weights.size(); ++i) {
        EXPECT_GT(span.weights[i], 0);
        perSource[span.first + i] += span.weights[i];
      }
    }
    // Every source pixel is read, by exactly its own area (target units).
    for (int64_t total : perSource) EXPECT_EQ(total, c.target);
  }
  // 3 -> 2: the middle pixel splits evenly, the outer ones count twice as much.
  const std::vector<AxisSpan> spans = AreaSpans(3, 2);
  EXPECT_EQ(spans[0].first, 0);
  EXPECT_EQ(spans[0].weights, (std::vector<int>{2, 1}));
  EXPECT_EQ(spans[1].first, 1);
  EXPECT_EQ(spans[1].weights, (std::vector<int>{1, 2}));
}

TEST(ScaleArea, AveragesRoundsAndReadsOnlyItsWindow) {
  // A 2x2 window (pitch 4) inside a picture whose other pixels are white: those must
  // not leak in. Channels average separately and round to nearest.
  const std::vector<uint32_t> picture = {0x000000, 0x010203, 0xFFFFFF, 0xFFFFFF,
                                         0x0A0000, 0x00FF00, 0xFFFFFF, 0xFFFFFF};
  EXPECT_EQ(ScaleArea(picture.data(), 2, 2, 4, 1, 1), (std::vector<uint32_t>{0x034001}));
  // Enlarged 2x2 -> 4x4, each pixel repeats as a 2x2 block.
  const std::vector<uint32_t> big = ScaleArea(picture.data(), 2, 2, 4, 4, 4);
  EXPECT_EQ(big[0], 0x000000u);
  EXPECT_EQ(big[3], 0x010203u);
  EXPECT_EQ(big[4 * 3 + 1], 0x0A0000u);
  EXPECT_EQ(big[4 * 2 + 2], 0x00FF00u);
  // 1x3 -> 1x2 with weights 2:1 and 1:2.
  const std::vector<uint32_t> column = {0x000000, 0x000030, 0x0000FF};
  EXPECT_EQ(ScaleArea(column.data(), 1, 3, 1, 1, 2), (std::vector<uint32_t>{0x000010, 0x0000BA}));
}

TEST(ScaleArea, FlatStaysFlatAtEveryIconSize) {
  const std::vector<uint32_t> flat(80 * 80, 0xFF8001);
  for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(side);
    const std::vector<uint32_t> icon = ScaleArea(flat.data(), 80, 80, 80, side, side);
    ASSERT_EQ(icon.size(), size_t(side) * side);
    for (uint32_t p : icon) ASSERT_EQ(p, 0xFF8001u);
  }
}

}  // namespace
