// Row kernels, 8 pixels at a time in AVX2 (texels through gathers), built for
// CPUs that have it and chosen at run time. Tails shorter than 8 pixels go through
// the shared scalar pixel routines.
#ifdef __x86_64__
#include <immintrin.h>

#include "render3d/raster_rows.h"

#define QUORVELLE_RASTER_AVX2 __attribute__((target("avx2")))

namespace raster {
namespace {

constexpr int kLanes = 8;

// Lanes start + lane * step, as wrapping words.
QUORVELLE_RASTER_AVX2 inline __m256i Ramp(uint32_t start, uint32_t step) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return _mm256_add_epi32(_mm256_set1_epi32(int32_t(start)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(step))));
}

QUORVELLE_RASTER_AVX2 inline __m256i Select(__m256i keep, __m256i old, __m256i out) {
  return _mm256_blendv_epi8(out, old, keep);
}

// PixelHalfOver(a, b) per lane.
QUORVELLE_RASTER_AVX2 inline __m256i HalfOver(__m256i a, __m256i b) {
  return _mm256_add_epi32(_mm256_srli_epi32(_mm256_and_si256(b, _mm256_set1_epi32(0xFEFEFE)), 1),
                          _mm256_and_si256(_mm256_srli_epi32(a, 1), _mm256_set1_epi32(0x7F7F7F)));
}

// PixelSubtract(a, b) per lane: per-channel saturating bytes, top byte cleared.
QUORVELLE_RASTER_AVX2 inline __m256i Subtract(__m256i a, __m256i b) {
  return _mm256_and_si256(_mm256_subs_epu8(a, b), _mm256_set1_epi32(0xFFFFFF));
}

QUORVELLE_RASTER_AVX2 inline __m256i Load(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
QUORVELLE_RASTER_AVX2 inline void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// The depth values of n <= kRunLength pixels from iz into z, as DepthSteps would
// give them; returns the value after them.
QUORVELLE_RASTER_AVX2 float DepthRun(DepthStepper& stepper, float iz, float dIz, int n, float* z) {
  int32_t first, step;
  if (!stepper.Words(iz, n, &first, &step)) return DepthSteps(iz, dIz, n, z);
  const __m256i words = Ramp(uint32_t(first), uint32_t(step));
  Store(z, words);
  Store(z + kLanes, _mm256_add_epi32(words, _mm256_set1_epi32(kLanes * step)));
  return FloatOfBits(first + (n - 1) * step) + dIz;
}

template <bool kSeeThrough>
QUORVELLE_RASTER_AVX2 void FlatRow(const RowJob& job) {
  const __m256 offset = _mm256_set1_ps(job.offset);
  const __m256i flat = _mm256_set1_epi32(int32_t(job.flat));
  DepthStepper stepper(job.step[kIz]);
  float iz = job.value[kIz];
  for (int x = 0; x < job.count; x += kRunLength) {
    const int n = std::min(kRunLength, job.count - x);
    alignas(32) float z[kRunLength];
    iz = DepthRun(stepper, iz, job.step[kIz], n, z);
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
      const __m256i d = _mm256_castps_si256(_mm256_add_ps(_mm256_load_ps(z + i), offset));
      const __m256i oldDepth = Load(job.depth + x + i), old = Load(job.pixels + x + i);
      const __m256i keep = _mm256_cmpgt_epi32(oldDepth, d);
      Store(job.pixels + x + i, Select(keep, old, kSeeThrough ? HalfOver(flat, old) : flat));
      Store(job.depth + x + i, Select(keep, oldDepth, d));
    }
    for (; i < n; i++) FlatPixel<kSeeThrough>(job, x + i, z[i]);
  }
}

QUORVELLE_RASTER_AVX2 bool Hidden(const RowRun& run) {
  if (run.n != kRunLength) return false;
  const __m256i nearest = _mm256_set1_epi32(run.nearest);
  const __m256i all = _mm256_and_si256(_mm256_cmpgt_epi32(Load(run.depth), nearest),
                                       _mm256_cmpgt_epi32(Load(run.depth + kLanes), nearest));
  return _mm256_movemask_epi8(all) == -1;
}

template <int kMode>
QUORVELLE_RASTER_AVX2 void RunRow(const RowJob& job) {
  constexpr bool kTextured = kMode & 1;
  constexpr bool kSmooth = kMode & 2;
  constexpr bool kSeeThrough = kMode & 4;
  const __m256 offset = _mm256_set1_ps(job.offset);
  const __m256i flat = _mm256_set1_epi32(int32_t(job.flat));
  const int* texture = reinterpret_cast<const int*>(job.texture);
  RunWalker walker(job);
  DepthStepper stepper(job.step[kIz]);
  for (int x = 0; x < job.count; x += kRunLength) {
    const RowRun run = walker.Next(x);
    if (Hidden(run)) continue;
    alignas(32) float z[kRunLength];
    DepthRun(stepper, run.iz, job.step[kIz], run.n, z);
    __m256i u = Ramp(run.u, run.du), v = Ramp(run.v, run.dv);
    const __m256i du = _mm256_set1_epi32(int32_t(kLanes * run.du)), dv = _mm256_set1_epi32(int32_t(kLanes * run.dv));
    __m256i c[3], dc[3];
    for (int k = 0; k < 3; k++) {
      c[k] = Ramp(uint32_t(run.c[k]), uint32_t(run.dc[k]));
      dc[k] = _mm256_set1_epi32(int32_t(kLanes * uint32_t(run.dc[k])));
    }
    int i = 0;
    for (; i + kLanes <= run.n; i += kLanes) {
      const __m256i colour = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(_mm256_srai_epi32(c[0], 8), 16),
                                                             _mm256_slli_epi32(_mm256_srai_epi32(c[1], 8), 8)),
                                             _mm256_srai_epi32(c[2], 8));
      __m256i out;
      if constexpr (kTextured) {
        const __m256i index = _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi32(0xFF00)),
                                              _mm256_and_si256(_mm256_srli_epi32(u, 8), _mm256_set1_epi32(0xFF)));
        out = Subtract(_mm256_i32gather_epi32(texture, index, 4), kSmooth ? colour : flat);
      } else {
        out = colour;
      }
      const __m256i d = _mm256_castps_si256(_mm256_add_ps(_mm256_load_ps(z + i), offset));
      const __m256i oldDepth = Load(run.depth + i), old = Load(run.pixels + i);
      const __m256i keep = _mm256_cmpgt_epi32(oldDepth, d);
      if constexpr (kSeeThrough) out = HalfOver(out, old);
      Store(run.pixels + i, Select(keep, old, out));
      if constexpr (!kSeeThrough) Store(run.depth + i, Select(keep, oldDepth, d));
      u = _mm256_add_epi32(u, du);
      v = _mm256_add_epi32(v, dv);
      for (int k = 0; k < 3; k++) c[k] = _mm256_add_epi32(c[k], dc[k]);
    }
    for (; i < run.n; i++) RunPixel<kMode>(job, run, i, z[i]);
  }
}

}  // namespace

const RowKernels kAvx2Kernels = {{
    FlatRow<false>, RunRow<1>, RunRow<2>, RunRow<3>,
    FlatRow<true>,  RunRow<5>, RunRow<6>, RunRow<7>,
}};

}  // namespace raster
#endif
