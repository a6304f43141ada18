// Rasterizer: packed-pixel arithmetic, the eight pixel modes, depth rules,
// texture wrap, rejected faces, flares and PutPixel.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/bitmap.h"
#include "render3d/renderer.h"

namespace {

// Per-channel scalar references for the packed routines.
uint32_t ReferenceSubtract(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) {
    int v = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
    out |= uint32_t(v < 0 ? 0 : v) << s;
  }
  return out;
}

uint32_t ReferenceAdd(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) {
    int v = int((a >> s) & 0xFF) + int((b >> s) & 0xFF);
    out |= uint32_t(v > 255 ? 255 : v) << s;
  }
  return out;
}

TEST(PackedPixels, KnownValues) {
  EXPECT_EQ(PixelSubtract(0x00102030, 0x00201010), 0x00001020u);
  EXPECT_EQ(PixelHalfOver(0x00FFFFFF, 0x00000000), 0x007F7F7Fu);
  EXPECT_EQ(PixelHalfOver(0x00010101, 0x00010101), 0u);
  EXPECT_EQ(PixelAdd(0x00F08010, 0x00204010), 0x00FFC020u);
}

TEST(PackedPixels, AgreeWithPerChannelReference) {
  uint32_t seed = 99;
  for (int i = 0; i < 200000; i++) {
    seed = seed * 1664525u + 1013904223u;
    uint32_t a = seed & 0xFFFFFF;
    seed = seed * 1664525u + 1013904223u;
    uint32_t b = seed & 0xFFFFFF;
    if (i & 1) b = (b & 0x0F0F0F) | (a & 0xF0F0F0);  // many near-equal channels
    ASSERT_EQ(PixelSubtract(a, b), ReferenceSubtract(a, b)) << std::hex << a << " " << b;
    ASSERT_EQ(PixelAdd(a, b), ReferenceAdd(a, b)) << std::hex << a << " " << b;
  }
}

constexpr int kW = 64, kH = 48;
constexpr uint32_t kBackground = 0x00404040;

// A camera-space scene drawn straight through DrawFace.
struct RasterScene {
  Renderer r{nullptr, kW, kH, kW};
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kW * kH, kBackground);
  Bitmap* texture = BitmapAllocate(kTextureSide, kTextureSide);

  RasterScene() {
    for (int i = 0; i < kTextureSide * kTextureSide; i++) texture->Pixels()[i] = 0x00102030;
    r.SetAmbient(0xFFFFFF);  // no shading: shade 0 everywhere
    r.SetTarget(pixels.data());
  }
  ~RasterScene() { BitmapFree(texture); }

  static MeshMaterial Record(uint32_t flags, uint32_t colour) {
    MeshMaterial m;
    memset(&m, 0, sizeof m);
    m.flags = flags;
    m.colour = colour;
    return m;
  }
  int Material(uint32_t flags, uint32_t colour, Bitmap* tex) {
    MeshMaterial m = Record(flags, colour);
    m.texture = r.AddTexture(tex);
    return r.AddMaterial(m);
  }
  // A triangle at depth z covering the upper-left half of the screen centre.
  int Face(int material, float z = 2, float u = 0, float v = 0) {
    const float s = 0.3f * z;
    const int a = r.AddVertex({-s, -s, z, u, v}), b = r.AddVertex({s, -s, z, u, v}), c = r.AddVertex({-s, s, z, u, v});
    return r.AddFace(a, b, c, material);
  }
  void Prepare() {
    r.ComputeNormals();
    r.ShadeVertices();
  }
  uint32_t Pixel(int x, int y) const { return pixels[y * kW + x]; }
  int32_t Depth(int x, int y) const { return r.Depth()[y * kW + x]; }
};

struct ModeCase {
  uint32_t flags;
  uint32_t pixel;  // at the face's inside point, colour 0x00A0B0C0, texel 0x00102030
  bool writesDepth;
};

TEST(DrawFace, EightPixelModes) {
  const uint32_t colour = 0x00A0B0C0, texel = 0x00102030;
  const ModeCase cases[] = {
      {0, colour, true},
      {1, texel, true},
      {2, colour, true},
      {3, texel, true},
      {4, PixelHalfOver(colour, kBackground), true},
      {5, PixelHalfOver(texel, kBackground), false},
      {6, PixelHalfOver(colour, kBackground), false},
      {7, PixelHalfOver(texel, kBackground), false},
  };
  for (const ModeCase& c : cases) {
    RasterScene s;
    int item = s.Face(s.Material(c.flags, colour, s.texture));
    s.Prepare();
    s.r.DrawFace(s.pixels.data(), item);
    // (24, 16) lies inside: the face spans about x 20..44, y 12..36 with its
    // long edge the diagonal.
    EXPECT_EQ(s.Pixel(24, 16), c.pixel) << "mode " << c.flags;
    EXPECT_EQ(s.Depth(24, 16) != 0, c.writesDepth) << "mode " << c.flags;
    EXPECT_EQ(s.Pixel(2, 2), kBackground) << "mode " << c.flags;
    EXPECT_EQ(s.Pixel(40, 32), kBackground) << "mode " << c.flags;  // past the diagonal
  }
}

