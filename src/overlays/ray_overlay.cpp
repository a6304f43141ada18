// The overlay object: its tables, SetArc, and Draw, which runs the plan's cell scan
// and row lookups and blends each row from its lit bytes (DrawReference blends
// through the cells one pixel at a time).
#include "overlays/ray_overlay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "overlays/ray_plan.h"

RayOverlay::RayOverlay() : plan_(new (std::nothrow) RayDrawPlan(polar_.Entries())) {
  if (!plan_) {
    std::printf("ray overlay: out of memory for its run tables\n");
    std::exit(-1);
  }
}

RayOverlay::~RayOverlay() { delete plan_; }

void RayOverlay::SetArc(int band, int from, int to, int value) {
  if (value < 0 || value > kRayMaxCellValue) return;
  from &= kRayAngleMask;
  to &= kRayAngleMask;
  int ring = band % kRayBands;
  if (ring < 0) ring += kRayBands;
  int32_t* cells = cells_ + ring * kRayAngles;
  // [from, to) as at most two plain ranges: up to the end of the ring, then from 0.
  if (from <= to) {
    std::fill(cells + from, cells + to, value);
  } else {
    std::fill(cells + from, cells + kRayAngles, value);
    std::fill(cells, cells + to, value);
  }
}

void RayOverlay::DrawReference(uint32_t* destination, const RayRowSource* source) {
  if (destination) {
    for (int i = 0; i < kRayTableRows; i++) {
      if (source) source->fill(source->context, i);
      BlendRayRow(destination + i * kRayDestinationPitch, polar_.Row(i), cells_, kRayDrawColumns);
    }
  }
  std::memset(cells_, 0, sizeof cells_);
}

// Cells other than 0 and 1 select the blend table's other records, which only the
// reference applies. Otherwise only the lit bands are looked up and cleared.
void RayOverlay::Draw(uint32_t* destination, const RayRowSource* source) {
  RayDrawPlan& plan = *plan_;
  if (!plan.ScanCells(cells_)) {
    DrawReference(destination, source);
    return;
  }
  if (destination) {
    plan.MarkLitCells(cells_);
    const bool vector = CpuLevelInUse() == CpuLevel::kAvx512;
    if (vector) plan.LookUpAvx512();
    for (int i = 0; i < kRayTableRows; i++) {
      if (source) source->fill(source->context, i);
      if (vector)
        plan.ExpandRowAvx512(i);
      else
        plan.LightRowByRuns(i);
      BlendRayRowLit(destination + i * kRayDestinationPitch, plan.lit, kRayDrawColumns);
    }
  }
  for (int band = 0; band < kRayBands; band++)
    if (plan.litBands >> band & 1) std::memset(cells_ + band * kRayAngles, 0, sizeof(int32_t) * kRayAngles);
}
