// Drives the real main-loop pass over a small synthetic show: every clip frame is
// one flat colour of its own, so a pixel of the frame tells which clip and frame
// the schedule drew.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clip/clip.h"
#include "clip/clip_encoder.h"
#include "driver/show.h"
#include "overlays/font.h"
#include "overlays/ray_overlay.h"

namespace {
constexpr int kFramesPerClip = 120;  // more than any slot reaches (slot 29: 23 s at 5 per second)
constexpr int kBlockRecords = kClipPixels * 3 / 64;

// A clip whose frame f is flat: red from the clip index, green from the frame number.
std::vector<uint8_t> FlatClip(int clipIndex) {
  std::vector<uint8_t> bytes(12);
  int32_t header[3] = {kClipWidth, kClipHeight, kFramesPerClip};
  std::memcpy(bytes.data(), header, 12);
  for (int f = 0; f < kFramesPerClip; ++f) {
    for (int b = 0; b < kBlockRecords / 3; ++b) {
      int8_t levels[3] = {int8_t(clipIndex * 9 - 120), int8_t(f * 2 - 120), 40};
      for (int8_t level : levels) {
        bytes.push_back(1);
        bytes.push_back(uint8_t(level));
      }
    }
  }
  return bytes;
}

Bitmap* FilledBitmap(int w, int h, uint32_t colour) {
  Bitmap* b = BitmapAllocate(w, h);
  for (size_t i = 0; i < b->PixelCount(); ++i) b->Pixels()[i] = colour;
  return b;
}

class ScriptedIo : public ShowIo {
 public:
  int32_t position = 0;
  int32_t milliseconds = 0;
  std::vector<int> keys;  // typed in order; handed out last first
  std::vector<int32_t> seeks;
  std::vector<uint32_t> screenshot;
  int presents = 0;

  int KeyWaiting() override { return keys.empty() ? 0 : 1; }
  int GetKey() override {
    int k = keys.back();
    keys.pop_back();
    return k;
  }
  int32_t Position() override { return position; }
  void Seek(int32_t p) override {
    seeks.push_back(p);
    position = p;
    if (p == 0) milliseconds = 0;  // a seek to 0 restarts the millisecond clock
  }
  int32_t Milliseconds() override { return milliseconds; }
  void Present() override { ++presents; }
  void SaveScreenshot(const uint32_t* frame) override { screenshot.assign(frame, frame + kFrameWidth * 320); }
};

int32_t PositionAt(double seconds) { return int32_t(std::llround(seconds * kBytesPerSecond)); }

class ShowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int i = 0; i < kClipCount; ++i) clipBytes_[i] = FlatClip(i);
    // Glyph picture: every cell white, so the read-out is visible in the top rows.
    fontPicture_ = FilledBitmap(400, 32, 0xFFFFFF);
    title_ = FilledBitmap(kFrameWidth, kFrameHeight, 0x112233);
    s121_ = FilledBitmap(kClipWidth, kClipHeight, 0);
    s123_ = FilledBitmap(kClipWidth, kClipHeight, 0);
    // The overlays hold a picture in their left half and let the clip through on the right.
    for (int y = 0; y < kClipHeight; ++y)
      for (int x = 0; x < kClipWidth / 2; ++x) {
        s121_->Pixels()[y * kClipWidth + x] = 0x0000FF;
        s123_->Pixels()[y * kClipWidth + x] = 0x00FF00;
      }
    rays_ = new RayOverlay();
  }

  void SetUp() override {
    for (int i = 0; i < kClipCount; ++i) {
      clips_[i] = std::make_unique<Clip>(clipBytes_[i].data(), clipBytes_[i].size(), kClipNames[i]);
      assets_.clips[i] = clips_[i].get();
    }
    font_ = std::make_unique<Font>(fontPicture_, 12, 16, kFrameWidth, kFrameWidth, 320);
    assets_.font = font_.get();
    assets_.title = title_;
    assets_.s121 = s121_;
    assets_.s123 = s123_;
    assets_.rays = rays_;
    frame_.assign(kFramePixels, 0xABCDEF);
    show_ = std::make_unique<Show>(io_, assets_, frame_.data());
    show_->Start();
  }

  // The colour a clip's frame shows, decoded independently of the show.
  uint32_t ClipColour(const char* name, int frame) {
    int index = 0;
    while (std::strcmp(kClipNames[index], name) != 0) ++index;
    Clip reference(clipBytes_[index].data(), clipBytes_[index].size(), name);
    reference.DecodeFrame(frame);
    return reference.pixels[0];
  }

  void PassAt(double seconds) {
    io_.position = PositionAt(seconds);
    show_->RunPass();
  }
  // A pixel below the read-out and left of the ray overlay's area.
  uint32_t Probe() const { return frame_[400 * kFrameWidth + 100]; }
  // A pixel inside the ray overlay's area.
  uint32_t RayProbe() const { return frame_[400 * kFrameWidth + 400]; }

  static inline std::vector<uint8_t> clipBytes_[kClipCount];
  static inline Bitmap* fontPicture_;
  static inline Bitmap* title_;
  static inline Bitmap* s121_;
  static inline Bitmap* s123_;
  static inline RayOverlay* rays_;

  std::unique_ptr<Clip> clips_[kClipCount];
  std::unique_ptr<Font> font_;
  ShowAssets assets_;
  ScriptedIo io_;
  std::vector<uint32_t> frame_;
  std::unique_ptr<Show> show_;
};
}  // namespace

