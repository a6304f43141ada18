/*
 * Checks pixel conversion, display mode choice and window geometry by calling the present
 * functions directly, with no fake platform behind them. Conversion is tested in two steps:
 * hand-worked values pin the general formula, then the direct paths and the CPU-specific kernels
 * must match the plain results byte for byte. Surfaces are mostly wider than their rows and
 * prefilled, so a wrong pitch or a write into the padding can show. The CPU level and the mode
 * table outlive a single call, so the tests that change them set them up first and put them back
 * at the end.
 */
#include "display/present.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/cpu_level.h"

// The shift is the distance from bit 31 down to the mask's highest set bit: 0x07E0 tops out at bit
// 10, giving 31 - 10 = 21. An empty mask gives 32, a count C++ does not define for shifting a
// 32-bit value, so users of the shift must allow for it.
TEST(MaskToShift, LeadingZeroBits) {
  const struct {
    uint32_t mask;
    int shift;
  } cases[] = {{0x00FF0000, 8}, {0x0000FF00, 16}, {0x000000FF, 24}, {0xF800, 16},
               {0x07E0, 21},    {0x001F, 27},     {0, 32},          {0x80000000, 0},
               {1, 31},         {0xFF000000, 0}};
  for (const auto& c : cases) EXPECT_EQ(MaskToShift(c.mask), c.shift) << std::hex << c.mask;
}

