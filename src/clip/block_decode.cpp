// Block decoders of the clip frame decode: the plain one and two vector ones.
//
// The vector versions compute, for each plane, the row pass's sums shifted by
// 12 and packed to 16 bits with saturation; the level shift and the final
// clamp are one saturating add of 128 and one unsigned saturating pack to
// bytes (SSE2), or one signed saturating pack and a flip of each byte's top
// bit (AVX2), either of which limits (a >> 12) + 128 to 0..255 exactly as the
// clamp tables do. The transform arithmetic is that of BlockTransform's vector versions
// (16-bit multiply-adds into exact 32-bit sums, see block_transform_simd.cpp).
#include "clip/block_decode.h"

#include "clip/block_transform_sse2.h"
#include "common/cpu_level.h"

#include <immintrin.h>

#include <cstring>

namespace {

// Extent of the first L scan positions, for L = 0..64: the diagonal order makes
// it a function of the count alone.
struct ExtentTable {
  BlockExtent forCount[kBlockCoefficients + 1];
  constexpr ExtentTable() : forCount() {
    for (int l = 0; l <= kBlockCoefficients; ++l) forCount[l] = BlockExtent::ForCount(l);
  }
};
constexpr ExtentTable kExtents;

// Coefficient row pairs the column pass must sum for a count, and basis column
// pairs the row pass must sum (2 when the right half of the columns is empty).
struct PassTable {
  uint8_t columnPairs[kBlockCoefficients + 1];
  uint8_t rowPairs[kBlockCoefficients + 1];
  constexpr PassTable() : columnPairs(), rowPairs() {
    for (int l = 0; l <= kBlockCoefficients; ++l) {
      const BlockExtent& e = kExtents.forCount[l];
      const int deepest = e.rows[0] > e.rows[1] ? e.rows[0] : e.rows[1];
      columnPairs[l] = uint8_t((deepest + 1) >> 1);
      rowPairs[l] = uint8_t(e.rows[1] == 0 ? 2 : 4);
    }
  }
};
constexpr PassTable kPasses;

#ifdef __x86_64__  // the AVX2 version's tables
// Scan index of each position (the inverse of DiagonalScan).
struct ScanIndexTable {
  uint8_t index[kBlockCoefficients];
  constexpr ScanIndexTable() : index() {
    for (int k = 0; k < kBlockCoefficients; ++k) index[DiagonalScan[k]] = uint8_t(k);
  }
};
constexpr ScanIndexTable kScanIndex;

// Byte shuffles that gather the stored coefficients straight into the column
// pass's operand order. Register g holds the coefficient rows of frequency pair
// sets 2g and 2g+1 (BlockTransform::kSymmetricPairs: rows 0,2 and 4,6 in
// register 0, rows 1,3 and 5,7 in register 1): in 128-bit lane h, byte
// 8n + 2c + e is the coefficient at row kSymmetricPairs[2g+n][e], column
// 2c + h. The even columns sit in the low lane and the odd ones in the high
// lane, which after the column pass puts each intermediate row in the order
// T0 T2 T4 T6 T1 T3 T5 T7: the row pass's pair sets (T0,T2) (T4,T6) (T1,T3)
// (T5,T7) as its four 32-bit words. gather[g][q] takes those bytes from the q-th 16
// stored coefficients (scan indices 16q..16q+15); bytes held by other groups
// get index -128, which the shuffle turns into 0.
struct GatherTable {
  alignas(32) int8_t gather[2][4][32];
  // keep[L][g]: -1 at the bytes of register g that hold scan indices below L,
  // 0 elsewhere. Applied after the shuffles, it clears what was read past the
  // record (the next records' bytes) in both registers with two ANDs.
  alignas(32) int8_t keep[kBlockCoefficients + 1][2][32];
  constexpr GatherTable() : gather(), keep() {
    for (int g = 0; g < 2; ++g)
      for (int q = 0; q < 4; ++q)
        for (int h = 0; h < 2; ++h)
          for (int i = 0; i < 16; ++i) {
            const int n = i >> 3, c = (i & 7) >> 1, e = i & 1;
            const int row = BlockTransform::kSymmetricPairs[2 * g + n][e], column = 2 * c + h;
            const int k = kScanIndex.index[row * kBlockSide + column];
            gather[g][q][h * 16 + i] = int8_t(k >> 4 == q ? k & 15 : -128);
            for (int l = 0; l <= kBlockCoefficients; ++l) keep[l][g][h * 16 + i] = int8_t(k < l ? -1 : 0);
          }
  }
};
constexpr GatherTable kGather;
#endif

inline uint32_t Pixel(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | b; }
constexpr uint32_t kPixelMask = 0x00FFFFFF;

// When all three records of a block have a count of 0 or 1 (the mean alone, which
// passes both passes unchanged: (4096 * v) >> 12 = v, or nothing), the block's one
// pixel value with bit 31 set (so never 0), and *end just after the records;
// otherwise 0.
inline uint32_t FlatBlockPixel(const uint8_t* records, const uint8_t** end) {
  uint32_t pixel = 1u << 31;
  const uint8_t* p = records;
  for (int c = 0; c < 3; ++c) {
    const uint32_t count = p[0];
    if (count > 1) return 0;
    const uint32_t level = (p[1] & (0u - count)) ^ 0x80;  // int8 mean + 128
    pixel |= level << (16 - 8 * c);
    p += 1 + count;
  }
  *end = p;
  return pixel;
}
}  // namespace