TEST(DrawFace, ShadedModesSubtractTheShade) {
  RasterScene s;
  s.r.SetAmbient(0xDFEFEF);  // shade 0x201010 everywhere lit
  int flat = s.Face(s.Material(1, 0, s.texture));
  s.Prepare();
  s.r.DrawFace(s.pixels.data(), flat);
  EXPECT_EQ(s.Pixel(24, 16), 0x00001020u);
}

TEST(DrawFace, DepthRules) {
  RasterScene s;
  int red = s.Material(0, 0xFF0000, nullptr), green = s.Material(3, 0x00FF00, s.texture);
  int first = s.Face(red);
  int same = s.Face(green);        // identical geometry: equal depths pass
  int behind = s.Face(red, 4.0f);  // farther: hidden everywhere
  s.Prepare();
  s.r.DrawFace(s.pixels.data(), first);
  int32_t depth = s.Depth(24, 16);
  EXPECT_EQ(s.Pixel(24, 16), 0xFF0000u);
  s.r.DrawFace(s.pixels.data(), same);
  EXPECT_EQ(s.Pixel(24, 16), 0x00102030u);
  EXPECT_EQ(s.Depth(24, 16), depth);
  s.r.DrawFace(s.pixels.data(), behind);
  EXPECT_EQ(s.Pixel(24, 16), 0x00102030u);
  float stored;
  memcpy(&stored, &depth, 4);
  EXPECT_NEAR(stored, 0.5f, 1e-5);  // 1/z with no offset
}

TEST(DrawFace, TextureCoordinatesWrap) {
  std::vector<uint32_t> column[2];
  for (int k = 0; k < 2; k++) {
    RasterScene s;
    for (int y = 0; y < kTextureSide; y++)
      for (int x = 0; x < kTextureSide; x++) s.texture->Pixels()[y * kTextureSide + x] = uint32_t(x << 8 | y);
    int item = s.Face(s.Material(1, 0, s.texture), 2, k == 0 ? 0.5f : 1.5f, 0.25f);
    s.Prepare();
    s.r.DrawFace(s.pixels.data(), item);
    EXPECT_EQ(s.Pixel(24, 16), uint32_t(128 << 8 | 64)) << k;
    column[k] = s.pixels;
  }
  EXPECT_EQ(column[0], column[1]);
}

TEST(DrawFace, TexturedMaterialWithoutTextureDrawsFlat) {
  RasterScene s;
  Bitmap* small = BitmapAllocate(16, 16);
  int missing = s.Face(s.Material(3, 0x00123456, nullptr));
  int wrongSize = s.Face(s.Material(1, 0x00654321, small), 1.5f);
  s.Prepare();
  s.r.DrawFace(s.pixels.data(), missing);
  EXPECT_EQ(s.Pixel(24, 16), 0x00123456u);
  s.r.DrawFace(s.pixels.data(), wrongSize);
  EXPECT_EQ(s.Pixel(24, 16), 0x00654321u);
  BitmapFree(small);
}

// Material records come from files and other programs: the words at 8 (texture
// handle) and 12 (the renderer's own word) may hold anything. A handle that names
// no texture draws the face untextured, whatever word 12 holds.
TEST(DrawFace, TextureHandlesThatNameNoTextureDrawFlat) {
  struct HandleCase {
    uint32_t word8, word12;
  };
  const HandleCase cases[] = {{0, 0x12345678}, {0, 0xFFFFFFFF}, {77, 0}, {0xFFFFFFFF, 0x12345678}};
  for (const HandleCase& c : cases) {
    RasterScene s;
    MeshMaterial material = RasterScene::Record(3, 0x00123456);
    uint8_t* record = reinterpret_cast<uint8_t*>(&material);
    memcpy(record + 8, &c.word8, 4);
    memcpy(record + 12, &c.word12, 4);
    int item = s.Face(s.r.AddMaterial(material));
    s.Prepare();
    s.r.DrawFace(s.pixels.data(), item);
    EXPECT_EQ(s.Pixel(24, 16), 0x00123456u) << std::hex << c.word8 << " " << c.word12;
  }
}

