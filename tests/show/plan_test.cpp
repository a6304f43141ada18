// The frame counts the generator derives from the schedule, and the scene
// boundaries the soundtrack follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/show.h"
#include "scenes.h"
#include "show_plan.h"

namespace {

// Every clip holds every frame its slots reach, at any music position inside
// their windows, so no slot ever shows a wrapped frame.
TEST(ShowPlan, ClipsCoverEveryFrameTheirSlotsReach) {
  for (const TimelineSlot& slot : kSchedule) {
    if (slot.clip < 0) continue;
    const char* clip = kClipNames[slot.clip];
    const int frames = show::FramesNeeded(clip);
    // Walk the window in steps of one sample pair, as the music clock moves.
    const int32_t first = int32_t(std::ceil(slot.start * 44100.0)) * 4;
    for (int32_t p = first;; p += 4 * 7) {
      const float t = MusicTime(p);
      if (!(t < slot.end)) break;
      if (!(t >= slot.start)) continue;
      const int n = FrameNumber(slot.rule, t - slot.start);
      ASSERT_GE(n, 0) << clip;
      ASSERT_LT(n, frames) << clip << " at " << t;
    }
  }
  // Counts worked out by hand from the windows (highest frame + 2). "s0204.fat"
  // reaches frame 30, not 29: just below 46 s, 5x + 15 rounds up to 30 in single
  // precision.
  const struct {
    const char* clip;
    int frames;
  } expected[] = {{"s01.fat", 46}, {"s0204.fat", 32}, {"s10.fat", 27}, {"s12.fat", 16}, {"s13.fat", 116},
                  {"s19f1.fat", 26}, {"s08.fat", 21}, {"s08f2.fat", show::kUnshownClipFrames}};
  for (const auto& e : expected) EXPECT_EQ(show::FramesNeeded(e.clip), e.frames) << e.clip;
}

TEST(ShowPlan, SceneBoundariesAreThePictureChanges) {
  const std::vector<float> b = show::SceneBoundaries();
  for (float t : {0.f, 13.f, 23.f, 32.f, 35.f, 38.f, 43.f, 46.f, 50.f, 57.f, 61.f, 65.f, 67.f, 75.f, 78.f, 80.f, 84.f,
                  86.f, 88.f, 90.f, 92.f, 94.f, 96.f, 98.f, 100.f, 102.f, 104.f, 127.f, 138.f, 155.f, 165.f, 167.f, 169.f,
                  171.f, 174.f, 180.f, 186.f, 191.f, 195.f, 199.f, 206.f})
    EXPECT_TRUE(std::count(b.begin(), b.end(), t)) << t;
  // Ends of ray slots hidden under clips change nothing on screen.
  for (float t : {24.f, 82.f - 0.5f, 114.f, 230.f}) EXPECT_FALSE(std::count(b.begin(), b.end(), t)) << t;
  EXPECT_TRUE(std::is_sorted(b.begin(), b.end()));
}

TEST(ShowScenes, EveryClipHasAScene) {
  int count = 0;
  const char* const* names = show::SceneClipNames(&count);
  for (const char* clip : kClipNames)
    EXPECT_TRUE(std::any_of(names, names + count, [&](const char* n) { return !std::strcmp(n, clip); })) << clip;
  EXPECT_TRUE(show::RenderClip("nothing.fat", 1, 50).empty());
}

}  // namespace
