/*
 * Draws the flames by comparing, for each pixel, its distance from the circle with the flame
 * height at its angle. The constructor stores angle and distance per pixel once, so a frame needs
 * no trigonometry per pixel. Draw rebuilds the ramp and heights each time, adds the waves, scales
 * the heights into the table's format and hands each row to FlameRingSpan. Because it resets the
 * heights, waves added before Draw do not reach the picture.
 */
#include "effects/flame_ring.h"

#include <cmath>

#include "common/constants.h"
#include "effects/safe_convert.h"

namespace {
constexpr double kInversePi = 1.0 / kPi;  // 0.31830988614222805
constexpr int kCentreX = kFlameWidth / 2;   // 160
constexpr int kCentreY = kFlameHeight / 2;  // 128
constexpr int32_t kOutsideBase = 4;         // flame length before the waves, outside
constexpr int32_t kInsideBase = 19;         // and inside the circle
constexpr int32_t kMaxColourIndex = kFlameRampEntries - 1;
// Scaled heights are kept within +-2^14 so that height * 65536 minus a table entry
// (below 2^24) stays inside 32 bits.
constexpr int64_t kHeightLimit = 16383;
}  // namespace

FlameRing::FlameRing() : table_(size_t(kFlameWidth) * kFlameHeight) {
  uint32_t* entry = table_.data();
  for (int i = 0; i < kFlameHeight; i++) {
    for (int j = 0; j < kFlameWidth; j++) {
      const int dx = j - kCentreX, dy = i - kCentreY;
      // With dx as the first argument the angle is 0 straight below the centre, which becomes
      // index 512; directly right gives 768. Straight above gives 1024, one past the end, which
      // the upper clamp brings back to 1023.
      int angle = int(std::atan2(double(dx), double(dy)) * kInversePi * 0.5 * kFlameAngles) +
                  kFlameAngles / 2;
      if (angle < 0) angle = 0;
      if (angle > kFlameAngles - 1) angle = kFlameAngles - 1;
      const float r = std::sqrt(float(dx * dx + dy * dy)) - float(kFlameRadius);
      if (r < 0) angle += kFlameAngles;
      *entry++ = uint32_t(angle) + uint32_t(std::fabs(r)) * 65536u;
    }
  }
}

// The clamped range also sets the wavelength. Whole numbers of cycles, as Draw uses, make the wave
// join up where the last angle index meets the first.
void FlameRing::AddWave(int start, int end, float cycles, float amplitude, float phase) {
  if (start < 0) start = 0;
  if (end > kFlameHeights) end = kFlameHeights;
  if (end <= start) return;
  for (int i = start; i < end; i++) {
    const double a = double(i - start) / double(end - start) * kPi * 2 * cycles + phase;
    const double h = (std::sin(a) * 0.5 + 0.5) * amplitude;
    heights_[i] = int32_t(uint32_t(heights_[i]) + uint32_t(TruncWrap32(h)));
  }
}

void FlameRing::Draw(uint32_t* target, float t, uint32_t outerColour, uint32_t innerColour,
                     int innerCount, float scale) {
  if (innerCount < 0) innerCount = 0;
  if (innerCount > kFlameRampEntries) innerCount = kFlameRampEntries;
  for (int i = 0; i < kFlameRampEntries; i++) ramp_[i] = i < innerCount ? innerColour : outerColour;

  for (int i = 0; i < kFlameAngles; i++) heights_[i] = kOutsideBase;
  for (int i = kFlameAngles; i < kFlameHeights; i++) heights_[i] = kInsideBase;
  // The amplitude is at most 28, so inner heights stay within 19 + 28 = 47 and, at scale 1, the
  // tongues stop short of the centre 50 pixels away.
  AddWave(kFlameAngles, kFlameHeights, 3, (std::sin(2 * t) + 1) * 14, t);
  AddWave(0, kFlameAngles, 5, 30, t - 1.9f);
  AddWave(0, kFlameAngles, 3, 30, t + 1.4f);
  AddWave(0, kFlameAngles, 39, 30, 4 * t);
  AddWave(0, kFlameAngles, 19, 13, -2.5f * t);

  for (int i = 0; i < kFlameHeights; i++) {
    int64_t h = TruncToInt64(double(float(heights_[i]) * scale));
    if (h > kHeightLimit) h = kHeightLimit;
    if (h < -kHeightLimit) h = -kHeightLimit;
    heights_[i] = int32_t(h) * 65536;
  }
  for (int i = 0; i < kFlameRampEntries; i++) ramp_[i] = (ramp_[i] >> 1) & 0x007F7F7Fu;

  const uint32_t* tableRow = table_.data();
  for (int row = 0; row < kFlameHeight; row++) {
    FlameRingSpan(target, tableRow, kFlameWidth, heights_, ramp_);
    tableRow += kFlameWidth;
    target += kFlamePitch;
  }
}

void FlameRingSpan(uint32_t* target, const uint32_t* tableRow, int count, const int32_t* heights,
                   const uint32_t* ramp) {
  for (int i = 0; i < count; i++) {
    const uint32_t e = tableRow[i];
    // Subtracting the whole entry also takes off the angle bits, which costs one depth unless the
    // angle index is 0. Height 10, distance 7 and angle 512 give 3 * 65536 - 512, so the ramp
    // index is 2, not 3.
    const int32_t h = heights[e & 0xFFF] - int32_t(e);
    if (h < 0) continue;
    int32_t index = h >> 16;
    if (index > kMaxColourIndex) index = kMaxColourIndex;
    target[i] = ramp[index] + ((target[i] >> 1) & 0x007F7F7Fu);
  }
}