size_t DecodeBlockScalar(BlockTransform& transform, const uint8_t* records, uint32_t* dst, ptrdiff_t pitch) {
  const uint8_t* p = records;
  int32_t v[kBlockCoefficients];
  uint8_t planes[3][kBlockCoefficients];
  for (int c = 0; c < 3; ++c) {
    BlockExtent extent;
    for (int i = 0; i < kBlockCoefficients; ++i) v[i] = 0;
    const int count = int8_t(*p++);
    for (int k = 0; k < count; ++k) {
      v[DiagonalScan[k]] = int8_t(*p++);
      extent.Record(DiagonalScan[k]);
    }
    BlockTransform::Inverse8x8Scalar(transform, transform, v, planes[c], extent);
  }
  for (int y = 0; y < kBlockSide; ++y, dst += pitch)
    for (int x = 0; x < kBlockSide; ++x) {
      const int i = y * kBlockSide + x;
      dst[x] = Pixel(planes[0][i], planes[1][i], planes[2][i]);
    }
  return size_t(p - records);
}

// ---------------------------------------------------------------------------
// SSE2: coefficients placed through a 16-bit array, rows one register each.

namespace {
// Row-pass results of one plane, (a >> 12) packed to 16 bits with saturation:
// rows[y] holds output row y, columns 0..7.
void PlaneSse2(const BlockTransform& t, const int8_t* coefficients, int count, __m128i rows[8]) {
  alignas(16) int16_t v[kBlockCoefficients];
  __m128i* vz = reinterpret_cast<__m128i*>(v);
  for (int i = 0; i < 8; ++i) _mm_store_si128(vz + i, _mm_setzero_si128());
  for (int k = 0; k < count; ++k) v[DiagonalScan[k]] = coefficients[k];
  clip_sse2::InverseRows(t, t, vz, kPasses.columnPairs[count], kPasses.rowPairs[count], rows);
}
}  // namespace

size_t DecodeBlockSse2(BlockTransform& transform, const uint8_t* records, uint32_t* dst, ptrdiff_t pitch) {
  const uint8_t* p = records;
  __m128i planes[3][8];
  for (int c = 0; c < 3; ++c) {
    const int count = p[0];
    const int8_t* coefficients = reinterpret_cast<const int8_t*>(p + 1);
    p += 1 + count;
    if (count <= 1) {
      // The mean alone passes both passes unchanged ((4096 * v) >> 12 = v).
      const __m128i level = _mm_set1_epi16(int16_t(coefficients[0] & -count));
      for (int y = 0; y < 8; ++y) planes[c][y] = level;
    } else {
      PlaneSse2(transform, coefficients, count, planes[c]);
    }
  }
  const __m128i level = _mm_set1_epi16(128), zero = _mm_setzero_si128();
  for (int y = 0; y < kBlockSide; ++y, dst += pitch) {
    // [B0..B7 R0..R7] and [G0..G7 0...]: each (a >> 12) + 128 limited to 0..255.
    const __m128i br = _mm_packus_epi16(_mm_adds_epi16(planes[2][y], level), _mm_adds_epi16(planes[0][y], level));
    const __m128i g = _mm_packus_epi16(_mm_adds_epi16(planes[1][y], level), zero);
    const __m128i bg = _mm_unpacklo_epi8(br, g), r0 = _mm_unpackhi_epi8(br, g);  // B G pairs, R 0 pairs
    __m128i* out = reinterpret_cast<__m128i*>(dst);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(bg, r0));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bg, r0));
  }
  return size_t(p - records);
}

