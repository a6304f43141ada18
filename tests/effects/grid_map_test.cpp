/*
 * Checks the drawing of a 256 by 256 texture through a coarse grid of texture coordinates, where
 * grid points lie 16 target pixels apart and the values between them are interpolated. The fixture
 * supplies a random texture, a target prefilled with a marker and a grid that tests set through
 * Fill. GridMap is compared with texels computed directly, GridBlend with the halved sum of two
 * such lookups, and both are then run on coordinates far outside the texture.
 */
#include "effects/grid_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

class GridTest : public ::testing::Test {
 protected:
  std::vector<uint32_t> texture = std::vector<uint32_t>(65536);
  std::vector<uint32_t> target = std::vector<uint32_t>(kGridTargetPitch * kGridTargetHeight, 0xDEADBEEF);
  std::vector<GridPoint> grid = std::vector<GridPoint>(kGridPoints, GridPoint{0, 0});

  void SetUp() override {
    // The fixed seed gives every run the same texture, and the mask keeps the top byte 0.
    std::mt19937 rng(5);
    for (uint32_t& t : texture) t = rng() & 0x00FFFFFFu;
  }
  void Fill(const std::function<GridPoint(int r, int c)>& f) {
    // Rows are kGridRowStride entries apart in the array, so index by the stride and not by the
    // column count.
    for (int r = 0; r < kGridRows; r++)
      for (int c = 0; c < kGridColumns; c++) grid[r * kGridRowStride + c] = f(r, c);
  }
  // The mask wraps both ways: 300 reads texel 44, and -1 reads texel 255.
  uint32_t Texel(int u, int v) const { return texture[(u & 255) + 256 * (v & 255)]; }
  uint32_t At(int x, int y) const { return target[y * kGridTargetPitch + x]; }
};

TEST_F(GridTest, IdentityGridRepeatsTheTexture) {
  // Sixteen texels per 16-pixel cell is one texel per pixel, so the texture repeats once x or y
  // passes 255.
  Fill([](int r, int c) { return GridPoint{16.0f * c, 16.0f * r}; });
  GridMap(target.data(), grid.data(), texture.data());
  for (int y = 0; y < kGridTargetHeight; y++)
    for (int x = 0; x < kGridTargetWidth; x++) ASSERT_EQ(At(x, y), Texel(x, y)) << x << "," << y;
}

TEST_F(GridTest, ConstantHalfStepAndNegativeGrids) {
  struct Case {
    const char* name;
    std::function<GridPoint(int, int)> grid;
    std::function<int(int)> u;  // expected texel column for target column x
    std::function<int(int)> v;  // expected texel row for target row y
  };
  // The expected functions return unwrapped coordinates and leave wrapping to Texel: in the last
  // case target row 0 asks for row -300, which is texel row 212. At half a texel per pixel the
  // fraction is dropped, so columns 4 and 5 both read texel 2.
  const Case cases[] = {
      {"zero", [](int, int) { return GridPoint{0, 0}; }, [](int) { return 0; }, [](int) { return 0; }},
      {"half texel per pixel", [](int r, int c) { return GridPoint{8.0f * c, 16.0f * r}; },
       [](int x) { return x / 2; }, [](int y) { return y; }},
      {"minus one", [](int, int) { return GridPoint{-1, -1}; }, [](int) { return 255; },
       [](int) { return 255; }},
      {"shifted by 300", [](int r, int c) { return GridPoint{16.0f * c + 300, 16.0f * r - 300}; },
       [](int x) { return x + 300; }, [](int y) { return y - 300; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(c.grid);
    GridMap(target.data(), grid.data(), texture.data());
    for (int y = 0; y < kGridTargetHeight; y++)
      for (int x = 0; x < kGridTargetWidth; x++) ASSERT_EQ(At(x, y), Texel(c.u(x), c.v(y))) << x << "," << y;
  }
}

TEST_F(GridTest, BlendMixesTwoGridsEqually) {
  std::vector<uint32_t> white(65536, 0x00FFFFFF), black(65536, 0);
  Fill([](int r, int c) { return GridPoint{16.0f * c, 16.0f * r}; });
  GridBlend(target.data(), grid.data(), white.data(), grid.data(), black.data());
  // White halves to 0x7F per channel and black adds 0.
  for (uint32_t p : target) ASSERT_EQ(p, 0x007F7F7Fu);

  // Identity grid against a grid shifted by 5 texels down: per-pixel halving sum.
  std::vector<GridPoint> shifted(kGridPoints);
  for (int r = 0; r < kGridRows; r++)
    for (int c = 0; c < kGridColumns; c++) shifted[r * kGridRowStride + c] = {16.0f * c, 16.0f * r + 5};
  // The reversed copy makes the second picture differ from the first, so swapping the two textures
  // or grids would show.
  std::vector<uint32_t> other(texture.rbegin(), texture.rend());
  GridBlend(target.data(), grid.data(), texture.data(), shifted.data(), other.data());
  for (int y = 0; y < kGridTargetHeight; y++)
    for (int x = 0; x < kGridTargetWidth; x++) {
      const uint32_t a = Texel(x, y), b = other[(x & 255) + 256 * ((y + 5) & 255)];
      // Each operand is halved before adding, so two odd channels lose 1: 3 and 5 give 1 + 2 = 3,
      // not 4. The mask removes the bit that the shift moves in from the channel above.
      ASSERT_EQ(At(x, y), ((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu)) << x << "," << y;
    }
}

TEST_F(GridTest, ExtremeCoordinatesStayInsideTheTexture) {
  // Huge, infinite and NaN coordinates give some texel, never a read outside: the
  // texture (one even-channelled colour, which the equal mix keeps) sits between
  // two guard pictures of another colour, and every pixel must come out as the texel.
  constexpr uint32_t kTexel = 0x00123456, kGuard = 0x00FF00FF;
  std::vector<uint32_t> guarded(3 * 65536, kGuard);
  std::fill(guarded.begin() + 65536, guarded.begin() + 2 * 65536, kTexel);
  const uint32_t* inside = guarded.data() + 65536;
  // 3e9f lies beyond the 32-bit integer range, while -7e8f still fits in it.
  const float values[] = {1e30f, -1e30f, INFINITY, -INFINITY, NAN, 3e9f, -7e8f};
  std::mt19937 rng(9);
  // Neighbouring points get unrelated values, so differences between them can also turn into NaN,
  // as infinity minus infinity does.
  for (GridPoint& p : grid) p = {values[rng() % 7], values[rng() % 7]};
  GridMap(target.data(), grid.data(), inside);
  for (int y = 0; y < kGridTargetHeight; y++)
    for (int x = 0; x < kGridTargetWidth; x++) ASSERT_EQ(At(x, y), kTexel) << "map " << x << "," << y;
  // GridMap has just left kTexel everywhere; without this refill a GridBlend that wrote nothing
  // would pass.
  std::fill(target.begin(), target.end(), 0xDEADBEEF);
  GridBlend(target.data(), grid.data(), inside, grid.data(), inside);
  for (int y = 0; y < kGridTargetHeight; y++)
    for (int x = 0; x < kGridTargetWidth; x++) ASSERT_EQ(At(x, y), kTexel) << "blend " << x << "," << y;
}

}  // namespace
