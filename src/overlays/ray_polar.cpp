// The polar table's geometry. Each entry follows fixed single- and double-precision
// steps (the library is built without fused multiply-adds), so the table is the same
// on every machine.
#include "overlays/ray_polar.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

RayPolarTable::RayPolarTable() : entries_(static_cast<int32_t*>(std::malloc(sizeof(int32_t) * kRayTableEntries))) {
  if (!entries_) {
    std::printf("ray overlay: out of memory for its %d-entry table\n", kRayTableEntries);
    std::exit(-1);
  }
  for (int i = 0; i < kRayTableRows; i++) {
    for (int j = 0; j < kRayTableColumns; j++) {
      // Squeeze: 1 at the top left, about 0.41 at the bottom right.
      const float s = float(1.0 - (j / 550.0) * 0.51 - ((i - 20) / 320.0) * 0.09);
      const float dx = float(j - kRayCentreColumn) * s;
      const float dy = float(i - kRayCentreRow) * s;
      const float r = float(std::sqrt(double(dx * dx + dy * dy)));
      const double a = std::atan2(double(dx), double(dy));  // 0 below, +pi/2 right
      float f = float(a / std::numbers::pi * 0.5 * 1024 + 512);
      if (f < 0) f = 0;
      if (f > 1023) f = 1023;
      int band = int(r / float(kRayBandWidth));
      if (band > kRayBands - 1) band = kRayBands - 1;  // never reached by this geometry (max 13)
      entries_[i * kRayTableColumns + j] = band * kRayAngles + int(f);
    }
  }
}

RayPolarTable::~RayPolarTable() { std::free(entries_); }