// ---------------------------------------------------------------------------
// AVX2: coefficients gathered by byte shuffles, two rows per register (x86-64
// only; elsewhere the SSE2 version is the best there is).

#ifdef __x86_64__
namespace {
// Row-pass results of one plane, (a >> 12) packed to 16 bits with saturation:
// rows[i] holds output rows 2i (low lane) and 2i+1 (high lane), each in the
// order columns 0, 1, 2, 3, 7, 6, 5, 4 (the symmetric split's natural order;
// the pixel stores turn the last four round).
// kMaxCount: the class of counts 2..kMaxCount. The diagonal order keeps the
// first kMaxCount coefficients in the first (kMaxCount + 15) / 16 chunks and
// within BlockExtent::ForCount(kMaxCount), so the chunks after those are not
// gathered, the column pass leaves out the coefficient row pairs (4,6) and
// (5,7) where no row reaches 4 or 5, and the row pass leaves out intermediate
// columns 4-7 where the right half of the coefficients is empty. Fixed work
// per class keeps the plane free of count-dependent branches.
struct PlaneClass {
  int chunks;
  bool rows46, rows57, wide;
  constexpr explicit PlaneClass(int maxCount)
      : chunks((maxCount + 15) / 16),
        rows46(BlockExtent::ForCount(maxCount).rows[0] > 4 || BlockExtent::ForCount(maxCount).rows[1] > 4),
        rows57(BlockExtent::ForCount(maxCount).rows[0] > 5 || BlockExtent::ForCount(maxCount).rows[1] > 5),
        wide(BlockExtent::ForCount(maxCount).rows[1] > 0) {}
};
// The class limits, chosen where the extent or the chunk count changes:
// rows 0-3 and columns 0-3 up to 10, row 4 from 11, column 4 from 15, then
// one more chunk each.
constexpr int kClassLimits[] = {10, 14, 16, 32, 48, 64};
static_assert(!PlaneClass(10).rows46 && !PlaneClass(10).wide && PlaneClass(11).rows46);
static_assert(!PlaneClass(14).rows57 && !PlaneClass(14).wide && PlaneClass(15).wide);

// Planes whose coefficients all lie in column 0 (the vertical frequencies
// alone; a vertical gradient such as a sky). The column pass leaves nonzero
// intermediate values in column 0 only, and the row pass turns T[y][0] into
// (4096 * T[y][0]) >> 12 = T[y][0] across the whole row: every output row is
// one value, the saturated column sum of its row. Checked on the values, not
// the count, for counts up to kColumnCheckCount (the 32 bytes of two chunks;
// column 0 ends at scan index 28).
constexpr int kColumnCheckCount = 32;
struct ColumnTable {
  alignas(32) int8_t iota[32];    // scan index of each byte of the first two chunks
  alignas(32) int8_t others[32];  // -1 where that scan index lies outside column 0
  // Byte shuffle putting V[j][0] into the high byte of 16-bit word j (its low
  // byte 0), from chunk 0 in the low 128-bit lane and chunk 1 in the high lane.
  alignas(32) int8_t place[32];
  constexpr ColumnTable() : iota(), others(), place() {
    for (int k = 0; k < 32; ++k) {
      iota[k] = int8_t(k);
      others[k] = int8_t(DiagonalScan[k] % kBlockSide != 0 ? -1 : 0);
      place[k] = -128;
    }
    for (int j = 0; j < kBlockSide; ++j) {
      const int k = kScanIndex.index[j * kBlockSide];
      place[(k >> 4) * 16 + 2 * j + 1] = int8_t(k & 15);
    }
  }
};
constexpr ColumnTable kColumn;
static_assert(kScanIndex.index[7 * kBlockSide] < kColumnCheckCount, "column 0 lies in the first two chunks");

// Row-pass results of a plane of count 2..kColumnCheckCount whose coefficients
// all lie in column 0, laid out as PlaneAvx2's; false (rows untouched) when
// any other position holds a nonzero coefficient. The values are a >> 12
// unlimited: limiting them to -128..127 once, in the final byte pack, gives
// what limiting after each pass gives, as the row pass only copies them.
__attribute__((target("avx2"))) inline bool PlaneColumnAvx2(const BlockTransform& t, const int8_t* coefficients,
                                                            int count, __m256i rows[4]) {
  __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefficients));
  d = _mm256_and_si256(d, _mm256_cmpgt_epi8(_mm256_set1_epi8(char(count)),
                                            _mm256_load_si256(reinterpret_cast<const __m256i*>(kColumn.iota))));
  if (!_mm256_testz_si256(d, _mm256_load_si256(reinterpret_cast<const __m256i*>(kColumn.others)))) return false;
  // Words 256 * V[j][0], j = 0..7, in both lanes.
  __m256i v = _mm256_shuffle_epi8(d, _mm256_load_si256(reinterpret_cast<const __m256i*>(kColumn.place)));
  v = _mm256_or_si256(v, _mm256_permute2x128_si256(v, v, 0x01));
  // a[y] * 256 = sum over j of B[y][j] * 256 V[j][0]; under 2^30 in magnitude,
  // and shifting it by 20 is exactly a[y] >> 12.
  const __m256i* pb = reinterpret_cast<const __m256i*>(t.pairedBasis);  // dword y: (B[y][2m], B[y][2m+1])
  __m256i a = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(v, 0x00), _mm256_load_si256(pb + 0)),
                               _mm256_madd_epi16(_mm256_shuffle_epi32(v, 0x55), _mm256_load_si256(pb + 1)));
  a = _mm256_add_epi32(a, _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(v, 0xAA), _mm256_load_si256(pb + 2)),
                                           _mm256_madd_epi16(_mm256_shuffle_epi32(v, 0xFF), _mm256_load_si256(pb + 3))));
  const __m256i s = _mm256_srai_epi32(a, 20 /* 8 + kBasisShift */);  // row y's value, within -895..894
  // Each row's value in both 16-bit halves of its dword, then spread over the
  // row: rows[i] is row 2i in the low lane and row 2i+1 in the high lane.
  const __m256i twice = _mm256_blend_epi16(s, _mm256_slli_epi32(s, 16), 0xAA);
  for (int i = 0; i < 4; ++i)
    rows[i] = _mm256_permutevar8x32_epi32(twice, _mm256_setr_epi32(2 * i, 2 * i, 2 * i, 2 * i, 2 * i + 1, 2 * i + 1,
                                                                   2 * i + 1, 2 * i + 1));
  return true;
}

