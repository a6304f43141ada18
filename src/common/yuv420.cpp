#include "common/yuv420.h"

#include <immintrin.h>

#include "common/cpu_level.h"

namespace {
// 16.5 and 128.5 in the fixed point of Y and of the chroma sums: the offsets plus a
// half for rounding to nearest.
constexpr int kYBias = (16 << 15) + (1 << 14);
constexpr int kChromaBias = (128 << 17) + (1 << 16);

inline int Red(uint32_t p) { return int(p >> 16) & 255; }
inline int Green(uint32_t p) { return int(p >> 8) & 255; }
inline int Blue(uint32_t p) { return int(p) & 255; }

inline uint8_t Luma(uint32_t p) { return uint8_t((kYr * Red(p) + kYg * Green(p) + kYb * Blue(p) + kYBias) >> 15); }

struct PlaneRows {
  uint8_t *yTop, *yBottom, *cb, *cr;
};
PlaneRows RowsOf(uint8_t* planes, int width, int height, int pair) {
  uint8_t* y = planes + size_t(2 * pair) * width;
  uint8_t* cb = planes + size_t(width) * height + size_t(pair) * (width / 2);
  uint8_t* cr = cb + size_t(width / 2) * (height / 2);
  return {y, y + width, cb, cr};
}

// The pixel pairs from column x on (x even) of both rows: their lumas and the blocks' chroma.
void ConvertBlocks(const uint32_t* top, const uint32_t* bottom, int x, int width, const PlaneRows& out) {
  for (; x < width; x += 2) {
    const uint32_t a = top[x], b = top[x + 1], c = bottom[x], d = bottom[x + 1];
    out.yTop[x] = Luma(a);
    out.yTop[x + 1] = Luma(b);
    out.yBottom[x] = Luma(c);
    out.yBottom[x + 1] = Luma(d);
    // Sums of four channels, at most 1020: every product stays below 2^24.
    const int r = Red(a) + Red(b) + Red(c) + Red(d);
    const int g = Green(a) + Green(b) + Green(c) + Green(d);
    const int bl = Blue(a) + Blue(b) + Blue(c) + Blue(d);
    out.cb[x / 2] = uint8_t((kCbR * r + kCbG * g + kCbB * bl + kChromaBias) >> 17);
    out.cr[x / 2] = uint8_t((kCrR * r + kCrG * g + kCrB * bl + kChromaBias) >> 17);
  }
}

// Lanes 0 and 2 of a, then of b (as 32-bit lanes); Odds takes lanes 1 and 3.
inline __m128i Evens(__m128i a, __m128i b) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
inline __m128i Odds(__m128i a, __m128i b) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

// Two groups of 16-bit words B G R 0 | B G R 0 times the coefficients, each pixel's
// (or block's) weighted sum as one 32-bit lane: pmaddwd gives B*kB + G*kG and R*kR,
// which the shuffles pair up. Four results from a and b.
inline __m128i Weigh4(__m128i a, __m128i b, __m128i coefficients, int bias, int shift) {
  const __m128i lo = _mm_madd_epi16(a, coefficients);
  const __m128i hi = _mm_madd_epi16(b, coefficients);
  return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(Evens(lo, hi), Odds(lo, hi)), _mm_set1_epi32(bias)), shift);
}

// Eight pixels of each row per step: 16 lumas and 4 + 4 chroma samples.
void RowPairSse2(const uint32_t* top, const uint32_t* bottom, int width, const PlaneRows& out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i yWeights = _mm_setr_epi16(kYb, kYg, kYr, 0, kYb, kYg, kYr, 0);
  const __m128i cbWeights = _mm_setr_epi16(kCbB, kCbG, kCbR, 0, kCbB, kCbG, kCbR, 0);
  const __m128i crWeights = _mm_setr_epi16(kCrB, kCrG, kCrR, 0, kCrB, kCrG, kCrR, 0);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x));
    const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x + 4));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x + 4));
    const __m128i t0lo = _mm_unpacklo_epi8(t0, zero), t0hi = _mm_unpackhi_epi8(t0, zero);
    const __m128i t1lo = _mm_unpacklo_epi8(t1, zero), t1hi = _mm_unpackhi_epi8(t1, zero);
    const __m128i b0lo = _mm_unpacklo_epi8(b0, zero), b0hi = _mm_unpackhi_epi8(b0, zero);
    const __m128i b1lo = _mm_unpacklo_epi8(b1, zero), b1hi = _mm_unpackhi_epi8(b1, zero);

    const __m128i yt = _mm_packs_epi32(Weigh4(t0lo, t0hi, yWeights, kYBias, 15), Weigh4(t1lo, t1hi, yWeights, kYBias, 15));
    const __m128i yb = _mm_packs_epi32(Weigh4(b0lo, b0hi, yWeights, kYBias, 15), Weigh4(b1lo, b1hi, yWeights, kYBias, 15));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.yTop + x), _mm_packus_epi16(yt, yt));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.yBottom + x), _mm_packus_epi16(yb, yb));

    // Column sums of the two rows, then each pixel pair's sum in the low half:
    // blocks 0 1 from the first four pixels, 2 3 from the next four.
    const __m128i s0 = _mm_add_epi16(t0lo, b0lo), s1 = _mm_add_epi16(t0hi, b0hi);
    const __m128i s2 = _mm_add_epi16(t1lo, b1lo), s3 = _mm_add_epi16(t1hi, b1hi);
    const __m128i blocks01 = _mm_unpacklo_epi64(_mm_add_epi16(s0, _mm_srli_si128(s0, 8)),
                                                _mm_add_epi16(s1, _mm_srli_si128(s1, 8)));
    const __m128i blocks23 = _mm_unpacklo_epi64(_mm_add_epi16(s2, _mm_srli_si128(s2, 8)),
                                                _mm_add_epi16(s3, _mm_srli_si128(s3, 8)));
    const __m128i chroma = _mm_packs_epi32(Weigh4(blocks01, blocks23, cbWeights, kChromaBias, 17),
                                           Weigh4(blocks01, blocks23, crWeights, kChromaBias, 17));
    const __m128i bytes = _mm_packus_epi16(chroma, chroma);  // Cb 0..3, Cr 0..3
    const uint32_t cb = uint32_t(_mm_cvtsi128_si32(bytes)), cr = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)));
    for (int i = 0; i < 4; ++i) {
      out.cb[x / 2 + i] = uint8_t(cb >> (8 * i));
      out.cr[x / 2 + i] = uint8_t(cr >> (8 * i));
    }
  }
  ConvertBlocks(top, bottom, x, width, out);
}
}  // namespace

void RgbToYuv420RowsReference(const uint32_t* pixels, int width, int height, int firstPair, int endPair,
                              uint8_t* planes) {
  for (int pair = firstPair; pair < endPair; ++pair) {
    const uint32_t* top = pixels + size_t(2 * pair) * width;
    ConvertBlocks(top, top + width, 0, width, RowsOf(planes, width, height, pair));
  }
}

void RgbToYuv420Rows(const uint32_t* pixels, int width, int height, int firstPair, int endPair, uint8_t* planes) {
  if (CpuLevelInUse() == CpuLevel::kPlain) return RgbToYuv420RowsReference(pixels, width, height, firstPair, endPair, planes);
  for (int pair = firstPair; pair < endPair; ++pair) {
    const uint32_t* top = pixels + size_t(2 * pair) * width;
    RowPairSse2(top, top + width, width, RowsOf(planes, width, height, pair));
  }
}
