#include "effects/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(Noise, HashValues) {
  struct Case {
    int n;
    int32_t expected;
  };
  const Case cases[] = {{0, 1525380507}, {2, -502957597}, {255, -1973372156},
                        {256, 1525380507}, {-256, 1525380507}, {258, -502957597}};
  for (const Case& c : cases) EXPECT_EQ(NoiseHash(c.n), c.expected) << c.n;
}

TEST(Noise, SmoothNoiseValuesAndRange) {
  EXPECT_NEAR(SmoothNoise(0.0f), 0.91976f, 1e-5f);
  EXPECT_NEAR(SmoothNoise(1.0f), 0.06402f, 1e-5f);
  EXPECT_NEAR(SmoothNoise(0.5f), 0.49189f, 1e-5f);
  EXPECT_EQ(SmoothNoise(256.25f), SmoothNoise(0.25f));
  for (float x = -300.0f; x < 300.0f; x += 0.37f) {
    const float s = SmoothNoise(x), a = NoiseAt(x);
    ASSERT_GE(s, 0.0f) << x;
    ASSERT_LT(s, 1.0f) << x;
    ASSERT_GT(a, -1.0f) << x;
    ASSERT_LT(a, 1.0f) << x;
  }
  EXPECT_FLOAT_EQ(NoiseAt(0.7f), std::fmod(float(NoiseHash(0)) / 16777216.0f, 1.0f));
}

// Just below a whole number the noise is (all but) its value at that number: the
// upper neighbour is the one after floor(x), however x + 1 would round.
TEST(Noise, SmoothNoiseIsContinuousBelowWholeNumbers) {
  for (int k = -300; k <= 300; k++) {
    const float below = std::nextafter(float(k), -INFINITY);
    ASSERT_NEAR(SmoothNoise(below), SmoothNoise(float(k)), 1e-4f) << k;
  }
  EXPECT_NEAR(SmoothNoise(0.99999994f), 0.06402f, 1e-5f);
  EXPECT_NEAR(SmoothNoise(-1e-8f), SmoothNoise(0.0f), 1e-6f);
}

TEST(Noise, DarkenPixelKeepsThreeQuartersInsideItsArea) {
  std::vector<uint32_t> target(640 * 272, 0x00FFFFFF);
  DarkenPixel(target.data(), 5, 6);
  EXPECT_EQ(target[6 * 640 + 5], 0x00BEBEBEu);
  // The area is 320x270 whatever the buffer: these are all left alone.
  const int outside[][2] = {{-1, 0}, {320, 0}, {0, -1}, {0, 270}, {639, 271}};
  for (const auto& p : outside) DarkenPixel(target.data(), p[0], p[1]);
  size_t changed = 0;
  for (uint32_t p : target) changed += p != 0x00FFFFFFu;
  EXPECT_EQ(changed, 1u);
}

class StrokeTest : public ::testing::Test {
 protected:
  std::vector<uint32_t> target = std::vector<uint32_t>(640 * 270, 0x00FFFFFF);
  size_t Darkened() const {
    size_t n = 0;
    for (uint32_t p : target) n += p != 0x00FFFFFFu;
    return n;
  }
};

TEST_F(StrokeTest, StrokeLimits) {
  StrokeTree tree(target.data(), 100, 80);
  struct Case {
    float x0, y0, x1, y1;
  };
  const Case nothing[] = {{10, 10, 10.5f, 10.9f},  // shorter than one pixel
                          {1, 20, 30, 20},         // starts 1 pixel from the left edge
                          {10, 20, 98, 20},        // ends 2 pixels short of width
                          {10, 1, 10, 30},         // starts 1 pixel from the top
                          {10, 20, 10, 78},        // ends at height - 2
                          {NAN, 20, 30, 20}};
  for (const Case& c : nothing) tree.Stroke(c.x0, c.y0, c.x1, c.y1);
  EXPECT_EQ(Darkened(), 0u);
  StrokeTree(100, 80).Stroke(10, 20, 30, 20);  // no target: nothing
  EXPECT_EQ(Darkened(), 0u);
}