template <int kMaxCount>
__attribute__((target("avx2"))) inline void PlaneAvx2(const BlockTransform& t, const int8_t* coefficients,
                                                      int count, __m256i rows[4]) {
  const __m256i* gather = reinterpret_cast<const __m256i*>(kGather.gather);
  // Stored coefficients 16 at a time, each shuffled into place, then those at
  // scan index >= count cleared; the two groups hold row pairs 0-1 and 2-3.
  __m256i group0 = _mm256_setzero_si256(), group1 = _mm256_setzero_si256();
  constexpr PlaneClass kClass(kMaxCount);
  for (int q = 0; q < kClass.chunks; ++q) {
    const __m256i d =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 16 * q)));
    group0 = _mm256_or_si256(group0, _mm256_shuffle_epi8(d, _mm256_load_si256(gather + q)));
    group1 = _mm256_or_si256(group1, _mm256_shuffle_epi8(d, _mm256_load_si256(gather + 4 + q)));
  }
  const __m256i* keep = reinterpret_cast<const __m256i*>(kGather.keep[count]);
  group0 = _mm256_and_si256(group0, _mm256_load_si256(keep));
  group1 = _mm256_and_si256(group1, _mm256_load_si256(keep + 1));
  // pairs[s]: the rows of pair set s interleaved as 16-bit values scaled by
  // 256 (each byte in the high half of its word), (256 V[j0][c], 256 V[j1][c])
  // for the even columns | the odd ones. Sums of 256 times the products stay
  // under 2^30 in magnitude (8 terms of at most 128 * 256 * 5147).
  const __m256i zero = _mm256_setzero_si256();
  __m256i pairs[4];
  pairs[0] = _mm256_unpacklo_epi8(zero, group0);
  pairs[1] = _mm256_unpackhi_epi8(zero, group0);
  pairs[2] = _mm256_unpacklo_epi8(zero, group1);
  pairs[3] = _mm256_unpackhi_epi8(zero, group1);

  // Column pass. Output row k and row 7-k share their products: the even
  // frequencies give E, the odd ones O, and the rows are E + O and E - O.
  // Rows 4-7 of the coefficients are zero unless the extent reaches them.
  const __m256i* words = reinterpret_cast<const __m256i*>(t.symmetricWords);
  __m256i sums[8];
  for (int k = 0; k < 4; ++k) {
    __m256i even = _mm256_madd_epi16(pairs[0], _mm256_load_si256(words + k));
    __m256i odd = _mm256_madd_epi16(pairs[2], _mm256_load_si256(words + 8 + k));
    if constexpr (kClass.rows46)
      even = _mm256_add_epi32(even, _mm256_madd_epi16(pairs[1], _mm256_load_si256(words + 4 + k)));
    if constexpr (kClass.rows57)
      odd = _mm256_add_epi32(odd, _mm256_madd_epi16(pairs[3], _mm256_load_si256(words + 12 + k)));
    // 256 a >> 12 = a >> 4, for row k (even columns | odd ones) and row 7-k.
    sums[k] = _mm256_srai_epi32(_mm256_add_epi32(even, odd), kBasisShift);
    sums[7 - k] = _mm256_srai_epi32(_mm256_sub_epi32(even, odd), kBasisShift);
  }
  // a >> 12 limited to -128..127: a >> 4 saturated to 16 bits, then shifted
  // by 8. Inside the 16-bit range that is a >> 12; above it 32767 >> 8 = 127,
  // below it -32768 >> 8 = -128.
  __m256i t2[4];  // intermediate rows 2i | 2i+1
  for (int i = 0; i < 4; ++i) {
    // [2i even, 2i+1 even | 2i odd, 2i+1 odd] -> [2i all | 2i+1 all]
    const __m256i r = _mm256_packs_epi32(sums[2 * i], sums[2 * i + 1]);
    t2[i] = _mm256_srai_epi16(_mm256_permute4x64_epi64(r, 0xD8), 8);
  }

  // Row pass, the same split along the row: columns k and 7-k from E and O.
  // Each intermediate row already holds the pair sets (T0,T2) (T4,T6)
  // (T1,T3) (T5,T7) as its words 0-3; columns 4-7 are zero when the right
  // half of the coefficients is empty.
  const __m256i* basis = reinterpret_cast<const __m256i*>(t.symmetricBasis);
  for (int i = 0; i < 4; ++i) {
    const __m256i u = t2[i];
    __m256i even = _mm256_madd_epi16(_mm256_shuffle_epi32(u, 0x00), _mm256_load_si256(basis + 0));
    __m256i odd = _mm256_madd_epi16(_mm256_shuffle_epi32(u, 0xAA), _mm256_load_si256(basis + 2));
    if constexpr (kClass.wide) {
      even = _mm256_add_epi32(even, _mm256_madd_epi16(_mm256_shuffle_epi32(u, 0x55), _mm256_load_si256(basis + 1)));
      odd = _mm256_add_epi32(odd, _mm256_madd_epi16(_mm256_shuffle_epi32(u, 0xFF), _mm256_load_si256(basis + 3)));
    }
    const __m256i first = _mm256_srai_epi32(_mm256_add_epi32(even, odd), kBasisShift);  // columns 0-3
    const __m256i last = _mm256_srai_epi32(_mm256_sub_epi32(even, odd), kBasisShift);  // columns 7, 6, 5, 4
    rows[i] = _mm256_packs_epi32(first, last);
  }
}
}  // namespace

