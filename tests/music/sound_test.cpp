// The sound layer on SDL's dummy and disk drivers (no sound card needed).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <cstdio>
#include <thread>

#include "music/sound.h"
#include "music/soundtrack_decode.h"
#include "test_sounds.h"

using namespace test_sounds;
using Clock = std::chrono::steady_clock;

namespace {

class SoundLayer : public ::testing::Test {
 protected:
  // The layer's mechanics on a 1024-frame (23 ms) device buffer, the step the
  // timings below are written for (the default buffer is larger).
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv(kSoundBufferVariable, "23", 1);
    SoundReset();
  }
  void TearDown() override {
    SoundReset();
    unsetenv(kSoundBufferVariable);
  }

  // Bytes the channel moves per second of wall time, measured over `seconds`.
  static double BytesPerWallSecond(SoundHandle h, double seconds) {
    uint32_t p0 = SoundChannelGetPosition(h);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    uint32_t p1 = SoundChannelGetPosition(h);
    double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    return double(p1 - p0) / elapsed;
  }
};

// 176400 bytes of position for each second of sound the device takes, whatever the
// file's format, and half that at half the rate (the tape slowed down). Measured
// against the device's own clock (the disk driver's file), not wall time: the
// drivers' pace is their sleeps, which a loaded machine stretches, and the position
// follows the device.
TEST_F(SoundLayer, PositionRunsAtTheByteClock) {
  struct Case {
    const char* name;
    int fileRate, channels, playRate;
    double expected;
  } cases[] = {{"stereo.mp3", 44100, 2, 44100, 176400.0},
               {"mono48.wav", 48000, 1, 44100, 176400.0},
               {"half.mp3", 44100, 2, 22050, 88200.0}};
  DiskDevice device(TempPath("device.raw"));
  ASSERT_TRUE(SoundInit(-1, 44100, 0)) << SoundErrorDetail();
  ASSERT_TRUE(SoundStart());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.fileRate == 44100 ? MakeMp3(c.name, 3.0) : MakeWav(c.name, 3.0, c.fileRate, c.channels);
    SoundHandle h = SoundStreamCreateFile(path.c_str(), kSoundStreamExactSeek);
    ASSERT_NE(h, 0u) << SoundErrorDetail();
    EXPECT_EQ(SoundChannelGetLength(h), 3u * 176400u);
    ASSERT_TRUE(SoundChannelSetAttributes(h, c.playRate, kSoundKeep, kSoundKeepPan));
    ASSERT_TRUE(SoundStreamPlay(h, false, kSoundPlayLoop));
    // A few buffers in, then a second of the device's sound.
    uint32_t p0 = 0, p1 = 0;
    const long b0 = device.NextGrowth(device.Bytes() + 4 * 4096, [&] { p0 = SoundChannelGetPosition(h); });
    ASSERT_GT(b0, 0) << "the device took nothing";
    const long b1 = device.NextGrowth(b0 + 176400, [&] { p1 = SoundChannelGetPosition(h); });
    ASSERT_GT(b1, 0) << "the device stopped taking sound";
    const double perDeviceSecond = double(p1 - p0) / double(b1 - b0) * 176400.0;
    // A buffer (4096 bytes) either way at each end: under 5% of a second.
    EXPECT_NEAR(perDeviceSecond, c.expected, c.expected * 0.05);
    SoundChannelSetAttributes(h, c.playRate, 0, kSoundKeepPan);  // silence it; others follow
  }
}

// The device buffer: the default (4096 frames on SDL's device, 8192 on a sound
// server) unless the variable asks for another size in milliseconds (the nearest
// power of two frames, within the limits); a value that is not a usable number
// keeps the default.
TEST(SoundDeviceBuffer, SizeFromTheVariable) {
  constexpr int kDefault = 0;
  struct Case {
    const char* value;
    int frames;
  } cases[] = {{nullptr, kDefault}, {"", kDefault},     {"93", 4096},  {"23", 1024},   {"30", 1024},
               {"40", 2048},        {"250", 8192},      {"1", 256},    {"9999", 16384}, {"0", kDefault},
               {"-5", kDefault},    {"20ms", kDefault}, {"abc", kDefault}, {"10001", kDefault}};
  for (const int defaultFrames : {kSoundDeviceFrames, kSoundServerFrames}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.value ? c.value : "(unset)") + " default " + std::to_string(defaultFrames));
      EXPECT_EQ(SoundDeviceFramesFor(c.value, defaultFrames), c.frames == kDefault ? defaultFrames : c.frames);
    }
  }
}

