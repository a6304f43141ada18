// The SSE2 passes of the 8x8 block inverse, shared by BlockTransform::Inverse8x8Sse2
// and the clip block decoder's SSE2 version (internal to src/clip).
//
// Both passes are 16-bit multiply-adds (pmaddwd) into exact 32-bit sums, as
// explained in block_transform_simd.cpp; terms past the extent are zero, so the
// passes skip them by whole row pairs.
#pragma once
#include <immintrin.h>

#include "clip/block_transform.h"

namespace clip_sse2 {

// rows: coefficient rows 0 .. 2 * columnPairs - 1 as 8 x int16 (the rest are zero
// and not read). out[y]: output row y's sums (a >> 12) packed to 16 bits with
// saturation, not yet limited to a byte. rowPairs: 2 when intermediate columns
// 4-7 are zero (the right half of the coefficients is empty), else 4.
inline void InverseRows(const BlockTransform& horizontal, const BlockTransform& vertical, const __m128i* rows,
                        int columnPairs, int rowPairs, __m128i out[8]) {
  const __m128i low = _mm_set1_epi16(-128), high = _mm_set1_epi16(127);
  // Column pass: t[y] = row y of the intermediate block, limited to a signed byte.
  __m128i left[4], right[4], t[8];
  for (int m = 0; m < columnPairs; ++m) {
    left[m] = _mm_unpacklo_epi16(rows[2 * m], rows[2 * m + 1]);   // (V[2m][c], V[2m+1][c]), c = 0..3
    right[m] = _mm_unpackhi_epi16(rows[2 * m], rows[2 * m + 1]);  // c = 4..7
  }
  for (int y = 0; y < 8; ++y) {
    __m128i accL = _mm_setzero_si128(), accR = _mm_setzero_si128();
    for (int m = 0; m < columnPairs; ++m) {
      const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(vertical.pairWords[m * 8 + y]));
      accL = _mm_add_epi32(accL, _mm_madd_epi16(left[m], w));
      accR = _mm_add_epi32(accR, _mm_madd_epi16(right[m], w));
    }
    const __m128i r = _mm_packs_epi32(_mm_srai_epi32(accL, kBasisShift), _mm_srai_epi32(accR, kBasisShift));
    t[y] = _mm_min_epi16(_mm_max_epi16(r, low), high);
  }
  // Row pass: output row y = sum over column pairs of (T[y][2m], T[y][2m+1]) . basis pairs.
  const __m128i* pb = reinterpret_cast<const __m128i*>(horizontal.pairedBasis);
  for (int y = 0; y < 8; ++y) {
    const __m128i p0 = _mm_shuffle_epi32(t[y], 0x00), p1 = _mm_shuffle_epi32(t[y], 0x55);
    __m128i accL = _mm_add_epi32(_mm_madd_epi16(p0, pb[0]), _mm_madd_epi16(p1, pb[2]));
    __m128i accR = _mm_add_epi32(_mm_madd_epi16(p0, pb[1]), _mm_madd_epi16(p1, pb[3]));
    if (rowPairs == 4) {
      const __m128i p2 = _mm_shuffle_epi32(t[y], 0xAA), p3 = _mm_shuffle_epi32(t[y], 0xFF);
      accL = _mm_add_epi32(accL, _mm_add_epi32(_mm_madd_epi16(p2, pb[4]), _mm_madd_epi16(p3, pb[6])));
      accR = _mm_add_epi32(accR, _mm_add_epi32(_mm_madd_epi16(p2, pb[5]), _mm_madd_epi16(p3, pb[7])));
    }
    out[y] = _mm_packs_epi32(_mm_srai_epi32(accL, kBasisShift), _mm_srai_epi32(accR, kBasisShift));
  }
}

}  // namespace clip_sse2
