#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/cpu_level.h"
#include "driver/show.h"

TEST(Scenes, Upscale4xCoversEveryFramePixelWithItsSourceBlock) {
  std::vector<uint32_t> source(kClipPixels);
  for (int i = 0; i < kClipPixels; ++i) source[i] = uint32_t(i) * 2654435761u;
  std::vector<uint32_t> frame(kFramePixels, 0xDEADBEEF);
  Upscale4x(source.data(), frame.data());
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x)
      ASSERT_EQ(frame[y * kFrameWidth + x], source[(y / 4) * kClipWidth + x / 4]) << x << "," << y;
}

// The plain per-pixel enlargement: destination row y from source row y / 4, each
// source pixel written to four consecutive destination pixels.
static void Upscale4xPlain(const uint32_t* source, uint32_t* frame) {
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x) frame[y * kFrameWidth + x] = source[(y / 4) * kClipWidth + x / 4];
}

// Each kernel the CPU has (and the one the dispatch picks), over whole frames and
// over bands of rows that start and end off a source row.
TEST(Scenes, Upscale4xKernelsMatchThePlainEnlargementOnRandomFrames) {
  using Rows = void (*)(const uint32_t*, uint32_t*, int, int);
  std::vector<std::pair<const char*, Rows>> kernels = {
      {"dispatch", Upscale4xRows}, {"plain", Upscale4xRowsPlain}, {"sse2", Upscale4xRowsSse2}};
#ifdef __x86_64__
  if (CpuHas(CpuLevel::kAvx512)) kernels.push_back({"avx512", Upscale4xRowsAvx512});
#endif
  std::mt19937 random(20240611);
  std::vector<uint32_t> source(kClipPixels), frame(kFramePixels), expected(kFramePixels);
  for (const auto& [name, rows] : kernels)
    for (int round = 0; round < 20; ++round) {
      for (uint32_t& p : source) p = random();
      for (uint32_t& p : frame) p = random();  // every destination pixel must be rewritten
      Upscale4xPlain(source.data(), expected.data());
      if (round % 2) {
        rows(source.data(), frame.data(), 0, kFrameHeight);
      } else {  // in three bands, as the ray scene fills the frame
        rows(source.data(), frame.data(), 0, 161);
        rows(source.data(), frame.data(), 161, 154);
        rows(source.data(), frame.data(), 315, kFrameHeight - 315);
      }
      ASSERT_EQ(frame, expected) << name << ", round " << round;
    }
}

TEST(Scenes, OverlayMaskedReplacesOnlyPixelsWithAChannelOfFourOrMore) {
  struct {
    uint32_t picture;
    bool replaces;
  } cases[] = {
      {0x000000, false},     {0x030303, false},    {0xFF030303, false},  // top byte does not count
      {0x040000, true},      {0x000400, true},     {0x000004, true},
      {0xFFFFFF, true},      {0x01000004, true},   // replaced with all 32 bits
  };
  std::vector<uint32_t> picture(kClipPixels, 0), clip(kClipPixels, 0x123456);
  for (size_t i = 0; i < std::size(cases); ++i) picture[i * 97] = cases[i].picture;
  OverlayMasked(picture.data(), clip.data());
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(clip[i * 97], cases[i].replaces ? cases[i].picture : 0x123456u) << std::hex << cases[i].picture;
  EXPECT_EQ(clip[1], 0x123456u);
}

TEST(Scenes, FrameRulesTruncateSinglePrecisionProducts) {
  struct {
    FrameRule rule;
    float x;
    int frame;
  } cases[] = {
      {FrameRule::k5x, 0.3f, 1},          {FrameRule::k5x, 0.0f, 0},
      {FrameRule::k5xPlus15, 0.0f, 15},   {FrameRule::k5xPlus15, 2.99f, 29},
      {FrameRule::k25Minus5x, 0.0f, 25},  {FrameRule::k25Minus5x, 0.01f, 24},
      {FrameRule::k25Minus5x, 1.99f, 15}, {FrameRule::k7x, 1.999f, 13},
      {FrameRule::k14Minus7x, 0.0f, 14},  {FrameRule::k14Minus7x, 1.999f, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameNumber(c.rule, c.x), c.frame) << int(c.rule) << " " << c.x;
}

TEST(Scenes, MusicTimeOfBytePositions) {
  EXPECT_FLOAT_EQ(MusicTime(8872920), 50.3f);
  EXPECT_EQ(MusicTime(23 * kBytesPerSecond), 23.0f);
  EXPECT_LT(MusicTime(-882000), 0.0f);
}
