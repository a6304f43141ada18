// The default show, pinned: the frame at each instant of a table, drawn as
// `quorvelle-render --at SECONDS` draws it (the loading picture, then one pass of the
// main loop with the music at that instant and the millisecond clock at 0), has the
// digest the table holds. The instants visit every slot of the timeline, every
// overlap of slots, the ends of the reversed and masked clips, the stop slot and the
// time after the schedule. The frames are drawn in this process from one load of the
// show; one instant also goes through quorvelle-render itself. The same frames hold
// the present kernels to the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "common/cpu_level.h"
#include "display/present.h"
#include "driver/capture.h"
#include "driver/show.h"
#include "picture_digest.h"

namespace {

const std::string kShowDir = QUORVELLE_SHOW_DIR;

struct PinnedFrame {
  double seconds;     // music time, as quorvelle-render --at takes it
  uint32_t digest;    // PictureDigest of the whole 640x480 frame
  const char* shows;  // what is on screen then
};

// Digests of the default show's frames. A change that moves a pixel of any of these
// frames (in the show generator, the player or the libraries they use) updates this
// table in the same commit and says in the commit message why the pixels moved. A
// failing run prints every instant whose frame changed and the whole table with the
// new digests, ready to paste here.
const PinnedFrame kPinnedFrames[] = {
    {0, 0x8ea80e67, "slot 1: title picture"},
    {12, 0x835daa48, "slot 1: title picture"},
    {13, 0x4ef6826e, "slots 1+2: rays at local time 0 over the title"},
    {18.5, 0xe65aaeeb, "slots 1+2: rays over the title"},
    {22.99, 0x4bc4d013, "slots 1+2: last rays over the title"},
    {23, 0xc348e949, "slots 2+3: s01 frame 0 covers the rays"},
    {23.5, 0x01a3bcfa, "slots 2+3: s01 covers the rays"},
    {27.5, 0x7953a34f, "slot 3: s01"},
    {33, 0x709edc14, "slot 4: s0204 frames 0.."},
    {36.5, 0x5f707e49, "slot 5: s03"},
    {40.5, 0x2d871244, "slot 6: s03f01"},
    {44, 0x022e997b, "slot 7: s0204 frame 5x + 15"},
    {48, 0x2ec22151, "slot 8: s04"},
    {50.3, 0x41a3902c, "slot 9: s06 frame 1"},
    {59, 0x1eb64589, "slot 10: s07"},
    {63, 0x73b42f6f, "slot 11: s08"},
    {66, 0xba5ab665, "slot 12: s09"},
    {71, 0x0e8c5178, "slot 13: s09f1"},
    {76.5, 0xff5c360c, "slot 14: s10"},
    {78, 0x4fdd715f, "slots 14+15: rays at local time 0 over s10"},
    {79.3, 0x1f7bc0f1, "slots 14+15: rays over s10"},
    {80, 0x63182952, "slots 15+16: s08 covers the rays"},
    {81, 0x9c9b483f, "slots 15+16: s08 covers the rays"},
    {83, 0x81ab9940, "slots 15+17: s10 frame 5x + 15 covers the rays"},
    {84, 0x44f12311, "slot 18: s10 frame 25"},
    {85.99, 0xff97dc1f, "slot 18: s10 frame 15"},
    {87, 0xa65fef7c, "slot 19: s10 frame 5x + 15"},
    {89, 0x40b89bc5, "slot 20: s10 frame 25 - 5x"},
    {91, 0x4ddb2a7a, "slot 21: s08"},
    {93, 0xab124b85, "slot 22: s10 frame 5x + 15"},
    {95, 0x51b3624a, "slot 23: s10 frame 25 - 5x"},
    {97, 0xc3b9b093, "slot 24: s12 under s121"},
    {98, 0x5fc2a0b7, "slots 25+26: s12 frame 14 under s123 covers the rays"},
    {99.999, 0x9e420fc0, "slots 25+26: s12 frame 0 under s123"},
    {101, 0x1b56dd18, "slots 25+27: s12 under s121"},
    {103, 0x158b4b22, "slots 25+28: s12 under s123"},
    {104, 0xfde8e3ee, "slots 25+29: s13 covers the rays"},
    {113.9, 0xcf9b4182, "slots 25+29: last rays, covered"},
    {120, 0x2476b1bf, "slot 29: s13"},
    {132, 0x6ab9b6de, "slot 30: s14f1"},
    {146, 0x4f378089, "slot 31: s14f2"},
    {160, 0xf2cd78b7, "slot 32: s14f3"},
    {166, 0xe634b5e3, "slot 33: s15f1"},
    {168, 0xd35b6b73, "slot 34: s15f2"},
    {170, 0x6ca8479f, "slot 35: s15f3"},
    {172.5, 0xe13b07b6, "slot 36: s16"},
    {177, 0x62b64c24, "slot 37: s17"},
    {183, 0xd85d013d, "slot 38: s18"},
    {188, 0x7967a58b, "slot 39: s19f1"},
    {193, 0xf1eb5942, "slot 40: s19f2"},
    {197, 0xb6b43438, "slot 41: s19f1"},
    {202.5, 0xf6b2637f, "slot 42: s20"},
    {205.99, 0x7a5df4bf, "slot 42: last frame of the show"},
    {206, 0x70241a3e, "slot 43: stop, the loading picture stays"},
    {215, 0x0d5861f6, "slot 43: stop"},
    {230, 0xcd12077d, "after the schedule: nothing drawn"},
};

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

// The music position quorvelle-render --at gives an instant.
int32_t PositionAt(double seconds) {
  CaptureRange still;
  still.from = seconds;
  return still.FramePosition(0);
}

// The slots (numbered from 1) whose windows hold an instant.
std::string ActiveSlots(double seconds) {
  const float t = MusicTime(PositionAt(seconds));
  std::string slots;
  for (int i = 0; i < kSlotCount; ++i)
    if (t >= kSchedule[i].start && t < kSchedule[i].end) {
      if (!slots.empty()) slots += '+';
      slots += std::to_string(i + 1);
    }
  return slots.empty() ? "none" : slots;
}

std::string TableLine(const PinnedFrame& pinned, uint32_t digest) {
  char line[200];
  std::snprintf(line, sizeof line, "    {%g, %s, \"%s\"},\n", pinned.seconds, DigestText(digest).c_str(),
                pinned.shows);
  return line;
}

// The show loaded once, as quorvelle-render loads it, drawing frames like --at.
class ShowDigest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ShowExists()) return;
    assets_ = new AssetTable((kShowDir + "/stash.pak").c_str());
    frame_ = new std::vector<uint32_t>(kFramePixels);
    show_ = new ShowAssets;
    show_->loadingPicture = ShowLoadLoadingPicture(*assets_, frame_->data());
    ShowLoadAssets(*assets_, show_);
  }
  static void TearDownTestSuite() {
    if (show_) ShowReleaseAssets(show_);
    delete show_;
    delete frame_;
    delete assets_;
    show_ = nullptr;
    frame_ = nullptr;
    assets_ = nullptr;
  }

  static const std::vector<uint32_t>& DrawAt(double seconds) {
    const Bitmap* loading = show_->loadingPicture;
    std::copy(loading->Pixels(), loading->Pixels() + kFramePixels, frame_->begin());
    CaptureRange still;
    still.from = seconds;
    CaptureRenderer pass(*show_, frame_->data(), still);
    pass.Render(0);
    return *frame_;
  }

  static AssetTable* assets_;
  static std::vector<uint32_t>* frame_;
  static ShowAssets* show_;
};
AssetTable* ShowDigest::assets_ = nullptr;
std::vector<uint32_t>* ShowDigest::frame_ = nullptr;
ShowAssets* ShowDigest::show_ = nullptr;

