// The clip reader and frame decoder: frame layout, offsets, wrap-around, and
// rejection of malformed assets.
#include "clip/clip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Builds ".fat" bytes record by record.
struct FatBuilder {
  // Left open so that tests can append raw bytes that Record could not produce, such as a count
  // without its coefficients.
  std::vector<uint8_t> bytes;
  FatBuilder(int32_t w, int32_t h, int32_t frames) {
    // The header is three 32-bit values, low byte first, so a width of 160 is stored as A0 00 00
    // 00. Going through uint32_t gives negative sizes their two's complement bytes.
    for (int32_t v : {w, h, frames})
      for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  }
  FatBuilder& Record(std::initializer_list<int> coefficients) {
    // A record is a count byte followed by that many signed bytes, so an empty record still takes
    // one byte.
    bytes.push_back(uint8_t(coefficients.size()));
    for (int c : coefficients) bytes.push_back(uint8_t(int8_t(c)));
    return *this;
  }
  // n records with the same coefficients.
  FatBuilder& Records(int n, std::initializer_list<int> coefficients) {
    for (int i = 0; i < n; ++i) Record(coefficients);
    return *this;
  }
  std::unique_ptr<Clip> Make() const {
    std::string error;
    auto clip = Clip::TryCreate(bytes.data(), bytes.size(), &error);
    EXPECT_TRUE(clip) << error;
    return clip;
  }
};

uint8_t Red(uint32_t p) { return uint8_t(p >> 16); }

TEST(ClipDecode, FlatRecordsGiveFlatPlanes) {
  struct Case { int count; int value; uint32_t pixel; } cases[] = {
      {0, 0, 0x808080}, {1, 0, 0x808080}, {1, -128, 0x000000}, {1, 127, 0xFFFFFF}, {1, 30, 0x9E9E9E}};
  for (auto c : cases) {
    FatBuilder b(16, 8, 1);
    // A 16x8 frame has two blocks of three planes each, hence six records. A count of zero and a
    // single zero coefficient must both give mid-grey 0x80.
    for (int r = 0; r < 6; ++r) c.count ? b.Record({c.value}) : b.Record({});
    auto clip = b.Make();
    ASSERT_TRUE(clip);
    clip->DecodeFrame(0);
    for (int i = 0; i < 16 * 8; ++i) ASSERT_EQ(clip->pixels[i], c.pixel) << c.value << " at " << i;
  }
}

TEST(ClipDecode, SecondAndThirdCoefficientsLandAtRowOneAndColumnOne) {
  // A coefficient of 40 starts at 128 + (5147 * 40 >> 12) = 178. The second coefficient of a
  // record lands at position 8 and makes the ramp run down; the third lands at position 1 and
  // makes it run across.
  const uint8_t ramp[8] = {178, 170, 156, 138, 118, 99, 85, 77};
  for (bool third : {false, true}) {
    FatBuilder b(8, 8, 1);
    third ? b.Record({0, 0, 40}) : b.Record({0, 40});
    b.Record({}).Record({});
    auto clip = b.Make();
    clip->DecodeFrame(0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint32_t p = clip->pixels[y * 8 + x];
        EXPECT_EQ(Red(p), ramp[third ? x : y]) << "x=" << x << " y=" << y;
        // The empty green and blue records stay at 0x80, which shows that the ramp did not leak
        // into other planes.
        EXPECT_EQ(p & 0xFFFF, 0x8080u);
      }
  }
}

TEST(ClipDecode, SixtyFourCoefficientsEndAtRowSevenColumnSeven) {
  FatBuilder b(8, 8, 1);
  // The count and the 63 leading zeros are written by hand, so that only the last scan position
  // carries a value.
  b.bytes.push_back(64);
  for (int k = 0; k < 63; ++k) b.bytes.push_back(0);
  b.bytes.push_back(60);
  b.Record({}).Record({});
  auto clip = b.Make();
  clip->DecodeFrame(0);
  BlockTransform t(8);
  alignas(32) int32_t v[64] = {};
  v[63] = 60;
  uint8_t expected[64];
  BlockTransform::Inverse8x8Scalar(t, t, v, expected, BlockExtent::ForCount(64));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(Red(clip->pixels[i]), expected[i]) << i;
  EXPECT_NE(expected[0], expected[1]);  // a real pattern, not flat
}

