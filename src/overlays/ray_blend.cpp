// The blend of one row: the plain reference through the blend table, and beside it
// the lit-byte kernels (a scalar pixel, SSE2, AVX2, AVX-512) with their run-time
// dispatch by the CPU level in use. Every form computes, per pixel p with own/neighbour lit masks:
//   q = own ? ((p >> 1) & kRayHalfMask) + kRayTint : p & kRayDarkMask
//   result = neighbour ? kRayShadowColour : q
#include "overlays/ray_blend.h"

#include "common/cpu_level.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace {

struct RayBlend {
  uint32_t mask;
  uint32_t addend;
};

// The reference's records, (AND mask, addend): 0/1 for the first step by the pixel's
// own cell, 2/3 for the second step by the neighbour's. The zero records catch cell
// values 2..kRayMaxCellValue.
constexpr RayBlend kRayBlendTable[8] = {
    {kRayHalfMask, 0},          // own cell not lit: q = 2h
    {0, kRayTint},              // own cell lit: q = h + tint
    {kRayColourMask, 0},        // neighbour not lit: keep q, drop the top byte
    {0, kRayShadowColour},      // neighbour lit: solid orange
    {0, 0}, {0, 0}, {0, 0}, {0, 0},
};
static_assert(kRayMaxCellValue + 2 < 8, "second-step record must stay inside the blend table");

// One pixel from lit masks (0 or all ones): the scalar form and the kernels' tail.
inline uint32_t BlendLitPixel(uint32_t p, uint32_t own, uint32_t neighbour) {
  const uint32_t lit = ((p >> 1) & kRayHalfMask) + kRayTint;
  const uint32_t dark = p & kRayDarkMask;
  const uint32_t q = (own & lit) | (~own & dark);
  return (neighbour & kRayShadowColour) | (~neighbour & q);
}

inline uint32_t ByteMask(uint8_t lit) { return uint32_t(int32_t(int8_t(lit))); }

// Four lit bytes widened to four 32-bit lanes of 0 or all ones.
inline __m128i Expand4(const uint8_t* lit) {
  int32_t word;
  std::memcpy(&word, lit, 4);
  const __m128i v = _mm_cvtsi32_si128(word);
  const __m128i pairs = _mm_unpacklo_epi8(v, v);
  return _mm_unpacklo_epi16(pairs, pairs);
}

inline __m128i Blend4(__m128i p, __m128i own, __m128i neighbour) {
  const __m128i lit = _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(p, 1), _mm_set1_epi32(kRayHalfMask)),
                                    _mm_set1_epi32(kRayTint));
  const __m128i dark = _mm_and_si128(p, _mm_set1_epi32(kRayDarkMask));
  const __m128i q = _mm_or_si128(_mm_and_si128(own, lit), _mm_andnot_si128(own, dark));
  return _mm_or_si128(_mm_and_si128(neighbour, _mm_set1_epi32(kRayShadowColour)), _mm_andnot_si128(neighbour, q));
}

// A pixel at a time: the plain level's kernel.
void BlendLitPlain(uint32_t* destination, const uint8_t* lit, int count) {
  for (int c = 0; c < count; c++)
    destination[c] = BlendLitPixel(destination[c], ByteMask(lit[c]), ByteMask(lit[c + kRayNeighbourOffset]));
}

// Four pixels at a time, then single pixels.
void BlendLitSse2(uint32_t* destination, const uint8_t* lit, int count) {
  int c = 0;
  for (; c + 4 <= count; c += 4) {
    __m128i* d = reinterpret_cast<__m128i*>(destination + c);
    _mm_storeu_si128(d, Blend4(_mm_loadu_si128(d), Expand4(lit + c), Expand4(lit + c + kRayNeighbourOffset)));
  }
  for (; c < count; c++)
    destination[c] = BlendLitPixel(destination[c], ByteMask(lit[c]), ByteMask(lit[c + kRayNeighbourOffset]));
}

#ifdef __x86_64__
__attribute__((target("avx2"))) void BlendLitAvx2(uint32_t* destination, const uint8_t* lit, int count) {
  const __m256i half = _mm256_set1_epi32(kRayHalfMask), tint = _mm256_set1_epi32(kRayTint);
  const __m256i keep = _mm256_set1_epi32(kRayDarkMask), orange = _mm256_set1_epi32(kRayShadowColour);
  int c = 0;
  for (; c + 8 <= count; c += 8) {
    __m256i* d = reinterpret_cast<__m256i*>(destination + c);
    const __m256i p = _mm256_loadu_si256(d);
    const __m256i own = _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lit + c)));
    const __m256i neighbour =
        _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lit + c + kRayNeighbourOffset)));
    const __m256i bright = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(p, 1), half), tint);
    const __m256i q = _mm256_blendv_epi8(_mm256_and_si256(p, keep), bright, own);
    _mm256_storeu_si256(d, _mm256_blendv_epi8(q, orange, neighbour));
  }
  BlendLitSse2(destination + c, lit + c, count - c);
}

