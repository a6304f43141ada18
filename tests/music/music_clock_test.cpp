// MusicClock: load order and messages, clocks, seeking, the slow-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "music/music_clock.h"
#include "common/constants.h"
#include "music/sound.h"
#include "test_sounds.h"

using namespace test_sounds;

namespace {

using Clock = std::chrono::steady_clock;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Milliseconds of wall time since `t0`, measured: a loaded machine stretches sleeps,
// so the tests compare the clocks with the time that really passed.
double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class MusicClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // A 1024-frame (23 ms) device buffer, the step the timings below allow for.
    setenv(kSoundBufferVariable, "23", 1);
    SoundSetGlobalVolumes(100, 100, 100);
  }
  void TearDown() override {
    MusicClock::FadeOutAndClose();
    unsetenv(kSoundBufferVariable);
  }
};

// Runs Load with standard output sent to `out` (for death tests: the child's
// lines end up in the file).
void LoadPrintingTo(const std::string& out, const std::string& file) {
  std::fflush(stdout);
  if (!std::freopen(out.c_str(), "w", stdout)) std::abort();
  MusicClock::Load(file.c_str());
}

TEST_F(MusicClockTest, FailuresPrintTheirLinesAndExitWithMinusOne) {
  struct Case {
    const char* name;
    bool create;          // make the file (damaged) or leave it missing
    const char* driver;   // SDL audio driver for the run
    const char* expected; // standard output
    const char* stderrPattern;
  } cases[] = {
      {"missing.mp3", false, "dummy",
       "BASS Error(2): Can't play the file\nthe file could not be found!\n", "missing.mp3: cannot be opened"},
      {"damaged.mp3", true, "dummy", "BASS Error(41): Can't play the file\n", "damaged.mp3: "},
      {"nodevice.mp3", true, "no-such-driver",
       "BASS Error(3): Can't initialize device\nthe file could not be found!\n", "sound: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = TempPath(c.name), out = TempPath(std::string(c.name) + ".out");
    if (c.create) MakeFile(c.name, {'n', 'o', 't', ' ', 's', 'o', 'u', 'n', 'd'});
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    EXPECT_EXIT(LoadPrintingTo(out, file), ::testing::ExitedWithCode(255), c.stderrPattern);
    EXPECT_EQ(ReadText(out), c.expected);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// The millisecond clock follows wall time; the position follows the sound the
// device takes, measured on the device's own clock (see DiskDevice: a loaded
// machine slows the driver, not the wall).
TEST_F(MusicClockTest, PlaysAndSeeksAStream) {
  std::string path = MakeMp3("show.mp3", 8.0, 64);
  DiskDevice device(TempPath("device.raw"));
  MusicClock::Load(path.c_str());
  MusicClock::Play();
  const auto played = Clock::now();
  MusicClock::Seek(0);
  testing::internal::CaptureStdout();
  MusicClock::SetAmplify(90);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "error at setamplication\n");

  int32_t p0 = 0, p1 = 0;
  const long b0 = device.NextGrowth(device.Bytes(), [&] { p0 = MusicClock::Position(); });
  Sleep(400);
  const int32_t ms = MusicClock::Milliseconds();
  EXPECT_NEAR(ms, MsSince(played), 60);
  const long b1 = device.NextGrowth(device.Bytes(), [&] { p1 = MusicClock::Position(); });
  ASSERT_GT(b0, 0);
  ASSERT_GT(b1, b0);
  // A buffer (4096 bytes) either way at each end.
  EXPECT_NEAR(p1 - p0, b1 - b0, 2 * 4096 + 0.02 * (b1 - b0));

  // A seek elsewhere keeps the millisecond clock; a seek to 0 restarts it.
  MusicClock::Seek(882000);
  EXPECT_GE(MusicClock::Position(), 882000);
  EXPECT_LT(MusicClock::Position(), 882000 + 17640);
  EXPECT_GE(MusicClock::Milliseconds(), 400);
  // Outside the soundtrack: refused, the position goes on from where it was.
  for (int32_t bad : {-882000, 8 * 176400, 8 * 176400 + 882000}) {
    MusicClock::Seek(bad);
    EXPECT_GE(MusicClock::Position(), 882000);
    EXPECT_LT(MusicClock::Position(), 882000 + 17640);
  }
  MusicClock::Seek(0);
  EXPECT_LT(MusicClock::Milliseconds(), 20);
  EXPECT_LT(MusicClock::Position(), 17640);
}

// At the end of the soundtrack the stream loops and the millisecond clock restarts:
// it runs up to about the loop's length, and the first position read after the wrap
// comes with a clock that has just started (the end is met when the sound is handed
// to the device, a buffer or two before the wrap is heard).
TEST_F(MusicClockTest, LoopRestartsTheMillisecondClock) {
  std::string path = MakeMp3("loop.mp3", 0.5);
  MusicClock::Load(path.c_str());
  MusicClock::Play();
  const auto played = Clock::now();
  int32_t lastPos = 0, longest = 0, pos = 0, ms = 0;
  bool wrapped = false;
  while (!wrapped && MsSince(played) < 5000) {
    Sleep(2);
    pos = MusicClock::Position();
    ms = MusicClock::Milliseconds();
    wrapped = pos < lastPos - 176400 / 4;  // back by more than a quarter of the loop
    if (!wrapped) lastPos = pos, longest = std::max(longest, ms);
  }
  ASSERT_TRUE(wrapped) << "no loop within 5 s";
  EXPECT_GE(longest, 400) << "the clock before the loop";
  EXPECT_LT(ms, 150) << "the clock after the loop";
  EXPECT_LT(pos, 176400 / 4);
  EXPECT_GE(pos, 0);
}

// Not a stream: found by the second try, played as a looping module.
TEST_F(MusicClockTest, ModuleIsTheSecondTry) {
  std::string path = MakeFile("song.mod", ModuleBytes());
  DiskDevice device(TempPath("device.raw"));
  MusicClock::Load(path.c_str());
  MusicClock::Play();
  testing::internal::CaptureStdout();
  MusicClock::SetAmplify(90);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The module's position runs with the sound the device takes (its own clock).
  int32_t p0 = 0, p1 = 0;
  const long b0 = device.NextGrowth(device.Bytes(), [&] { p0 = MusicClock::Position(); });
  Sleep(300);
  const long b1 = device.NextGrowth(device.Bytes(), [&] { p1 = MusicClock::Position(); });
  ASSERT_GT(b0, 0);
  ASSERT_GT(b1, b0);
  EXPECT_NEAR(p1 - p0, b1 - b0, 2 * 4096 + 0.02 * (b1 - b0));
}

TEST(MusicClockSlowDown, RateSteps) {
  struct Case {
    int32_t rate;
    size_t settings;
    int32_t last;
  } cases[] = {{44100, 39, 2224}, {48000, 39, 2400}, {2001, 1, 2001}, {2000, 0, 0}, {1000, 0, 0}, {22050, 37, 2214}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    std::vector<int32_t> rates = MusicClock::SlowDownRates(c.rate);
    ASSERT_EQ(rates.size(), c.settings);
    if (rates.empty()) continue;
    EXPECT_EQ(rates.front(), c.rate);  // the first setting repeats the current rate
    EXPECT_EQ(rates.back(), c.last);
    for (size_t i = 1; i < rates.size(); ++i) EXPECT_EQ(rates[i - 1] - rates[i], c.rate / 40);
  }
}

TEST_F(MusicClockTest, FadeOutSlowsThenReleases) {
  std::string path = MakeMp3("fade.mp3", 2.0);
  MusicClock::Load(path.c_str());
  MusicClock::Play();
  Sleep(100);
  auto t0 = Clock::now();
  MusicClock::FadeOutAndClose();
  auto took = Clock::now() - t0;
  // 39 settings 5 ms apart, then the slide. The upper bound only catches a fade that
  // hangs: a loaded machine stretches each of the 40 sleeps.
  EXPECT_GE(took, std::chrono::milliseconds(39 * 5 + MusicClock::kFadeSlideMs));
  EXPECT_LT(took, std::chrono::milliseconds(5000));
  EXPECT_EQ(MusicClock::Position(), -1);  // nothing left to play
  // Released: the device can be opened again.
  MusicClock::Load(path.c_str());
}

}  // namespace