TEST_F(ShowTest, SlotsDrawByMusicTime) {
  struct {
    double seconds;
    const char* clip;  // nullptr: the title picture
    int frame;
  } cases[] = {
      {0.0, nullptr, 0},       {22.99, nullptr, 0},    {23.0, "s01.fat", 0},   {31.99, "s01.fat", 44},
      {32.0, "s0204.fat", 0},  {43.0, "s0204.fat", 15}, {45.99, "s0204.fat", 29}, {50.3, "s06.fat", 1},
      {79.0, "s10.fat", 20},   {80.5, "s08.fat", 2},   {84.0, "s10.fat", 25},  {85.99, "s10.fat", 15},
      {86.0, "s10.fat", 15},   {90.0, "s08.fat", 0},   {126.9, "s13.fat", 114}, {205.99, "s20.fat", 34},
  };
  for (const auto& c : cases) {
    PassAt(c.seconds);
    uint32_t expected = c.clip ? ClipColour(c.clip, c.frame) : 0x112233;
    EXPECT_EQ(Probe(), expected) << c.seconds << " s";
  }
}

TEST_F(ShowTest, MaskedSlotsLayTheOverlayOverTheClip) {
  struct {
    double seconds;
    uint32_t overlay;
    int frame;
  } cases[] = {{96.0, 0x0000FF, 0}, {98.0, 0x00FF00, 14}, {99.999, 0x00FF00, 0}, {101.5, 0x0000FF, 10}};
  for (const auto& c : cases) {
    PassAt(c.seconds);
    EXPECT_EQ(frame_[400 * kFrameWidth + 100], c.overlay) << c.seconds;  // left half: the picture
    EXPECT_EQ(frame_[400 * kFrameWidth + 600], ClipColour("s12.fat", c.frame)) << c.seconds;
  }
}

TEST_F(ShowTest, RaysLieOverTheTitleAndUnderLaterClips) {
  PassAt(12.99);
  EXPECT_EQ(RayProbe(), 0x112233u);
  PassAt(20.0);  // unlit pixels of the ray area lose the lowest bit of each channel
  EXPECT_EQ(RayProbe(), 0x102232u);
  PassAt(23.0);  // slot 3 covers slot 2 completely
  EXPECT_EQ(RayProbe(), ClipColour("s01.fat", 0));
  PassAt(79.0);  // slot 15 over slot 14
  EXPECT_NE(RayProbe(), ClipColour("s10.fat", 20));
  PassAt(81.0);  // slot 16 after slot 15
  EXPECT_EQ(RayProbe(), ClipColour("s08.fat", 5));
}

