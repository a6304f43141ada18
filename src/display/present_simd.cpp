// SSE2, AVX2 and AVX-512 rows of the converting present routines. Each channel is
// one shift and a mask (PresentSteps); the shift counts are the same for every
// pixel, so they sit in a register, and a count of 32 or more clears the lane as
// ConvertPixel's 64-bit shift does. Which way each channel shifts is fixed for a
// layout: the rows are built for each of the eight combinations (kLeft, bit c set
// where channel c shifts left) and the layout picks one. 16-bit rows keep the low
// half of each 32-bit result, as the plain routine's cast does. Row tails go
// through ConvertPixel.
#include <immintrin.h>

#include <utility>

#include "display/present_kernels.h"

namespace {
constexpr bool ShiftsLeft(int left, int c) { return (left >> c) & 1; }

// The rows of one kernel for each kLeft; Rows<kLeft> has static Convert32 and Convert16.
struct RowTable {
  Convert32Row convert32[8];
  Convert16Row convert16[8];
};
template <template <int> class Rows, size_t... kLeft>
constexpr RowTable MakeRowTable(std::index_sequence<kLeft...>) {
  return {{Rows<int(kLeft)>::Convert32...}, {Rows<int(kLeft)>::Convert16...}};
}
template <template <int> class Rows>
constexpr RowTable kRowTable = MakeRowTable<Rows>(std::make_index_sequence<8>());

// The shift counts (in the low 64 bits, as the shift instructions take them) and the
// masks at the kernel's width.
struct Steps128 {
  __m128i count[3], mask[3];
  explicit Steps128(const PresentSteps& p) {
    for (int c = 0; c < 3; ++c) {
      count[c] = _mm_cvtsi32_si128(p.channel[c].left + p.channel[c].right);  // one of the two is 0
      mask[c] = _mm_set1_epi32(int(p.channel[c].cutMask));
    }
  }
};

template <int kLeft>
inline __m128i Channel(__m128i p, const Steps128& v, int c) {
  return _mm_and_si128(ShiftsLeft(kLeft, c) ? _mm_sll_epi32(p, v.count[c]) : _mm_srl_epi32(p, v.count[c]), v.mask[c]);
}

// The low halves of eight 32-bit lanes, in order: each lane sign-extended from its
// low 16 bits, so the saturating pack keeps them unchanged.
inline __m128i LowHalves8(__m128i a, __m128i b) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

template <int kLeft>
struct Sse2Rows {
  static __m128i Convert(const uint32_t* s, const Steps128& v) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    return _mm_add_epi32(_mm_add_epi32(Channel<kLeft>(p, v, 0), Channel<kLeft>(p, v, 1)), Channel<kLeft>(p, v, 2));
  }
  static void Convert32(uint32_t* d, const uint32_t* s, int count, const PixelLayout& layout) {
    const Steps128 v(PresentSteps{layout});
    int x = 0;
    for (; x + 4 <= count; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), Convert(s + x, v));
    for (; x < count; ++x) d[x] = ConvertPixel(s[x], layout);
  }
  static void Convert16(uint16_t* d, const uint32_t* s, int count, const PixelLayout& layout) {
    const Steps128 v(PresentSteps{layout});
    int x = 0;
    for (; x + 8 <= count; x += 8)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), LowHalves8(Convert(s + x, v), Convert(s + x + 4, v)));
    for (; x < count; ++x) d[x] = uint16_t(ConvertPixel(s[x], layout));
  }
};
}  // namespace

void Convert32RowSse2(uint32_t* d, const uint32_t* s, int count, const PixelLayout& layout) {
  kRowTable<Sse2Rows>.convert32[PresentSteps(layout).leftChannels](d, s, count, layout);
}
void Convert16RowSse2(uint16_t* d, const uint32_t* s, int count, const PixelLayout& layout) {
  kRowTable<Sse2Rows>.convert16[PresentSteps(layout).leftChannels](d, s, count, layout);
}

#ifdef __x86_64__
#define QUORVELLE_PRESENT_AVX2 __attribute__((target("avx2")))
#define QUORVELLE_PRESENT_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

// GCC 12's AVX-512 shift and narrowing intrinsics pass an undefined vector through
// unused lanes, which -Wmaybe-uninitialized takes for a read of it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {
struct Steps256 {
  __m128i count[3];
  __m256i mask[3];
  QUORVELLE_PRESENT_AVX2 explicit Steps256(const PresentSteps& p) {
    for (int c = 0; c < 3; ++c) {
      count[c] = _mm_cvtsi32_si128(p.channel[c].left + p.channel[c].right);
      mask[c] = _mm256_set1_epi32(int(p.channel[c].cutMask));
    }
  }
};

