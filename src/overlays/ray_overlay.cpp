#include "overlays/ray_overlay.h"

#include "common/bitmap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int32_t RayCells[kRayCellCount];

namespace {

struct RayBlend {
  uint32_t mask;
  uint32_t addend;
};

// Records 0/1: first step by the pixel's own cell; 2/3: second step by the cell
// 17 columns to the right. The zero records catch cell values 2..kRayMaxCellValue.
constexpr RayBlend kRayBlendTable[8] = {
    {0x7F7F7F, 0},         // own cell not lit: q = 2h
    {0, 0x271504},         // own cell lit: q = h + tint
    {0xFFFFFF, 0},         // neighbour not lit: keep q, drop the top byte
    {0, 0xFC8B1C},         // neighbour lit: solid orange
    {0, 0}, {0, 0}, {0, 0}, {0, 0},
};
static_assert(kRayMaxCellValue + 2 < 8, "second-step record must stay inside the blend table");

// Truncates a scene product toward zero and reduces it modulo 1024 (keeping its
// sign), which leaves SetArc's AND 1023 unchanged and keeps the int conversion
// and the later additions defined for any time.
int ArcStart(float product) {
  if (std::isnan(product)) return 0;
  return int(std::fmod(std::trunc(product), float(kRayAngles)));
}

}  // namespace

RayOverlay::RayOverlay() : polar_(static_cast<int32_t*>(std::malloc(sizeof(int32_t) * kRayTableEntries))) {
  if (!polar_) {
    std::printf("ray overlay: out of memory for its %d-entry table\n", kRayTableEntries);
    std::exit(-1);
  }
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < kRayTableRows; i++) {
    for (int j = 0; j < kRayTableColumns; j++) {
      // Squeeze: 1 at the top left, about 0.41 at the bottom right.
      const float s = float(1.0 - (j / 550.0) * 0.51 - ((i - 20) / 320.0) * 0.09);
      const float dx = float(j - kRayCentreColumn) * s;
      const float dy = float(i - kRayCentreRow) * s;
      const float r = float(std::sqrt(double(dx * dx + dy * dy)));
      const double a = std::atan2(double(dx), double(dy));  // 0 below, +pi/2 right
      float f = float(a / pi * 0.5 * 1024 + 512);
      if (f < 0) f = 0;
      if (f > 1023) f = 1023;
      int band = int(r / float(kRayBandWidth));
      if (band > kRayBands - 1) band = kRayBands - 1;  // never reached by this geometry (max 13)
      polar_[i * kRayTableColumns + j] = band * kRayAngles + int(f);
    }
  }
}

RayOverlay::~RayOverlay() { std::free(polar_); }

void RayOverlay::SetArc(int band, int from, int to, int value) {
  if (value < 0 || value > kRayMaxCellValue) return;
  from &= kRayAngleMask;
  to &= kRayAngleMask;
  int ring = band % kRayBands;
  if (ring < 0) ring += kRayBands;
  int32_t* cells = RayCells + ring * kRayAngles;
  for (int k = from; k != to; k = (k + 1) & kRayAngleMask) cells[k] = value;
}

void BlendRayRow(uint32_t* destination, const int32_t* polarRow, int count) {
  for (int c = 0; c < count; c++) {
    const RayBlend& own = kRayBlendTable[RayCells[polarRow[c]]];
    const RayBlend& neighbour = kRayBlendTable[2 + RayCells[polarRow[c + kRayNeighbourOffset]]];
    const uint32_t half = destination[c] >> 1;
    const uint32_t q = (half & own.mask) + own.addend + (half & 0x7F7F7F);
    destination[c] = (q & neighbour.mask) + neighbour.addend;
  }
}

void RayOverlay::Draw(uint32_t* destination) {
  if (destination) {
    for (int i = 0; i < kRayTableRows; i++)
      BlendRayRow(destination + i * kRayDestinationPitch, polar_ + i * kRayTableColumns, kRayDrawColumns);
  }
  std::memset(RayCells, 0, sizeof RayCells);
}

void RaySceneArcs(RayOverlay* overlay, float x) {
  const int b = ArcStart(x * 50.0f);
  overlay->SetArc(1, b, b + 200, 1);
  overlay->SetArc(1, b + 400, b + 700, 1);
  const int c = ArcStart(x * -30.0f);
  overlay->SetArc(3, c, c + 200, 1);
  overlay->SetArc(3, c + 400, c + 700, 1);
  const int d = ArcStart(x * 20.0f);
  overlay->SetArc(5, d, d + 200, 1);
  overlay->SetArc(5, d + 400, d + 600, 1);
  overlay->SetArc(5, d + 700, d + 900, 1);
  const int e = ArcStart(x * -10.0f);
  overlay->SetArc(7, e, e + 200, 1);
  overlay->SetArc(7, e + 400, e + 600, 1);
  overlay->SetArc(7, e + 700, e + 900, 1);
}

void RayScene(RayOverlay* overlay, uint32_t* frameBuffer, float x) {
  if (!overlay || !frameBuffer) return;
  RaySceneArcs(overlay, x);
  overlay->Draw(frameBuffer + kRaySceneRow * kFrameWidth + kRaySceneColumn);
}
