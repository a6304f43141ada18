#include "effects/flame_ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class FlameTest : public ::testing::Test {
 protected:
  FlameRing ring;
  std::vector<uint32_t> target = std::vector<uint32_t>(kFlamePitch * kFlameHeight, 0);
  uint32_t Entry(int x, int y) const { return ring.Table()[y * kFlameWidth + x]; }
};

TEST_F(FlameTest, TableEntries) {
  EXPECT_EQ(Entry(160, 78), 1023u);                   // straight above, on the circle
  EXPECT_EQ(Entry(160, 178), 512u);                   // straight below, on the circle
  EXPECT_EQ(Entry(160, 128), 1024u + 512u + 50u * 65536u);  // the centre, 50 inside
  EXPECT_EQ(Entry(160, 0), 1023u + 78u * 65536u);      // top edge, 78 outside
  for (uint32_t e : ring.Table()) {
    ASSERT_LT(e & 0xFFFFu, 2048u);
    ASSERT_LE(e >> 16, 156u);  // the farthest corner: sqrt(160^2 + 128^2) - 50
  }
}

TEST_F(FlameTest, HeightsAfterADraw) {
  ring.Draw(target.data(), 1.3f, 0x00FF8000, 0x00FFFF80, 20, 1.0f);
  for (int i = 0; i < kFlameHeights; i++) {
    const int32_t h = ring.Heights()[i];
    ASSERT_EQ(h & 0xFFFF, 0) << i;
    if (i < kFlameAngles) {
      ASSERT_GE(h >> 16, 4);
      ASSERT_LE(h >> 16, 107);
    } else {
      ASSERT_GE(h >> 16, 19);
      ASSERT_LE(h >> 16, 47);
    }
  }
}

TEST_F(FlameTest, LitPixelsFollowHeightsAndRamp) {
  const uint32_t outer = 0x00F08020, inner = 0x0040C0F0;
  const int innerCount = 12;
  std::fill(target.begin(), target.end(), 0x00402010u);
  ring.Draw(target.data(), 0.7f, outer, inner, innerCount, 1.0f);
  for (int y = 0; y < kFlameHeight; y++)
    for (int x = 0; x < kFlameWidth; x++) {
      const uint32_t e = Entry(x, y);
      const int32_t h = ring.Heights()[e & 0xFFF] - int32_t(e);
      const uint32_t colour = (h >> 16) < innerCount ? inner : outer;
      const uint32_t expected = h >= 0 ? ((colour >> 1) & 0x7F7F7F) + 0x00201008u : 0x00402010u;
      ASSERT_EQ(target[y * kFlamePitch + x], expected) << x << "," << y;
      if ((e >> 16) == 0) {
        ASSERT_EQ(h >= 0, ring.Heights()[e & 0xFFF] > 0) << x << "," << y;  // on the circle
      }
    }
  for (int x = kFlameWidth; x < kFlamePitch; x++) ASSERT_EQ(target[x], 0x00402010u);
}

TEST_F(FlameTest, ScaleZeroLightsOnlyEntryZero) {
  ring.Draw(target.data(), 2.0f, 0x00FFFFFF, 0x00FFFFFF, 0, 0.0f);
  int lit = 0;
  for (int y = 0; y < kFlameHeight; y++)
    for (int x = 0; x < kFlameWidth; x++) {
      const bool isLit = target[y * kFlamePitch + x] != 0;
      ASSERT_EQ(isLit, Entry(x, y) == 0) << x << "," << y;
      lit += isLit;
    }
  // Angle index 0 needs atan2 = -pi exactly, which no whole-pixel offset gives, so
  // at scale 0 the ring draws nothing at all.
  EXPECT_EQ(lit, 0);
}

