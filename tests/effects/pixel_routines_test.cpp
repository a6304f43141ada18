#include "effects/pixel_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "common/bitmap.h"

namespace {

TEST(PixelRoutines, FillFrame) {
  std::vector<uint32_t> frame(kFramePixels + 8, 0);
  FillFrame(frame.data(), 0x00FFFFFF, kFramePixels);
  for (int i = 0; i < kFramePixels; i++) ASSERT_EQ(frame[i], 0x00FFFFFFu);
  EXPECT_EQ(frame[kFramePixels], 0u);
  for (int count : {0, -4, 3, 7}) {
    std::vector<uint32_t> small(12, 1);
    FillFrame(small.data(), 9, count);
    for (int i = 0; i < 12; i++) ASSERT_EQ(small[i], i < count ? 9u : 1u) << count;
  }
}

TEST(PixelRoutines, MirrorRow) {
  const std::vector<uint32_t> source = {1, 2, 3};
  std::vector<uint32_t> target(3, 0);
  MirrorRow(target.data(), source.data(), 3);
  EXPECT_EQ(target, (std::vector<uint32_t>{3, 2, 1}));
  std::vector<uint32_t> row(640);
  std::iota(row.begin(), row.end(), 0u);
  MirrorRow(row.data(), row.data(), 640);  // in place
  for (int i = 0; i < 640; i++) ASSERT_EQ(row[i], uint32_t(639 - i));
  MirrorRow(target.data(), source.data(), 0);
  EXPECT_EQ(target, (std::vector<uint32_t>{3, 2, 1}));
}

TEST(PixelRoutines, Upscale2x) {
  std::vector<uint32_t> source(kUpscaleSourceWidth * kUpscaleSourceHeight, 0x00808080);
  std::vector<uint32_t> target(kUpscaleTargetWidth * kUpscaleTargetHeight, 0x12345678);
  Upscale2x(target.data(), source.data());
  for (int y = 0; y < kUpscaleTargetHeight; y++)
    for (int x = 0; x < kUpscaleTargetWidth; x++) {
      const bool zeroed = x >= 638 || y >= 318;
      ASSERT_EQ(target[y * 640 + x], zeroed ? 0u : 0x00808080u) << x << "," << y;
    }

  // A random picture against the four formulas worked out per pixel.
  std::mt19937 rng(3);
  for (uint32_t& p : source) p = rng() & 0x00FFFFFF;
  Upscale2x(target.data(), source.data());
  auto S = [&](int x, int y) { return source[y * 320 + x]; };
  for (int y = 0; y < 159; y += 7)
    for (int x = 0; x < 319; x += 3) {
      const uint32_t a = S(x, y), b = S(x, y + 1), c = S(x + 1, y), d = S(x + 1, y + 1);
      const uint32_t r = ((a & 0xFEFEFE) >> 1) + ((c >> 1) & 0x7E7E7E);
      const uint32_t l = ((b >> 1) & 0x7F7F7F) + ((a & 0xFEFEFE) >> 1);
      const uint32_t q = ((l >> 1) & 0x7F7F7F) + (((c >> 1) & 0x7E7E7E) >> 1) + ((d >> 2) & 0x3F3F3F);
      ASSERT_EQ(target[(2 * y) * 640 + 2 * x], a);
      ASSERT_EQ(target[(2 * y) * 640 + 2 * x + 1], r);
      ASSERT_EQ(target[(2 * y + 1) * 640 + 2 * x], l);
      ASSERT_EQ(target[(2 * y + 1) * 640 + 2 * x + 1], q);
    }
}

class BurstTest : public ::testing::Test {
 protected:
  // 640x320 plus guard rows below, all near black.
  std::vector<uint32_t> target = std::vector<uint32_t>(640 * 330, 0x00070707);
  uint32_t& At(int x, int y) { return target[y * 640 + x]; }
};

TEST_F(BurstTest, ShortLinesDrawNothing) {
  BurstLine(target.data(), 100, 100, 100, 100);
  BurstLine(target.data(), 100, 100, 101, 100);  // length 1: half is 0
  for (uint32_t p : target) ASSERT_EQ(p, 0x00070707u);
}

TEST_F(BurstTest, OpenRayLightsBothHalves) {
  BurstLine(target.data(), 100, 100, 120, 100);  // n = 20, midpoint x = 110
  // First half white; on the second half each step whitens its pixel and then the
  // next steps pull it back to halfway between white and white (0xFEFEFE); the last
  // lit pixel stays white and its crosses fade out to the right.
  for (int x = 95; x < 125; x++) {
    const uint32_t expected = x < 100    ? 0x00070707u
                              : x < 108  ? 0x00FFFFFFu
                              : x < 119  ? 0x00FEFEFEu
                              : x == 119 ? 0x00FFFFFFu
                              : x == 120 ? 0x00C0C0C0u
                              : x == 121 ? 0x00828282u
                                         : 0x00070707u;
    EXPECT_EQ(At(x, 100), expected) << x;
  }
  // The second half's cross reaches rows 98 to 102, half way to white; the first
  // half has none.
  for (int y : {98, 99, 101, 102}) {
    EXPECT_EQ(At(115, y), 0x00828282u) << y;
    EXPECT_EQ(At(105, y), 0x00070707u) << y;
  }
}

TEST_F(BurstTest, BlockedRayLightsOnlyDarkPixelsOfItsFirstHalf) {
  At(110, 100) = 0x00404040;  // the midpoint is lit
  At(104, 100) = 0x00300000;  // a lit pixel on the first half stays
  BurstLine(target.data(), 100, 100, 120, 100);
  for (int x = 100; x < 110; x++) EXPECT_EQ(At(x, 100), x == 104 ? 0x00300000u : 0x00FFFFFFu) << x;
  for (int x = 111; x <= 125; x++) EXPECT_EQ(At(x, 100), 0x00070707u) << x;
  EXPECT_EQ(At(110, 100), 0x00404040u);
}

TEST_F(BurstTest, MidpointOutsideTheAreaCountsAsDark) {
  BurstLine(target.data(), 100, -300, 100, 200);  // midpoint (100, -50)
  EXPECT_EQ(At(100, 100), 0x00FEFEFEu);  // whitened, then crossed by the next two steps
  EXPECT_EQ(At(100, 199), 0x00FFFFFFu);  // the last step
  EXPECT_EQ(At(101, 100), 0x00828282u);
  EXPECT_EQ(At(100, 4), 0x00FEFEFEu);  // the first lit row, y = 4
  EXPECT_EQ(At(100, 1), 0x00070707u);  // beyond the reach of its cross
  BurstLine(target.data(), 5000, 5000, -5000, -5000);  // midpoint far outside, nothing lit
}

TEST_F(BurstTest, BurstStaysInsideTheArea) {
  for (float t : {0.0f, 1.0f, 2.5f, 40.0f}) {
    for (const auto& c : {std::pair{320, 160}, std::pair{0, 0}, std::pair{639, 319}, std::pair{-900, 2000}}) {
      Burst(target.data(), c.first, c.second, t);
    }
  }
  int lit = 0;
  for (int y = 0; y < 330; y++)
    for (int x = 0; x < 640; x++) {
      const bool inBand = x >= 2 && x <= 636 && y >= 2 && y <= 316;
      if (!inBand) {
        ASSERT_EQ(At(x, y), 0x00070707u) << x << "," << y;
      }
      lit += At(x, y) == 0x00FFFFFFu;
    }
  EXPECT_GT(lit, 1000);
}

}  // namespace
