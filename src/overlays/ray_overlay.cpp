#include "overlays/ray_overlay.h"

#include "common/bitmap.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

int32_t RayCells[kRayCellCount];

namespace {

struct RayBlend {
  uint32_t mask;
  uint32_t addend;
};

// Records 0/1: first step by the pixel's own cell; 2/3: second step by the cell
// 17 columns to the right. The zero records catch cell values 2..kRayMaxCellValue.
constexpr RayBlend kRayBlendTable[8] = {
    {0x7F7F7F, 0},         // own cell not lit: q = 2h
    {0, 0x271504},         // own cell lit: q = h + tint
    {0xFFFFFF, 0},         // neighbour not lit: keep q, drop the top byte
    {0, 0xFC8B1C},         // neighbour lit: solid orange
    {0, 0}, {0, 0}, {0, 0}, {0, 0},
};
static_assert(kRayMaxCellValue + 2 < 8, "second-step record must stay inside the blend table");

// Truncates a scene product toward zero and reduces it modulo 1024 (keeping its
// sign), which leaves SetArc's AND 1023 unchanged and keeps the int conversion
// and the later additions defined for any time.
int ArcStart(float product) {
  if (std::isnan(product)) return 0;
  return int(std::fmod(std::trunc(product), float(kRayAngles)));
}

// Columns Draw reads per table row: the blended ones and their right-hand neighbours.
constexpr int kRayReadColumns = kRayDrawColumns + kRayNeighbourOffset;  // 467
// A run is at most this many columns (one 128-bit store of lit bytes) and spans at
// most kRunSpan + 1 angle steps, so that most runs fall wholly inside or outside an
// arc and the run's cells fit one 64-bit window of the band's bitmap at any bit offset.
constexpr int kRunLength = 16;
constexpr int kRunSpan = 56;
static_assert(kRunSpan + 1 + 7 <= 64, "a run's cells must fit a 64-bit window from its first byte");
// The vector lookup reads table rows in chunks of 32 entries (one 512-bit vector of
// 16-bit entries, whose lit bits make one 32-bit word). Rows are padded with entries
// of no band to 16 chunks, so that a row's lit bits fill one 64-byte line.
constexpr int kChunk = 32;
constexpr int kChunks = (kRayReadColumns + kChunk - 1) / kChunk;  // 15 hold entries
constexpr int kRowChunks = 16;
constexpr int kPolarStride = kRowChunks * kChunk;                 // 512
constexpr uint16_t kNoBand = 0xFFFF;  // band 63: matches none of the 18
static_assert(kChunks < kRowChunks, "the last chunk of a row is padding: its lit bits stay zero");

// Lit-state blend of one pixel: own and neighbour are 0 or all ones.
inline uint32_t BlendLitPixel(uint32_t p, uint32_t own, uint32_t neighbour) {
  const uint32_t lit = ((p >> 1) & 0x7F7F7F) + 0x271504;
  const uint32_t dark = p & 0xFEFEFE;
  const uint32_t q = (own & lit) | (~own & dark);
  return (neighbour & 0xFC8B1C) | (~neighbour & q);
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
  const __m128i lit = _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(p, 1), _mm_set1_epi32(0x7F7F7F)),
                                    _mm_set1_epi32(0x271504));
  const __m128i dark = _mm_and_si128(p, _mm_set1_epi32(0xFEFEFE));
  const __m128i q = _mm_or_si128(_mm_and_si128(own, lit), _mm_andnot_si128(own, dark));
  return _mm_or_si128(_mm_and_si128(neighbour, _mm_set1_epi32(0xFC8B1C)), _mm_andnot_si128(neighbour, q));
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