// The device opens with that buffer: the disk driver writes one buffer at a time.
// A reading may fall inside a write (the file's size grows page by page) or miss
// one on a loaded machine, so the step seen most often is the buffer.
TEST_F(SoundLayer, DeviceTakesTheBufferAskedFor) {
  for (const char* value : {static_cast<const char*>(nullptr), "46"}) {
    SCOPED_TRACE(value ? value : "(unset)");
    SoundReset();
    if (value) setenv(kSoundBufferVariable, value, 1); else unsetenv(kSoundBufferVariable);
    DiskDevice device(TempPath("device.raw"));
    ASSERT_TRUE(SoundInit(-1, 44100, 0)) << SoundErrorDetail();
    ASSERT_TRUE(SoundStart());
    std::map<long, int> steps;
    long last = device.NextGrowth(0, [] {});
    ASSERT_GT(last, 0);
    for (int i = 0; i < 12; ++i) {
      const long now = device.NextGrowth(last, [] {});
      ASSERT_GT(now, last);
      ++steps[now - last];
      last = now;
    }
    const auto most = std::max_element(steps.begin(), steps.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(most->first, 4L * SoundDeviceFramesFor(value));
  }
}

// Read every millisecond or so, the position moves in small steps, never back, not
// in jumps of the device buffer (4096 bytes): each step is at most the bytes of the
// time measured since the read before (a loaded machine stretches the sleeps) and
// a little more.
TEST_F(SoundLayer, PositionIsSmoothBetweenCallbacks) {
  std::string path = MakeMp3("smooth.mp3", 2.0);
  ASSERT_TRUE(SoundInit(-1, 44100, 0));
  SoundHandle h = SoundStreamCreateFile(path.c_str(), 0);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(SoundStreamPlay(h, false, 0));
  ASSERT_TRUE(SoundStart());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  uint32_t last = SoundChannelGetPosition(h), moves = 0, shortSteps = 0;
  auto lastAt = Clock::now();
  for (int i = 0; i < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint32_t now = SoundChannelGetPosition(h);
    const auto at = Clock::now();
    const double seconds = std::chrono::duration<double>(at - lastAt).count();
    ASSERT_GE(now, last);
    // 176400 bytes a second, with half again for the clock's own smoothing, plus 1024.
    EXPECT_LE(now - last, uint32_t(seconds * 176400 * 1.5) + 1024) << "after " << seconds * 1000 << " ms";
    shortSteps += seconds < 0.005;
    moves += now != last;
    last = now;
    lastAt = at;
  }
  EXPECT_GT(moves, 100u);
  EXPECT_GT(shortSteps, 100u);  // enough steps short enough that a buffer's jump shows
}

// A seek while playing: the sound before it is still in the device buffer, so
// the position holds the target until the new sound can be heard (the dummy
// driver's buffer: 1024 frames, 23 ms), then runs on, never going back. So does
// the position read for 10 ms ahead (a frame drawn for its present), which must
// not run on from the target before the new sound is heard either.
TEST_F(SoundLayer, SeekHoldsItsTargetUntilTheNewSoundIsHeard) {
  std::string path = MakeMp3("held_seek.mp3", 3.0);
  ASSERT_TRUE(SoundInit(-1, 44100, 0));
  SoundHandle h = SoundStreamCreateFile(path.c_str(), 0);
  ASSERT_TRUE(SoundStreamPlay(h, false, kSoundPlayLoop));
  ASSERT_TRUE(SoundStart());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const uint32_t target = 2 * 176400;
  ASSERT_TRUE(SoundChannelSetPosition(h, target));
  const auto seek = Clock::now();
  uint32_t last = target, lastAhead = target;
  int held = 0, heldAhead = 0;
  while (Clock::now() - seek < std::chrono::milliseconds(150)) {
    const auto at = Clock::now();
    const uint32_t now = SoundChannelGetPosition(h);
    const uint32_t ahead = SoundChannelGetPositionAhead(h, 10);
    if (at - seek < std::chrono::milliseconds(15)) {
      EXPECT_EQ(now, target);
      ++held;
    }
    if (at - seek < std::chrono::milliseconds(5)) {
      EXPECT_EQ(ahead, target);
      ++heldAhead;
    }
    ASSERT_GE(now, last);
    ASSERT_GE(ahead, lastAhead);
    last = now;
    lastAhead = ahead;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_GT(held, 0);
  EXPECT_GT(heldAhead, 0);
  EXPECT_GT(last, target);  // and then it runs on
  EXPECT_GT(lastAhead, last);
}

// A device that takes nothing hands nothing over: the position stays put.
TEST_F(SoundLayer, PositionNeverRunsAheadOfTheDevice) {
  std::string path = MakeMp3("held.mp3", 1.0);
  ASSERT_TRUE(SoundInit(-1, 44100, 0));
  SoundHandle h = SoundStreamCreateFile(path.c_str(), 0);
  ASSERT_TRUE(SoundChannelSetPosition(h, 40000));
  ASSERT_TRUE(SoundStreamPlay(h, false, kSoundPlayLoop));  // device still paused
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(SoundChannelGetPosition(h), 40000u);
}

// What reaches the device after a seek is the decoded file from that frame on,
// bit for bit (rate 44100 and full volume leave the samples untouched).
TEST_F(SoundLayer, SeekIsExactToTheFrame) {
  std::string path = MakeMp3("exact.mp3", 2.0), out = TempPath("device.raw"), error;
  DiskDevice device(out);
  std::vector<int16_t> decoded;
  ASSERT_TRUE(DecodeSoundtrack(path.c_str(), &decoded, &error)) << error;
  const uint32_t target = 12345 * 4 + 3;  // not on a frame: rounds down to frame 12345
  ASSERT_TRUE(SoundInit(-1, 44100, 0)) << SoundErrorDetail();
  SoundHandle h = SoundStreamCreateFile(path.c_str(), kSoundStreamExactSeek);
  ASSERT_TRUE(SoundChannelSetPosition(h, target));
  EXPECT_EQ(SoundChannelGetPosition(h), 12345u * 4);
  ASSERT_TRUE(SoundStreamPlay(h, false, kSoundPlayLoop));
  ASSERT_TRUE(SoundStart());
  // The disk driver writes at its own pace: wait until a second's worth is out (not
  // a fixed sleep, which a loaded machine may not give the driver enough of).
  device.NextGrowth(44100 * 4, [] {});
  SoundFree();
  std::vector<int16_t> written(44100 * 2);
  FILE* f = std::fopen(out.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  written.resize(std::fread(written.data(), 4, 44100, f) * 2);
  std::fclose(f);
  // A paused SDL device writes silence until started; the sound begins after it.
  size_t start = 0;
  while (start < written.size() && written[start] == 0 && written[start + 1] == 0) start += 2;
  ASSERT_NE(decoded[12345 * 2], 0);
  ASSERT_GE(written.size(), start + 8192 * 2);
  for (size_t i = 0; i < 8192 * 2; ++i) ASSERT_EQ(written[start + i], decoded[12345 * 2 + i]) << i;
}

TEST_F(SoundLayer, SeekOutsideTheSoundIsRefused) {
  std::string path = MakeMp3("bounds.mp3", 1.0);
  ASSERT_TRUE(SoundInit(-1, 44100, 0));
  SoundHandle h = SoundStreamCreateFile(path.c_str(), 0);
  ASSERT_TRUE(SoundChannelSetPosition(h, 8000));
  for (uint32_t bad : {176400u, 176404u, 0xFFFFFFFCu, 0x80000000u}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(SoundChannelSetPosition(h, bad));
    EXPECT_EQ(SoundErrorGetCode(), kSoundErrorPosition);
    EXPECT_EQ(SoundChannelGetPosition(h), 8000u);
  }
  EXPECT_TRUE(SoundChannelSetPosition(h, 176396));  // the last frame
}

std::atomic<int> gEnds{0};
void CountEnd(uint32_t, uint32_t, uint32_t) { gEnds.fetch_add(1); }

// A looping stream starts over and calls its end sync every time; one that
// does not loop stops at its length after one call.
TEST_F(SoundLayer, EndSyncAtEveryEnd) {
  std::string path = MakeMp3("short.mp3", 0.25);
  DiskDevice device(TempPath("device.raw"));
  ASSERT_TRUE(SoundInit(-1, 44100, 0));
  ASSERT_TRUE(SoundStart());
  SoundHandle looped = SoundStreamCreateFile(path.c_str(), 0);
  ASSERT_NE(SoundChannelSetSync(looped, kSoundSyncEnd, 0, CountEnd, 0), 0u);
  gEnds = 0;
  const long b0 = device.Bytes();
  ASSERT_TRUE(SoundStreamPlay(looped, false, kSoundPlayLoop));
  // One end every 0.25 s of the device's sound (its own clock, see DiskDevice),
  // give or take one.
  int ends = 0;
  const long b1 = device.NextGrowth(b0 + 176400 * 11 / 10, [&] { ends = gEnds.load(); });
  ASSERT_GT(b1, 0) << "the device stopped taking sound";
  const double loops = double(b1 - b0) / (176400 / 4);
  EXPECT_GE(ends, int(loops) - 1) << loops << " loops of sound taken";
  EXPECT_LE(ends, int(loops) + 1) << loops << " loops of sound taken";
  EXPECT_GE(ends, 3);
  EXPECT_TRUE(SoundChannelIsPlaying(looped));
  EXPECT_LT(SoundChannelGetPosition(looped), 44100u);
  SoundChannelSetAttributes(looped, 0, 0, kSoundKeepPan);

  SoundHandle once = SoundStreamCreateFile(path.c_str(), 0);
  ASSERT_NE(SoundChannelSetSync(once, kSoundSyncEnd, 0, CountEnd, 0), 0u);
  ASSERT_TRUE(SoundStreamPlay(once, true, 0));
  const int before = gEnds.load();
  // 0.25 s of sound: wait until it has ended and its last buffer has been heard, up
  // to 5 s (a loaded machine slows the device).
  const auto started = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  while ((SoundChannelIsPlaying(once) || SoundChannelGetPosition(once) != SoundChannelGetLength(once)) &&
         Clock::now() - started < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(SoundChannelIsPlaying(once));
  EXPECT_EQ(SoundChannelGetPosition(once), SoundChannelGetLength(once));
  EXPECT_GE(gEnds.load() - before, 1 + 1);  // its own end, and the looped one's meanwhile
}

TEST_F(SoundLayer, AmplifyIsForModulesOnly) {
  std::string mp3 = MakeMp3("amp.mp3", 0.5), mod = MakeFile("amp.mod", ModuleBytes());
  ASSERT_TRUE(SoundInit(-1, 44100, 0));
  SoundHandle stream = SoundStreamCreateFile(mp3.c_str(), 0);
  EXPECT_EQ(SoundStreamCreateFile(mod.c_str(), 0), 0u);
  EXPECT_EQ(SoundErrorGetCode(), kSoundErrorFileForm);
  SoundHandle module = SoundMusicLoad(mod.c_str(), kSoundMusicRamp | kSoundMusicLoop);
  ASSERT_NE(module, 0u) << SoundErrorDetail();
  EXPECT_FALSE(SoundMusicSetAmplify(stream, 90));
  EXPECT_EQ(SoundErrorGetCode(), kSoundErrorNotAvailable);
  EXPECT_TRUE(SoundMusicSetAmplify(module, 90));
  EXPECT_FALSE(SoundMusicSetAmplify(module, 101));
  EXPECT_FALSE(SoundStreamPlay(module, false, 0));  // wrong kind of channel
  EXPECT_TRUE(SoundMusicPlay(module));
}

TEST_F(SoundLayer, RefusedCallsReportTheirCode) {
  EXPECT_EQ(SoundStreamCreateFile("x.mp3", 0), 0u);
  EXPECT_EQ(SoundErrorGetCode(), kSoundErrorInit);
  ASSERT_TRUE(SoundInit(-1, 44100, 0));
  EXPECT_FALSE(SoundInit(-1, 44100, 0));
  EXPECT_EQ(SoundErrorGetCode(), kSoundErrorAlready);
  EXPECT_EQ(SoundStreamCreateFile(TempPath("none.mp3").c_str(), 0), 0u);
  EXPECT_EQ(SoundErrorGetCode(), kSoundErrorFileOpen);
  EXPECT_NE(std::string(SoundErrorDetail()).find("none.mp3"), std::string::npos);
  EXPECT_EQ(SoundChannelGetPosition(3), 0xFFFFFFFFu);
  EXPECT_EQ(SoundErrorGetCode(), kSoundErrorHandle);
  std::string path = MakeMp3("attr.mp3", 0.3);
  SoundHandle h = SoundStreamCreateFile(path.c_str(), 0);
  EXPECT_FALSE(SoundChannelSetAttributes(h, 50, kSoundKeep, kSoundKeepPan));
  EXPECT_TRUE(SoundChannelSetAttributes(h, 30000, kSoundKeep, kSoundKeepPan));
  int32_t rate = 0, volume = 0, pan = 1;
  EXPECT_TRUE(SoundChannelGetAttributes(h, &rate, &volume, &pan));
  EXPECT_EQ(rate, 30000);
  EXPECT_EQ(volume, 100);
  EXPECT_EQ(pan, 0);
}

TEST_F(SoundLayer, VolumeSlideEndsSilent) {
  SoundSetGlobalVolumes(80, 80, 80);
  ASSERT_TRUE(SoundInit(-1, 44100, 0));  // volumes set before init survive it
  int music = 0, sample = 0, stream = 0;
  SoundGetGlobalVolumes(&music, &sample, &stream);
  EXPECT_EQ(stream, 80);
  auto t0 = Clock::now();
  ASSERT_TRUE(SoundSlideVolume(0, 0, 0, 60));
  EXPECT_TRUE(SoundIsSliding());
  while (SoundIsSliding()) std::this_thread::yield();
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(60));
  SoundGetGlobalVolumes(&music, &sample, &stream);
  EXPECT_EQ(music, 0);
  EXPECT_EQ(stream, 0);
}

// SoundFree releases the device and the channels but keeps the global volumes;
// SoundReset puts every setting back as at program start, and a layer used again
// after it starts from an empty channel table.
TEST_F(SoundLayer, FreeKeepsVolumesResetStartsOver) {
  SoundSetGlobalVolumes(30, 40, 50);
  ASSERT_TRUE(SoundInit(-1, 44100, 0));
  std::string path = MakeMp3("reset.mp3", 0.3);
  SoundHandle h = SoundStreamCreateFile(path.c_str(), 0);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(SoundChannelSetAttributes(h, 30000, 20, 10));
  SoundFree();
  int music = 0, sample = 0, stream = 0;
  SoundGetGlobalVolumes(&music, &sample, &stream);
  EXPECT_EQ(music, 30);
  EXPECT_EQ(sample, 40);
  EXPECT_EQ(stream, 50);
  EXPECT_EQ(SoundChannelGetPosition(h), 0xFFFFFFFFu);
  EXPECT_EQ(SoundErrorGetCode(), kSoundErrorHandle);

  SoundReset();
  SoundGetGlobalVolumes(&music, &sample, &stream);
  EXPECT_EQ(music, 100);
  EXPECT_EQ(sample, 100);
  EXPECT_EQ(stream, 100);
  EXPECT_EQ(SoundErrorGetCode(), kSoundOk);
  EXPECT_STREQ(SoundErrorDetail(), "");
  ASSERT_TRUE(SoundInit(-1, 44100, 0));
  SoundHandle again = SoundStreamCreateFile(path.c_str(), 0);
  EXPECT_EQ(again, 1u);
  int32_t rate = 0, volume = 0, pan = 1;
  ASSERT_TRUE(SoundChannelGetAttributes(again, &rate, &volume, &pan));
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(volume, 100);
  EXPECT_EQ(pan, 0);
  EXPECT_EQ(SoundChannelGetPosition(again), 0u);
}

}  // namespace