TEST_F(ShowDigest, EveryPinnedFrameKeepsItsDigest) {
  REQUIRE_SHOW();
  std::string table;
  bool moved = false;
  for (const PinnedFrame& pinned : kPinnedFrames) {
    const uint32_t digest = PictureDigest(DrawAt(pinned.seconds));
    table += TableLine(pinned, digest);
    if (digest == pinned.digest) continue;
    moved = true;
    ADD_FAILURE() << "frame at " << pinned.seconds << " s (slots " << ActiveSlots(pinned.seconds)
                  << "): digest " << DigestText(digest) << ", pinned " << DigestText(pinned.digest);
  }
  if (moved) std::printf("The frames moved. If that is meant, the new kPinnedFrames entries:\n%s", table.c_str());
}

// The frames drawn here are the tool's: a frame where rays lie over a clip, written by
// quorvelle-render as a TGA, has the pinned digest.
TEST_F(ShowDigest, QuorvelleRenderWritesThePinnedFrame) {
  REQUIRE_SHOW();
  const PinnedFrame& pinned = *std::find_if(std::begin(kPinnedFrames), std::end(kPinnedFrames),
                                            [](const PinnedFrame& p) { return p.seconds == 79.3; });
  ScratchFolder scratch;
  const std::string out = scratch.File("frame.tga");
  const std::string command = "cd " + Quoted(kShowDir) + " && " + Quoted(QUORVELLE_RENDER) + " --at " +
                              std::to_string(pinned.seconds) + " " + Quoted(out);
  std::string errors;
  ASSERT_TRUE(RunTool(command, &errors)) << command << "\n" << errors;
  EXPECT_EQ(DigestText(PictureDigest(ReadPicture(out))), DigestText(pinned.digest)) << pinned.shows;
}