TEST_F(StrokeTest, BrushDarkensItsRowAndTheRowAtHalfHeight) {
  StrokeTree tree(100, 80);
  tree.SetTarget(target.data());
  tree.Stroke(10, 20, 20, 20);  // 10 steps along row 20; the second pair in row 10
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 30; x++) {
      const bool touched = (y == 20 || y == 10) && x >= 10 && x <= 20;
      // Columns 11..19 are darkened twice (as x and as x + 1 of the next step).
      const uint32_t expected =
          !touched ? 0x00FFFFFFu : (x == 10 || x == 20) ? 0x00BEBEBEu : 0x008E8E8Eu;
      ASSERT_EQ(target[y * 640 + x], expected) << x << "," << y;
    }
}

TEST_F(StrokeTest, GrowSpendsItsEnergyPerLevel) {
  StrokeTree tree(target.data(), 320, 270);
  tree.Grow(160, 135, 1.0f, 3, -0.1f);
  tree.Grow(160, 135, 1.0f, 3, NAN);
  tree.Grow(160, 135, 1.0f, 3, INFINITY);
  EXPECT_EQ(Darkened(), 0u);

  tree.Grow(160, 135, 1.0f, 3, 0.5f);
  const std::vector<uint32_t> firstLevel = target;
  const size_t firstCount = Darkened();
  EXPECT_GT(firstCount, 8u * 34u);  // eight strokes of at least 34 pixels

  // Any energy below 1 buys the first level only.
  std::fill(target.begin(), target.end(), 0x00FFFFFFu);
  tree.Grow(160, 135, 1.0f, 3, 0.99f);
  EXPECT_EQ(target, firstLevel);

  std::fill(target.begin(), target.end(), 0x00FFFFFFu);
  tree.Grow(160, 135, 1.0f, 3, 2.5f);
  EXPECT_GT(Darkened(), firstCount);
}

// Work is bounded by the stroke budget, which the show's and the gallery's trees
// (energies up to 5 and 3.5) stay below, so it cuts none of their pictures.
TEST_F(StrokeTest, GrowStopsAtTheStrokeBudget) {
  StrokeTree tree(target.data(), 320, 270);
  const struct {
    int seed;
    float t, energy;
  } kept[] = {{7, 2.5f, 5.0f}, {11, 1.0f, 2.75f}, {7, 0.0f, 3.5f}, {0, 0.0f, 5.99f}};
  for (const auto& c : kept) EXPECT_LT(tree.Grow(160, 135, c.t, c.seed, c.energy), kStrokeBudget) << c.energy;
  const float cut[] = {64.0f, 1e30f, 3.4e38f};
  for (float energy : cut) EXPECT_EQ(tree.Grow(160, 135, 1.0f, 7, energy), kStrokeBudget) << energy;
}

// With seed 0 the noise arguments sit at t itself, so a tree just before t = 0
// must be the tree at t = 0.
TEST_F(StrokeTest, GrowJustBeforeAWholeTimeMatchesIt) {
  StrokeTree(target.data(), 320, 270).Grow(160, 135, 0.0f, 0, 3.5f);
  const std::vector<uint32_t> atZero = target;
  std::fill(target.begin(), target.end(), 0x00FFFFFFu);
  StrokeTree(target.data(), 320, 270).Grow(160, 135, -1e-8f, 0, 3.5f);
  EXPECT_EQ(target, atZero);
}

TEST_F(StrokeTest, LargeAreasStillOnlyTouchTheDarkenArea) {
  std::vector<uint32_t> big(640 * 300, 0x00FFFFFF);
  StrokeTree tree(big.data(), 100000, 100000);
  tree.Grow(300, 200, 0.5f, 11, 2.2f);
  tree.Stroke(5000, 5000, 9000, 7000);
  for (int y = 0; y < 300; y++)
    for (int x = 0; x < 640; x++)
      if (x >= 320 || y >= 270) {
        ASSERT_EQ(big[y * 640 + x], 0x00FFFFFFu) << x << "," << y;
      }
}

}  // namespace
