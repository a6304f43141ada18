// Row kernels, 4 pixels at a time in SSE2 (the x86-64 baseline; WebAssembly SIMD
// in the web edition): the vector operations raster_rows_lanes.h is written over.
#include <emmintrin.h>

#define QUORVELLE_RASTER_TARGET
#include "render3d/raster_rows_lanes.h"

namespace raster {
namespace {

// Four vectors cover a full run. The target macro is empty here, so these functions need no
// attribute to inline into the shared templates.
struct Sse2 {
  using Word = __m128i;
  static constexpr int kLanes = 4;

  static Word Set(int32_t x) { return _mm_set1_epi32(x); }
  // Lanes start + lane * step, as wrapping words.
  static Word Ramp(uint32_t start, uint32_t step) {
    // SSE2 has no low 32-bit multiply, so each lane is computed in scalar unsigned arithmetic,
    // where overflow wraps instead of being undefined.
    return _mm_setr_epi32(int32_t(start), int32_t(start + step), int32_t(start + 2 * step),
                          int32_t(start + 3 * step));
  }
  static Word Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static void Store(void* p, Word v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  // Aligned load: p must be a multiple of 16 bytes, as every fourth float of the callers'
  // alignas(64) array is.
  static __m128 LoadReal(const float* p) { return _mm_load_ps(p); }
  static __m128 SetReal(float x) { return _mm_set1_ps(x); }
  static __m128 AddReal(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
  static Word Cast(__m128 a) { return _mm_castps_si128(a); }
  static Word Add(Word a, Word b) { return _mm_add_epi32(a, b); }
  static Word And(Word a, Word b) { return _mm_and_si128(a, b); }
  static Word Or(Word a, Word b) { return _mm_or_si128(a, b); }
  template <int kBits>
  static Word ShiftLeft(Word a) { return _mm_slli_epi32(a, kBits); }
  template <int kBits>
  static Word ShiftRight(Word a) { return _mm_srli_epi32(a, kBits); }
  // Copies the sign bit down, like >> 8 on the int32_t channels in RunPixel; ShiftRight fills with
  // zeros instead.
  template <int kBits>
  static Word ShiftRightSigned(Word a) { return _mm_srai_epi32(a, kBits); }
  static Word Greater(Word a, Word b) { return _mm_cmpgt_epi32(a, b); }
  // old where keep is set, else out.
  static Word Select(Word keep, Word old, Word out) {
    // Stands in for a blend instruction, which SSE2 lacks. It mixes bit by bit, so keep must be
    // all ones or all zeros in each lane, as Greater returns.
    return _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, out));
  }
  // The mask has one bit per byte, 16 in all, so four full lanes give 0xFFFF.
  static bool AllSet(Word a) { return _mm_movemask_epi8(a) == 0xFFFF; }
  static Word SubtractBytes(Word a, Word b) { return _mm_subs_epu8(a, b); }
  static Word Texels(const uint32_t* texture, Word index) {
    // With no gather in SSE2, the indices are spilled to memory and looked up one by one; the
    // aligned store needs the alignas(16).
    alignas(16) uint32_t at[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    return _mm_setr_epi32(int32_t(texture[at[0]]), int32_t(texture[at[1]]), int32_t(texture[at[2]]),
                          int32_t(texture[at[3]]));
  }
};

}  // namespace

const RowKernels kSse2Kernels = LaneKernels<Sse2>();

}  // namespace raster
