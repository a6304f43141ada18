#include "show_plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace show {

using K = SlotKind;
using R = FrameRule;

const Slot kSlots[kSlotCount] = {
    {0, 23, K::kPicture, "quo.jpg", nullptr, R::kNone},
    {13, 24, K::kRays, nullptr, nullptr, R::kNone},
    {23, 32, K::kClip, "s01.fat", nullptr, R::k5x},
    {32, 35, K::kClip, "s0204.fat", nullptr, R::k5x},
    {35, 38, K::kClip, "s03.fat", nullptr, R::k5x},
    {38, 43, K::kClip, "s03f01.fat", nullptr, R::k5x},
    {43, 46, K::kClip, "s0204.fat", nullptr, R::k5xPlus15},
    {46, 50, K::kClip, "s04.fat", nullptr, R::k5x},
    {50, 57, K::kClip, "s06.fat", nullptr, R::k5x},
    {57, 61, K::kClip, "s07.fat", nullptr, R::k5x},
    {61, 65, K::kClip, "s08.fat", nullptr, R::k5x},
    {65, 67, K::kClip, "s09.fat", nullptr, R::k5x},
    {67, 75, K::kClip, "s09f1.fat", nullptr, R::k5x},
    {75, 80, K::kClip, "s10.fat", nullptr, R::k5x},
    {78, 84, K::kRays, nullptr, nullptr, R::kNone},
    {80, 82, K::kClip, "s08.fat", nullptr, R::k5x},
    {82, 84, K::kClip, "s10.fat", nullptr, R::k5xPlus15},
    {84, 86, K::kClip, "s10.fat", nullptr, R::k25Minus5x},
    {86, 88, K::kClip, "s10.fat", nullptr, R::k5xPlus15},
    {88, 90, K::kClip, "s10.fat", nullptr, R::k25Minus5x},
    {90, 92, K::kClip, "s08.fat", nullptr, R::k5x},
    {92, 94, K::kClip, "s10.fat", nullptr, R::k5xPlus15},
    {94, 96, K::kClip, "s10.fat", nullptr, R::k25Minus5x},
    {96, 98, K::kMaskedClip, "s12.fat", "s121.jpg", R::k7x},
    {98, 114, K::kRays, nullptr, nullptr, R::kNone},
    {98, 100, K::kMaskedClip, "s12.fat", "s123.jpg", R::k14Minus7x},
    {100, 102, K::kMaskedClip, "s12.fat", "s121.jpg", R::k7x},
    {102, 104, K::kMaskedClip, "s12.fat", "s123.jpg", R::k14Minus7x},
    {104, 127, K::kClip, "s13.fat", nullptr, R::k5x},
    {127, 138, K::kClip, "s14f1.fat", nullptr, R::k5x},
    {138, 155, K::kClip, "s14f2.fat", nullptr, R::k5x},
    {155, 165, K::kClip, "s14f3.fat", nullptr, R::k5x},
    {165, 167, K::kClip, "s15f1.fat", nullptr, R::k5x},
    {167, 169, K::kClip, "s15f2.fat", nullptr, R::k5x},
    {169, 171, K::kClip, "s15f3.fat", nullptr, R::k5x},
    {171, 174, K::kClip, "s16.fat", nullptr, R::k5x},
    {174, 180, K::kClip, "s17.fat", nullptr, R::k5x},
    {180, 186, K::kClip, "s18.fat", nullptr, R::k5x},
    {186, 191, K::kClip, "s19f1.fat", nullptr, R::k5x},
    {191, 195, K::kClip, "s19f2.fat", nullptr, R::k5x},
    {195, 199, K::kClip, "s19f1.fat", nullptr, R::k5x},
    {199, 206, K::kClip, "s20.fat", nullptr, R::k5x},
    {206, 230, K::kStop, nullptr, nullptr, R::kNone},
};

const char* const kClipNames[kClipCount] = {
    "s01.fat",   "s0204.fat", "s03.fat",   "s03f01.fat", "s04.fat",   "s06.fat",   "s07.fat",
    "s08.fat",   "s08f2.fat", "s09.fat",   "s09f1.fat",  "s10.fat",   "s12.fat",   "s13.fat",
    "s14f1.fat", "s14f2.fat", "s14f3.fat", "s15f1.fat",  "s15f2.fat", "s15f3.fat", "s16.fat",
    "s17.fat",   "s18.fat",   "s19f1.fat", "s19f2.fat",  "s20.fat",
};

int FrameAt(FrameRule rule, float x) {
  switch (rule) {
    case R::k5x: return int(x * 5.0f);
    case R::k5xPlus15: return int(x * 5.0f + 15.0f);
    case R::k25Minus5x: return int(25.0f - x * 5.0f);
    case R::k7x: return int(x * 7.0f);
    case R::k14Minus7x: return int(14.0f - x * 7.0f);
    case R::kNone: break;
  }
  return -1;
}

int HighestFrame(const char* clip) {
  // Frame rules are monotonic in x, so the extremes sit at the window's ends;
  // the fine scan is a cheap guard on top of that.
  constexpr int kScanSteps = 4000;
  int highest = -1;
  for (const Slot& slot : kSlots) {
    if (slot.rule == R::kNone || std::strcmp(slot.asset, clip) != 0) continue;
    const float length = slot.end - slot.start;
    const float last = std::nextafter(length, 0.0f);
    highest = std::max({highest, FrameAt(slot.rule, 0.0f), FrameAt(slot.rule, last)});
    for (int i = 0; i <= kScanSteps; ++i) highest = std::max(highest, FrameAt(slot.rule, last * float(i) / kScanSteps));
  }
  return highest;
}

int FramesNeeded(const char* clip) {
  const int highest = HighestFrame(clip);
  return highest < 0 ? kUnshownClipFrames : highest + 2;
}

namespace {

// What the screen shows at time t: the last slot that redraws the whole frame,
// plus every ray slot that runs after it (earlier ones are painted over).
std::vector<int> VisibleSlots(float t) {
  std::vector<int> visible;
  for (int i = 0; i < kSlotCount; ++i) {
    const Slot& slot = kSlots[i];
    if (!(t >= slot.start && t < slot.end) || slot.kind == K::kStop) continue;
    if (slot.kind != K::kRays) visible.clear();
    visible.push_back(i);
  }
  return visible;
}

}  // namespace

std::vector<float> SceneBoundaries() {
  std::vector<float> candidates;
  for (const Slot& slot : kSlots) {
    if (slot.start <= kShowEnd) candidates.push_back(slot.start);
    if (slot.end <= kShowEnd) candidates.push_back(slot.end);
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  // Keep a candidate only where the picture really changes; the hidden ends of
  // ray slots (24 s, 114 s) are not scene changes.
  std::vector<float> times = {0.0f};
  for (size_t i = 1; i < candidates.size(); ++i) {
    const float before = (candidates[i - 1] + candidates[i]) * 0.5f;
    const float after = i + 1 < candidates.size() ? (candidates[i] + candidates[i + 1]) * 0.5f : candidates[i] + 1.0f;
    if (VisibleSlots(before) != VisibleSlots(after)) times.push_back(candidates[i]);
  }
  return times;
}

std::vector<const char*> DriverAssetNames() {
  std::vector<const char*> names = {"disc.jpg", "font.tga"};
  for (const char* clip : kClipNames) names.push_back(clip);
  for (const char* name : {"s121.jpg", "s123.jpg", "s121.jpg", "s123.jpg", "quo.jpg"}) names.push_back(name);
  return names;
}

}  // namespace show
