// Vector versions of BlockTransform::Inverse8x8, bit-exact with the plain one.
//
// Both passes are 16-bit multiply-adds (pmaddwd): a basis value fits in 16 bits
// (|B| <= 5147), a coefficient does by contract and an intermediate value is a
// signed byte, so each product pair sums exactly into 32 bits, as the plain
// version's sums do. Saturation is a 32->16 saturating pack followed by min/max
// against -128/127, which is the clamp table's answer for every sum. Terms past
// the BlockExtent are zero, so summing them changes nothing; the passes skip
// them by whole row pairs.
#include <immintrin.h>

#include "clip/block_transform.h"
#include "clip/block_transform_sse2.h"

namespace {
inline int PairsFor(int rows) { return (rows + 1) >> 1; }
}  // namespace

void BlockTransform::Inverse8x8Sse2(BlockTransform& horizontal, BlockTransform& vertical,
                                    int32_t* coefficients, uint8_t* out, const BlockExtent& extent) {
  const __m128i low = _mm_set1_epi16(-128), high = _mm_set1_epi16(127), level = _mm_set1_epi16(128);
  const int deepest = extent.rows[0] > extent.rows[1] ? extent.rows[0] : extent.rows[1];
  const int colPairs = PairsFor(deepest);
  const int rowPairs = extent.rows[1] == 0 ? 2 : 4;
  const __m128i* v = reinterpret_cast<const __m128i*>(coefficients);
  __m128i rows[8], sums[8];
  for (int y = 0; y < 2 * colPairs; ++y) rows[y] = _mm_packs_epi32(_mm_loadu_si128(v + 2 * y), _mm_loadu_si128(v + 2 * y + 1));
  clip_sse2::InverseRows(horizontal, vertical, rows, colPairs, rowPairs, sums);
  __m128i* vo = reinterpret_cast<__m128i*>(coefficients);
  __m128i lifted[8];
  for (int y = 0; y < 8; ++y) {
    const __m128i r = _mm_min_epi16(_mm_max_epi16(sums[y], low), high);
    _mm_storeu_si128(vo + 2 * y, _mm_srai_epi32(_mm_unpacklo_epi16(r, r), 16));
    _mm_storeu_si128(vo + 2 * y + 1, _mm_srai_epi32(_mm_unpackhi_epi16(r, r), 16));
    lifted[y] = _mm_add_epi16(r, level);
  }
  __m128i* o = reinterpret_cast<__m128i*>(out);
  for (int y = 0; y < 8; y += 2) _mm_storeu_si128(o + y / 2, _mm_packus_epi16(lifted[y], lifted[y + 1]));
}

