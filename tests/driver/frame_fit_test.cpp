// Fitting the frame into a video picture: the fitted size and bars, the one-pass
// fitter against the plain enlarge-then-reduce reference, and the whole multiples
// that must stay the plain enlargement; the 4:2:0 picture carried from frame to frame
// against a fresh conversion of each frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "common/bitmap.h"
#include "common/yuv420.h"
#include "driver/capture.h"
#include "driver/frame_fit.h"

namespace {

std::vector<uint32_t> NoiseFrame(uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> frame(kFramePixels);
  for (uint32_t& p : frame) p = random() & 0xFFFFFF;
  // Runs of flat colour and full-scale edges, as the show's enlarged clips have.
  for (int y = 100; y < 200; ++y)
    for (int x = 0; x < kFrameWidth; ++x) frame[y * kFrameWidth + x] = (x / 4) % 2 ? 0xFFFFFF : 0;
  return frame;
}

TEST(FitFrame, PictureBarsAndMultiple) {
  const struct {
    int width, height;
    FrameFit want;  // width, height, picture width, picture height, left, top, multiple
  } cases[] = {
      {1920, 1080, {1920, 1080, 1440, 1080, 240, 0, 3}},
      {3840, 2160, {3840, 2160, 2880, 2160, 480, 0, 5}},
      {1280, 720, {1280, 720, 960, 720, 160, 0, 2}},
      {1280, 960, {1280, 960, 1280, 960, 0, 0, 2}},
      {640, 480, {640, 480, 640, 480, 0, 0, 1}},
      {1080, 1920, {1080, 1920, 1080, 810, 0, 555, 2}},  // narrower than 4:3: bars above and below
      {320, 240, {320, 240, 320, 240, 0, 0, 1}},
      {1, 1, {1, 1, 1, 1, 0, 0, 1}},
      {1921, 1081, {1921, 1081, 1441, 1081, 240, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const FrameFit fit = FitFrame(c.width, c.height);
    EXPECT_EQ(fit.width, c.want.width);
    EXPECT_EQ(fit.height, c.want.height);
    EXPECT_EQ(fit.pictureWidth, c.want.pictureWidth);
    EXPECT_EQ(fit.pictureHeight, c.want.pictureHeight);
    EXPECT_EQ(fit.left, c.want.left);
    EXPECT_EQ(fit.top, c.want.top);
    EXPECT_EQ(fit.multiple, c.want.multiple);
  }
}

TEST(FitFrame, ParsesSizes) {
  const struct {
    const char* text;
    bool ok;
    int width, height;
  } cases[] = {
      {"1920x1080", true, 1920, 1080}, {"3840x2160", true, 3840, 2160}, {"1x1", true, 1, 1},
      {"7680x4320", true, 7680, 4320}, {"7681x4320", false, 0, 0},     {"0x480", false, 0, 0},
      {"1920X1080", false, 0, 0},      {"1920x", false, 0, 0},         {"x1080", false, 0, 0},
      {"1920x1080x2", false, 0, 0},    {"-640x480", false, 0, 0},      {"99999999999x1", false, 0, 0},
      {"", false, 0, 0},               {"1920 x1080", false, 0, 0},
  };
  for (const auto& c : cases) {
    int width = 0, height = 0;
    EXPECT_EQ(ParseFitSize(c.text, &width, &height), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(width, c.width) << c.text;
      EXPECT_EQ(height, c.height) << c.text;
    }
  }
}

TEST(FrameFitter, AgreesWithTheReferenceBitForBit) {
  const std::vector<uint32_t> frame = NoiseFrame(27);
  // 3840x2160 is compared the same way end to end (tests/capture).
  for (auto [width, height] : {std::pair{1920, 1080}, {1280, 720}, {1000, 700}, {1080, 1920}, {320, 240},
                               {100, 30}, {1366, 768}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const FrameFit fit = FitFrame(width, height);
    std::vector<uint32_t> want;
    FitFrameReference(frame.data(), fit, &want);
    FrameFitter fitter(fit);
    std::vector<uint32_t> got(size_t(width) * height, 0xDEADBEEF);  // every pixel must be written
    fitter.Fit(frame.data(), got.data());
    ASSERT_EQ(got.size(), want.size());
    size_t differing = 0;
    for (size_t i = 0; i < got.size(); ++i) differing += got[i] != want[i];
    EXPECT_EQ(differing, 0u);
    // Outside the picture everything is black.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const bool inside = x >= fit.left && x < fit.left + fit.pictureWidth && y >= fit.top &&
                            y < fit.top + fit.pictureHeight;
        if (!inside) {
          ASSERT_EQ(got[size_t(y) * width + x], 0u) << x << "," << y;
        }
      }
  }
}

TEST(FrameFitter, WholeMultipleIsThePlainEnlargement) {
  const std::vector<uint32_t> frame = NoiseFrame(4);
  for (int k : {1, 2, 3}) {
    SCOPED_TRACE(k);
    std::vector<uint32_t> enlarged;
    ScaleFrame(frame.data(), k, &enlarged);
    FrameFitter fitter(FitFrame(kFrameWidth * k, kFrameHeight * k));
    std::vector<uint32_t> got(enlarged.size());
    fitter.Fit(frame.data(), got.data());
    EXPECT_TRUE(got == enlarged);
  }
  // 1920x1440 inside 2560x1440: a 3x enlargement between bars of 320.
  std::vector<uint32_t> enlarged;
  ScaleFrame(frame.data(), 3, &enlarged);
  FrameFitter fitter(FitFrame(2560, 1440));
  std::vector<uint32_t> got(size_t(2560) * 1440);
  fitter.Fit(frame.data(), got.data());
  for (int y = 0; y < 1440; y += 7)
    for (int x = 0; x < 1920; ++x) ASSERT_EQ(got[size_t(y) * 2560 + 320 + x], enlarged[size_t(y) * 1920 + x]);
}

TEST(FrameFitter, FlatFrameStaysFlat) {
  // A flat colour keeps its exact value everywhere in the picture at every size
  // (the weights of every pixel add up to the total, rounding never drifts).
  std::vector<uint32_t> flat(kFramePixels, 0xFF8001);
  for (auto [width, height] : {std::pair{1920, 1080}, {3840, 2160}, {1000, 700}}) {
    const FrameFit fit = FitFrame(width, height);
    FrameFitter fitter(fit);
    std::vector<uint32_t> got(size_t(width) * height);
    fitter.Fit(flat.data(), got.data());
    for (int y = fit.top; y < fit.top + fit.pictureHeight; ++y)
      for (int x = fit.left; x < fit.left + fit.pictureWidth; ++x)
        ASSERT_EQ(got[size_t(y) * width + x], 0xFF8001u) << width << "x" << height << " " << x << "," << y;
  }
}

TEST(Yuv420Fitter, EachFrameEqualsAFreshFitAndConversion) {
  // A sequence as a capture sees it: a new picture, then frames that change only in
  // the read-out's rows, in one row at the bottom or the picture's edge, not at all,
  // and everywhere again.
  const std::vector<uint32_t> first = NoiseFrame(1), second = NoiseFrame(2);
  std::vector<std::vector<uint32_t>> frames = {first, first, first, first, first, second, second};
  for (int y = 1; y < 15; ++y)
    for (int x = 290; x < 350; ++x) frames[1][y * kFrameWidth + x] ^= 0x102030;
  frames[2] = frames[1];
  frames[2][(kFrameHeight - 1) * kFrameWidth] = 0xFFFFFF;  // the last row's first pixel
  frames[3] = frames[2];
  frames[4][kFrameHeight / 2 * kFrameWidth + kFrameWidth - 1] ^= 1;  // one low bit, right edge
  frames[6][0] ^= 0x800000;
  // 640x480 and 1280x960 are --scale 1 and 2; 1000x700 has odd bars (left 33, top 0).
  for (auto [width, height] : {std::pair{1920, 1080}, {1000, 700}, {640, 480}, {1280, 960}, {960, 1080}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const FrameFit fit = FitFrame(width, height);
    Yuv420Fitter fitter(fit);
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      std::vector<uint32_t> picture;
      FitFrameReference(frames[i].data(), fit, &picture);
      std::vector<uint8_t> want(Yuv420Bytes(width, height));
      RgbToYuv420RowsReference(picture.data(), width, height, 0, height / 2, want.data());
      const uint8_t* got = fitter.Fit(frames[i].data());
      ASSERT_TRUE(std::equal(want.begin(), want.end(), got));
    }
  }
}

}  // namespace