// The present kernels on the show's own frames (the title, a clip, rays over a clip,
// a masked clip): every kernel the CPU has writes each surface layout bit for bit
// as the plain one does.
TEST_F(ShowDigest, PresentKernelsAgreeWithPlainOnShowFrames) {
  REQUIRE_SHOW();
  const struct {
    const char* name;
    int bytesPerPixel;
    PixelLayout layout;
  } surfaces[] = {
      {"swapped 32", 4, PixelLayout::FromMasks(0xFF, 0xFF00, 0xFF0000)},
      {"10-10-10", 4, PixelLayout::FromMasks(0x3FF00000, 0xFFC00, 0x3FF)},
      {"5-5-5", 2, PixelLayout::FromMasks(0x7C00, 0x03E0, 0x001F)},
      {"5-6-5", 2, PixelLayout::FromMasks(0xF800, 0x07E0, 0x001F)},
  };
  auto present = [](const std::vector<uint32_t>& frame, int bytesPerPixel, const PixelLayout& layout,
                    bool pack565) {
    const ptrdiff_t pitch = ptrdiff_t(kFrameWidth) * bytesPerPixel;
    std::vector<uint8_t> surface(size_t(pitch) * kFrameHeight);
    if (pack565)
      PresentPack565(surface.data(), pitch, frame.data(), kFrameWidth, kFrameHeight);
    else if (bytesPerPixel == 4)
      PresentConvert32(surface.data(), pitch, frame.data(), kFrameWidth, kFrameHeight, layout);
    else
      PresentConvert16(surface.data(), pitch, frame.data(), kFrameWidth, kFrameHeight, layout);
    return surface;
  };
  const CpuLevel initial = CpuLevelInUse();
  for (double seconds : {0.0, 50.3, 79.3, 97.0}) {
    const std::vector<uint32_t> frame = DrawAt(seconds);
    for (const auto& surface : surfaces)
      for (bool pack565 : {false, true}) {
        if (pack565 && surface.bytesPerPixel != 2) continue;
        SetCpuLevel(CpuLevel::kPlain);
        const std::vector<uint8_t> expected = present(frame, surface.bytesPerPixel, surface.layout, pack565);
        for (CpuLevel level : {CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512}) {
          if (!SetCpuLevel(level)) continue;
          EXPECT_TRUE(present(frame, surface.bytesPerPixel, surface.layout, pack565) == expected)
              << "frame at " << seconds << " s, " << surface.name << (pack565 ? " packed" : "") << ", "
              << CpuLevelName(level);
        }
      }
  }
  SetCpuLevel(initial);
}

// The table itself: every slot of the timeline, the stop slot included, holds at
// least one of its instants, and so does every overlap of two slots.
TEST(ShowDigestTable, VisitsEverySlotAndEveryOverlap) {
  std::vector<float> times;
  for (const PinnedFrame& pinned : kPinnedFrames) times.push_back(MusicTime(PositionAt(pinned.seconds)));
  auto visited = [&](float start, float end) {
    return std::any_of(times.begin(), times.end(), [&](float t) { return t >= start && t < end; });
  };
  for (int i = 0; i < kSlotCount; ++i) {
    const TimelineSlot& a = kSchedule[i];
    EXPECT_TRUE(visited(a.start, a.end)) << "slot " << i + 1;
    for (int j = i + 1; j < kSlotCount; ++j) {
      const TimelineSlot& b = kSchedule[j];
      const float start = std::max(a.start, b.start), end = std::min(a.end, b.end);
      if (start < end) {
        EXPECT_TRUE(visited(start, end)) << "overlap of slots " << i + 1 << " and " << j + 1;
      }
    }
  }
}

}  // namespace