namespace {
__attribute__((target("avx2"), always_inline)) inline size_t BlockAvx2(BlockTransform& transform,
                                                                      const uint8_t* records, uint32_t* dst,
                                                                      ptrdiff_t pitch) {
  // Each plane's output bytes, (a >> 12) + 128 limited to 0..255: bytes[h]
  // holds rows 4h and 4h+2 in the low lane and rows 4h+1 and 4h+3 in the high
  // lane, columns in PlaneAvx2's order. A signed saturating pack limits
  // a >> 12 to -128..127, and flipping the top bit of each byte adds 128.
  // Flat and one-column planes are constant along each row, so the column
  // order does not matter to them.
  const __m256i flip = _mm256_set1_epi8(char(0x80));
  const uint8_t* p = records;
  // A block of three flat planes (two of five blocks of a typical show frame) is
  // one pixel value; the planes below would give the same.
  if (const uint32_t flat = FlatBlockPixel(records, &p)) {
    const __m256i fill = _mm256_set1_epi32(int(flat & kPixelMask));
    for (int y = 0; y < kBlockSide; ++y, dst += pitch) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), fill);
    return size_t(p - records);
  }
  __m256i planes[3][2];
  for (int c = 0; c < 3; ++c) {
    const int count = p[0];
    const int8_t* coefficients = reinterpret_cast<const int8_t*>(p + 1);
    p += 1 + count;
    if (count <= 1) {
      // The mean alone passes both passes unchanged ((4096 * v) >> 12 = v).
      planes[c][0] = planes[c][1] = _mm256_set1_epi8(char((coefficients[0] & -count) ^ 0x80));
      continue;
    }
    __m256i rows[4];
    if (count <= kColumnCheckCount && PlaneColumnAvx2(transform, coefficients, count, rows)) {
    } else if (count <= kClassLimits[0]) {
      PlaneAvx2<kClassLimits[0]>(transform, coefficients, count, rows);
    } else if (count <= kClassLimits[1]) {
      PlaneAvx2<kClassLimits[1]>(transform, coefficients, count, rows);
    } else if (count <= kClassLimits[2]) {
      PlaneAvx2<kClassLimits[2]>(transform, coefficients, count, rows);
    } else if (count <= kClassLimits[3]) {
      PlaneAvx2<kClassLimits[3]>(transform, coefficients, count, rows);
    } else if (count <= kClassLimits[4]) {
      PlaneAvx2<kClassLimits[4]>(transform, coefficients, count, rows);
    } else {
      PlaneAvx2<kClassLimits[5]>(transform, coefficients, count, rows);
    }
    planes[c][0] = _mm256_xor_si256(_mm256_packs_epi16(rows[0], rows[1]), flip);
    planes[c][1] = _mm256_xor_si256(_mm256_packs_epi16(rows[2], rows[3]), flip);
  }
  const __m256i zero = _mm256_setzero_si256();
  for (int h = 0; h < 2; ++h) {
    const __m256i r = planes[0][h], g = planes[1][h], b = planes[2][h];
    // B G pairs and R 0 pairs: rows 4h | 4h+1 (low) and 4h+2 | 4h+3 (high).
    const __m256i bg[2] = {_mm256_unpacklo_epi8(b, g), _mm256_unpackhi_epi8(b, g)};
    const __m256i r0[2] = {_mm256_unpacklo_epi8(r, zero), _mm256_unpackhi_epi8(r, zero)};
    for (int e = 0; e < 2; ++e, dst += 2 * pitch) {
      const __m256i first = _mm256_unpacklo_epi16(bg[e], r0[e]);  // pixels 0-3 of the two rows
      // Pixels 7, 6, 5, 4 (the transform's order), turned round.
      const __m256i last = _mm256_shuffle_epi32(_mm256_unpackhi_epi16(bg[e], r0[e]), 0x1B);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(first, last, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + pitch), _mm256_permute2x128_si256(first, last, 0x31));
    }
  }
  return size_t(p - records);
}
}  // namespace
#endif  // __x86_64__