// Blocks come row by row, left to right, each as red, green, blue records.
TEST(ClipDecode, BlocksAndPlanesInStoredOrder) {
  FatBuilder b(24, 16, 1);
  // The three planes get different means per block, so a swap of blocks or channels shows. Block 5
  // decodes to red 178, green 78 and blue 133.
  for (int block = 0; block < 6; ++block) b.Record({block * 10}).Record({-block * 10}).Record({block});
  auto clip = b.Make();
  clip->DecodeFrame(0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const int block = (y / 8) * 3 + x / 8;
      const uint32_t expected = uint32_t(128 + block * 10) << 16 | uint32_t(128 - block * 10) << 8 | (128 + block);
      ASSERT_EQ(clip->pixels[y * 24 + x], expected) << x << "," << y;
    }
}

// A 160x120 clip whose frame f has the mean value f in every record.
FatBuilder MeanFrames(int frames, bool emptyFirst) {
  FatBuilder b(160, 120, frames);
  // 160x120 makes 20 * 15 blocks of three planes, which is 900 records. A frame takes 900 bytes
  // when its records are empty and 1800 with one coefficient each. The mean is stored as a signed
  // byte, so frames must stay at 128 or fewer.
  for (int f = 0; f < frames; ++f) f == 0 && emptyFirst ? b.Records(900, {}) : b.Records(900, {f});
  return b;
}

TEST(ClipOffsets, FollowTheRecordLengths) {
  // The clip points into the builder's bytes, which must outlive it.
  FatBuilder three = MeanFrames(3, true), one = MeanFrames(1, false);
  auto clip = three.Make();
  ASSERT_EQ(clip->frameCount, 3);
  // Offsets count from the end of the 12-byte header, not from the start of the asset.
  EXPECT_EQ(clip->frameOffsets[0], 0);
  EXPECT_EQ(clip->frameOffsets[1], 900);
  EXPECT_EQ(clip->frameOffsets[2], 900 + 1800);
  EXPECT_EQ(clip->FrameBytes(2), 1800u);
  EXPECT_EQ(clip->frameData, clip->asset + 12);

  auto single = one.Make();
  EXPECT_EQ(single->frameOffsets[0], 0);
  // With a single frame every number, negative ones included, wraps to frame 0.
  for (int n : {0, 1, 7, -3}) {
    single->DecodeFrame(n);
    EXPECT_EQ(single->pixels[0], 0x808080u) << n;
  }
}

// A frame asked for again is not decoded again, unless the pixels were marked as
// written since: then the frame comes back whole.
TEST(ClipDecode, RepeatedFrameKeptUntilPixelsChanged) {
  FatBuilder three = MeanFrames(3, false);
  auto clip = three.Make();
  const uint32_t frame1 = 129u << 16 | 129u << 8 | 129u;
  clip->DecodeFrame(1);
  // The stray value acts as a marker: it survives only if the next call skips decoding. Frame 4 of
  // three wraps to frame 1, so the comparison has to use the wrapped number.
  clip->pixels[5] = 7;
  clip->DecodeFrame(4);  // frame 1 again
  EXPECT_EQ(clip->pixels[5], 7u);
  clip->PixelsChanged();
  clip->DecodeFrame(1);
  EXPECT_EQ(clip->pixels[5], frame1);
  clip->pixels[5] = 7;
  // Only the latest frame is remembered, so going to frame 2 and back decodes frame 1 afresh and
  // wipes the marker.
  clip->DecodeFrame(2);
  clip->DecodeFrame(1);  // another frame in between
  EXPECT_EQ(clip->pixels[5], frame1);
}

TEST(ClipDecode, FrameNumbersWrapWithMathematicalModulo) {
  FatBuilder five = MeanFrames(5, false);
  auto clip = five.Make();
  // C++ remainders take the sign of the dividend, so negative numbers need a correction: INT_MIN %
  // 5 is -3, which becomes frame 2. INT_MAX leaves 2 directly.
  struct Case { int n, frame; } cases[] = {{0, 0},  {4, 4},  {5, 0},        {13, 3},      {-1, 4},
                                           {-5, 0}, {-6, 4}, {INT_MAX, 2},  {INT_MIN, 2}};
  for (auto c : cases) {
    clip->DecodeFrame(c.n);
    const uint32_t level = 128 + c.frame;
    EXPECT_EQ(clip->pixels[160 * 120 - 1], level << 16 | level << 8 | level) << "n=" << c.n;
  }
}