// Sixteen pixels from the lit bytes of their own and their neighbours' cells.
QUORVELLE_RAY_AVX512 inline __m512i Blend16(__m512i p, __m128i ownBytes, __m128i neighbourBytes) {
  // (All-ones maskz forms: the plain ones trip a false uninitialised-value warning
  // in g++ 12's headers.)
  constexpr __mmask16 kAll = 0xFFFF;
  const __m512i own = _mm512_maskz_cvtepi8_epi32(kAll, ownBytes);
  const __m512i neighbour = _mm512_maskz_cvtepi8_epi32(kAll, neighbourBytes);
  const __m512i half = _mm512_maskz_srli_epi32(kAll, p, 1);
  const __m512i bright = _mm512_add_epi32(_mm512_and_si512(half, _mm512_set1_epi32(kRayHalfMask)),
                                          _mm512_set1_epi32(kRayTint));
  const __m512i dark = _mm512_and_si512(p, _mm512_set1_epi32(kRayDarkMask));
  constexpr int kSelect = 0xCA;  // ternary logic a ? b : c, bit by bit
  const __m512i q = _mm512_ternarylogic_epi32(own, bright, dark, kSelect);
  return _mm512_ternarylogic_epi32(neighbour, _mm512_set1_epi32(kRayShadowColour), q, kSelect);
}

// The first `valid` pixels at column c, their bytes read with the same mask (so
// nothing past the row is touched).
QUORVELLE_RAY_AVX512 inline void BlendPartial16(uint32_t* destination, const uint8_t* lit, int c, int valid) {
  const __mmask16 mask = __mmask16((1u << valid) - 1);
  const __m512i p = _mm512_maskz_loadu_epi32(mask, destination + c);
  const __m128i own = _mm_maskz_loadu_epi8(mask, lit + c);
  const __m128i neighbour = _mm_maskz_loadu_epi8(mask, lit + c + kRayNeighbourOffset);
  _mm512_mask_storeu_epi32(destination + c, mask, Blend16(p, own, neighbour));
}

// Sixteen pixels per step. The steps fall on the destination's 64-byte lines (a
// step across two lines costs two), with partial steps before the first line and
// after the last.
QUORVELLE_RAY_AVX512 void BlendLitAvx512(uint32_t* destination, const uint8_t* lit, int count) {
  const int head = std::min(count, int((64 - (reinterpret_cast<uintptr_t>(destination) & 63)) & 63) / 4);
  if (head) BlendPartial16(destination, lit, 0, head);
  int c = head;
  for (; c + 16 <= count; c += 16) {
    uint32_t* d = destination + c;
    const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lit + c));
    const __m128i neighbour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lit + c + kRayNeighbourOffset));
    _mm512_storeu_si512(d, Blend16(_mm512_loadu_si512(d), own, neighbour));
  }
  if (c < count) BlendPartial16(destination, lit, c, count - c);
}

// Indexed by CpuLevel.
constexpr BlendLitFunction kBlendLit[] = {BlendLitPlain, BlendLitSse2, BlendLitAvx2, BlendLitAvx512};
#else
// The AVX kernels are x86-only; elsewhere SSE2 (as WebAssembly SIMD) is the one there is.
constexpr BlendLitFunction kBlendLit[] = {BlendLitPlain, BlendLitSse2, BlendLitSse2, BlendLitSse2};
#endif

static_assert(int(CpuLevel::kPlain) == 0 && int(CpuLevel::kAvx512) == 3);

}  // namespace

void BlendRayRow(uint32_t* destination, const int32_t* polarRow, const int32_t* cells, int count) {
  for (int c = 0; c < count; c++) {
    const RayBlend& own = kRayBlendTable[cells[polarRow[c]]];
    const RayBlend& neighbour = kRayBlendTable[2 + cells[polarRow[c + kRayNeighbourOffset]]];
    const uint32_t half = destination[c] >> 1;
    const uint32_t q = (half & own.mask) + own.addend + (half & kRayHalfMask);
    destination[c] = (q & neighbour.mask) + neighbour.addend;
  }
}

void BlendRayRowLit(uint32_t* destination, const uint8_t* lit, int count) {
  kBlendLit[int(CpuLevelInUse())](destination, lit, count);
}

BlendLitFunction BlendLitKernel(CpuLevel level) { return kBlendLit[int(level)]; }
