// The clip encoder: forward transform against the decoder, count choice, and
// encode-then-decode quality on natural-looking pictures.
#include "clip/clip_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "clip/clip.h"

namespace {

// A natural-looking picture: smooth lighting, a soft disc with a hard rim,
// fine stripes in one corner, and mild noise.
std::vector<uint32_t> NaturalPicture(int w, int h, int seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 2.0);
  // The seed moves the disc centre to 0.3, 0.4 or 0.5 of the width and shifts the phase of the
  // light, so consecutive seeds give frames that differ in large areas.
  const double cx = w * (0.3 + 0.1 * (seed % 3)), cy = h * 0.5, radius = h * 0.3;
  std::vector<uint32_t> p(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double light = 0.5 + 0.35 * std::sin(x * 0.031 + seed) * std::cos(y * 0.047);
      double rgb[3] = {40 + 170 * light, 60 + 120 * light * light, 150 - 90 * light};
      const double d = std::hypot(x - cx, y - cy);
      if (d < radius) {
        const double shade = 1.0 - 0.6 * d / radius;
        rgb[0] = 230 * shade, rgb[1] = 180 * shade, rgb[2] = 60 * shade;
      }
      if (x > w * 3 / 4 && y > h * 3 / 4) {
        const double stripe = 30 * std::sin(x * 0.9 + y * 0.4);
        for (double& c : rgb) c += stripe;
      }
      uint32_t pixel = 0;
      // Channels are packed red first, giving 0xRRGGBB. Each draws its own noise, and the clamp is
      // needed because noise and stripes can push a value outside 0 to 255 and spill into the
      // neighbouring channel.
      for (double c : rgb) pixel = pixel << 8 | uint32_t(std::clamp(std::lround(c + noise(rng)), 0L, 255L));
      p[size_t(y) * w + x] = pixel;
    }
  return p;
}

double Psnr(const uint32_t* a, const uint32_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i)
    for (int s = 0; s < 24; s += 8) {
      const double e = double((a[i] >> s) & 255) - double((b[i] >> s) & 255);
      sum += e * e;
    }
  const double mse = sum / (3.0 * n);
  // Identical pictures would divide by zero, so 99 stands for an exact match. An error of one
  // level in every channel gives a mean of 1 and 48.13 dB.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Encoded { double psnr; size_t bytes; };

Encoded EncodeAndDecode(const std::vector<std::vector<uint32_t>>& frames, int w, int h, int quality) {
  ClipEncoder encoder(w, h, quality);
  for (const auto& f : frames) encoder.AddFrame(f.data());
  std::vector<uint8_t> bytes = encoder.Finish();
  std::string error;
  auto clip = Clip::TryCreate(bytes.data(), bytes.size(), &error);
  EXPECT_TRUE(clip) << error;
  // A function that returns a value cannot use ASSERT, so a rejected clip is reported above and
  // leaves with zeros instead of being dereferenced.
  if (!clip) return {0, 0};
  EXPECT_EQ(clip->width, w);
  EXPECT_EQ(clip->height, h);
  EXPECT_EQ(clip->frameCount, int(frames.size()));
  // The worst frame counts, so one badly decoded frame cannot hide behind good ones. The bytes
  // vector stays alive through the loop, as the clip reads from it.
  double worst = 99;
  for (size_t f = 0; f < frames.size(); ++f) {
    clip->DecodeFrame(int(f));
    worst = std::min(worst, Psnr(frames[f].data(), clip->pixels, size_t(w) * h));
  }
  return {worst, bytes.size()};
}

TEST(ClipEncoderTest, QualityTradesSizeForFidelityOnNaturalPictures) {
  std::vector<std::vector<uint32_t>> frames;
  for (int s = 0; s < 3; ++s) frames.push_back(NaturalPicture(160, 120, s));
  // The order from high to low quality matters: each case is compared with the one before it, and
  // the starting values of 99 dB and SIZE_MAX let the first one through.
  struct Case { int quality; double minPsnr; } cases[] = {{100, 40.0}, {75, 38.5}, {50, 35.0}, {10, 31.0}};
  size_t previousBytes = SIZE_MAX;
  double previousPsnr = 99;
  for (auto c : cases) {
    Encoded e = EncodeAndDecode(frames, 160, 120, c.quality);
    EXPECT_GE(e.psnr, c.minPsnr) << "quality " << c.quality;
    EXPECT_LE(e.psnr, previousPsnr + 0.01) << "quality " << c.quality;
    EXPECT_LT(e.bytes, previousBytes) << "quality " << c.quality;
    // Smaller than raw RGB at every quality.
    EXPECT_LT(e.bytes, 3u * 160 * 120 * 3) << "quality " << c.quality;
    previousBytes = e.bytes;
    previousPsnr = e.psnr;
    std::printf("quality %3d: %.2f dB, %zu bytes for 3 frames\n", c.quality, e.psnr, e.bytes);
  }
}

