// The row kernels written once over a vector of V::kLanes pixels, for the SSE2
// and AVX2 files: each defines QUORVELLE_RASTER_TARGET (its instruction set's
// function attribute; left undefined, the baseline) and a struct of its vector
// operations, includes this file, and takes LaneKernels<V>(). Rows go in runs of kRunLength pixels,
// V::kLanes at a time; tails shorter than a vector go through the shared scalar
// pixel routines. Included by one source file each: everything here is local to it.
#pragma once
#include "render3d/raster_rows.h"

#ifndef QUORVELLE_RASTER_TARGET
#define QUORVELLE_RASTER_TARGET
#endif

namespace raster {
namespace {

// The depth values of n <= kRunLength pixels from iz into z, as DepthSteps would
// give them; returns the value after them.
template <class V>
QUORVELLE_RASTER_TARGET float DepthRun(DepthStepper& stepper, float iz, float dIz, int n, float* z) {
  int32_t first, step;
  if (!stepper.Words(iz, n, &first, &step)) return DepthSteps(iz, dIz, n, z);
  typename V::Word words = V::Ramp(uint32_t(first), uint32_t(step));
  const typename V::Word advance = V::Set(V::kLanes * step);
  for (int i = 0; i < kRunLength; i += V::kLanes, words = V::Add(words, advance)) V::Store(z + i, words);
  return FloatOfBits(first + (n - 1) * step) + dIz;
}

// The depth words DepthBits(z[i] + offset) of V::kLanes pixels.
template <class V>
QUORVELLE_RASTER_TARGET typename V::Word Depths(const float* z, float offset) {
  return V::Cast(V::AddReal(V::LoadReal(z), V::SetReal(offset)));
}

// PixelHalfOver(a, b) per lane.
template <class V>
QUORVELLE_RASTER_TARGET typename V::Word HalfOver(typename V::Word a, typename V::Word b) {
  return V::Add(V::template ShiftRight<1>(V::And(b, V::Set(0xFEFEFE))),
                V::And(V::template ShiftRight<1>(a), V::Set(0x7F7F7F)));
}

template <class V, bool kSeeThrough>
QUORVELLE_RASTER_TARGET void FlatRow(const RowJob& job) {
  using Word = typename V::Word;
  const Word flat = V::Set(int32_t(job.flat));
  DepthStepper stepper(job.step[kIz]);
  float iz = job.value[kIz];
  for (int x = 0; x < job.count; x += kRunLength) {
    const int n = std::min(kRunLength, job.count - x);
    alignas(64) float z[kRunLength];
    iz = DepthRun<V>(stepper, iz, job.step[kIz], n, z);
    int i = 0;
    for (; i + V::kLanes <= n; i += V::kLanes) {
      int32_t* depth = job.depth + x + i;
      uint32_t* pixels = job.pixels + x + i;
      const Word d = Depths<V>(z + i, job.offset);
      const Word oldDepth = V::Load(depth), old = V::Load(pixels);
      const Word keep = V::Greater(oldDepth, d);
      V::Store(pixels, V::Select(keep, old, kSeeThrough ? HalfOver<V>(flat, old) : flat));
      V::Store(depth, V::Select(keep, oldDepth, d));
    }
    for (; i < n; i++) FlatPixel<kSeeThrough>(job, x + i, z[i]);
  }
}

// RunHidden with vector compares.
template <class V>
QUORVELLE_RASTER_TARGET bool Hidden(const RowRun& run) {
  if (run.n != kRunLength) return false;
  const typename V::Word nearest = V::Set(run.nearest);
  typename V::Word all = V::Set(-1);
  for (int i = 0; i < kRunLength; i += V::kLanes) all = V::And(all, V::Greater(V::Load(run.depth + i), nearest));
  return V::AllSet(all);
}

template <class V, int kMode>
QUORVELLE_RASTER_TARGET void RunRow(const RowJob& job) {
  using Word = typename V::Word;
  constexpr bool kTextured = kMode & 1;
  constexpr bool kSmooth = kMode & 2;
  constexpr bool kSeeThrough = kMode & 4;
  const Word flat = V::Set(int32_t(job.flat));
  RunWalker walker(job);
  DepthStepper stepper(job.step[kIz]);
  for (int x = 0; x < job.count; x += kRunLength) {
    const RowRun run = walker.Next(x);
    if (Hidden<V>(run)) continue;
    alignas(64) float z[kRunLength];
    DepthRun<V>(stepper, run.iz, job.step[kIz], run.n, z);
    Word u = V::Ramp(run.u, run.du), v = V::Ramp(run.v, run.dv);
    const Word du = V::Set(int32_t(V::kLanes * run.du)), dv = V::Set(int32_t(V::kLanes * run.dv));
    Word c[3], dc[3];
    for (int k = 0; k < 3; k++) {
      c[k] = V::Ramp(uint32_t(run.c[k]), uint32_t(run.dc[k]));
      dc[k] = V::Set(int32_t(V::kLanes * uint32_t(run.dc[k])));
    }
    int i = 0;
    for (; i + V::kLanes <= run.n; i += V::kLanes) {
      const Word colour = V::Or(V::Or(V::template ShiftLeft<16>(V::template ShiftRightSigned<8>(c[0])),
                                      V::template ShiftLeft<8>(V::template ShiftRightSigned<8>(c[1]))),
                                V::template ShiftRightSigned<8>(c[2]));
      Word out;
      if constexpr (kTextured) {
        const Word index =
            V::Or(V::And(v, V::Set(0xFF00)), V::And(V::template ShiftRight<8>(u), V::Set(0xFF)));
        // PixelSubtract per lane: per-channel saturating bytes, top byte cleared.
        out = V::And(V::SubtractBytes(V::Texels(job.texture, index), kSmooth ? colour : flat), V::Set(0xFFFFFF));
      } else {
        out = colour;
      }
      const Word d = Depths<V>(z + i, job.offset);
      const Word oldDepth = V::Load(run.depth + i), old = V::Load(run.pixels + i);
      const Word keep = V::Greater(oldDepth, d);
      if constexpr (kSeeThrough) out = HalfOver<V>(out, old);
      V::Store(run.pixels + i, V::Select(keep, old, out));
      if constexpr (!kSeeThrough) V::Store(run.depth + i, V::Select(keep, oldDepth, d));
      u = V::Add(u, du);
      v = V::Add(v, dv);
      for (int k = 0; k < 3; k++) c[k] = V::Add(c[k], dc[k]);
    }
    for (; i < run.n; i++) RunPixel<kMode>(job, run, i, z[i]);
  }
}

template <class V>
constexpr RowKernels LaneKernels() {
  return {{
      FlatRow<V, false>, RunRow<V, 1>, RunRow<V, 2>, RunRow<V, 3>,
      FlatRow<V, true>,  RunRow<V, 5>, RunRow<V, 6>, RunRow<V, 7>,
  }};
}

}  // namespace
}  // namespace raster
