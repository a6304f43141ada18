// Row kernels in AVX-512: a whole perspective run (16 pixels) per vector, shorter
// runs and row ends under lane masks, texels through gathers, and the depth test as
// a store mask. Built for CPUs that have F, BW and VL, chosen at run time.
#ifdef __x86_64__
// GCC 12's AVX-512 shift intrinsics pass an undefined vector as their unused
// merge source and then warn about it (GCC bug 105593, fixed in GCC 13).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "render3d/raster_rows.h"

#define QUORVELLE_RASTER_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

namespace raster {
namespace {

constexpr int kLanes = 16;
static_assert(kLanes == kRunLength, "one vector per run");

QUORVELLE_RASTER_AVX512 inline __m512i Ramp(uint32_t start, uint32_t step) {
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm512_add_epi32(_mm512_set1_epi32(int32_t(start)), _mm512_mullo_epi32(lane, _mm512_set1_epi32(int32_t(step))));
}

// PixelHalfOver(a, b) per lane.
QUORVELLE_RASTER_AVX512 inline __m512i HalfOver(__m512i a, __m512i b) {
  return _mm512_add_epi32(_mm512_srli_epi32(_mm512_and_si512(b, _mm512_set1_epi32(0xFEFEFE)), 1),
                          _mm512_and_si512(_mm512_srli_epi32(a, 1), _mm512_set1_epi32(0x7F7F7F)));
}

// PixelSubtract(a, b) per lane: per-channel saturating bytes, top byte cleared.
QUORVELLE_RASTER_AVX512 inline __m512i Subtract(__m512i a, __m512i b) {
  return _mm512_and_si512(_mm512_subs_epu8(a, b), _mm512_set1_epi32(0xFFFFFF));
}

QUORVELLE_RASTER_AVX512 inline __mmask16 FirstLanes(int n) { return __mmask16((1u << n) - 1); }

// The first n words at p, zeros after them. Full vectors load unmasked: a masked
// load waits for earlier stores to nearby addresses to finish on some CPUs.
QUORVELLE_RASTER_AVX512 inline __m512i LoadFirst(int n, const void* p) {
  return n == kLanes ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi32(FirstLanes(n), p);
}

// The depth values of n <= kLanes pixels from iz (lanes past n undefined), as
// DepthSteps would give them; *next is the value after them.
QUORVELLE_RASTER_AVX512 __m512 DepthRun(DepthStepper& stepper, float iz, float dIz, int n, float* next) {
  int32_t first, step;
  if (stepper.Words(iz, n, &first, &step)) {
    *next = FloatOfBits(first + (n - 1) * step) + dIz;
    return _mm512_castsi512_ps(Ramp(uint32_t(first), uint32_t(step)));
  }
  alignas(64) float z[kLanes] = {};
  *next = DepthSteps(iz, dIz, n, z);
  return _mm512_load_ps(z);
}

template <bool kSeeThrough>
QUORVELLE_RASTER_AVX512 void FlatRow(const RowJob& job) {
  const __m512 offset = _mm512_set1_ps(job.offset);
  const __m512i flat = _mm512_set1_epi32(int32_t(job.flat));
  DepthStepper stepper(job.step[kIz]);
  float iz = job.value[kIz];
  for (int i = 0; i < job.count; i += kLanes) {
    const int n = std::min(kLanes, job.count - i);
    const __mmask16 lanes = FirstLanes(n);
    const __m512i d = _mm512_castps_si512(_mm512_add_ps(DepthRun(stepper, iz, job.step[kIz], n, &iz), offset));
    const __m512i oldDepth = LoadFirst(n, job.depth + i);
    const __mmask16 pass = _mm512_mask_cmpge_epi32_mask(lanes, d, oldDepth);
    if constexpr (kSeeThrough) {
      const __m512i old = LoadFirst(n, job.pixels + i);
      _mm512_mask_storeu_epi32(job.pixels + i, pass, HalfOver(flat, old));
    } else {
      _mm512_mask_storeu_epi32(job.pixels + i, pass, flat);
    }
    _mm512_mask_storeu_epi32(job.depth + i, pass, d);
  }
}

template <int kMode>
QUORVELLE_RASTER_AVX512 void RunRow(const RowJob& job) {
  constexpr bool kTextured = kMode & 1;
  constexpr bool kSmooth = kMode & 2;
  constexpr bool kSeeThrough = kMode & 4;
  const __m512 offset = _mm512_set1_ps(job.offset);
  const __m512i flat = _mm512_set1_epi32(int32_t(job.flat));
  RunWalker walker(job);
  DepthStepper stepper(job.step[kIz]);
  for (int x = 0; x < job.count; x += kRunLength) {
    const RowRun run = walker.Next(x);
    const __mmask16 lanes = FirstLanes(run.n);
    const __m512i oldDepth = LoadFirst(run.n, run.depth);
    // A full run behind the buffer everywhere draws nothing: skip its texels.
    if (run.n == kRunLength && _mm512_cmpgt_epi32_mask(oldDepth, _mm512_set1_epi32(run.nearest)) == 0xFFFF) continue;
    float next;
    const __m512i d = _mm512_castps_si512(_mm512_add_ps(DepthRun(stepper, run.iz, job.step[kIz], run.n, &next), offset));
    const __mmask16 pass = _mm512_mask_cmpge_epi32_mask(lanes, d, oldDepth);
    __m512i c[3];
    for (int k = 0; k < 3; k++) c[k] = _mm512_srai_epi32(Ramp(uint32_t(run.c[k]), uint32_t(run.dc[k])), 8);
    const __m512i colour =
        _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(c[0], 16), _mm512_slli_epi32(c[1], 8)), c[2]);
    __m512i out;
    if constexpr (kTextured) {
      const __m512i u = Ramp(run.u, run.du), v = Ramp(run.v, run.dv);
      const __m512i index = _mm512_or_si512(_mm512_and_si512(v, _mm512_set1_epi32(0xFF00)),
                                            _mm512_and_si512(_mm512_srli_epi32(u, 8), _mm512_set1_epi32(0xFF)));
      const __m512i texel = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), pass, index, job.texture, 4);
      out = Subtract(texel, kSmooth ? colour : flat);
    } else {
      out = colour;
    }
    if constexpr (kSeeThrough) out = HalfOver(out, LoadFirst(run.n, run.pixels));
    _mm512_mask_storeu_epi32(run.pixels, pass, out);
    if constexpr (!kSeeThrough) _mm512_mask_storeu_epi32(run.depth, pass, d);
  }
}

}  // namespace

const RowKernels kAvx512Kernels = {{
    FlatRow<false>, RunRow<1>, RunRow<2>, RunRow<3>,
    FlatRow<true>,  RunRow<5>, RunRow<6>, RunRow<7>,
}};

}  // namespace raster
#endif