#ifdef __x86_64__
__attribute__((target("avx2"))) void BlockTransform::Inverse8x8Avx2(BlockTransform& horizontal,
                                                                    BlockTransform& vertical,
                                                                    int32_t* coefficients, uint8_t* out,
                                                                    const BlockExtent& extent) {
  const __m256i low = _mm256_set1_epi16(-128), high = _mm256_set1_epi16(127), level = _mm256_set1_epi16(128);
  const int deepest = extent.rows[0] > extent.rows[1] ? extent.rows[0] : extent.rows[1];
  const int colPairs = PairsFor(deepest);
  const int rowPairs = extent.rows[1] == 0 ? 2 : 4;
  const __m256i* v = reinterpret_cast<const __m256i*>(coefficients);

  // Column pass. pairs[m]: (V[2m][c], V[2m+1][c]) for c = 0..7 across both lanes.
  __m256i pairs[4], t[4];  // t[i]: intermediate rows 2i | 2i+1
  for (int m = 0; m < colPairs; ++m) {
    // Rows 2m, 2m+1 as int16, lane-wise pack: [r0 c0-3, r1 c0-3 | r0 c4-7, r1 c4-7].
    __m256i rows = _mm256_packs_epi32(_mm256_loadu_si256(v + 2 * m), _mm256_loadu_si256(v + 2 * m + 1));
    // Interleave r0/r1 within each lane: [(r0,r1) c0-3 | (r0,r1) c4-7].
    pairs[m] = _mm256_shuffle_epi8(rows, _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1,
                                                          8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
  }
  for (int y = 0; y < 8; y += 2) {
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    for (int m = 0; m < colPairs; ++m) {
      const __m256i w0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(vertical.pairWords[m * 8 + y]));
      const __m256i w1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(vertical.pairWords[m * 8 + y + 1]));
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(pairs[m], w0));  // row y, c0-3 | c4-7
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(pairs[m], w1));
    }
    // [y c0-3, y+1 c0-3 | y c4-7, y+1 c4-7] -> [y c0-7 | y+1 c0-7]
    __m256i r = _mm256_packs_epi32(_mm256_srai_epi32(acc0, kBasisShift), _mm256_srai_epi32(acc1, kBasisShift));
    r = _mm256_permute4x64_epi64(r, 0xD8);
    t[y / 2] = _mm256_min_epi16(_mm256_max_epi16(r, low), high);
  }

  // Row pass on two rows at once, lane 0 row y, lane 1 row y+1.
  const __m128i* pb = reinterpret_cast<const __m128i*>(horizontal.pairedBasis);
  __m256i bl[4], br[4];
  for (int m = 0; m < rowPairs; ++m) {
    bl[m] = _mm256_broadcastsi128_si256(_mm_load_si128(pb + 2 * m));
    br[m] = _mm256_broadcastsi128_si256(_mm_load_si128(pb + 2 * m + 1));
  }
  __m256i* vo = reinterpret_cast<__m256i*>(coefficients);
  __m256i lifted[4];
  for (int i = 0; i < 4; ++i) {
    __m256i p0 = _mm256_shuffle_epi32(t[i], 0x00), p1 = _mm256_shuffle_epi32(t[i], 0x55);
    __m256i accL = _mm256_add_epi32(_mm256_madd_epi16(p0, bl[0]), _mm256_madd_epi16(p1, bl[1]));
    __m256i accR = _mm256_add_epi32(_mm256_madd_epi16(p0, br[0]), _mm256_madd_epi16(p1, br[1]));
    if (rowPairs == 4) {
      __m256i p2 = _mm256_shuffle_epi32(t[i], 0xAA), p3 = _mm256_shuffle_epi32(t[i], 0xFF);
      accL = _mm256_add_epi32(accL, _mm256_add_epi32(_mm256_madd_epi16(p2, bl[2]), _mm256_madd_epi16(p3, bl[3])));
      accR = _mm256_add_epi32(accR, _mm256_add_epi32(_mm256_madd_epi16(p2, br[2]), _mm256_madd_epi16(p3, br[3])));
    }
    // Lane-wise pack gives [y x0-7 | y+1 x0-7] directly.
    __m256i r = _mm256_packs_epi32(_mm256_srai_epi32(accL, kBasisShift), _mm256_srai_epi32(accR, kBasisShift));
    r = _mm256_min_epi16(_mm256_max_epi16(r, low), high);
    _mm256_storeu_si256(vo + 2 * i, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(r)));
    _mm256_storeu_si256(vo + 2 * i + 1, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(r, 1)));
    lifted[i] = _mm256_add_epi16(r, level);
  }
  // packus lane-wise: [r0 r2 | r1 r3] -> permute to r0 r1 r2 r3.
  __m256i* o = reinterpret_cast<__m256i*>(out);
  for (int i = 0; i < 4; i += 2)
    _mm256_storeu_si256(o + i / 2, _mm256_permute4x64_epi64(_mm256_packus_epi16(lifted[i], lifted[i + 1]), 0xD8));
}