TEST(DrawFace, RejectsThinAndDegenerateFaces) {
  RasterScene s;
  int m = s.Material(0, 0xFFFFFF, nullptr);
  const RenderVertex corners[6] = {
      // Three vertices within one screen row.
      {-1, 0.001f, 2, 0, 0}, {1, 0.002f, 2, 0, 0}, {0, 0.003f, 2, 0, 0},
      // Middle vertex on the long edge: a line, not a triangle.
      {0, -0.5f, 2, 0, 0}, {0.25f, 0, 2, 0, 0}, {0.5f, 0.5f, 2, 0, 0}};
  for (const RenderVertex& v : corners) s.r.AddVertex(v);
  ASSERT_EQ(s.r.AddFace(0, 1, 2, m), 0);
  ASSERT_EQ(s.r.AddFace(3, 4, 5, m), 1);
  s.Prepare();
  s.r.DrawFace(s.pixels.data(), 0);
  s.r.DrawFace(s.pixels.data(), 1);
  for (uint32_t p : s.pixels) ASSERT_EQ(p, kBackground);
}

TEST(DrawFace, FacesPartlyOffScreenStayInside) {
  // A huge face around the camera must clip to the buffer, row and column.
  Renderer r(nullptr, kW, kH, kW + 8);
  std::vector<uint32_t> pixels((kW + 8) * kH, kBackground);
  MeshMaterial m;
  memset(&m, 0, sizeof m);
  m.colour = 0x00FFFFFF;
  r.SetAmbient(0xFFFFFF);
  const int a = r.AddVertex({-500, -300, 1, 0, 0}), b = r.AddVertex({700, -200, 1, 0, 0}),
            c = r.AddVertex({-400, 900, 1, 0, 0});
  ASSERT_EQ(r.AddFace(a, b, c, r.AddMaterial(m)), 0);
  r.ComputeNormals();
  r.DrawFace(pixels.data(), 0);
  for (int y = 0; y < kH; y++) {
    for (int x = 0; x < kW + 8; x++)
      ASSERT_EQ(pixels[y * (kW + 8) + x], x < kW ? 0x00FFFFFFu : kBackground) << x << "," << y;
  }
}

TEST(DrawFlare, AddsTheModulatedSpotWhereVisible) {
  RasterScene s;
  s.r.DrawFlare(32, 24, 0x00FF8000, 16, 0.5f);
  // The centre gets the full table value 255: colour (255*255)>>8 etc. added.
  EXPECT_EQ(s.Pixel(32, 24), PixelAdd(kBackground, 0x00FE7F00));
  EXPECT_EQ(s.Pixel(32 - 9, 24), kBackground);  // outside the 16-pixel square
  EXPECT_EQ(s.Depth(32, 24), 0);                // depth not written
  // Nearer depth in the buffer hides it: a face at z = 1 (depth 1/z = 1) drawn
  // first. Small sizes draw nothing.
  RasterScene hidden;
  const int nearer = hidden.Face(hidden.Material(0, 0x00123456, nullptr), 1.0f);
  hidden.Prepare();
  hidden.r.DrawFace(hidden.pixels.data(), nearer);
  ASSERT_EQ(hidden.Pixel(24, 16), 0x00123456u);
  hidden.r.DrawFlare(24, 16, 0x00FFFFFF, 16, 0.5f);
  hidden.r.DrawFlare(50, 40, 0x00FFFFFF, 0.4f, 0.5f);
  EXPECT_EQ(hidden.Pixel(24, 16), 0x00123456u);
  EXPECT_EQ(hidden.Pixel(50, 40), kBackground);
  // Partly off screen: clipped, no writes outside.
  RasterScene edge;
  edge.r.DrawFlare(-3, kH + 2, 0x00FFFFFF, 40, 0.5f);
  EXPECT_NE(edge.Pixel(0, kH - 1), kBackground);
}

TEST(Render, SpritesBecomeFlares) {
  Renderer r(nullptr, kW, kH, kW);
  std::vector<uint32_t> pixels(kW * kH, 0);
  r.AddSprite(0, 0, 0, 0x00FFFFFF, 1.0f);  // 3 units in front of the default camera, 25 pixels wide
  r.Render(pixels.data());
  EXPECT_NE(pixels[(kH / 2) * kW + kW / 2], 0u);
  EXPECT_EQ(pixels[0], 0u);
}

TEST(PutPixel, OnlyInsideTheTarget) {
  RasterScene s;
  s.r.PutPixel(3.7f, 2.2f, 1);
  s.r.PutPixel(-2, 5, 2);
  s.r.PutPixel(kW, 5, 2);
  s.r.PutPixel(5, kH + 0.5f, 2);
  EXPECT_EQ(s.Pixel(3, 2), 1u);
  int changed = 0;
  for (uint32_t p : s.pixels) changed += p != kBackground;
  EXPECT_EQ(changed, 1);
}

}  // namespace
