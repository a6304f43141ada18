// Flame ring: over a 320x256 area, a circle of radius 50 from which tongues of
// colour reach outwards and inwards, their lengths a sum of moving sine waves.
// Each lit pixel is a ramp colour (by depth into the flame) plus half of what was there.
//
// Table entry (one 32-bit word per pixel of the 320x256 area, rows from the top):
//   bits  0..10  angle index: 0..1023 outside the circle, 1024..2047 inside
//   bits 16..31  whole pixels between the pixel and the circle, along the radius
#pragma once
#include <cstdint>
#include <vector>

constexpr int kFlameWidth = 320;
constexpr int kFlameHeight = 256;
constexpr int kFlamePitch = 640;           // target row pitch
constexpr int kFlameRadius = 50;
constexpr int kFlameAngles = 1024;         // angle indices per side of the circle
constexpr int kFlameHeights = 2 * kFlameAngles;
constexpr int kFlameRampEntries = 300;

class FlameRing {
 public:
  FlameRing();

  // Adds a wave to height entries start..end-1 (clamped to 0..2047), each between
  // 0 and amplitude.
  void AddWave(int start, int end, float cycles, float amplitude, float phase);

  // Draws over 320x256 pixels of target (rows 640 apart). The first innerCount
  // (clamped to 0..300) depths from a tongue's tip take innerColour, deeper ones
  // outerColour. scale stretches the tongues (colour index kept below 300).
  void Draw(uint32_t* target, float t, uint32_t outerColour, uint32_t innerColour, int innerCount,
            float scale);

  const std::vector<uint32_t>& Table() const { return table_; }
  const int32_t* Heights() const { return heights_; }

 private:
  std::vector<uint32_t> table_;
  int32_t heights_[kFlameHeights] = {};
  uint32_t ramp_[kFlameRampEntries] = {};
};

// One row of count pixels: h = heights[e & 0xFFF] - e; where h >= 0 the pixel becomes
// ramp[min(h >> 16, 299)] + ((pixel >> 1) & 0x7F7F7F).
void FlameRingSpan(uint32_t* target, const uint32_t* tableRow, int count, const int32_t* heights,
                   const uint32_t* ramp);