TEST_F(ShowTest, StopSlotEndsTheRunAfterThePassAndSeeksPastItDoNot) {
  PassAt(229.0);  // a position past 206 but inside the stop slot
  EXPECT_EQ(show_->runFlag, 0);
  EXPECT_EQ(io_.presents, 1);  // the pass still finished

  show_->runFlag = 1;
  PassAt(100.0);
  std::vector<uint32_t> before = frame_;
  PassAt(230.0);  // no slot draws: the frame keeps its picture under the read-out
  EXPECT_EQ(show_->runFlag, 1);
  EXPECT_TRUE(std::equal(before.begin() + 16 * kFrameWidth, before.end(), frame_.begin() + 16 * kFrameWidth));
  PassAt(-3.0);
  EXPECT_EQ(show_->runFlag, 1);
  EXPECT_EQ(Probe(), before[400 * kFrameWidth + 100]);
}

TEST_F(ShowTest, KeyTableOverScriptedPasses) {
  struct {
    int key;
    double at;
    int32_t seekTo;  // INT32_MIN: no seek
    int runFlag;
  } cases[] = {
      {',', 50.0, PositionAt(45.0), 1},   {'.', 50.0, PositionAt(55.0), 1},
      {'k', 50.0, PositionAt(20.0), 1},   {'l', 50.0, PositionAt(80.0), 1},
      {',', 2.0, PositionAt(-3.0), 1},    // passed on unclamped
      {'l', 12000.0, int32_t(uint32_t(PositionAt(12000.0)) + 5292000u), 1},  // plain 32-bit sum
      {'r', 50.0, 0, 1},                  {'R', 50.0, 0, 1},
      {'K', 50.0, INT32_MIN, 1},          {'L', 50.0, INT32_MIN, 1},
      {'q', 50.0, INT32_MIN, 0},          {'Q', 50.0, INT32_MIN, 0},
      {27, 50.0, INT32_MIN, 0},           {'x', 50.0, INT32_MIN, 1},
  };
  for (const auto& c : cases) {
    io_ = ScriptedIo();
    SetUp();
    io_.keys = {c.key};
    PassAt(c.at);
    if (c.seekTo == INT32_MIN) {
      EXPECT_TRUE(io_.seeks.empty()) << char(c.key);
    } else {
      ASSERT_EQ(io_.seeks.size(), 1u) << char(c.key);
      EXPECT_EQ(io_.seeks[0], c.seekTo) << char(c.key);
    }
    EXPECT_EQ(show_->runFlag, c.runFlag) << char(c.key);
  }
}

TEST_F(ShowTest, KeysTypedInOnePassAreHandledLastFirstOnePerPass) {
  io_.keys = {'.', 'k'};  // '.' typed first
  PassAt(100.0);
  ASSERT_EQ(io_.seeks.size(), 1u);
  EXPECT_EQ(io_.seeks[0], PositionAt(70.0));
  show_->RunPass();
  ASSERT_EQ(io_.seeks.size(), 2u);
  EXPECT_EQ(io_.seeks[1], PositionAt(75.0));
}

TEST_F(ShowTest, ScreenshotHoldsThePreviousPassTopRows) {
  PassAt(50.3);
  std::vector<uint32_t> previous(frame_.begin(), frame_.begin() + kFrameWidth * 320);
  io_.keys = {'s'};
  PassAt(90.0);
  EXPECT_EQ(io_.screenshot, previous);
}

TEST_F(ShowTest, EnterPrintsTenthsOfSecondsAndPositionWithoutLineEnd) {
  io_.milliseconds = 2500;
  show_->Start();  // start milliseconds 2500
  io_.milliseconds = 7900;
  io_.keys = {13};
  testing::internal::CaptureStdout();
  PassAt(50.3);
  io_.keys = {13};
  io_.Seek(0);  // restart resets the clock, not the start value
  show_->RunPass();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "54,503 :::-25,0 :::");
}

