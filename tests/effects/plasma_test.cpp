/*
 * Checks the plasma effect by recomputing each pixel from its two lookup tables. PlasmaTables
 * supplies a column table and a row table for a phase, and the tests compare what Plasma draws
 * with the sum of one entry from each. The fixture refills its target for each test, so pixels
 * outside the rectangle must still hold the fill value.
 */
#include "effects/plasma.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kPitch = 600, kRows = 40;

class PlasmaTest : public ::testing::Test {
 protected:
  // The fill has a non-zero top byte, which a sum of two table entries cannot have, so an unmasked
  // write never passes for an untouched pixel.
  std::vector<uint32_t> target = std::vector<uint32_t>(kPitch * kRows, 0xCAFEBABE);
  uint32_t At(int x, int y) const { return target[y * kPitch + x]; }
};

TEST_F(PlasmaTest, TablesStayBelowHalfSoSumsNeverCarry) {
  for (float phase : {0.0f, 0.3f, 1.7f, -4.2f, 100.5f}) {
    uint32_t columns[kPlasmaEntries], rows[kPlasmaEntries];
    PlasmaTables(phase, columns, rows);
    for (int i = 0; i < kPlasmaEntries; i++) {
      // Each channel is at most 127, so two entries add up to at most 254 and nothing carries into
      // the next channel.
      ASSERT_EQ(columns[i] & 0xFF808080u, 0u) << phase << " " << i;
      ASSERT_EQ(rows[i] & 0xFF808080u, 0u) << phase << " " << i;
      // Grey: the same value in red, green and blue.
      ASSERT_EQ(columns[i], (columns[i] & 255) * 0x010101u);
      ASSERT_EQ(rows[i], (rows[i] & 255) * 0x010101u);
    }
  }
}

TEST_F(PlasmaTest, FillsTheRectangleFromTheTablesRowTableFromItsFarEnd) {
  const float phase = 0.85f;
  const int x0 = 10, y0 = 3, x1 = 590, y1 = 31;  // wider than 256: columns repeat
  Plasma(target.data(), phase, x0, y0, x1, y1, 0xFFFFFFFFu, 0, kPitch);
  uint32_t columns[kPlasmaEntries], rows[kPlasmaEntries];
  PlasmaTables(phase, columns, rows);
  const int h = y1 - y0;
  for (int y = 0; y < kRows; y++)
    for (int x = 0; x < kPitch; x++) {
      const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
      const uint32_t expected =
          inside ? columns[(x - x0) & 255] + rows[(h - (y - y0)) & 255] : 0xCAFEBABEu;
      ASSERT_EQ(At(x, y), expected) << x << "," << y;
    }
  EXPECT_EQ(At(x0, y0), columns[0] + rows[h]);
  EXPECT_EQ(At(x0, y1 - 1), columns[0] + rows[1]);
  EXPECT_EQ(At(x0 + 256, y0 + 5), At(x0, y0 + 5));
}

TEST_F(PlasmaTest, MasksTintAndInvert) {
  struct Case {
    uint32_t andMask, xorMask;
  };
  // In order: flat red, inverted, green only. The check after the loop relies on the green case
  // being last.
  const Case cases[] = {{0, 0x00FF0000}, {0x00FFFFFF, 0x00FFFFFF}, {0x0000FF00, 0}};
  std::vector<uint32_t> plain(kPitch * kRows);
  Plasma(plain.data(), 2.0f, 0, 0, 300, 20, 0xFFFFFFFFu, 0, kPitch);
  for (const Case& c : cases) {
    Plasma(target.data(), 2.0f, 0, 0, 300, 20, c.andMask, c.xorMask, kPitch);
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 300; x++)
        ASSERT_EQ(At(x, y), (plain[y * kPitch + x] & c.andMask) ^ c.xorMask) << x << "," << y;
  }
  EXPECT_EQ(At(0, 0) & 0x00FF00FFu, 0u);
}

TEST_F(PlasmaTest, EmptyRectangleDrawsNothing) {
  Plasma(target.data(), 1.0f, 5, 5, 5, 20, 0, 0x00FFFFFF, kPitch);
  Plasma(target.data(), 1.0f, 5, 5, 20, 5, 0, 0x00FFFFFF, kPitch);
  Plasma(target.data(), 1.0f, 20, 5, 5, 20, 0, 0x00FFFFFF, kPitch);
  for (uint32_t p : target) ASSERT_EQ(p, 0xCAFEBABEu);
}

}  // namespace
