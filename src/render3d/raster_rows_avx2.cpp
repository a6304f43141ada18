// Row kernels, 8 pixels at a time in AVX2 (texels through gathers), built for
// CPUs that have it and chosen at run time: the vector operations
// raster_rows_lanes.h is written over.
#ifdef __x86_64__
#include <immintrin.h>

// Must come before the include below: raster_rows_lanes.h defines this macro as empty when it is
// missing, and its templates would then be built without AVX2.
#define QUORVELLE_RASTER_TARGET __attribute__((target("avx2")))
#include "render3d/raster_rows_lanes.h"

namespace raster {
namespace {

// Two vectors cover a full run, since kLanes divides kRunLength; DepthRun and Hidden rely on that
// to step through exactly 16 pixels.
struct Avx2 {
  using Word = __m256i;
  static constexpr int kLanes = 8;

  QUORVELLE_RASTER_TARGET static Word Set(int32_t x) { return _mm256_set1_epi32(x); }
  // Lanes start + lane * step, as wrapping words.
  QUORVELLE_RASTER_TARGET static Word Ramp(uint32_t start, uint32_t step) {
    const Word lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // The multiply keeps the low 32 bits, so start 0xFFFFFF00 with step 0x80 reaches 0 in lane 2,
    // as repeated unsigned additions would.
    return _mm256_add_epi32(_mm256_set1_epi32(int32_t(start)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(step))));
  }
  QUORVELLE_RASTER_TARGET static Word Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  QUORVELLE_RASTER_TARGET static void Store(void* p, Word v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
  // Aligned load: p must sit on a 32-byte boundary, which holds for the alignas(64) depth array
  // read 8 floats at a time.
  QUORVELLE_RASTER_TARGET static __m256 LoadReal(const float* p) { return _mm256_load_ps(p); }
  QUORVELLE_RASTER_TARGET static __m256 SetReal(float x) { return _mm256_set1_ps(x); }
  QUORVELLE_RASTER_TARGET static __m256 AddReal(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
  QUORVELLE_RASTER_TARGET static Word Cast(__m256 a) { return _mm256_castps_si256(a); }
  QUORVELLE_RASTER_TARGET static Word Add(Word a, Word b) { return _mm256_add_epi32(a, b); }
  QUORVELLE_RASTER_TARGET static Word And(Word a, Word b) { return _mm256_and_si256(a, b); }
  QUORVELLE_RASTER_TARGET static Word Or(Word a, Word b) { return _mm256_or_si256(a, b); }
  template <int kBits>
  QUORVELLE_RASTER_TARGET static Word ShiftLeft(Word a) { return _mm256_slli_epi32(a, kBits); }
  template <int kBits>
  QUORVELLE_RASTER_TARGET static Word ShiftRight(Word a) { return _mm256_srli_epi32(a, kBits); }
  template <int kBits>
  QUORVELLE_RASTER_TARGET static Word ShiftRightSigned(Word a) { return _mm256_srai_epi32(a, kBits); }
  // Signed compare giving all ones or all zeros per lane. Equal depths give zeros, so a tie is
  // drawn, matching d >= depth in the scalar routines.
  QUORVELLE_RASTER_TARGET static Word Greater(Word a, Word b) { return _mm256_cmpgt_epi32(a, b); }
  // old where keep is set, else out.
  QUORVELLE_RASTER_TARGET static Word Select(Word keep, Word old, Word out) {
    // The blend takes its second operand where a mask byte's top bit is set, hence out before old.
    return _mm256_blendv_epi8(out, old, keep);
  }
  QUORVELLE_RASTER_TARGET static bool AllSet(Word a) { return _mm256_movemask_epi8(a) == -1; }
  QUORVELLE_RASTER_TARGET static Word SubtractBytes(Word a, Word b) { return _mm256_subs_epu8(a, b); }
  QUORVELLE_RASTER_TARGET static Word Texels(const uint32_t* texture, Word index) {
    // Scale 4 turns texel indices into byte offsets. All eight lanes are read, even those failing
    // the depth test, so each index must be within the texture; the caller's masks keep it at or
    // below 0xFFFF.
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(texture), index, 4);
  }
};

}  // namespace

const RowKernels kAvx2Kernels = LaneKernels<Avx2>();

}  // namespace raster
#endif