namespace {
// The blocks of a frame, row by row. Blocks with a whole block's worth of
// bytes left run straight from the records; the last few read a copy padded
// with zeros, since the block decoders may read kBlockRecordsMaxBytes.
template <size_t (*kBlock)(BlockTransform&, const uint8_t*, uint32_t*, ptrdiff_t)>
inline size_t Blocks(BlockTransform& transform, const uint8_t* records,
                                                    size_t available, uint32_t* pixels, int width, int height) {
  const uint8_t* p = records;
  const uint8_t* const end = records + available;
  for (int by = 0; by < height; by += kBlockSide) {
    uint32_t* row = pixels + size_t(by) * size_t(width);
    for (int bx = 0; bx < width; bx += kBlockSide) {
      if (end - p >= kBlockRecordsMaxBytes) {
        p += kBlock(transform, p, row + bx, width);
      } else {
        alignas(32) uint8_t tail[kBlockRecordsMaxBytes] = {};
        std::memcpy(tail, p, size_t(end - p));
        p += kBlock(transform, tail, row + bx, width);
      }
    }
  }
  return size_t(p - records);
}
}  // namespace

#ifdef __x86_64__
__attribute__((target("avx2"))) size_t DecodeBlockAvx2(BlockTransform& transform, const uint8_t* records,
                                                       uint32_t* dst, ptrdiff_t pitch) {
  return BlockAvx2(transform, records, dst, pitch);
}
#endif

