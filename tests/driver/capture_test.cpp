/*
 * Checks a capture's timing arithmetic and the exact bytes it writes. Rates are parsed into
 * fractions, a range turns frame numbers into audio samples and milliseconds, and the WAV and Y4M
 * writers are judged by reading their files back from the test temp directory. Expected values are
 * mostly written out as numbers rather than computed by the code under test. The tests share no
 * state, but each file must be closed before it is read, or buffered bytes could be absent.
 */
#include "driver/capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// A decimal becomes an exact fraction over a power of ten, so "29.97" is 2997/100 and not
// 30000/1001. Trailing text, a sign, a missing numerator and zero on either side are refused, and
// so are well-formed rates that are too low or too high, such as 1/1001 and 99999.
TEST(Capture, FrameRatesParse) {
  struct {
    const char* text;
    bool ok;
    int64_t num, den;
  } cases[] = {
      {"60", true, 60, 1},         {"60000/1001", true, 60000, 1001}, {"29.97", true, 2997, 100},
      {"25.", true, 25, 1},        {"0", false, 0, 0},                {"60/0", false, 0, 0},
      {"-30", false, 0, 0},        {"30fps", false, 0, 0},            {"", false, 0, 0},
      {"1/1001", false, 0, 0},     {"99999", false, 0, 0},            {"/5", false, 0, 0},
  };
  for (const auto& c : cases) {
    FrameRate rate;
    EXPECT_EQ(ParseFrameRate(c.text, &rate), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(rate.num, c.num) << c.text;
      EXPECT_EQ(rate.den, c.den) << c.text;
    }
  }
}

// The frame count is length times rate, rounded up: 0.1 s at 25 is 2.5, giving 3 frames. A frame's
// sample is rounded down from its exact time, computed from the index so that no error builds up
// over a long capture.
TEST(Capture, FramesLieOnTheirSamplesAndCoverTheRange) {
  struct {
    double from, to;
    int64_t num, den;
    int64_t frames;
    int64_t index, sample;  // a frame and its sample frame
  } cases[] = {
      {0, 206, 60, 1, 12360, 1, 735},                   // the whole show at 60
      {0, 206, 60, 1, 12360, 12359, 9083865},
      {10, 12, 60000, 1001, 120, 1, 441735},            // 10 s + 1001/60000 s = 441735.735 samples
      {10, 12, 60000, 1001, 120, 119, 528552},          // 441000 + floor(119 * 1001 * 44100 / 60000)
      {50.3, 50.4, 25, 1, 3, 2, 2221758},               // 50.38 s
      {0, 0.01, 60, 1, 1, 0, 0},                        // a range shorter than one frame still has one
  };
  for (const auto& c : cases) {
    CaptureRange range;
    range.from = c.from;
    range.to = c.to;
    range.rate = {c.num, c.den};
    EXPECT_EQ(range.FrameCount(), c.frames) << c.from << ".." << c.to;
    // Every frame starts before the end and the next one would not.
    EXPECT_LT(range.FrameSample(c.frames - 1), range.EndSample());
    // A frame falling exactly on the end is left out: from 0 to 206 at 60, frame 12360 would start
    // at sample 9084600, which is 206 * 44100.
    EXPECT_GE(range.FrameSample(c.frames), range.EndSample());
    // Rounding comes before the multiplication by 4 bytes per sample frame, which keeps the
    // position on a whole stereo pair: 441735.735 gives 1766940, not 1766942.
    EXPECT_EQ(range.FramePosition(c.index), int32_t(range.FrameSample(c.index) * 4));
    EXPECT_EQ(range.FrameSample(c.index), c.sample) << c.from << " frame " << c.index;
  }
}

// Frame 60 lies at 60 * 1001 / 60000 s, or 1001 ms, and frame 1 at 16.68 ms, cut to 16. Adding up
// 16 ms steps would reach just 960 by frame 60.
TEST(Capture, MillisecondClockFollowsTheCaptureNotTheMachine) {
  CaptureRange range;
  range.rate = {60000, 1001};
  EXPECT_EQ(range.FrameMilliseconds(0), 0);
  EXPECT_EQ(range.FrameMilliseconds(60), 1001);
  EXPECT_EQ(range.FrameMilliseconds(1), 16);
}

TEST(Capture, WavHeaderDescribesTheSamples) {
  std::string path = testing::TempDir() + "capture_test.wav";
  const int16_t samples[] = {1, -1, 0x1234, -32768};
  std::string error;
  // The count is in stereo sample frames, so 2 covers all four values.
  ASSERT_TRUE(WriteWav(path.c_str(), samples, 2, &error)) << error;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 44u + 8u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  // The RIFF size leaves out the first 8 bytes of the file: 36 of header plus 8 of samples. At 44
  // it fits in the low byte.
  EXPECT_EQ(uint8_t(bytes[4]), 36 + 8);
  // The casts matter where char is signed: 44100 is 0xAC44, and its byte 0xAC would otherwise turn
  // negative and spoil the OR.
  EXPECT_EQ(uint8_t(bytes[24]) | uint8_t(bytes[25]) << 8 | uint8_t(bytes[26]) << 16, 44100);
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(uint8_t(bytes[40]), 8);
  // The explicit length keeps the zero bytes, as a plain C string would stop after \x01. 0x1234
  // appearing as 34 12 proves the low byte comes first.
  EXPECT_EQ(bytes.substr(44), std::string("\x01\x00\xff\xff\x34\x12\x00\x80", 8));
  std::remove(path.c_str());
}

