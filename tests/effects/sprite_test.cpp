/*
 * Draws small bitmaps through Sprite and compares the target with pixels worked out by hand, by a
 * reference blend or by a second draw. A Sprite is built from a bitmap plus the width, height and
 * pitch of its target, and the target itself is passed with each draw. Together the tests cover
 * blending, the key mask, scaling, clipping and the cases that must leave the target alone.
 * Bitmaps are owned by the tests and outlive the sprites that use them.
 */
#include "effects/sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct BitmapDeleter {
  void operator()(Bitmap* b) const { BitmapFree(b); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// A picture whose every pixel is distinct and visible under the default key mask.
BitmapPtr MakeNumbered(int w, int h) {
  // x goes in the blue byte and y in the green one, so a wrong sample shows which source pixel was
  // read. This needs a width of at most 256, or x would spill into green.
  BitmapPtr b(BitmapAllocate(w, h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) b->Pixels()[y * w + x] = 0x00800000u | uint32_t(y << 8) | uint32_t(x);
  return b;
}

// Reference blend. Both products are cut to whole numbers before they are added: 255 over 32 at
// alpha 0.25 gives 63 + 24 = 87. Rounding the sum instead could differ by one from what the tests
// expect.
uint32_t Blend(uint32_t s, uint32_t t, float alpha) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int sc = (s >> shift) & 255, tc = (t >> shift) & 255;
    out |= uint32_t(int(float(sc) * alpha) + int(float(tc) * (1.0f - alpha))) << shift;
  }
  return out;
}

TEST(Sprite, AlphaIsClampedAndBlendsPerChannel) {
  struct Case {
    float alpha;
    float effective;
  };
  // NaN counts as fully transparent, like a negative alpha.
  const Case cases[] = {{1.0f, 1.0f}, {0.0f, 0.0f}, {-0.5f, 0.0f}, {2.0f, 1.0f}, {0.25f, 0.25f},
                        {0.5f, 0.5f}, {NAN, 0.0f}};
  BitmapPtr b(BitmapAllocate(2, 1));
  b->Pixels()[0] = 0x00FF8040;
  b->Pixels()[1] = 0x0010F0FF;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    std::vector<uint32_t> target(4, 0x00204060);
    // The target is two pixels wider than the bitmap, so drawing at x = 1 leaves one guard pixel
    // on each side.
    Sprite sprite(b.get(), 4, 1, 4);
    sprite.Draw(target.data(), 1, 0, c.alpha, 1.0f);
    EXPECT_EQ(target[0], 0x00204060u);
    EXPECT_EQ(target[1], Blend(0x00FF8040, 0x00204060, c.effective));
    EXPECT_EQ(target[2], Blend(0x0010F0FF, 0x00204060, c.effective));
    EXPECT_EQ(target[3], 0x00204060u);
  }
}

TEST(Sprite, KeyMaskLeavesOutDarkPixels) {
  BitmapPtr b(BitmapAllocate(3, 1));
  b->Pixels()[0] = 0x00070707;  // every channel below 8: transparent by default
  b->Pixels()[1] = 0x00080000;
  b->Pixels()[2] = 0x00000001;
  std::vector<uint32_t> target(3, 0x00ABCDEF);
  Sprite sprite(b.get(), 3, 1, 3);
  sprite.Draw(target.data(), 0, 0, 1.0f, 1.0f);
  EXPECT_EQ(target, (std::vector<uint32_t>{0x00ABCDEF, 0x00080000, 0x00ABCDEF}));

  // A pixel is drawn when it shares a bit with the mask. With only bit 0 in the mask, 0x00070707
  // and 0x00000001 now show and 0x00080000 drops out.
  sprite.SetKeyMask(0x00000001);
  std::fill(target.begin(), target.end(), 0x00ABCDEF);
  sprite.Draw(target.data(), 0, 0, 1.0f, 1.0f);
  EXPECT_EQ(target, (std::vector<uint32_t>{0x00070707, 0x00ABCDEF, 0x00000001}));
}

TEST(Sprite, ScaleTwoDrawsBlocksAndHalfSkipsPixels) {
  BitmapPtr b = MakeNumbered(8, 8);
  const uint32_t* src = b->Pixels();
  {
    std::vector<uint32_t> target(16 * 16, 0);
    Sprite sprite(b.get(), 16, 16, 16);
    sprite.Draw(target.data(), 0, 0, 1.0f, 2.0f);
    // Source pixel (5, 3) fills target columns 10 and 11 in rows 6 and 7.
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) ASSERT_EQ(target[y * 16 + x], src[(y / 2) * 8 + x / 2]) << x << "," << y;
  }
  {
    std::vector<uint32_t> target(8 * 8, 0);
    Sprite sprite(b.get(), 8, 8, 8);
    sprite.Draw(target.data(), 0, 0, 1.0f, 0.5f);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        // Sampling takes the even source pixels, so target (3, 1) shows source (6, 2). Beyond the
        // 4x4 result the target keeps its zeros.
        const uint32_t expected = (x < 4 && y < 4) ? src[(2 * y) * 8 + 2 * x] : 0;
        ASSERT_EQ(target[y * 8 + x], expected) << x << "," << y;
      }
  }
}