__attribute__((target("avx2"))) void BlockTransform::InversePlaneAvx2(BlockTransform& transform,
                                                                      const int16_t* coefficients, uint8_t* out,
                                                                      const BlockExtent& extent) {
  // Inverse8x8Avx2 reading 16-bit rows directly and skipping the row-pass stores.
  const __m256i low = _mm256_set1_epi16(-128), high = _mm256_set1_epi16(127), level = _mm256_set1_epi16(128);
  const int deepest = extent.rows[0] > extent.rows[1] ? extent.rows[0] : extent.rows[1];
  const int colPairs = PairsFor(deepest);
  const int rowPairs = extent.rows[1] == 0 ? 2 : 4;
  const __m256i* v = reinterpret_cast<const __m256i*>(coefficients);
  const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2,
                                              3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  __m256i pairs[4], t[4];
  for (int m = 0; m < colPairs; ++m) {
    // [r0 c0-7 | r1 c0-7] -> [r0 c0-3, r1 c0-3 | r0 c4-7, r1 c4-7] -> pairs per column.
    __m256i rows = _mm256_permute4x64_epi64(_mm256_loadu_si256(v + m), 0xD8);
    pairs[m] = _mm256_shuffle_epi8(rows, interleave);
  }
  for (int y = 0; y < 8; y += 2) {
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    for (int m = 0; m < colPairs; ++m) {
      const __m256i w0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(transform.pairWords[m * 8 + y]));
      const __m256i w1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(transform.pairWords[m * 8 + y + 1]));
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(pairs[m], w0));
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(pairs[m], w1));
    }
    __m256i r = _mm256_packs_epi32(_mm256_srai_epi32(acc0, kBasisShift), _mm256_srai_epi32(acc1, kBasisShift));
    t[y / 2] = _mm256_min_epi16(_mm256_max_epi16(_mm256_permute4x64_epi64(r, 0xD8), low), high);
  }
  const __m128i* pb = reinterpret_cast<const __m128i*>(transform.pairedBasis);
  __m256i bl[4], br[4];
  for (int m = 0; m < rowPairs; ++m) {
    bl[m] = _mm256_broadcastsi128_si256(_mm_load_si128(pb + 2 * m));
    br[m] = _mm256_broadcastsi128_si256(_mm_load_si128(pb + 2 * m + 1));
  }
  __m256i lifted[4];
  for (int i = 0; i < 4; ++i) {
    __m256i p0 = _mm256_shuffle_epi32(t[i], 0x00), p1 = _mm256_shuffle_epi32(t[i], 0x55);
    __m256i accL = _mm256_add_epi32(_mm256_madd_epi16(p0, bl[0]), _mm256_madd_epi16(p1, bl[1]));
    __m256i accR = _mm256_add_epi32(_mm256_madd_epi16(p0, br[0]), _mm256_madd_epi16(p1, br[1]));
    if (rowPairs == 4) {
      __m256i p2 = _mm256_shuffle_epi32(t[i], 0xAA), p3 = _mm256_shuffle_epi32(t[i], 0xFF);
      accL = _mm256_add_epi32(accL, _mm256_add_epi32(_mm256_madd_epi16(p2, bl[2]), _mm256_madd_epi16(p3, bl[3])));
      accR = _mm256_add_epi32(accR, _mm256_add_epi32(_mm256_madd_epi16(p2, br[2]), _mm256_madd_epi16(p3, br[3])));
    }
    __m256i r = _mm256_packs_epi32(_mm256_srai_epi32(accL, kBasisShift), _mm256_srai_epi32(accR, kBasisShift));
    lifted[i] = _mm256_add_epi16(_mm256_min_epi16(_mm256_max_epi16(r, low), high), level);
  }
  __m256i* o = reinterpret_cast<__m256i*>(out);
  for (int i = 0; i < 4; i += 2)
    _mm256_storeu_si256(o + i / 2, _mm256_permute4x64_epi64(_mm256_packus_epi16(lifted[i], lifted[i + 1]), 0xD8));
}
#else
// AVX2 is x86-only: CpuHas(CpuLevel::kAvx2) is false elsewhere, so nothing picks these.
void BlockTransform::Inverse8x8Avx2(BlockTransform& horizontal, BlockTransform& vertical, int32_t* coefficients,
                                    uint8_t* out, const BlockExtent& extent) {
  Inverse8x8Sse2(horizontal, vertical, coefficients, out, extent);
}

void BlockTransform::InversePlaneAvx2(BlockTransform& transform, const int16_t* coefficients, uint8_t* out,
                                      const BlockExtent& extent) {
  alignas(32) int32_t v[kBlockCoefficients];
  for (int i = 0; i < kBlockCoefficients; ++i) v[i] = coefficients[i];
  Inverse8x8Sse2(transform, transform, v, out, extent);
}
#endif