TEST_F(FlameTest, AnyScaleKeepsTheColourIndexInTheRamp) {
  // On black, every lit pixel must be one of the two halved ramp colours: a colour
  // index past the ramp would read something else.
  const uint32_t outer = 0x00200000, inner = 0x00000020;
  for (float scale : {2.79f, 3.0f, 10.0f, 1e6f, 1e30f, INFINITY, -5.0f, NAN}) {
    for (int innerCount : {0, 5, 300, 1000}) {
      std::fill(target.begin(), target.end(), 0u);
      ring.Draw(target.data(), 0.4f, outer, inner, innerCount, scale);
      for (uint32_t p : target)
        ASSERT_TRUE(p == 0 || p == 0x00100000u || p == 0x00000010u)
            << "scale " << scale << " innerCount " << innerCount << " pixel " << std::hex << p;
    }
  }
  // innerCount 0: all outer.
  std::fill(target.begin(), target.end(), 0u);
  ring.Draw(target.data(), 0.4f, outer, inner, 0, 1.0f);
  for (uint32_t p : target) ASSERT_NE(p, 0x00000010u);
}

// Expected heights worked out by hand: entry i of a wave over start..end-1 adds
// trunc((sin((i - start) / (end - start) * 2 pi cycles + phase) / 2 + 1/2) * amplitude).
TEST_F(FlameTest, AddWaveAddsTruncatedSines) {
  ring.Draw(target.data(), 0.0f, 0, 0, 0, 0.0f);  // scale 0: every height 0
  ring.AddWave(-100, 5000, 2, 10, 0.5f);          // clamped to 0..2047
  ring.AddWave(100, 50, 2, 10, 0.5f);             // empty: adds nothing
  ring.AddWave(10, 20, 0.25f, 100, 0.0f);         // a quarter cycle over ten entries
  const struct {
    int index;
    int32_t height;
  } cases[] = {
      {0, 7},     // sin(0.5) = 0.479: 7.40
      {256, 9},   // sin(pi/2 + 0.5) = 0.878: 9.39
      {512, 2},   // sin(pi + 0.5) = -0.479: 2.60
      {768, 0},   // sin(3pi/2 + 0.5) = -0.878: 0.61
      {1024, 7},  // a whole cycle on: as entry 0
      {2047, 7},  // sin(4pi - 0.0061 + 0.5) = 0.474: 7.37
      {10, 7 + 50},   // sin(0.561) = 0.532: 7.66; the second wave starts at sin(0): +50
      {15, 7 + 85},   // sin(0.592) = 0.558: 7.79; sin(pi/4) = 0.707: +85.36
      {20, 7},        // past the second wave: sin(0.622) = 0.583: 7.91
  };
  for (const auto& c : cases) EXPECT_EQ(ring.Heights()[c.index], c.height) << "entry " << c.index;
}

// Column 160 crosses the ring straight above and below the centre. At t = 0.7 the
// tongue lengths there, worked out by hand from the waves of Draw, are 55 pixels
// outside at the top (entry 1023) and at the bottom (entry 512), 41 inside at the top
// (entry 2047) and 23 inside at the bottom (entry 1536). A pixel d whole pixels from
// the circle is lit when d < length; its depth from the tip is length - 1 - d, and
// the first innerCount depths take the inner colour.
TEST_F(FlameTest, TonguesAboveAndBelowTheCentreHaveTheirLengths) {
  const uint32_t outer = 0x00F08020, inner = 0x0040C0F0, background = 0x00402010;
  std::fill(target.begin(), target.end(), background);
  ring.Draw(target.data(), 0.7f, outer, inner, 12, 1.0f);
  const uint32_t o = ((outer >> 1) & 0x7F7F7F) + (background >> 1), i = ((inner >> 1) & 0x7F7F7F) + (background >> 1);
  const struct {
    int from, to;  // rows, inclusive
    uint32_t pixel;
  } runs[] = {
      {0, 23, background},    // beyond the top tongue (d = 55..78)
      {24, 35, i},            // its tip: d = 54..43
      {36, 78, o},            // d = 42..0, down to the circle
      {79, 106, o},           // inside, d = 1..28
      {107, 118, i},          // inside tip, d = 29..40
      {119, 155, background}, // around the centre
      {156, 167, i},          // inside tip from below, d = 22..11
      {168, 177, o},          // d = 10..1
      {178, 220, o},          // outside below, d = 0..42
      {221, 232, i},          // its tip, d = 43..54
      {233, 255, background},
  };
  for (const auto& run : runs)
    for (int y = run.from; y <= run.to; y++)
      ASSERT_EQ(target[y * kFlamePitch + 160], run.pixel) << "row " << y;
}

}  // namespace
