/*
 * Tests the tunnel effect at two levels: whole pictures through Tunnel::Draw, and single spans
 * through TunnelSpan. A Tunnel holds a per-pixel table of packed angle, depth and distance, while
 * TunnelBuildFrame fills the values that change with each frame: scroll, wobble and brightness. A
 * span combines table, texture and frame, and its output is compared with TunnelSpanReference.
 */
#include "effects/tunnel.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

struct BitmapDeleter {
  void operator()(Bitmap* b) const { BitmapFree(b); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

BitmapPtr RandomTexture(uint32_t seed) {
  BitmapPtr b(BitmapAllocate(kTunnelTextureSide, kTunnelTextureSide));
  std::mt19937 rng(seed);
  // The top byte is left at zero so that a later test can see Tunnel set it.
  for (int i = 0; i < kTunnelTexels; i++) b->Pixels()[i] = rng() & 0x00FFFFFFu;
  return b;
}

TEST(Tunnel, FadeZeroIsWhite) {
  BitmapPtr texture = RandomTexture(1);
  Tunnel tunnel(texture.get(), 64, 48, 70);
  std::vector<uint32_t> target(70 * 48, 0x12345678);
  // At fade 0 the brightness is 255 at each distance, which saturates the channels to white
  // whatever the texel. The six columns between width 64 and pitch 70 must stay as they were.
  tunnel.Draw(target.data(), 3, 5, 0.7f, 0.0f);
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 70; x++)
      ASSERT_EQ(target[y * 70 + x], x < 64 ? 0xFFFFFFFFu : 0x12345678u) << x << "," << y;
}

TEST(Tunnel, BrightnessTableForFadeOne) {
  TunnelFrame frame;
  TunnelBuildFrame(&frame, 0, 0, 0.0f, 1.0f);
  for (int d = 0; d < kTunnelBrightnessEntries; d++) {
    // The curve is held at 255 up to d = 6, falls to 74 at d = 19, then climbs from 75 at d = 20
    // to 254 at d = 199.
    int expected = d < 20 ? std::min(255, 359 - 15 * d) : d < 200 ? 55 + d : 255;
    ASSERT_EQ(frame.brightness[d], expected << 16) << d;
  }
  // Fade is clamped: 2 acts as 1 and -1 as 0.
  TunnelFrame clampedHigh, clampedLow;
  TunnelBuildFrame(&clampedHigh, 0, 0, 0.0f, 2.0f);
  TunnelBuildFrame(&clampedLow, 0, 0, 0.0f, -1.0f);
  for (int d = 0; d < kTunnelBrightnessEntries; d++) {
    EXPECT_EQ(clampedHigh.brightness[d], frame.brightness[d]);
    EXPECT_EQ(clampedLow.brightness[d], 255 << 16);
  }
}

TEST(Tunnel, TableCentreAndTextureTopByte) {
  BitmapPtr texture = RandomTexture(2);
  Tunnel tunnel(texture.get(), 640, 480, 640);
  ASSERT_EQ(tunnel.Table().size(), 640u * 480u);
  EXPECT_EQ(tunnel.Table()[240 * 640 + 320], 0u);
  // Straight below the centre at distance 100: angle 0, depth 50, distance 100.
  EXPECT_EQ(tunnel.Table()[340 * 640 + 320], 0u + 256u * 50u + 65536u * 100u);
  // The constructor writes this byte into the caller's bitmap, so the texture it is given must be
  // writable.
  for (int i = 0; i < kTunnelTexels; i++) ASSERT_EQ(texture->Pixels()[i] >> 24, 0xFFu);
}

TEST(Tunnel, SaturatingSpanMatchesReference) {
  TunnelFrame frame;
  TunnelBuildFrame(&frame, 0, 0, 0.0f, 1.0f);
  frame.brightness[0] = 100 << 16;
  for (int i = 0; i < kTunnelWobbleEntries; i++) frame.wobble[i] = 0;
  // With one colour throughout, the texel address does not matter. Entry 0 has distance 0 and so
  // picks brightness[0].
  std::vector<uint32_t> texture(kTunnelTexels, 0xFFC08040u);
  const uint32_t entry = 0;
  uint32_t out = 0;
  TunnelSpan(&out, &entry, texture.data(), 1, frame);
  // Adding 100 to each channel takes 0xC0 past 255, so it stays at 0xFF; 0x80 becomes 0xE4 and
  // 0x40 becomes 0xA4.
  EXPECT_EQ(out, 0xFFFFE4A4u);

  // Every brightness against random texels and entries, bit for bit.
  std::mt19937 rng(7);
  for (uint32_t& t : texture) t = rng() | 0xFF000000u;
  for (int i = 0; i < kTunnelBrightnessEntries; i++) frame.brightness[i] = i << 16;
  for (int i = 0; i < kTunnelWobbleEntries; i++) frame.wobble[i] = uint8_t(rng());
  frame.scroll = 77;
  std::vector<uint32_t> table(4096), fast(4096), slow(4096);
  for (uint32_t& e : table) e = rng() & 0x00FFFFFFu;
  TunnelSpan(fast.data(), table.data(), texture.data(), 4096, frame);
  TunnelSpanReference(slow.data(), table.data(), texture.data(), 4096, frame);
  EXPECT_EQ(fast, slow);
}

TEST(Tunnel, ScrollAndRotationMoveByOneTexel) {
  TunnelFrame a, scrolled, turned;
  TunnelBuildFrame(&a, 10, 40, 1.25f, 1.0f);
  TunnelBuildFrame(&scrolled, 11, 40, 1.25f, 1.0f);
  TunnelBuildFrame(&turned, 10, 42, 1.25f, 1.0f);
  // The difference is taken modulo 256, so a step from 255 to 0 still counts as 1.
  EXPECT_EQ(uint8_t(scrolled.scroll - a.scroll), 1);
  // Two units of rotation make one step of wobble.
  for (int i = 0; i < kTunnelWobbleEntries; i++) EXPECT_EQ(uint8_t(turned.wobble[i] - a.wobble[i]), 1) << i;
}

TEST(Tunnel, EmptyOrBadInputDrawsNothing) {
  BitmapPtr texture = RandomTexture(3);
  BitmapPtr wrongSize(BitmapAllocate(128, 256));
  std::vector<uint32_t> target(64, 0x11111111);
  Tunnel(texture.get(), 0, 8, 8).Draw(target.data(), 0, 0, 0, 0);
  Tunnel(texture.get(), 8, 0, 8).Draw(target.data(), 0, 0, 0, 0);
  Tunnel(wrongSize.get(), 8, 8, 8).Draw(target.data(), 0, 0, 0, 0);
  Tunnel(nullptr, 8, 8, 8).Draw(target.data(), 0, 0, 0, 0);
  for (uint32_t p : target) ASSERT_EQ(p, 0x11111111u);
  uint32_t untouched = 5;
  TunnelFrame frame;
  TunnelBuildFrame(&frame, 0, 0, 0, 0);
  // The table pointer is null, so a span of length 0 must not read an entry.
  TunnelSpan(&untouched, nullptr, texture->Pixels(), 0, frame);
  EXPECT_EQ(untouched, 5u);
}

}  // namespace