TEST_F(ShowTest, FrameRateIsMeasuredOverMoreThanATenthOfASecond) {
  io_.position = PositionAt(50.0);
  for (int i = 0; i < 10; ++i) {
    io_.milliseconds = i * 10;  // 0 to 90 ms: no measurement yet
    show_->RunPass();
  }
  EXPECT_EQ(show_->stats.fps, 0.0f);
  io_.milliseconds = 100;  // exactly 0.1 s is not more than 0.1 s
  show_->RunPass();
  EXPECT_EQ(show_->stats.fps, 0.0f);
  io_.milliseconds = 125;
  show_->RunPass();  // 11 passes done in 0.125 s
  EXPECT_FLOAT_EQ(show_->stats.fps, 88.0f);
  EXPECT_STREQ(show_->stats.readout, "fps: 88.000000 time:50.000000");

  io_.Seek(0);  // the clock restarts at 0: fps keeps its value until 0.225 s
  io_.milliseconds = 200;
  show_->RunPass();
  EXPECT_FLOAT_EQ(show_->stats.fps, 88.0f);
  io_.milliseconds = 250;
  show_->RunPass();
  EXPECT_NE(show_->stats.fps, 88.0f);
}

TEST_F(ShowTest, ReadoutIsDrawnFromColumn12OverTheScenes) {
  PassAt(50.3);
  EXPECT_STREQ(show_->stats.readout, "fps: 0.000000 time:50.300000");
  uint32_t clip = ClipColour("s06.fat", 1);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(frame_[5 * kFrameWidth + x], clip) << x;
  EXPECT_EQ(frame_[5 * kFrameWidth + 12], 0xFFFFFFu);  // 'f'
  EXPECT_EQ(frame_[5 * kFrameWidth + 48], 0xFFFFFFu);  // ':'
  EXPECT_EQ(frame_[5 * kFrameWidth + 60], clip);       // the space leaves a gap
}

// Where the rays run over a clip, the clip is enlarged row by row as the overlay
// blends. With a clip of fine detail (every pixel its own colour), the frame below
// the read-out must be exactly the clip enlarged whole and the rays drawn over it.
TEST(ShowRaysOverClip, FrameEqualsTheClipEnlargedThenTheRaysDrawn) {
  ClipEncoder encoder(kClipWidth, kClipHeight, kClipQualityDefault);
  std::vector<uint32_t> picture(kClipPixels);
  for (int f = 0; f < 30; ++f) {
    for (int i = 0; i < kClipPixels; ++i) picture[i] = uint32_t(i * 2654435761u + f * 40503u) >> 8;
    encoder.AddFrame(picture.data());
  }
  const std::vector<uint8_t> bytes = encoder.Finish();
  std::vector<std::unique_ptr<Clip>> clips;
  ShowAssets assets;
  for (int i = 0; i < kClipCount; ++i) {
    clips.push_back(std::make_unique<Clip>(bytes.data(), bytes.size(), kClipNames[i]));
    assets.clips[i] = clips.back().get();
  }
  Bitmap* glyphs = FilledBitmap(400, 32, 0xFFFFFF);
  Font font(glyphs, 12, 16, kFrameWidth, kFrameWidth, 320);
  assets.font = &font;
  RayOverlay rays;
  assets.rays = &rays;
  ScriptedIo io;
  std::vector<uint32_t> frame(kFramePixels, 0x00ABCDEF), expected(kFramePixels);
  Show show(io, assets, frame.data());
  show.Start();
  Clip reference(bytes.data(), bytes.size(), "reference");
  for (double seconds : {78.0, 78.61, 79.0, 79.99}) {
    SCOPED_TRACE(seconds);
    io.position = PositionAt(seconds);
    show.RunPass();
    const float t = MusicTime(io.position);
    reference.DecodeFrame(FrameNumber(FrameRule::k5x, t - 75.0f));  // slot 14: "s10.fat"
    Upscale4x(reference.pixels, expected.data());
    RayScene(&rays, expected.data(), t - 78.0f);  // slot 15
    ASSERT_TRUE(std::equal(expected.begin() + 16 * kFrameWidth, expected.end(), frame.begin() + 16 * kFrameWidth));
  }
  BitmapFree(glyphs);
}
