// Row kernels, 4 pixels at a time in SSE2 (the x86-64 baseline; WebAssembly SIMD
// in the web edition). Tails shorter than 4 pixels go through the shared scalar
// pixel routines.
#include <emmintrin.h>

#include "render3d/raster_rows.h"

namespace raster {
namespace {

// Lanes start, start + step, start + 2 step, start + 3 step, as wrapping words.
inline __m128i Ramp(uint32_t start, uint32_t step) {
  return _mm_setr_epi32(int32_t(start), int32_t(start + step), int32_t(start + 2 * step), int32_t(start + 3 * step));
}

inline __m128i Select(__m128i keep, __m128i old, __m128i out) {
  return _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, out));
}

// PixelHalfOver(a, b) per lane.
inline __m128i HalfOver(__m128i a, __m128i b) {
  return _mm_add_epi32(_mm_srli_epi32(_mm_and_si128(b, _mm_set1_epi32(0xFEFEFE)), 1),
                       _mm_and_si128(_mm_srli_epi32(a, 1), _mm_set1_epi32(0x7F7F7F)));
}

// PixelSubtract(a, b) per lane: per-channel saturating bytes, top byte cleared.
inline __m128i Subtract(__m128i a, __m128i b) {
  return _mm_and_si128(_mm_subs_epu8(a, b), _mm_set1_epi32(0xFFFFFF));
}

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// The depth values of n <= kRunLength pixels from iz into z, as DepthSteps would
// give them; returns the value after them.
float DepthRun(DepthStepper& stepper, float iz, float dIz, int n, float* z) {
  int32_t first, step;
  if (!stepper.Words(iz, n, &first, &step)) return DepthSteps(iz, dIz, n, z);
  __m128i words = Ramp(uint32_t(first), uint32_t(step));
  const __m128i advance = _mm_set1_epi32(4 * step);
  for (int i = 0; i < kRunLength; i += 4, words = _mm_add_epi32(words, advance)) Store(z + i, words);
  return FloatOfBits(first + (n - 1) * step) + dIz;
}

template <bool kSeeThrough>
void FlatRow(const RowJob& job) {
  const __m128 offset = _mm_set1_ps(job.offset);
  const __m128i flat = _mm_set1_epi32(int32_t(job.flat));
  DepthStepper stepper(job.step[kIz]);
  float iz = job.value[kIz];
  for (int x = 0; x < job.count; x += kRunLength) {
    const int n = std::min(kRunLength, job.count - x);
    alignas(16) float z[kRunLength];
    iz = DepthRun(stepper, iz, job.step[kIz], n, z);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      const __m128i d = _mm_castps_si128(_mm_add_ps(_mm_load_ps(z + i), offset));
      const __m128i oldDepth = Load(job.depth + x + i), old = Load(job.pixels + x + i);
      const __m128i keep = _mm_cmpgt_epi32(oldDepth, d);
      Store(job.pixels + x + i, Select(keep, old, kSeeThrough ? HalfOver(flat, old) : flat));
      Store(job.depth + x + i, Select(keep, oldDepth, d));
    }
    for (; i < n; i++) FlatPixel<kSeeThrough>(job, x + i, z[i]);
  }
}

bool Hidden(const RowRun& run) {
  if (run.n != kRunLength) return false;
  const __m128i nearest = _mm_set1_epi32(run.nearest);
  __m128i all = _mm_set1_epi32(-1);
  for (int i = 0; i < kRunLength; i += 4) all = _mm_and_si128(all, _mm_cmpgt_epi32(Load(run.depth + i), nearest));
  return _mm_movemask_epi8(all) == 0xFFFF;
}

template <int kMode>
void RunRow(const RowJob& job) {
  constexpr bool kTextured = kMode & 1;
  constexpr bool kSmooth = kMode & 2;
  constexpr bool kSeeThrough = kMode & 4;
  const __m128 offset = _mm_set1_ps(job.offset);
  const __m128i flat = _mm_set1_epi32(int32_t(job.flat));
  RunWalker walker(job);
  DepthStepper stepper(job.step[kIz]);
  for (int x = 0; x < job.count; x += kRunLength) {
    const RowRun run = walker.Next(x);
    if (Hidden(run)) continue;
    alignas(16) float z[kRunLength];
    DepthRun(stepper, run.iz, job.step[kIz], run.n, z);
    __m128i u = Ramp(run.u, run.du), v = Ramp(run.v, run.dv);
    const __m128i du = _mm_set1_epi32(int32_t(4 * run.du)), dv = _mm_set1_epi32(int32_t(4 * run.dv));
    __m128i c[3], dc[3];
    for (int k = 0; k < 3; k++) {
      c[k] = Ramp(uint32_t(run.c[k]), uint32_t(run.dc[k]));
      dc[k] = _mm_set1_epi32(int32_t(4 * uint32_t(run.dc[k])));
    }
    int i = 0;
    for (; i + 4 <= run.n; i += 4) {
      const __m128i colour = _mm_or_si128(
          _mm_or_si128(_mm_slli_epi32(_mm_srai_epi32(c[0], 8), 16), _mm_slli_epi32(_mm_srai_epi32(c[1], 8), 8)),
          _mm_srai_epi32(c[2], 8));
      __m128i out;
      if constexpr (kTextured) {
        alignas(16) uint32_t index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index),
                        _mm_or_si128(_mm_and_si128(v, _mm_set1_epi32(0xFF00)),
                                     _mm_and_si128(_mm_srli_epi32(u, 8), _mm_set1_epi32(0xFF))));
        const __m128i texel = _mm_setr_epi32(int32_t(job.texture[index[0]]), int32_t(job.texture[index[1]]),
                                             int32_t(job.texture[index[2]]), int32_t(job.texture[index[3]]));
        out = Subtract(texel, kSmooth ? colour : flat);
      } else {
        out = colour;
      }
      const __m128i d = _mm_castps_si128(_mm_add_ps(_mm_load_ps(z + i), offset));
      const __m128i oldDepth = Load(run.depth + i), old = Load(run.pixels + i);
      const __m128i keep = _mm_cmpgt_epi32(oldDepth, d);
      if constexpr (kSeeThrough) out = HalfOver(out, old);
      Store(run.pixels + i, Select(keep, old, out));
      if constexpr (!kSeeThrough) Store(run.depth + i, Select(keep, oldDepth, d));
      u = _mm_add_epi32(u, du);
      v = _mm_add_epi32(v, dv);
      for (int k = 0; k < 3; k++) c[k] = _mm_add_epi32(c[k], dc[k]);
    }
    for (; i < run.n; i++) RunPixel<kMode>(job, run, i, z[i]);
  }
}

}  // namespace

const RowKernels kSse2Kernels = {{
    FlatRow<false>, RunRow<1>, RunRow<2>, RunRow<3>,
    FlatRow<true>,  RunRow<5>, RunRow<6>, RunRow<7>,
}};

}  // namespace raster