TEST(Sprite, LeftClippingShowsTheSameColumns) {
  BitmapPtr b = MakeNumbered(30, 5);
  for (float scale : {1.0f, 2.0f, 0.5f, 1.37f}) {
    SCOPED_TRACE(scale);
    std::vector<uint32_t> whole(40 * 10, 0), clipped(40 * 10, 0);
    Sprite(b.get(), 40, 10, 40).Draw(whole.data(), 0, 0, 1.0f, scale);
    Sprite(b.get(), 40, 10, 40).Draw(clipped.data(), -10, 0, 1.0f, scale);
    // Column x of the clipped picture is column x + 10 of the whole one. The loop ends where the
    // whole picture reaches the target's right edge and has nothing left to compare.
    for (int y = 0; y < 10; y++)
      for (int x = 0; x + 10 < 40; x++) ASSERT_EQ(clipped[y * 40 + x], whole[y * 40 + x + 10]) << x << "," << y;
  }
}

TEST(Sprite, DrawCentredPlacesTheCentre) {
  BitmapPtr b = MakeNumbered(4, 2);
  std::vector<uint32_t> a(20 * 20, 0), c(20 * 20, 0);
  Sprite sprite(b.get(), 20, 20, 20);
  // DrawCentred takes scale before alpha, while Draw takes alpha before scale.
  sprite.DrawCentred(a.data(), 10, 10, 2.0f, 1.0f);  // 8x4 drawn, top-left (6, 8)
  sprite.Draw(c.data(), 6, 8, 1.0f, 2.0f);
  EXPECT_EQ(a, c);
}

TEST(Sprite, NothingDrawnOffTargetOrForBadScale) {
  BitmapPtr b = MakeNumbered(4, 4);
  Sprite sprite(b.get(), 10, 10, 10);
  std::vector<uint32_t> target(100, 0);
  // This draw builds the blend tables for alpha 0.25. The draws below pass alpha 1, so a rebuild
  // would show in entry 64.
  sprite.Draw(target.data(), 0, 0, 0.25f, 1.0f);
  const std::vector<uint32_t> after = target;
  const uint8_t source64 = sprite.SourceScale()[64];
  // Right of and below the target, then scales 0, -1 and NaN: these leave before the
  // tables are rebuilt. Left of and above the target come last (they rebuild them).
  struct Case {
    int x, y;
    float scale;
  };
  // The 4x4 picture at x = -5 covers columns -5 to -2 and so misses the target completely, as it
  // does at y = -5.
  const Case cases[] = {{10, 0, 1}, {0, 10, 1}, {0, 0, 0}, {0, 0, -1}, {0, 0, NAN}, {-5, 0, 1}, {0, -5, 1}};
  for (const Case& c : cases) {
    sprite.Draw(target.data(), c.x, c.y, 1.0f, c.scale);
    EXPECT_EQ(target, after) << c.x << "," << c.y << " scale " << c.scale;
    if (c.x >= 0 && c.y >= 0) {
      EXPECT_EQ(sprite.SourceScale()[64], source64);
    }
  }
}

// Draws at many positions and scales into a target surrounded by a guard band and
// checks that nothing outside the target rectangle changes.
TEST(Sprite, NeverWritesOutsideTheTarget) {
  BitmapPtr b = MakeNumbered(13, 7);
  constexpr int kW = 24, kH = 16, kPitch = 40, kGuardRows = 8;
  // Red is 0xDE here but 0x80 in the numbered picture, so an opaque drawn pixel cannot look like
  // the canary.
  constexpr uint32_t kCanary = 0x00DEAD00;
  const float scales[] = {0.1f, 0.33f, 0.5f, 0.999f, 1.0f, 1.001f, 2.5f, 7.0f, 1000.0f, 1e-6f};
  for (float scale : scales) {
    for (int y = -40; y <= 20; y += 3) {
      for (int x = -60; x <= 30; x += 7) {
        std::vector<uint32_t> buffer(size_t(kPitch) * (kH + 2 * kGuardRows), kCanary);
        // Eight guard rows lie above and below. The 16 spare columns at the end of each row also
        // catch writes left of column 0 in the row after it.
        uint32_t* target = buffer.data() + kGuardRows * kPitch;
        Sprite sprite(b.get(), kW, kH, kPitch);
        sprite.Draw(target, x, y, 1.0f, scale);
        sprite.DrawCentred(target, x, y, scale, 1.0f);
        for (size_t i = 0; i < buffer.size(); i++) {
          const int row = int(i / kPitch) - kGuardRows, column = int(i % kPitch);
          if (row >= 0 && row < kH && column < kW) continue;
          ASSERT_EQ(buffer[i], kCanary) << "scale " << scale << " at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
