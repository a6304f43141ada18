// The rasterizer's row kernels: everything one screen row of a face needs
// (RowJob), the per-pixel and per-run arithmetic every kernel shares, and the
// kernels themselves, one set per instruction set:
//   kReferenceKernels  plain per-pixel loops, the definition of every pixel;
//   kSse2Kernels       4 pixels at a time (the x86-64 baseline, and WebAssembly SIMD);
//   kAvx2Kernels       8 pixels at a time, texels through gathers;
//   kAvx512Kernels     16 pixels, one perspective run, at a time under lane masks.
// Renderers draw with the set of CpuLevelInUse() (common/cpu_level.h; the plain level
// takes the reference). The tests hold every kernel to the reference bit for
// bit: the vector forms reproduce the same float and fixed-point operations in the
// same order, lane by lane (wrapping integer steps are added as i * step, which is
// the same word as i additions).
#pragma once
#include "common/cpu_level.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "render3d/renderer.h"

namespace raster {

constexpr int kRunLength = 16;            // pixels between two perspective divisions
constexpr float kInverseRun = 1.0f / 16;  // per-pixel share of a full run
constexpr float kFixedLimit = 1073741824.0f;  // 2^30: keeps float-to-int conversions defined
constexpr float kColourMax = 255.0f * 256.0f;  // a channel in 8.8 fixed point

inline int32_t DepthBits(float f) {
  int32_t i;
  memcpy(&i, &f, sizeof i);
  return i;
}

inline float FloatOfBits(int32_t i) {
  float f;
  memcpy(&f, &i, sizeof f);
  return f;
}

// f limited to lo..hi, NaN to lo: std::fmin(std::fmax(f, lo), hi) but for the sign
// of a zero, which no caller keeps (they convert to integers or subtract), and as
// compare-and-select instructions instead of two calls into the maths library.
inline float Limit(float f, float lo, float hi) { return f > lo ? (f < hi ? f : hi) : lo; }

// Float to int32, truncated, with out-of-range and NaN values pinned.
inline int32_t ToFixed(float f) { return int32_t(Limit(f, -kFixedLimit, kFixedLimit)); }

// Everything one row needs; interpolants at the first pixel and per-pixel steps.
// Index 0 is 1/z, 1 and 2 are U/z and V/z (texture 8.8 times 256, over z), 3 to 5
// the colour channels over z.
struct RowJob {
  uint32_t* pixels;
  int32_t* depth;
  int count;
  float value[6];
  float step[6];
  uint32_t flat;
  const uint32_t* texture;
  float offset;
};

enum : int { kIz, kU, kV, kR, kG, kB, kValues };

using RowFunction = void (*)(const RowJob&);

// Modes 0 and 4: one pixel of a flat row at depth value iz.
template <bool kSeeThrough>
inline void FlatPixel(const RowJob& job, int i, float iz) {
  int32_t d = DepthBits(iz + job.offset);
  bool pass = d >= job.depth[i];
  uint32_t old = job.pixels[i];
  uint32_t out = kSeeThrough ? PixelHalfOver(job.flat, old) : job.flat;
  job.pixels[i] = pass ? out : old;
  job.depth[i] = pass ? d : job.depth[i];
}

// One run of a row in modes 1-3 and 5-7: n pixels from `pixels`/`depth`, depth
// stepping in float from iz, texture coordinates and colours in fixed point.
struct RowRun {
  int n;
  int32_t nearest;  // a full run's nearer end (no pixel is nearer); INT32_MIN otherwise
  uint32_t u, du, v, dv;
  int32_t c[3], dc[3];
  float iz;
  uint32_t* pixels;
  int32_t* depth;
};

// Walks a row in runs of kRunLength pixels: perspective-correct values at the
// ends of each run, linear steps inside.
class RunWalker {
 public:
  explicit RunWalker(const RowJob& job) : job_(job) {
    memcpy(startV_, job.value, sizeof startV_);
    float r = 1.0f / startV_[kIz];
    u0_ = startV_[kU] * r, v0_ = startV_[kV] * r;
    for (int k = 0; k < 3; k++) c0_[k] = startV_[kR + k] * r * 256.0f;
  }