size_t DecodeFrameScalar(BlockTransform& transform, const uint8_t* records, size_t available, uint32_t* pixels,
                         int width, int height) {
  return Blocks<DecodeBlockScalar>(transform, records, available, pixels, width, height);
}

size_t DecodeFrameSse2(BlockTransform& transform, const uint8_t* records, size_t available, uint32_t* pixels,
                       int width, int height) {
  return Blocks<DecodeBlockSse2>(transform, records, available, pixels, width, height);
}

#ifdef __x86_64__
// The whole frame in one AVX2 function: the block body is inlined into the
// loop, so its constants stay in registers from block to block.
__attribute__((target("avx2"))) size_t DecodeFrameAvx2(BlockTransform& transform, const uint8_t* records,
                                                       size_t available, uint32_t* pixels, int width, int height) {
  const uint8_t* p = records;
  const uint8_t* const end = records + available;
  for (int by = 0; by < height; by += kBlockSide) {
    uint32_t* row = pixels + size_t(by) * size_t(width);
    for (int bx = 0; bx < width; bx += kBlockSide) {
      if (end - p >= kBlockRecordsMaxBytes) {
        p += BlockAvx2(transform, p, row + bx, width);
      } else {
        alignas(32) uint8_t tail[kBlockRecordsMaxBytes] = {};
        std::memcpy(tail, p, size_t(end - p));
        p += DecodeBlockAvx2(transform, tail, row + bx, width);
      }
    }
  }
  return size_t(p - records);
}

#endif

DecodeFrameFn PickDecodeFrame() {
  switch (CpuLevelInUse()) {
    case CpuLevel::kPlain: return DecodeFrameScalar;
#ifdef __x86_64__
    case CpuLevel::kAvx2:
    case CpuLevel::kAvx512: return DecodeFrameAvx2;
#endif
    default: return DecodeFrameSse2;
  }
}

DecodeBlockFn PickDecodeBlock() {
  switch (CpuLevelInUse()) {
    case CpuLevel::kPlain: return DecodeBlockScalar;
#ifdef __x86_64__
    case CpuLevel::kAvx2:
    case CpuLevel::kAvx512: return DecodeBlockAvx2;
#endif
    default: return DecodeBlockSse2;
  }
}
