// The show the build generated in <build>/show: its archive serves every name the
// driver asks for, the driver's own loading sequence succeeds on it, every slot
// that draws gives a picture at its midpoint that is not blank and that differs
// from its neighbours' (or equals them exactly where the schedule shows the same
// clip frame), the soundtrack decodes to full length, and the generator makes the
// same archive bytes again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "assets/archive.h"
#include "assets/asset_table.h"
#include "clip/clip.h"
#include "driver/show.h"
#include "music/soundtrack_decode.h"
#include "show_plan.h"

namespace {

const std::string kShowDir = QUORVELLE_SHOW_DIR;

bool ShowExists() {
  return std::ifstream(kShowDir + "/stash.pak").good() && std::ifstream(kShowDir + "/zu-bopp.mp3").good();
}
// This build makes the show (QUORVELLE_SHOW_REQUIRED): a missing one is a broken
// build, not a reason to skip.
#define REQUIRE_SHOW()                                                                          \
  if (ShowExists()) {                                                                           \
  } else if (QUORVELLE_SHOW_REQUIRED)                                                           \
    FAIL() << "no generated show in " << kShowDir << ", although this build generates it";      \
  else                                                                                          \
    GTEST_SKIP() << "no generated show in " << kShowDir                                         \
                 << " (configure with QUORVELLE_MAKE_SHOW=ON and build)"

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the working directory change for one scope.
struct InFolder {
  char previous[4096];
  explicit InFolder(const std::string& folder) {
    if (!getcwd(previous, sizeof previous)) previous[0] = 0;
    EXPECT_EQ(chdir(folder.c_str()), 0);
  }
  ~InFolder() {
    if (previous[0] && chdir(previous) != 0) std::perror("chdir");
  }
};

TEST(GeneratedShow, ArchiveServesEveryNameTheDriverAsksFor) {
  REQUIRE_SHOW();
  Archive archive;
  ASSERT_EQ(archive.Open((kShowDir + "/stash.pak").c_str()), 0) << archive.LastError();
  int packed = 0;
  for (int k = 0; k < archive.SearchableCount(); ++k) packed += (archive.Record(k)->flags & kArchivePackedFlags) != 0;
  EXPECT_GT(packed, 0);
  for (const char* name : show::DriverAssetNames()) {
    // The glyph picture is asked for as a TGA and stored as the S3T of that name.
    if (std::string(name) == "font.tga") {
      EXPECT_EQ(archive.FindEntry("font.tga"), nullptr);
      EXPECT_NE(archive.FindEntry("font.s3t"), nullptr);
      continue;
    }
    EXPECT_NE(archive.FindEntry(name), nullptr) << name;
  }
  EXPECT_LE(ReadFile(kShowDir + "/stash.pak").size(), 16u << 20);  // a small archive
}

TEST(GeneratedShow, DriversLoadingSequenceSucceeds) {
  REQUIRE_SHOW();
  InFolder here(kShowDir);
  AssetTable assets("stash.pak");
  std::vector<uint32_t> frame(kFramePixels);
  // Both calls end the process with a message on any missing or damaged asset.
  const Bitmap* loading = ShowLoadLoadingPicture(assets, frame.data());
  ShowAssets show;
  ShowLoadAssets(assets, &show);
  EXPECT_EQ(loading->width, 640);
  EXPECT_EQ(loading->height, 480);
  EXPECT_EQ(show.title->width, 640);
  EXPECT_EQ(show.title->height, 480);
  EXPECT_EQ(show.s121->width, 160);
  EXPECT_EQ(show.s123->height, 120);
  const Bitmap* font = static_cast<const Bitmap*>(assets.Get("font.tga"));
  EXPECT_GE(font->width, 400);
  EXPECT_GE(font->height, 32);
  for (int c = 0; c < kClipCount; ++c) {
    ASSERT_NE(show.clips[c], nullptr);
    EXPECT_EQ(show.clips[c]->width, 160);
    EXPECT_EQ(show.clips[c]->height, 120);
    EXPECT_GE(show.clips[c]->frameCount, show::FramesNeeded(kClipNames[c])) << kClipNames[c];
  }
  ShowReleaseAssets(&show);
}

// What the schedule puts on screen at a time: the last slot that redraws the whole
// frame with its clip frame, and every ray slot after it with its local time.
std::vector<std::pair<int, float>> ExpectedPicture(double seconds) {
  const float t = MusicTime(int32_t(std::floor(seconds * 44100.0)) * 4);
  std::vector<std::pair<int, float>> layers;
  for (int i = 0; i < kSlotCount; ++i) {
    const TimelineSlot& s = kSchedule[i];
    if (!(t >= s.start && t < s.end) || s.kind == SceneKind::kStop) continue;
    if (s.kind == SceneKind::kRays) {
      layers.push_back({1000 + i, t - s.start});
      continue;
    }
    layers.clear();
    const int frame = s.kind == SceneKind::kPicture ? 0 : FrameNumber(s.rule, t - s.start);
    layers.push_back({s.clip * 100000 + s.overlay * 1000 + frame, 0.0f});
  }
  return layers;
}

// The frame below the read-out (rows 16 and on) of a 640x480 24-bit TGA.
std::vector<uint32_t> RenderAt(double seconds, const std::string& scratch) {
  const std::string out = scratch + "/frame.tga";
  const std::string command = std::string("'") + QUORVELLE_RENDER + "' --at " + std::to_string(seconds) + " '" + out +
                              "' > /dev/null";
  InFolder here(kShowDir);
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> tga = ReadFile(out);
  std::vector<uint32_t> pixels;
  if (tga.size() < 18 + 640 * 480 * 3) return pixels;
  const bool topDown = tga[17] & 0x20;
  for (int y = 16; y < 480; ++y) {
    const int row = topDown ? y : 479 - y;
    for (int x = 0; x < 640; ++x) {
      const uint8_t* p = &tga[18 + (size_t(row) * 640 + x) * 3];
      pixels.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }
  }
  return pixels;
}

TEST(GeneratedShow, EverySlotDrawsItsOwnPicture) {
  REQUIRE_SHOW();
  char scratchTemplate[] = "/tmp/quorvelle-show-XXXXXX";
  ASSERT_NE(mkdtemp(scratchTemplate), nullptr);
  const std::string scratch = scratchTemplate;
  std::vector<int> drawing;
  for (int i = 0; i < kSlotCount; ++i)
    if (kSchedule[i].kind != SceneKind::kStop) drawing.push_back(i);
  std::vector<std::vector<uint32_t>> frames;
  std::vector<std::vector<std::pair<int, float>>> expected;
  for (int i : drawing) {
    const double mid = (double(kSchedule[i].start) + double(kSchedule[i].end)) * 0.5;
    frames.push_back(RenderAt(mid, scratch));
    expected.push_back(ExpectedPicture(mid));
    SCOPED_TRACE("slot " + std::to_string(i + 1));
    ASSERT_EQ(frames.back().size(), size_t(640 * 464));
    // Not blank: many distinct colours, not one flat fill.
    std::set<uint32_t> colours(frames.back().begin(), frames.back().end());
    EXPECT_GT(colours.size(), 200u);
  }
  for (size_t k = 1; k < frames.size(); ++k) {
    SCOPED_TRACE("slots " + std::to_string(drawing[k - 1] + 1) + " and " + std::to_string(drawing[k] + 1));
    if (expected[k] == expected[k - 1]) {
      EXPECT_TRUE(frames[k] == frames[k - 1]);  // the schedule shows the same clip frame
    } else {
      EXPECT_FALSE(frames[k] == frames[k - 1]);
    }
  }
  std::remove((scratch + "/frame.tga").c_str());
  rmdir(scratch.c_str());
}

TEST(GeneratedShow, SoundtrackDecodesToTheWholeLength) {
  REQUIRE_SHOW();
  std::vector<int16_t> pcm;
  std::string error;
  ASSERT_TRUE(DecodeSoundtrack((kShowDir + "/zu-bopp.mp3").c_str(), &pcm, &error)) << error;
  EXPECT_GE(pcm.size() / 2, size_t(230 * 44100));
}

TEST(GeneratedShow, GeneratorMakesTheSameArchiveAgain) {
  REQUIRE_SHOW();
  char dirTemplate[] = "/tmp/quorvelle-makeshow-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  const std::string command = std::string("'") + QUORVELLE_MAKESHOW + "' --no-music '" + dir + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(ReadFile(dir + "/stash.pak") == ReadFile(kShowDir + "/stash.pak"));
  std::remove((dir + "/stash.pak").c_str());
  rmdir(dir.c_str());
}

}  // namespace