  // The run starting at pixel x (runs come in order, x = 0, 16, 32, ...).
  RowRun Next(int x) {
    RowRun run;
    run.n = std::min(kRunLength, job_.count - x);
    const int n = run.n;
    float endV[kValues];
    for (int k = 0; k < kValues; k++) endV[k] = startV_[k] + job_.step[k] * float(n);
    float re = 1.0f / endV[kIz];
    float u1 = endV[kU] * re, v1 = endV[kV] * re;
    float c1[3];
    for (int k = 0; k < 3; k++) c1[k] = endV[kR + k] * re * 256.0f;
    for (int k = 0; k < 3; k++) c1[k] = Limit(c1[k], 0.0f, kColourMax);
    for (int k = 0; k < 3; k++) c0_[k] = Limit(c0_[k], 0.0f, kColourMax);

    run.depth = job_.depth + x;
    run.pixels = job_.pixels + x;
    run.nearest = n == kRunLength ? DepthBits(std::fmax(startV_[kIz], endV[kIz]) + job_.offset) : INT32_MIN;
    const float share = n == kRunLength ? kInverseRun : 1.0f / float(n);
    // Texture coordinates wrap around the 256-texel picture: step them as unsigned
    // words so far-off coordinates wrap instead of overflowing.
    run.u = uint32_t(ToFixed(u0_)), run.du = uint32_t(ToFixed((u1 - u0_) * share));
    run.v = uint32_t(ToFixed(v0_)), run.dv = uint32_t(ToFixed((v1 - v0_) * share));
    for (int k = 0; k < 3; k++) run.c[k] = int32_t(c0_[k]);
    for (int k = 0; k < 3; k++) run.dc[k] = ToFixed((c1[k] - c0_[k]) * share);
    run.iz = startV_[kIz];

    memcpy(startV_, endV, sizeof startV_);
    u0_ = u1;
    v0_ = v1;
    memcpy(c0_, c1, sizeof c0_);
    return run;
  }

 private:
  const RowJob& job_;
  float startV_[kValues];
  float u0_, v0_;
  float c0_[3];
};

// True when every pixel of a full run lies behind what the depth buffer holds;
// such runs are skipped. Always false for shorter runs.
inline bool RunHidden(const RowRun& run) {
  if (run.n != kRunLength) return false;
  bool hidden = true;
  for (int i = 0; i < kRunLength; i++) hidden &= run.depth[i] > run.nearest;
  return hidden;
}

// Pixel i of a run in mode kMode (1-3, 5-7) at depth value iz: the fixed-point
// values are the run's start plus i steps (as wrapping words, the same as i adds).
template <int kMode>
inline void RunPixel(const RowJob& job, const RowRun& run, int i, float iz) {
  constexpr bool kTextured = kMode & 1;
  constexpr bool kSmooth = kMode & 2;
  constexpr bool kSeeThrough = kMode & 4;
  const uint32_t step = uint32_t(i);
  int32_t c[3];
  for (int k = 0; k < 3; k++) c[k] = int32_t(uint32_t(run.c[k]) + step * uint32_t(run.dc[k]));
  const uint32_t u = run.u + step * run.du, v = run.v + step * run.dv;
  uint32_t colour = uint32_t(c[0] >> 8) << 16 | uint32_t(c[1] >> 8) << 8 | uint32_t(c[2] >> 8);
  uint32_t out;
  if constexpr (kTextured) {
    uint32_t texel = job.texture[(v & 0xFF00u) | ((u >> 8) & 0xFFu)];
    out = PixelSubtract(texel, kSmooth ? colour : job.flat);
  } else {
    out = colour;
  }
  int32_t d = DepthBits(iz + job.offset);
  bool pass = d >= run.depth[i];
  uint32_t old = run.pixels[i];
  if constexpr (kSeeThrough) out = PixelHalfOver(out, old);
  run.pixels[i] = pass ? out : old;
  if constexpr (!kSeeThrough) run.depth[i] = pass ? d : run.depth[i];
}

// The depth values of pixels 0..n-1 from iz, stepped by dIz one addition at a
// time (each value rounds from the one before); returns the value after them.
inline float DepthSteps(float iz, float dIz, int n, float* out) {
  for (int i = 0; i < n; i++) {
    out[i] = iz;
    iz += dIz;
  }
  return iz;
}

// The same depth values without the chain of additions, for vector lanes: while
// the values keep the sign and exponent of the first (one binade, where floats are
// evenly spaced), each addition of dIz rounds to the same whole number of spacings,
// so the values' words are DepthBits(iz) + i * step. Two cases break that and are
// left to DepthSteps: dIz an odd multiple of half a spacing (a tie, which rounds to
// the even neighbour and so depends on each value), and a value at the binade's
// lower edge (below it the spacing halves). Zeros, subnormals, infinities and NaNs
// are left to DepthSteps too.
class DepthStepper {
 public:
  explicit DepthStepper(float dIz) : dIz_(dIz) {}