__attribute__((target("avx2"))) void BlendLitAvx2(uint32_t* destination, const uint8_t* lit, int count) {
  const __m256i half = _mm256_set1_epi32(0x7F7F7F), tint = _mm256_set1_epi32(0x271504);
  const __m256i keep = _mm256_set1_epi32(0xFEFEFE), orange = _mm256_set1_epi32(0xFC8B1C);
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

// AVX-512 code uses F, BW (byte and word lanes, byte masks) and VL (their 128- and
// 256-bit forms).
#define QUORVELLE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

// Sixteen pixels from the lit bytes of their own and their neighbours' cells.
QUORVELLE_AVX512 inline __m512i Blend16(__m512i p, __m128i ownBytes, __m128i neighbourBytes) {
  // (All-ones maskz forms: the plain ones trip a false uninitialised-value warning
  // in g++ 12's headers.)
  constexpr __mmask16 kAll = 0xFFFF;
  const __m512i own = _mm512_maskz_cvtepi8_epi32(kAll, ownBytes);
  const __m512i neighbour = _mm512_maskz_cvtepi8_epi32(kAll, neighbourBytes);
  const __m512i half = _mm512_maskz_srli_epi32(kAll, p, 1);
  const __m512i bright = _mm512_add_epi32(_mm512_and_si512(half, _mm512_set1_epi32(0x7F7F7F)),
                                          _mm512_set1_epi32(0x271504));
  const __m512i dark = _mm512_and_si512(p, _mm512_set1_epi32(0xFEFEFE));
  constexpr int kSelect = 0xCA;  // ternary logic a ? b : c, bit by bit
  const __m512i q = _mm512_ternarylogic_epi32(own, bright, dark, kSelect);
  return _mm512_ternarylogic_epi32(neighbour, _mm512_set1_epi32(0xFC8B1C), q, kSelect);
}

// The first `valid` pixels at column c, their bytes read with the same mask (so
// nothing past the row is touched).
QUORVELLE_AVX512 inline void BlendPartial16(uint32_t* destination, const uint8_t* lit, int c, int valid) {
  const __mmask16 mask = __mmask16((1u << valid) - 1);
  const __m512i p = _mm512_maskz_loadu_epi32(mask, destination + c);
  const __m128i own = _mm_maskz_loadu_epi8(mask, lit + c);
  const __m128i neighbour = _mm_maskz_loadu_epi8(mask, lit + c + kRayNeighbourOffset);
  _mm512_mask_storeu_epi32(destination + c, mask, Blend16(p, own, neighbour));
}

// Sixteen pixels per step. The steps fall on the destination's 64-byte lines (a
// step across two lines costs two), with partial steps before the first line and
// after the last.
QUORVELLE_AVX512 void BlendLitAvx512(uint32_t* destination, const uint8_t* lit, int count) {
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

bool CpuHas(RayKernel kernel) {
  __builtin_cpu_init();
  switch (kernel) {
    case RayKernel::kSse2: return true;
    case RayKernel::kAvx2: return __builtin_cpu_supports("avx2");
    case RayKernel::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl");
  }
  return false;
}

using BlendLitFunction = void (*)(uint32_t*, const uint8_t*, int);
constexpr BlendLitFunction kBlendLit[] = {BlendLitSse2, BlendLitAvx2, BlendLitAvx512};

RayKernel BestRayKernel() {
  for (RayKernel kernel : {RayKernel::kAvx512, RayKernel::kAvx2})
    if (CpuHas(kernel)) return kernel;
  return RayKernel::kSse2;
}
RayKernel gKernel = BestRayKernel();

// 16 bytes of all ones, then 16 of zero: loading from kLeadingOnes + 16 - n gives a
// vector whose first n bytes are all ones.
alignas(16) constexpr uint8_t kLeadingOnes[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Up to kRunLength columns of one table row, all in one band, with every angle in
// [first, last].
struct RayRun {
  uint16_t column, length, first, last;
};

}  // namespace

void BlendRayRowLit(uint32_t* destination, const uint8_t* lit, int count) {
  kBlendLit[int(gKernel)](destination, lit, count);
}

bool SetRayKernel(RayKernel kernel) {
  if (!CpuHas(kernel)) return false;
  gKernel = kernel;
  return true;
}

RayKernel CurrentRayKernel() { return gKernel; }

const char* RayKernelName(RayKernel kernel) {
  switch (kernel) {
    case RayKernel::kSse2: return "sse2";
    case RayKernel::kAvx2: return "avx2";
    case RayKernel::kAvx512: return "avx512";
  }
  return "?";
}

// What Draw derives from the polar table once, and its per-frame scratch.
struct RayOverlay::Plan {
  // The table's entries (all below 18 * 1024) for the columns Draw reads, 467 per
  // row, padded with kNoBand to kPolarStride.
  alignas(64) uint16_t polar[kRayTableRows * kPolarStride];
  // Per band, the chunks (row * kRowChunks + chunk) holding entries of that band.
  std::vector<uint32_t> bandChunks[kRayBands];
  // This frame's lit bits of every chunk, at the same index (vector lookup only).
  alignas(64) uint32_t chunkLit[kRayTableRows * kRowChunks];
  // Every row cut into runs, ordered by band, then row, then column; the runs of
  // band b in row i are runs[runStart[b][i]] up to runs[runStart[b][i + 1]].
  std::vector<RayRun> runs;
  int32_t runStart[kRayBands][kRayTableRows + 1];
  // This frame: one bit per cell (band * 1024 + angle), set where the cell is lit;
  // written only for bands with a lit cell. 8 bytes of slack let a 64-bit window
  // start at the last byte.
  alignas(16) uint8_t cellBits[kRayCellCount / 8 + 8];
  // One row's lit bytes, with room for a 16-byte store at the last column.
  alignas(64) uint8_t lit[kPolarStride];
  static_assert(kPolarStride >= kRayReadColumns + 45, "room for a 16-byte store at the last column");

  explicit Plan(const int32_t* table) {
    std::memset(cellBits, 0, sizeof cellBits);
    std::vector<RayRun> rowRuns[kRayBands];
    std::vector<RayRun> byBand[kRayBands];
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
        RayRun run{uint16_t(j), 0, uint16_t(row[j] % kRayAngles), uint16_t(row[j] % kRayAngles)};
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
};

RayOverlay::RayOverlay() : polar_(static_cast<int32_t*>(std::malloc(sizeof(int32_t) * kRayTableEntries))) {
  if (!polar_) {
    std::printf("ray overlay: out of memory for its %d-entry table\n", kRayTableEntries);
    std::exit(-1);
  }
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < kRayTableRows; i++) {
    for (int j = 0; j < kRayTableColumns; j++) {
      // Squeeze: 1 at the top left, about 0.41 at the bottom right.
      const float s = float(1.0 - (j / 550.0) * 0.51 - ((i - 20) / 320.0) * 0.09);
      const float dx = float(j - kRayCentreColumn) * s;
      const float dy = float(i - kRayCentreRow) * s;
      const float r = float(std::sqrt(double(dx * dx + dy * dy)));
      const double a = std::atan2(double(dx), double(dy));  // 0 below, +pi/2 right
      float f = float(a / pi * 0.5 * 1024 + 512);
      if (f < 0) f = 0;
      if (f > 1023) f = 1023;
      int band = int(r / float(kRayBandWidth));
      if (band > kRayBands - 1) band = kRayBands - 1;  // never reached by this geometry (max 13)
      polar_[i * kRayTableColumns + j] = band * kRayAngles + int(f);
    }
  }
  plan_ = new (std::nothrow) Plan(polar_);
  if (!plan_) {
    std::printf("ray overlay: out of memory for its run tables\n");
    std::exit(-1);
  }
}

RayOverlay::~RayOverlay() {
  delete plan_;
  std::free(polar_);
}

void RayOverlay::SetArc(int band, int from, int to, int value) {
  if (value < 0 || value > kRayMaxCellValue) return;
  from &= kRayAngleMask;
  to &= kRayAngleMask;
  int ring = band % kRayBands;
  if (ring < 0) ring += kRayBands;
  int32_t* cells = RayCells + ring * kRayAngles;
  // [from, to) as at most two plain ranges: up to the end of the ring, then from 0.
  if (from <= to) {
    std::fill(cells + from, cells + to, value);
  } else {
    std::fill(cells + from, cells + kRayAngles, value);
    std::fill(cells, cells + to, value);
  }
}

void BlendRayRow(uint32_t* destination, const int32_t* polarRow, int count) {
  for (int c = 0; c < count; c++) {
    const RayBlend& own = kRayBlendTable[RayCells[polarRow[c]]];
    const RayBlend& neighbour = kRayBlendTable[2 + RayCells[polarRow[c + kRayNeighbourOffset]]];
    const uint32_t half = destination[c] >> 1;
    const uint32_t q = (half & own.mask) + own.addend + (half & 0x7F7F7F);
    destination[c] = (q & neighbour.mask) + neighbour.addend;
  }
}

void RayOverlay::DrawReference(uint32_t* destination, const RayRowSource* source) {
  if (destination) {
    for (int i = 0; i < kRayTableRows; i++) {
      if (source) source->fill(source->context, i);
      BlendRayRow(destination + i * kRayDestinationPitch, polar_ + i * kRayTableColumns, kRayDrawColumns);
    }
  }
  std::memset(RayCells, 0, sizeof RayCells);
}

namespace {

// One row by runs: each run of a lit band reads the bits of its angle range in one
// 64-bit window: no bit set leaves the run unlit, all set lights it whole, and only
// the other runs look up their pixels. The row is then blended from its lit bytes.
void DrawRowByRuns(RayOverlay::Plan& plan, int i, const int* bands, int bandCount, uint32_t* destination) {
  std::memset(plan.lit, 0, kRayReadColumns);
  const uint16_t* polarRow = plan.polar + i * kPolarStride;
  for (int b = 0; b < bandCount; b++) {
    const int band = bands[b];
    const uint8_t* bandBits = plan.cellBits + band * (kRayAngles / 8);
    const RayRun* run = plan.runs.data() + plan.runStart[band][i];
    const RayRun* end = plan.runs.data() + plan.runStart[band][i + 1];
    for (; run != end; run++) {
      uint64_t window;
      std::memcpy(&window, bandBits + run->first / 8, sizeof window);
      window >>= run->first % 8;
      const uint64_t all = (uint64_t(2) << (run->last - run->first)) - 1;
      const uint64_t runBits = window & all;
      // Unlit runs (most of them) keep the zero bytes; all-lit runs OR 0xFF into
      // their first bytes; only partly lit runs, where an arc ends, look up pixels.
      if (runBits == 0) continue;
      uint8_t* out = plan.lit + run->column;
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
  BlendRayRowLit(destination, plan.lit, kRayDrawColumns);
}

// The lit bits of every chunk holding entries of band b, ORed into chunkLit. Per
// chunk, a permute fetches the 16-bit word of the band's bitmap that holds each
// entry's angle (angle / 16 indexes its 64 words), a shift by angle % 16 brings the
// bit down, and a compare keeps the entries of band b.
QUORVELLE_AVX512 void LookUpBandAvx512(RayOverlay::Plan& plan, int b) {
  const uint8_t* bitmap = plan.cellBits + b * (kRayAngles / 8);
  const __m512i low = _mm512_loadu_si512(bitmap), high = _mm512_loadu_si512(bitmap + 64);
  const __m512i band = _mm512_set1_epi16(int16_t(b));
  const __m512i fifteen = _mm512_set1_epi16(15), one = _mm512_set1_epi16(1);
  for (const uint32_t chunk : plan.bandChunks[b]) {
    const __m512i entries = _mm512_load_si512(plan.polar + chunk * kChunk);
    // The permute reads only the low 6 bits of each index: the band above them is ignored.
    const __m512i words = _mm512_permutex2var_epi16(low, _mm512_srli_epi16(entries, 4), high);
    const __mmask32 inBand = _mm512_cmpeq_epi16_mask(_mm512_srli_epi16(entries, 10), band);
    plan.chunkLit[chunk] |=
        _mm512_mask_test_epi16_mask(inBand, _mm512_srlv_epi16(words, _mm512_and_si512(entries, fifteen)), one);
  }
}

// A row's lit bits as lit bytes, 64 at a time.
QUORVELLE_AVX512 void ExpandLitAvx512(const uint32_t* chunkLit, uint8_t* lit) {
  for (int k = 0; k < kRowChunks; k += 2) {
    uint64_t bits;
    std::memcpy(&bits, chunkLit + k, sizeof bits);
    _mm512_store_si512(lit + k * kChunk, _mm512_movm_epi8(__mmask64(bits)));
  }
}

}  // namespace

// Per frame: which bands have lit cells, and a bitmap of those bands' cells; then
// every row by vector lookups (kAvx512) or by runs. Cells other than 0 and 1 select
// the blend table's other records, which only the reference applies.
void RayOverlay::Draw(uint32_t* destination, const RayRowSource* source) {
  Plan& plan = *plan_;
  const __m128i zero = _mm_setzero_si128();
  uint32_t litBands = 0;
  __m128i strayBits = zero;
  for (int band = 0; band < kRayBands; band++) {
    const __m128i* cells = reinterpret_cast<const __m128i*>(RayCells + band * kRayAngles);
    __m128i any0 = zero, any1 = zero;
    for (int k = 0; k < kRayAngles / 4; k += 4) {
      any0 = _mm_or_si128(any0, _mm_or_si128(_mm_loadu_si128(cells + k), _mm_loadu_si128(cells + k + 1)));
      any1 = _mm_or_si128(any1, _mm_or_si128(_mm_loadu_si128(cells + k + 2), _mm_loadu_si128(cells + k + 3)));
    }
    const __m128i any = _mm_or_si128(any0, any1);
    litBands |= uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi32(any, zero)) != 0xFFFF) << band;
    strayBits = _mm_or_si128(strayBits, _mm_andnot_si128(_mm_set1_epi32(1), any));
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(strayBits, zero)) != 0xFFFF) {
    DrawReference(destination, source);
    return;
  }

  if (destination) {
    int bands[kRayBands], bandCount = 0;
    for (int band = 0; band < kRayBands; band++) {
      if (!(litBands >> band & 1)) continue;
      bands[bandCount++] = band;
      const __m128i* cells = reinterpret_cast<const __m128i*>(RayCells + band * kRayAngles);
      uint16_t* bits = reinterpret_cast<uint16_t*>(plan.cellBits + band * (kRayAngles / 8));
      for (int k = 0; k < kRayAngles / 16; k++) {
        const __m128i unlit = _mm_packs_epi16(
            _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(cells + 4 * k), zero),
                            _mm_cmpeq_epi32(_mm_loadu_si128(cells + 4 * k + 1), zero)),
            _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(cells + 4 * k + 2), zero),
                            _mm_cmpeq_epi32(_mm_loadu_si128(cells + 4 * k + 3), zero)));
        bits[k] = uint16_t(~_mm_movemask_epi8(unlit));
      }
    }
    if (gKernel == RayKernel::kAvx512) {
      std::memset(plan.chunkLit, 0, sizeof plan.chunkLit);
      for (int b = 0; b < bandCount; b++) LookUpBandAvx512(plan, bands[b]);
      for (int i = 0; i < kRayTableRows; i++) {
        if (source) source->fill(source->context, i);
        ExpandLitAvx512(plan.chunkLit + i * kRowChunks, plan.lit);
        BlendLitAvx512(destination + i * kRayDestinationPitch, plan.lit, kRayDrawColumns);
      }
    } else {
      for (int i = 0; i < kRayTableRows; i++) {
        if (source) source->fill(source->context, i);
        DrawRowByRuns(plan, i, bands, bandCount, destination + i * kRayDestinationPitch);
      }
    }
  }
  for (int band = 0; band < kRayBands; band++)
    if (litBands >> band & 1) std::memset(RayCells + band * kRayAngles, 0, sizeof(int32_t) * kRayAngles);
}
void RaySceneArcs(RayOverlay* overlay, float x) {
  const int b = ArcStart(x * 50.0f);
  overlay->SetArc(1, b, b + 200, 1);
  overlay->SetArc(1, b + 400, b + 700, 1);
  const int c = ArcStart(x * -30.0f);
  overlay->SetArc(3, c, c + 200, 1);
  overlay->SetArc(3, c + 400, c + 700, 1);
  const int d = ArcStart(x * 20.0f);
  overlay->SetArc(5, d, d + 200, 1);
  overlay->SetArc(5, d + 400, d + 600, 1);
  overlay->SetArc(5, d + 700, d + 900, 1);
  const int e = ArcStart(x * -10.0f);
  overlay->SetArc(7, e, e + 200, 1);
  overlay->SetArc(7, e + 400, e + 600, 1);
  overlay->SetArc(7, e + 700, e + 900, 1);
}

void RayScene(RayOverlay* overlay, uint32_t* frameBuffer, float x, const RayRowSource* source) {
  if (!overlay || !frameBuffer) return;
  RaySceneArcs(overlay, x);
  overlay->Draw(frameBuffer + kRaySceneRow * kFrameWidth + kRaySceneColumn, source);
}
