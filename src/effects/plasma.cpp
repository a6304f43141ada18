#include "effects/plasma.h"

#include <cmath>

#include "effects/safe_convert.h"

namespace {
constexpr float kBaseStep = 0.2453125f;    // base wave angle per entry
constexpr float kWaveStep = 0.02454125f;   // about pi / 128: one turn per 256 entries
constexpr float kBaseAmplitude = 15.9f;    // two waves of 0..2 give 0..64
constexpr float kWaveAmplitude = 31.4f;    // one wave of 0..2 gives 0..63
constexpr int kBandStep = 4;               // band counter advance per entry
constexpr float kBandSpeed = 56.0f;        // band counter advance per unit of phase
constexpr uint32_t kGrey = 0x00010101u;

// The base wave does not depend on the phase: built once per process.
struct PlasmaBase {
  uint32_t wave[kPlasmaEntries];
  PlasmaBase() {
    for (int i = 0; i < kPlasmaEntries; i++) {
      const float a = float(i) * kBaseStep;
      const double g = (std::sin(double(a)) + 1 + std::sin(double(4.0f * a)) + 1) * kBaseAmplitude;
      wave[i] = uint32_t(NearestWrap32(g)) * kGrey;
    }
  }
};

// Plain entries keep v; entries whose band bit (bit 8 of the counter) is set are halved.
inline uint32_t Banded(uint32_t v, int32_t counter) {
  return (counter & 256) ? (v >> 1) & 0x003F3F3Fu : v & 0x00FFFFFFu;
}
}  // namespace

void PlasmaTables(float phase, uint32_t* columns, uint32_t* rows) {
  static const PlasmaBase base;
  const int32_t c = NearestWrap32(phase * kBandSpeed);
  for (int i = 0; i < kPlasmaEntries; i++) {
    const double column = std::sin(double(phase + float(i) * kWaveStep));
    const double row = std::sin(double(phase - float(i) * kWaveStep));
    const uint32_t gc = uint32_t(NearestWrap32((column + 1) * kWaveAmplitude));
    const uint32_t gr = uint32_t(NearestWrap32((row + 1) * kWaveAmplitude));
    const int32_t band = int32_t(uint32_t(kBandStep) * uint32_t(i));
    columns[i] = Banded(gc * kGrey + base.wave[i], int32_t(uint32_t(c) - uint32_t(band)));
    rows[i] = Banded(gr * kGrey + base.wave[i], int32_t(uint32_t(c) + uint32_t(band)));
  }
}

void Plasma(uint32_t* target, float phase, int x0, int y0, int x1, int y1, uint32_t andMask,
            uint32_t xorMask, int pitch) {
  if (x1 <= x0 || y1 <= y0 || target == nullptr) return;
  uint32_t columns[kPlasmaEntries], rows[kPlasmaEntries];
  PlasmaTables(phase, columns, rows);
  const int64_t width = int64_t(x1) - x0;
  const int64_t h = int64_t(y1) - y0;
  uint32_t* out = target + int64_t(y0) * pitch + x0;
  for (int64_t r = 0; r < h; r++) {
    const uint32_t y = rows[(h - r) & (kPlasmaEntries - 1)];
    for (int64_t i = 0; i < width; i++) {
      out[i] = ((columns[i & (kPlasmaEntries - 1)] + y) & andMask) ^ xorMask;
    }
    out += pitch;
  }
}
