#include "show_plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace show {

int HighestFrame(const char* clip) {
  // Frame rules are monotonic in x, so the extremes sit at the window's ends;
  // the fine scan is a cheap guard on top of that.
  constexpr int kScanSteps = 4000;
  int highest = -1;
  for (const TimelineSlot& slot : kSchedule) {
    if (slot.clip < 0 || std::strcmp(kClipNames[slot.clip], clip) != 0) continue;
    const float length = slot.end - slot.start;
    const float last = std::nextafter(length, 0.0f);
    highest = std::max({highest, FrameNumber(slot.rule, 0.0f), FrameNumber(slot.rule, last)});
    for (int i = 0; i <= kScanSteps; ++i) highest = std::max(highest, FrameNumber(slot.rule, last * float(i) / kScanSteps));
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
    const TimelineSlot& slot = kSchedule[i];
    if (!(t >= slot.start && t < slot.end) || slot.kind == SceneKind::kStop) continue;
    if (slot.kind != SceneKind::kRays) visible.clear();
    visible.push_back(i);
  }
  return visible;
}

}  // namespace

std::vector<float> SceneBoundaries() {
  std::vector<float> candidates;
  for (const TimelineSlot& slot : kSchedule) {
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