template <int kLeft>
QUORVELLE_PRESENT_AVX2 inline __m256i Channel(__m256i p, const Steps256& v, int c) {
  return _mm256_and_si256(ShiftsLeft(kLeft, c) ? _mm256_sll_epi32(p, v.count[c]) : _mm256_srl_epi32(p, v.count[c]),
                          v.mask[c]);
}

template <int kLeft>
struct Avx2Rows {
  QUORVELLE_PRESENT_AVX2 static __m256i Convert(const uint32_t* s, const Steps256& v) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    return _mm256_add_epi32(_mm256_add_epi32(Channel<kLeft>(p, v, 0), Channel<kLeft>(p, v, 1)),
                            Channel<kLeft>(p, v, 2));
  }
  QUORVELLE_PRESENT_AVX2 static void Convert32(uint32_t* d, const uint32_t* s, int count, const PixelLayout& layout) {
    const Steps256 v(PresentSteps{layout});
    int x = 0;
    for (; x + 8 <= count; x += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), Convert(s + x, v));
    for (; x < count; ++x) d[x] = ConvertPixel(s[x], layout);
  }
  QUORVELLE_PRESENT_AVX2 static void Convert16(uint16_t* d, const uint32_t* s, int count, const PixelLayout& layout) {
    const Steps256 v(PresentSteps{layout});
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    int x = 0;
    for (; x + 16 <= count; x += 16) {
      // The unsigned pack takes the 128-bit halves as a0 b0 a1 b1; the permute puts them in order.
      const __m256i packed = _mm256_packus_epi32(_mm256_and_si256(Convert(s + x, v), low),
                                                 _mm256_and_si256(Convert(s + x + 8, v), low));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    for (; x < count; ++x) d[x] = uint16_t(ConvertPixel(s[x], layout));
  }
};

struct Steps512 {
  __m128i count[3];
  __m512i mask[3];
  QUORVELLE_PRESENT_AVX512 explicit Steps512(const PresentSteps& p) {
    for (int c = 0; c < 3; ++c) {
      count[c] = _mm_cvtsi32_si128(p.channel[c].left + p.channel[c].right);
      mask[c] = _mm512_set1_epi32(int(p.channel[c].cutMask));
    }
  }
};

template <int kLeft>
QUORVELLE_PRESENT_AVX512 inline __m512i Channel(__m512i p, const Steps512& v, int c) {
  return _mm512_and_si512(ShiftsLeft(kLeft, c) ? _mm512_sll_epi32(p, v.count[c]) : _mm512_srl_epi32(p, v.count[c]),
                          v.mask[c]);
}

template <int kLeft>
struct Avx512Rows {
  QUORVELLE_PRESENT_AVX512 static __m512i Convert(const uint32_t* s, const Steps512& v) {
    const __m512i p = _mm512_loadu_si512(s);
    return _mm512_add_epi32(_mm512_add_epi32(Channel<kLeft>(p, v, 0), Channel<kLeft>(p, v, 1)),
                            Channel<kLeft>(p, v, 2));
  }
  QUORVELLE_PRESENT_AVX512 static void Convert32(uint32_t* d, const uint32_t* s, int count,
                                                 const PixelLayout& layout) {
    const Steps512 v(PresentSteps{layout});
    int x = 0;
    for (; x + 16 <= count; x += 16) _mm512_storeu_si512(d + x, Convert(s + x, v));
    for (; x < count; ++x) d[x] = ConvertPixel(s[x], layout);
  }
  QUORVELLE_PRESENT_AVX512 static void Convert16(uint16_t* d, const uint32_t* s, int count,
                                                 const PixelLayout& layout) {
    const Steps512 v(PresentSteps{layout});
    int x = 0;
    for (; x + 16 <= count; x += 16)  // the narrowing move keeps each lane's low 16 bits
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm512_cvtepi32_epi16(Convert(s + x, v)));
    for (; x < count; ++x) d[x] = uint16_t(ConvertPixel(s[x], layout));
  }
};
}  // namespace

void Convert32RowAvx2(uint32_t* d, const uint32_t* s, int count, const PixelLayout& layout) {
  kRowTable<Avx2Rows>.convert32[PresentSteps(layout).leftChannels](d, s, count, layout);
}
void Convert16RowAvx2(uint16_t* d, const uint32_t* s, int count, const PixelLayout& layout) {
  kRowTable<Avx2Rows>.convert16[PresentSteps(layout).leftChannels](d, s, count, layout);
}
void Convert32RowAvx512(uint32_t* d, const uint32_t* s, int count, const PixelLayout& layout) {
  kRowTable<Avx512Rows>.convert32[PresentSteps(layout).leftChannels](d, s, count, layout);
}
void Convert16RowAvx512(uint16_t* d, const uint32_t* s, int count, const PixelLayout& layout) {
  kRowTable<Avx512Rows>.convert16[PresentSteps(layout).leftChannels](d, s, count, layout);
}
#pragma GCC diagnostic pop
#endif
