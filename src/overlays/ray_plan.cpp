// Draw's plan: cutting the polar table into runs and chunks once, and per frame the
// cell scan and the row lookups by runs (SSE2; the AVX-512 lookups are in
// ray_plan_avx512.cpp).
#include "overlays/ray_plan.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace {
// 16 bytes of all ones, then 16 of zero: loading from kLeadingOnes + 16 - n gives a
// vector whose first n bytes are all ones.
alignas(16) constexpr uint8_t kLeadingOnes[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
}  // namespace

RayDrawPlan::RayDrawPlan(const int32_t* table) {
  std::memset(cellBits, 0, sizeof cellBits);
  std::vector<Run> rowRuns[kRayBands];
  std::vector<Run> byBand[kRayBands];
  for (int i = 0; i < kRayTableRows; i++) {
    uint16_t* row = polar + i * kPolarStride;
    for (int j = 0; j < kPolarStride; j++)
      row[j] = j < kRayReadColumns ? uint16_t(table[i * kRayTableColumns + j]) : kNoBand;
    for (int k = 0; k < kChunks; k++) {
      uint32_t present = 0;
      for (int j = k * kChunk; j < std::min(kRayReadColumns, (k + 1) * kChunk); j++)
        present |= 1u << (row[j] / kRayAngles);
      for (int band = 0; band < kRayBands; band++)
        if (present >> band & 1) bandChunks[band].push_back(uint32_t(i * kRowChunks + k));
    }
    for (int j = 0; j < kRayReadColumns;) {
      const int band = row[j] / kRayAngles;
      Run run{uint16_t(j), 0, uint16_t(row[j] % kRayAngles), uint16_t(row[j] % kRayAngles)};
      while (j < kRayReadColumns && run.length < kRunLength && row[j] / kRayAngles == band) {
        const int angle = row[j] % kRayAngles;
        const int first = std::min<int>(run.first, angle), last = std::max<int>(run.last, angle);
        if (last - first > kRunSpan) break;
        run.first = uint16_t(first);
        run.last = uint16_t(last);
        run.length++;
        j++;
      }
      byBand[band].push_back(run);
    }
    for (int band = 0; band < kRayBands; band++) {
      runStart[band][i] = int32_t(rowRuns[band].size());
      rowRuns[band].insert(rowRuns[band].end(), byBand[band].begin(), byBand[band].end());
      byBand[band].clear();
    }
  }
  // Concatenate the bands, turning the per-band offsets into offsets into runs.
  for (int band = 0; band < kRayBands; band++) {
    const int32_t base = int32_t(runs.size());
    for (int i = 0; i < kRayTableRows; i++) runStart[band][i] += base;
    runs.insert(runs.end(), rowRuns[band].begin(), rowRuns[band].end());
    runStart[band][kRayTableRows] = int32_t(runs.size());
  }
}

// Per band, the OR of all its cells: nonzero marks a lit band, and any bit above the
// lowest marks a value other than 0 and 1.
bool RayDrawPlan::ScanCells(const int32_t* cells) {
  const __m128i zero = _mm_setzero_si128();
  litBands = 0;
  __m128i strayBits = zero;
  for (int band = 0; band < kRayBands; band++) {
    const __m128i* bandCells = reinterpret_cast<const __m128i*>(cells + band * kRayAngles);
    __m128i any0 = zero, any1 = zero;
    for (int k = 0; k < kRayAngles / 4; k += 4) {
      any0 = _mm_or_si128(any0, _mm_or_si128(_mm_loadu_si128(bandCells + k), _mm_loadu_si128(bandCells + k + 1)));
      any1 = _mm_or_si128(any1, _mm_or_si128(_mm_loadu_si128(bandCells + k + 2), _mm_loadu_si128(bandCells + k + 3)));
    }
    const __m128i any = _mm_or_si128(any0, any1);
    litBands |= uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi32(any, zero)) != 0xFFFF) << band;
    strayBits = _mm_or_si128(strayBits, _mm_andnot_si128(_mm_set1_epi32(1), any));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi32(strayBits, zero)) == 0xFFFF;
}

// Sixteen cells at a time: compare with zero, pack to bytes, take their sign bits.
void RayDrawPlan::MarkLitCells(const int32_t* cells) {
  const __m128i zero = _mm_setzero_si128();
  bandCount = 0;
  for (int band = 0; band < kRayBands; band++) {
    if (!(litBands >> band & 1)) continue;
    bands[bandCount++] = band;
    const __m128i* bandCells = reinterpret_cast<const __m128i*>(cells + band * kRayAngles);
    uint16_t* bits = reinterpret_cast<uint16_t*>(cellBits + band * (kRayAngles / 8));
    for (int k = 0; k < kRayAngles / 16; k++) {
      const __m128i unlit = _mm_packs_epi16(
          _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(bandCells + 4 * k), zero),
                          _mm_cmpeq_epi32(_mm_loadu_si128(bandCells + 4 * k + 1), zero)),
          _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(bandCells + 4 * k + 2), zero),
                          _mm_cmpeq_epi32(_mm_loadu_si128(bandCells + 4 * k + 3), zero)));
      bits[k] = uint16_t(~_mm_movemask_epi8(unlit));
    }
  }
}

// Each run of a lit band reads the bits of its angle range in one 64-bit window: no
// bit set leaves the run unlit, all set lights it whole, and only the other runs look
// up their pixels.
void RayDrawPlan::LightRowByRuns(int i) {
  std::memset(lit, 0, kRayReadColumns);
  const uint16_t* polarRow = polar + i * kPolarStride;
  for (int b = 0; b < bandCount; b++) {
    const int band = bands[b];
    const uint8_t* bandBits = cellBits + band * (kRayAngles / 8);
    const Run* run = runs.data() + runStart[band][i];
    const Run* end = runs.data() + runStart[band][i + 1];
    for (; run != end; run++) {
      uint64_t window;
      std::memcpy(&window, bandBits + run->first / 8, sizeof window);
      window >>= run->first % 8;
      const uint64_t all = (uint64_t(2) << (run->last - run->first)) - 1;
      const uint64_t runBits = window & all;
      // Unlit runs (most of them) keep the zero bytes; all-lit runs OR 0xFF into
      // their first bytes; only partly lit runs, where an arc ends, look up pixels.
      if (runBits == 0) continue;
      uint8_t* out = lit + run->column;
      if (runBits == all) {
        __m128i* o = reinterpret_cast<__m128i*>(out);
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLeadingOnes + 16 - run->length));
        _mm_storeu_si128(o, _mm_or_si128(_mm_loadu_si128(o), head));
        continue;
      }
      const uint16_t* entries = polarRow + run->column;
      for (int c = 0; c < run->length; c++)
        out[c] = uint8_t(-int(runBits >> ((entries[c] & kRayAngleMask) - run->first) & 1));
    }
  }
}