// 0x00FF8040 on each surface layout: the general formula and the routine that uses it.
TEST(Convert, WorkedExampleOnEachLayout) {
  // For 5-6-5, red 0xFF keeps five bits (0xF800), green 0x80 keeps six (0x20 << 5 = 0x0400) and
  // blue 0x40 keeps five (0x08), which add up to 0xFC08. With 5-5-5, green keeps only 0x10 << 5 =
  // 0x0200, hence 0x7E08. The last column is 1 only where a direct path exists; depth alone does
  // not decide it, as 5-5-5 shows.
  const struct {
    const char* name;
    int bits;
    uint32_t r, g, b;
    uint32_t expected;
    int fastPath;
  } cases[] = {
      {"5-6-5", 16, 0xF800, 0x07E0, 0x001F, 0xFC08, 1},
      {"5-5-5", 16, 0x7C00, 0x03E0, 0x001F, 0x7E08, 0},
      {"swapped 32", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0x004080FF, 0},
      {"0x00RRGGBB", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FF8040, 1},
      {"no green", 32, 0x00FF0000, 0, 0x000000FF, 0x00FF0040, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelLayout layout = PixelLayout::FromMasks(c.r, c.g, c.b);
    EXPECT_EQ(ConvertPixel(0x00FF8040, layout), c.expected);
    EXPECT_EQ(DisplayFastPath(c.bits, layout), c.fastPath);
    // Through the line routine: 2x2 pixels into a padded surface.
    const uint32_t src[4] = {0x00FF8040, 0x00FF8040, 0x00FF8040, 0x00FF8040};
    // Two rows of 16 bytes. The checks read the second pixel of the second row, which is right
    // only if the routine advances by pitch between rows and by pixel size within one.
    std::vector<uint8_t> surface(2 * 16, 0xEE);
    if (c.bits == 32) {
      PresentConvert32(surface.data(), 16, src, 2, 2, layout);
      uint32_t v;
      std::memcpy(&v, &surface[16 + 4], 4);
      EXPECT_EQ(v, c.expected);
    } else {
      PresentConvert16(surface.data(), 16, src, 2, 2, layout);
      uint16_t v;
      std::memcpy(&v, &surface[16 + 2], 2);
      EXPECT_EQ(v, c.expected);
      EXPECT_EQ(surface[16 + 4], 0xEE);  // nothing written past the line
    }
  }
}

// The direct paths against the general formula, bit for bit, over many pixels.
TEST(Convert, DirectPathsAgreeWithGeneralFormula) {
  constexpr int kW = 64, kH = 3;
  std::vector<uint32_t> src(kW * kH);
  uint32_t seed = 12345;
  // The top byte is cleared because PresentCopy32 is compared both with the source and with the
  // general formula, whose masks leave that byte zero. A pixel with top bits set could not match
  // both.
  for (uint32_t& p : src) p = (seed = seed * 1664525u + 1013904223u) & 0x00FFFFFF;

  std::vector<uint8_t> fast(kH * 200), general(kH * 200);
  PresentPack565(fast.data(), 200, src.data(), kW, kH);
  PresentConvert16(general.data(), 200, src.data(), kW, kH, PixelLayout::FromMasks(0xF800, 0x07E0, 0x1F));
  // Only the 128 pixel bytes of each 200-byte row are compared; the padding is not part of this
  // check.
  for (int y = 0; y < kH; ++y) EXPECT_EQ(std::memcmp(&fast[y * 200], &general[y * 200], kW * 2), 0);

  std::vector<uint8_t> fast32(kH * 300), general32(kH * 300);
  PresentCopy32(fast32.data(), 300, src.data(), kW, kH);
  PresentConvert32(general32.data(), 300, src.data(), kW, kH,
                   PixelLayout::FromMasks(0xFF0000, 0xFF00, 0xFF));
  for (int y = 0; y < kH; ++y) {
    EXPECT_EQ(std::memcmp(&fast32[y * 300], &general32[y * 300], kW * 4), 0);
    EXPECT_EQ(std::memcmp(&fast32[y * 300], &src[y * kW], kW * 4), 0);
  }
}

TEST(Convert, Pack565PutsLeftPixelFirstInMemory) {
  const uint32_t src[2] = {0x00FF8040, 0x000000FF};
  uint8_t out[4];
  PresentPack565(out, 4, src, 2, 1);
  // The halves are rebuilt from single bytes, low byte first, so the test fixes the memory order
  // itself. Packing the pair with its halves swapped would put 0x001F first.
  EXPECT_EQ(out[0] | out[1] << 8, 0xFC08);
  EXPECT_EQ(out[2] | out[3] << 8, 0x001F);
}

// Layouts the kernels are held to: the real ones, channels wider or narrower than
// 8 bits, overlapping and empty masks, and masks of random bits.
std::vector<PixelLayout> KernelTestLayouts() {
  std::vector<PixelLayout> layouts = {
      PixelLayout::FromMasks(0xFF0000, 0xFF00, 0xFF),     PixelLayout::FromMasks(0xFF, 0xFF00, 0xFF0000),
      PixelLayout::FromMasks(0xFF000000, 0xFF0000, 0xFF00), PixelLayout::FromMasks(0xF800, 0x07E0, 0x001F),
      PixelLayout::FromMasks(0x7C00, 0x03E0, 0x001F),     PixelLayout::FromMasks(0x3FF00000, 0xFFC00, 0x3FF),
      PixelLayout::FromMasks(0x00FF0000, 0, 0x000000FF),  PixelLayout::FromMasks(0, 0, 0),
      PixelLayout::FromMasks(0xFFFFFFFF, 0xFFFF, 0x1),    PixelLayout::FromMasks(0x80000000, 0x1, 0xF0F0F0F0),
  };
  // The seed is fixed, so each call returns the same list and every width and CPU level meets the
  // same masks.
  uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  // Shifting by i strips up to 19 top bits from the second mask, and ANDing two draws leaves about
  // a quarter of the third mask's bits set, so channels come out sparse and with gaps.
  for (int i = 0; i < 20; ++i) layouts.push_back(PixelLayout::FromMasks(next(), next() >> (i % 32), next() & next()));
  return layouts;
}

// Every kernel the CPU has against the plain one, bit for bit: random pixels (top
// byte set too) through every test layout, widths that leave tails of every length
// after the vector steps, into surfaces padded on the right (nothing written past a
// line). Pack565 too, whose plain form has its own formula.
TEST(PresentKernels, AgreeWithPlainBitForBitOnRandomPixels) {
  // The widest row takes 64 * 4 = 256 of the 320 bytes, so at least 64 bytes of padding follow
  // every row. The returned surfaces are compared whole, padding included.
  constexpr int kH = 3, kPitch = 4 * 80;
  std::vector<uint32_t> src(64 * kH);
  uint32_t seed = 7;
  for (uint32_t& p : src) p = seed = seed * 22695477u + 1;
  // One route (0: 32-bit, 1: 16-bit, 2: 5-6-5 pack) into a fresh padded surface.
  auto present = [&](int route, int width, const PixelLayout& layout) {
    std::vector<uint8_t> surface(kPitch * kH, 0xEE);
    if (route == 0) PresentConvert32(surface.data(), kPitch, src.data(), width, kH, layout);
    if (route == 1) PresentConvert16(surface.data(), kPitch, src.data(), width, kH, layout);
    if (route == 2) PresentPack565(surface.data(), kPitch, src.data(), width, kH);
    return surface;
  };
  const CpuLevel initial = CpuLevelInUse();
  for (CpuLevel level : {CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512}) {
    // A level that cannot be set is passed over, so a run covers only what this CPU supports.
    if (!SetCpuLevel(level)) continue;
    SCOPED_TRACE(CpuLevelName(level));
    for (int width : {1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 47, 64})
      for (const PixelLayout& layout : KernelTestLayouts())
        for (int route = 0; route < (width % 2 ? 2 : 3); ++route) {  // the pack takes even widths
          // The level is global, so each comparison switches to plain for the expected surface and
          // back before the kernel runs. Without the second switch, plain would be compared with
          // itself.
          SetCpuLevel(CpuLevel::kPlain);
          const std::vector<uint8_t> expected = present(route, width, layout);
          SetCpuLevel(level);
          ASSERT_EQ(present(route, width, layout), expected)
              << "route " << route << ", width " << width << ", masks " << std::hex << layout.mask[0] << " "
              << layout.mask[1] << " " << layout.mask[2];
        }
  }
  SetCpuLevel(initial);
}

// A row is available when the desktop holds it unscaled at its depth and it holds
// the frame; the first available row from the top is chosen.
TEST(ModeTable, FirstRowTheDesktopHolds) {
  // Which depth wins depends on the size. For a 640x480 frame, a 16-bit-only desktop misses row 6
  // and gets 7; for 700x500, a 32-bit-only desktop misses row 8 and gets 9. A desktop one pixel
  // short in either direction, such as 639x480 or 640x479, holds nothing, and -1 means no row
  // fits.
  const struct {
    const char* name;
    std::vector<DisplayModeDesc> desktops;
    uint32_t frameW, frameH;
    int row;
  } cases[] = {
      {"640x480 desktop at both depths", {{640, 480, 16}, {640, 480, 32}}, 640, 480, 6},
      {"1920x1080 desktop at both depths", {{1920, 1080, 32}, {1920, 1080, 16}}, 640, 480, 6},
      {"16-bit desktop only", {{1280, 1024, 16}}, 640, 480, 7},
      {"800x600 desktop, larger frame", {{800, 600, 32}, {800, 600, 16}}, 700, 500, 8},
      {"800x600 desktop, larger frame, 32-bit", {{800, 600, 32}}, 700, 500, 9},
      {"desktops smaller than the frame", {{639, 480, 32}, {640, 479, 16}, {512, 384, 32}}, 640, 480, -1},
      {"frame larger than every row", {{1920, 1080, 32}}, 801, 480, -1},
      {"a depth no row has", {{1920, 1080, 24}}, 640, 480, -1},
      {"none", {}, 640, 480, -1},
      {"small frame takes the small rows", {{320, 200, 16}, {1024, 768, 32}}, 320, 200, 0},
      {"small frame, 320x200 16-bit desktop", {{320, 200, 16}}, 320, 200, 1},
  };
  for (const auto& c : cases) {
    // Callbacks add up in the table, so without this reset a row made available by an earlier case
    // could be chosen in a later one.
    DisplayModeTableReset();
    for (const DisplayModeDesc& m : c.desktops)
      EXPECT_EQ(DisplayModeCallback(&m, c.frameW, c.frameH), kModeEnumContinue);
    EXPECT_EQ(DisplayChooseMode(), c.row) << c.name;
  }
  DisplayModeTableReset();
}

TEST(ModeTable, CentreOffsetsAndClear) {
  const DisplayMode m800x16 = {800, 600, 16, 1}, m800x32 = {800, 600, 32, 1},
                    m640 = {640, 480, 32, 1};
  // The offset is half the spare rows times pitch plus half the spare columns times pixel size:
  // (600 - 480) / 2 = 60 rows and (800 - 640) / 2 = 80 pixels. The 32-bit case uses a pitch of
  // 3328, more than 800 * 4 = 3200, so an offset computed from the width would fail.
  EXPECT_EQ(DisplayCentreOffset(m800x16, 640, 480, 1600), 60 * 1600 + 80 * 2);
  EXPECT_EQ(DisplayCentreOffset(m800x32, 640, 480, 3328), 60 * 3328 + 80 * 4);
  EXPECT_EQ(DisplayCentreOffset(m640, 640, 480, 2560), 0);
  EXPECT_EQ(DisplayCentreOffset({641, 481, 32, 1}, 640, 480, 4000), 0);  // halves round down

  // Three 16-bit pixels fill 6 of each row's 10 bytes; the other 4 must keep 0xAA.
  const DisplayMode tiny = {3, 2, 16, 1};
  std::vector<uint8_t> surface(2 * 10, 0xAA);
  DisplayClearSurface(surface.data(), 10, tiny);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(surface[y * 10 + x], x < 6 ? 0 : 0xAA);
}

TEST(WindowScaling, FitKeepsAspectAndCentres) {
  // The tighter side sets the scale and the other is centred: at 1920x1080 the width is 1080 * 640
  // / 480 = 1440, leaving (1920 - 1440) / 2 = 240 on the left. A zero-width client gives an
  // all-zero rectangle, not one centred at y 240, and at 1x1 the height rounds down to 0.
  const struct {
    int cw, ch;
    DisplayRect r;
  } cases[] = {
      {640, 480, {0, 0, 640, 480}},    {1280, 960, {0, 0, 1280, 960}},
      {1920, 1080, {240, 0, 1440, 1080}}, {800, 480, {80, 0, 640, 480}},
      {640, 1000, {0, 260, 640, 480}},  {0, 480, {0, 0, 0, 0}},
      {1, 1, {0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    const DisplayRect r = DisplayFitFrame(c.cw, c.ch, 640, 480);
    EXPECT_EQ(r.x, c.r.x) << c.cw << "x" << c.ch;
    EXPECT_EQ(r.y, c.r.y) << c.cw << "x" << c.ch;
    EXPECT_EQ(r.w, c.r.w) << c.cw << "x" << c.ch;
    EXPECT_EQ(r.h, c.r.h) << c.cw << "x" << c.ch;
  }
}

TEST(WindowScaling, MouseMapsToFramePixelsClampedAtTheEdges) {
  // A position maps as (pos - origin) * frame / size, rounded down and held within 0 to frame - 1.
  // So 1679 gives 1439 * 640 / 1440 = 639, while 1680 would give 640 and is clamped to 639.
  // Positions left of the origin give 0, as does a zero or negative size, which cannot be divided
  // by meaningfully.
  const struct {
    int pos, origin, size, frame, expected;
  } cases[] = {
      {0, 0, 640, 640, 0},      {639, 0, 640, 640, 639},  {640, 0, 640, 640, 639},
      {5000, 0, 640, 640, 639}, {1279, 0, 1280, 640, 639}, {1, 0, 1280, 640, 0},
      {240, 240, 1440, 640, 0}, {100, 240, 1440, 640, 0}, {1679, 240, 1440, 640, 639},
      {1680, 240, 1440, 640, 639}, {10, 0, 0, 640, 0},    {10, 0, -5, 640, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DisplayScaleMouse(c.pos, c.origin, c.size, c.frame), c.expected)
        << c.pos << " in " << c.origin << "+" << c.size;
}
