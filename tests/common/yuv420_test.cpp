// The 4:2:0 conversion for H.264 video: BT.709 studio-range values of the primaries
// and greys, agreement with the exact (floating-point) matrix, and the SSE2 kernel
// against the plain reference bit for bit, row ranges included.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/cpu_level.h"
#include "common/yuv420.h"

namespace {

struct Sample {
  int y, cb, cr;
};

// A flat 2x2 picture of one colour through the level in use.
Sample Convert(uint32_t rgb) {
  const std::vector<uint32_t> pixels(4, rgb);
  std::vector<uint8_t> planes(Yuv420Bytes(2, 2));
  RgbToYuv420(pixels.data(), 2, 2, planes.data());
  for (int i = 1; i < 4; ++i) EXPECT_EQ(planes[i], planes[0]);
  return {planes[0], planes[4], planes[5]};
}

TEST(RgbToYuv420, StudioRangeBt709Values) {
  const struct {
    uint32_t rgb;
    Sample want;
  } cases[] = {
      {0x000000, {16, 128, 128}},  {0xFFFFFF, {235, 128, 128}}, {0x808080, {126, 128, 128}},
      {0xFF0000, {63, 102, 240}},  {0x00FF00, {173, 42, 26}},   {0x0000FF, {32, 240, 118}},
      {0xFFFF00, {219, 16, 138}},  {0x00FFFF, {188, 154, 16}},  {0xFF00FF, {78, 214, 230}},
  };
  for (const auto& c : cases) {
    const Sample got = Convert(c.rgb);
    EXPECT_EQ(got.y, c.want.y) << std::hex << c.rgb;
    EXPECT_EQ(got.cb, c.want.cb) << std::hex << c.rgb;
    EXPECT_EQ(got.cr, c.want.cr) << std::hex << c.rgb;
  }
}

TEST(RgbToYuv420, WithinRoundingOfTheExactMatrix) {
  // Every grey level and a sweep of colours: each value is the exact BT.709 value
  // rounded to nearest, give or take the fixed point's last step.
  std::mt19937 random(709);
  for (int i = 0; i < 4096; ++i) {
    const uint32_t rgb = i < 256 ? uint32_t(i) * 0x010101 : random() & 0xFFFFFF;
    const double r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    const double y = 16 + 219.0 / 255 * (0.2126 * r + 0.7152 * g + 0.0722 * b);
    const double cb = 128 + 224.0 / 255 * (b - (0.2126 * r + 0.7152 * g + 0.0722 * b)) / 1.8556;
    const double cr = 128 + 224.0 / 255 * (r - (0.2126 * r + 0.7152 * g + 0.0722 * b)) / 1.5748;
    const Sample got = Convert(rgb);
    ASSERT_LE(std::fabs(got.y - y), 0.52) << std::hex << rgb;
    ASSERT_LE(std::fabs(got.cb - cb), 0.52) << std::hex << rgb;
    ASSERT_LE(std::fabs(got.cr - cr), 0.52) << std::hex << rgb;
    if (i < 256) {
      ASSERT_TRUE(got.cb == 128 && got.cr == 128) << i;
    }
  }
}

TEST(RgbToYuv420, VectorKernelAgreesWithTheReferenceBitForBit) {
  const CpuLevel initial = CpuLevelInUse();
  std::mt19937 random(420);
  // Widths around the kernel's eight pixels per step, and a video width.
  for (auto [width, height] : {std::pair{2, 2}, {6, 4}, {8, 2}, {18, 6}, {64, 10}, {1920, 16}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (uint32_t& p : pixels) p = random() & 0xFFFFFF;
    // Extremes next to each other in one block: the sums' full range.
    pixels[0] = 0xFFFFFF;
    pixels[1] = 0x000000;
    std::vector<uint8_t> want(Yuv420Bytes(width, height), 0xAA);
    // The middle row pairs only: the rest must stay untouched.
    const int first = height / 2 > 1 ? 1 : 0, end = height / 2;
    RgbToYuv420RowsReference(pixels.data(), width, height, first, end, want.data());
    for (CpuLevel level : {CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512}) {
      if (!SetCpuLevel(level)) continue;
      SCOPED_TRACE(CpuLevelName(level));
      std::vector<uint8_t> got(want.size(), 0xAA);
      RgbToYuv420Rows(pixels.data(), width, height, first, end, got.data());
      EXPECT_TRUE(got == want);
    }
    SetCpuLevel(initial);
  }
}

}  // namespace
