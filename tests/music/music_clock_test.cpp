// MusicClock: load order and messages, clocks, seeking, the slow-down.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "music/music_clock.h"
#include "common/constants.h"
#include "music/sound.h"
#include "test_sounds.h"

using namespace test_sounds;

namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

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
    SoundSetGlobalVolumes(100, 100, 100);
  }
  void TearDown() override { MusicClock::FadeOutAndClose(); }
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

TEST_F(MusicClockTest, PlaysAndSeeksAStream) {
  std::string path = MakeMp3("show.mp3", 8.0, 64);
  MusicClock::Load(path.c_str());
  MusicClock::Play();
  MusicClock::Seek(0);
  testing::internal::CaptureStdout();
  MusicClock::SetAmplify(90);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "error at setamplication\n");

  Sleep(400);
  const int32_t ms = MusicClock::Milliseconds();
  const int32_t pos = MusicClock::Position();
  EXPECT_NEAR(ms, 400, 60);
  EXPECT_NEAR(double(pos) / kBytesPerSecond, ms / 1000.0, 0.08);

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

// At the end of the soundtrack the stream loops and the millisecond clock restarts.
TEST_F(MusicClockTest, LoopRestartsTheMillisecondClock) {
  std::string path = MakeMp3("loop.mp3", 0.5);
  MusicClock::Load(path.c_str());
  MusicClock::Play();
  Sleep(350);
  EXPECT_GE(MusicClock::Milliseconds(), 300);
  Sleep(300);  // past the end at 0.5 s
  EXPECT_LT(MusicClock::Milliseconds(), 250);
  EXPECT_LT(MusicClock::Position(), 176400 / 2);
  EXPECT_GT(MusicClock::Position(), 0);
}

// Not a stream: found by the second try, played as a looping module.
TEST_F(MusicClockTest, ModuleIsTheSecondTry) {
  std::string path = MakeFile("song.mod", ModuleBytes());
  MusicClock::Load(path.c_str());
  MusicClock::Play();
  testing::internal::CaptureStdout();
  MusicClock::SetAmplify(90);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  Sleep(300);
  EXPECT_NEAR(MusicClock::Position(), 0.3 * 176400, 0.08 * 176400);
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
  auto t0 = std::chrono::steady_clock::now();
  MusicClock::FadeOutAndClose();
  auto took = std::chrono::steady_clock::now() - t0;
  // 39 settings 5 ms apart, then the slide.
  EXPECT_GE(took, std::chrono::milliseconds(39 * 5 + MusicClock::kFadeSlideMs));
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_EQ(MusicClock::Position(), -1);  // nothing left to play
  // Released: the device can be opened again.
  MusicClock::Load(path.c_str());
}

}  // namespace