  // True when the n values from iz are the words *first + i * *step.
  bool Words(float iz, int n, int32_t* first, int32_t* step) {
    const int32_t word = DepthBits(iz);
    const int32_t top = word >> 23;  // sign and exponent
    if (top != top_) Learn(top, iz);
    if (!valid_) return false;
    *first = word;
    *step = step_;
    if (n < 2) return true;
    const int64_t second = int64_t(word) + step_, last = int64_t(word) + int64_t(n - 1) * step_;
    // The words run monotonically, so the ends bound them all.
    return (second >> 23) == top && (last >> 23) == top && (second & kMantissa) != 0 && (last & kMantissa) != 0;
  }

 private:
  static constexpr int32_t kMantissa = 0x7FFFFF;
  static constexpr int kExponentBias = 150;  // 127 + 23: a spacing is 2^(exponent - 150)

  // The step for values of sign and exponent `top` (iz is one of them).
  void Learn(int32_t top, float iz) {
    top_ = top;
    valid_ = false;
    const int exponent = top & 0xFF;
    if (exponent == 0 || exponent == 0xFF) return;
    // |dIz| in spacings, exact: a float times a power of two fits a double.
    const double spacings = std::ldexp(double(std::fabs(dIz_)), kExponentBias - exponent);
    if (!(spacings < double(kMantissa))) return;  // a binade per step or more, or NaN
    const double whole = std::floor(spacings);
    if (spacings - whole == 0.5) return;
    const int32_t magnitude = int32_t(spacings - whole > 0.5 ? whole + 1 : whole);
    // Words grow with the magnitude, for either sign.
    step_ = (iz < 0) == (dIz_ < 0) ? magnitude : -magnitude;
    valid_ = true;
  }

  float dIz_;
  int32_t top_ = 0;  // sign and exponent step_ holds for; 0 (zeros) never has one
  int32_t step_ = 0;
  bool valid_ = false;
};

// One kernel per pixel mode (material bits 0-2).
struct RowKernels {
  RowFunction rows[8];
};

}  // namespace raster

// The kernels of a level (the CPU must have it) and those of the level in use.
const raster::RowKernels& RasterRowKernels(CpuLevel level);
const raster::RowKernels& CurrentRasterRowKernels();

// The sets, one source file each.
namespace raster {
extern const RowKernels kReferenceKernels;
extern const RowKernels kSse2Kernels;
#ifdef __x86_64__
extern const RowKernels kAvx2Kernels;
extern const RowKernels kAvx512Kernels;
#endif
}  // namespace raster