TEST(ClipEncoderTest, FlatBlocksRoundTripExactly) {
  for (uint32_t pixel : {0x000000u, 0xFFFFFFu, 0x808080u, 0x12C4F0u, 0x7F8081u}) {
    std::vector<std::vector<uint32_t>> frames = {std::vector<uint32_t>(16 * 8, pixel)};
    Encoded e = EncodeAndDecode(frames, 16, 8, 75);
    // Each channel of a flat block is carried by its mean alone, as level minus 128: 0x12 becomes
    // 18 - 128 = -110 and decodes to 18. One wrong channel in the 128 pixels would already drop
    // the result to about 74 dB.
    EXPECT_EQ(e.psnr, 99.0) << std::hex << pixel;
  }
}

TEST(ClipEncoderTest, ForwardTransformInvertsThroughTheDecoder) {
  // Single-frequency planes: the forward transform finds the coefficient that
  // made them, and the plane decodes back within a level or two.
  ClipEncoder encoder(8, 8, 100);
  BlockTransform t(8);
  struct Case { int position, value; } cases[] = {{0, 50}, {8, 40}, {1, -30}, {9, 50}, {18, 25}, {63, 20}};
  for (auto c : cases) {
    alignas(32) int32_t v[64] = {};
    v[c.position] = c.value;
    uint8_t plane[64];
    // Building the plane with the decoder's own inverse means that Forward8x8 is measured against
    // the arithmetic it has to undo. The tolerance of one covers the floors and the rounding to
    // bytes.
    BlockTransform::Inverse8x8Scalar(t, t, v, plane, BlockExtent::ForCount(64));
    int32_t q[64];
    encoder.Forward8x8(plane, q);
    EXPECT_NEAR(q[c.position], c.value, 1) << c.position;
    for (int i = 0; i < 64; ++i)
      if (i != c.position) {
        EXPECT_LE(std::abs(q[i]), 1) << c.position << " leaks into " << i;
      }
    int8_t scanned[64];
    // EncodePlane writes in scan order, so the values go back through DiagonalScan, and everything
    // from count on stays zero. At quality 100 the budget is zero, so no nonzero coefficient may
    // be dropped.
    const int count = encoder.EncodePlane(plane, scanned);
    alignas(32) int32_t back[64] = {};
    for (int k = 0; k < count; ++k) back[DiagonalScan[k]] = scanned[k];
    uint8_t decoded[64];
    BlockTransform::Inverse8x8Scalar(t, t, back, decoded, BlockExtent::ForCount(count));
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(decoded[i], plane[i], 2) << c.position << " at " << i;
  }
}

TEST(ClipEncoderTest, CountDropsOnlyTheTailTheBudgetAllows) {
  ClipEncoder encoder(8, 8, 100);
  int32_t q[64] = {};
  EXPECT_EQ(encoder.ChooseCount(q, 0.0), 0);
  // The count is one past the last scan position kept: with nonzero values at 5 and 20 it is 21,
  // and once the one at 20 is dropped it falls back to 6, not 20, because the zeros between go
  // with it.
  q[DiagonalScan[5]] = 3;
  q[DiagonalScan[20]] = 1;
  EXPECT_EQ(encoder.ChooseCount(q, 0.0), 21);   // trailing zeros only
  EXPECT_EQ(encoder.ChooseCount(q, 1e9), 0);    // everything may go
  // A unit coefficient at scan 20 costs less than 64; the 3 at scan 5 far more.
  EXPECT_EQ(encoder.ChooseCount(q, 64.0), 6);
  EXPECT_EQ(ClipEncoder(8, 8, 100).PlaneBudget(), 0.0);
  // The budget grows as quality falls, which is what lets lower qualities drop more of the tail.
  EXPECT_GT(ClipEncoder(8, 8, 50).PlaneBudget(), ClipEncoder(8, 8, 75).PlaneBudget());
}

TEST(ClipEncoderTest, SizeChecks) {
  EXPECT_EQ(ClipEncoder::CheckSize(160, 120), nullptr);
  // A null result means the size is accepted. 32768 is a multiple of 8, so that pair fails on its
  // magnitude alone, while 12 and 20 fail on divisibility.
  for (auto [w, h] : {std::pair{0, 8}, {12, 8}, {8, -8}, {8, 20}, {32768, 8}})
    EXPECT_NE(ClipEncoder::CheckSize(w, h), nullptr) << w << "x" << h;
}

}  // namespace