TEST(ClipDecode, FramesDecodeIndependentlyOfOrder) {
  std::mt19937 rng(5);
  FatBuilder b(32, 16, 4);
  // 32x16 is eight blocks of three planes, so 24 records per frame.
  for (int r = 0; r < 4 * 24; ++r) {
    const int count = int(rng() % 65);
    b.bytes.push_back(uint8_t(count));
    // The unsigned subtraction may wrap, but its low byte is still the two's complement of a value
    // from -30 to 29.
    for (int k = 0; k < count; ++k) b.bytes.push_back(uint8_t(rng() % 60 - 30));
  }
  auto clip = b.Make();
  clip->DecodeFrame(1);
  // Copied out because later calls decode into the same pixel buffer.
  std::vector<uint32_t> alone(clip->pixels, clip->pixels + 32 * 16);
  clip->DecodeFrame(3);
  clip->DecodeFrame(1);
  EXPECT_EQ(0, std::memcmp(alone.data(), clip->pixels, alone.size() * 4));
  clip->DecodeFrame(3);
  // Shows that frames 1 and 3 really differ; otherwise the equality above would prove nothing.
  EXPECT_NE(0, std::memcmp(alone.data(), clip->pixels, alone.size() * 4));
}

TEST(ClipValidation, MalformedAssetsAreRejectedWithAReason) {
  auto header = [](int32_t w, int32_t h, int32_t f) { return FatBuilder(w, h, f); };
  struct Case { const char* what; std::vector<uint8_t> bytes; const char* reason; };
  // The lines after the table patch entries 9, 10 and 13 by index, so a new case belongs at the
  // end. An empty reason matches any message and only holds the place until then.
  std::vector<Case> cases = {
      {"empty", {}, "shorter than the 12-byte header"},
      {"short header", {8, 0, 0, 0, 8, 0, 0}, "shorter than the 12-byte header"},
      {"width 0", header(0, 8, 1).Records(3, {}).bytes, "width 0"},
      {"width 12", header(12, 8, 1).Records(3, {}).bytes, "width 12"},
      {"negative width", header(-8, 8, 1).Records(3, {}).bytes, "width -8"},
      {"height 7", header(8, 7, 1).Records(3, {}).bytes, "height 7"},
      {"huge width", header(1 << 20, 8, 1).Records(3, {}).bytes, "width"},
      {"no frames", header(8, 8, 0).bytes, "frame count 0"},
      {"negative frames", header(8, 8, -2).bytes, "frame count -2"},
      {"count 65", header(8, 8, 1).Record({}).Record({}).bytes, ""},
      {"count -1", header(8, 8, 1).Record({}).Record({}).bytes, ""},
      {"no frame data", header(160, 120, 1).bytes, "ends early"},
      {"missing records", header(8, 8, 2).Records(5, {}).bytes, "ends early"},
      {"coefficients cut off", header(8, 8, 1).Record({}).Record({}).Record({1, 2, 3}).bytes, ""},
      {"frame count far beyond the data", header(160, 120, INT32_MAX).Records(900, {}).bytes, "ends early"},
  };
  // Two empty records fill bytes 12 and 13, which puts the bad count at byte 14. In the next entry
  // 0xFF is read as a signed count of -1, and in the last one a record promises three coefficients
  // but holds two.
  cases[9].bytes.push_back(65), cases[9].reason = "count byte 65 at byte 14";
  cases[10].bytes.push_back(0xFF), cases[10].reason = "count byte -1";
  cases[13].bytes.pop_back(), cases[13].reason = "ends early in frame 0";
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Clip::TryCreate(c.bytes.data(), c.bytes.size(), &error), nullptr) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    // The reason has to stay on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
  }
  std::string error;
  EXPECT_EQ(Clip::TryCreate(nullptr, 100, &error), nullptr);
}

TEST(ClipValidation, TrailingBytesAfterTheLastFrameAreIgnored) {
  FatBuilder b(8, 8, 1);
  b.Records(3, {5});
  // The three records take two bytes each, so the frame ends at 6 and the extra byte lies beyond
  // it.
  b.bytes.push_back(99);
  auto clip = b.Make();
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->FrameBytes(0), 6u);
}

TEST(ClipValidationDeathTest, ConstructorEndsTheProgramNamingTheAsset) {
  std::vector<uint8_t> bytes = FatBuilder(8, 8, 1).Record({}).bytes;
  // The statement runs in a child process, so redirecting standard output to standard error does
  // not disturb the other tests. The pattern is matched against standard error only, and its
  // leading ^ requires the message to come first. One record where three are needed makes the data
  // end early.
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the message goes to standard output; let the check see it
        Clip clip(bytes.data(), bytes.size(), "S06.FAT");
      },
      testing::ExitedWithCode(255), "^'S06.FAT' damaged clip: frame data ends early");
}

}  // namespace