TEST(Capture, Y4mFramesAreStudioRangeYCbCr) {
  std::string path = testing::TempDir() + "capture_test.y4m";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  {
    // The inner block ends the writer's life before fclose, so its destructor never meets a closed
    // file.
    Y4mWriter writer(f, 2, 1, {60000, 1001});
    const uint32_t pixels[] = {0x000000, 0xFFFFFF};
    ASSERT_TRUE(writer.WriteFrame(pixels));
  }
  std::fclose(f);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::string header = "YUV4MPEG2 W2 H1 F60000:1001 Ip A1:1 C444\nFRAME\n";
  // C444 keeps chroma at full resolution, so two pixels take two bytes in each of three planes.
  ASSERT_EQ(bytes.size(), header.size() + 6);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  const uint8_t expected[] = {16, 235, 128, 128, 128, 128};  // Y black/white, then neutral chroma
  for (int i = 0; i < 6; ++i) EXPECT_EQ(uint8_t(bytes[header.size() + i]), expected[i]) << i;
  std::remove(path.c_str());
}

// The eight 100% colour bars against their published BT.601 studio-range values
// (ITU-R BT.601 / EBU bars). The 8-bit fixed-point conversion may land one step off
// in Y where the exact value ends in .5 or near it; swapped channels or planes, or a
// wrong coefficient, move a bar by tens.
TEST(Capture, Y4mColourBarsHaveTheirPublishedValues) {
  const struct {
    const char* name;
    uint32_t rgb;
    int y, cb, cr;
  } bars[] = {
      {"white", 0xFFFFFF, 235, 128, 128}, {"yellow", 0xFFFF00, 210, 16, 146}, {"cyan", 0x00FFFF, 170, 166, 16},
      {"green", 0x00FF00, 145, 54, 34},   {"magenta", 0xFF00FF, 106, 202, 222}, {"red", 0xFF0000, 81, 90, 240},
      {"blue", 0x0000FF, 41, 240, 110},   {"black", 0x000000, 16, 128, 128},
  };
  constexpr int kBars = 8;
  uint32_t pixels[kBars];
  for (int i = 0; i < kBars; ++i) pixels[i] = bars[i].rgb;
  std::string path = testing::TempDir() + "capture_bars.y4m";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  {
    Y4mWriter writer(f, kBars, 1, {25, 1});
    ASSERT_TRUE(writer.WriteFrame(pixels));
  }
  std::fclose(f);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Searching for the frame marker keeps this test independent of the header's wording and length.
  const size_t planes = bytes.find("FRAME\n") + 6;
  ASSERT_EQ(bytes.size(), planes + 3 * kBars);
  for (int i = 0; i < kBars; ++i) {
    SCOPED_TRACE(bars[i].name);
    // With a single row, each plane is kBars bytes long, in the order Y, Cb, Cr. Red, at index 5,
    // has its values at offsets 5, 13 and 21.
    EXPECT_NEAR(uint8_t(bytes[planes + i]), bars[i].y, 1);
    EXPECT_NEAR(uint8_t(bytes[planes + kBars + i]), bars[i].cb, 1);
    EXPECT_NEAR(uint8_t(bytes[planes + 2 * kBars + i]), bars[i].cr, 1);
  }
  std::remove(path.c_str());
}

TEST(Capture, ScaleRepeatsEachPixelAsABlock) {
  std::vector<uint32_t> frame(kFramePixels);
  // Each pixel holds its own index, so an output value names the source pixel it came from.
  for (int i = 0; i < kFramePixels; ++i) frame[i] = uint32_t(i);
  std::vector<uint32_t> out;
  ScaleFrame(frame.data(), 3, &out);
  ASSERT_EQ(out.size(), size_t(kFramePixels) * 9);
  EXPECT_EQ(out[0], 0u);
  // Rows are now 640 * 3 = 1920 wide. Column 2 of row 2 is the last corner of pixel 0's block,
  // column 3 starts pixel 1, and row 3 starts source row 1, whose first index is 640.
  EXPECT_EQ(out[2 * 1920 + 2], 0u);
  EXPECT_EQ(out[2 * 1920 + 3], 1u);
  EXPECT_EQ(out[3 * 1920 + 0], 640u);
  EXPECT_EQ(out.back(), uint32_t(kFramePixels - 1));
}
