// Draw's vector lookup of every pixel's cell (AVX-512 F, BW and VL): band by band,
// the lit bits of every chunk of table entries, then per row its lit bytes. Called
// only at the AVX-512 level (CpuLevel::kAvx512).
#include <immintrin.h>

#include <cstring>

#include "overlays/ray_blend.h"
#include "overlays/ray_plan.h"

#ifdef __x86_64__
namespace {

// The lit bits of every chunk holding entries of band b, ORed into chunkLit. Per
// chunk, a permute fetches the 16-bit word of the band's bitmap that holds each
// entry's angle (angle / 16 indexes its 64 words), a shift by angle % 16 brings the
// bit down, and a compare keeps the entries of band b.
QUORVELLE_RAY_AVX512 void LookUpBand(RayDrawPlan& plan, int b) {
  const uint8_t* bitmap = plan.cellBits + b * (kRayAngles / 8);
  const __m512i low = _mm512_loadu_si512(bitmap), high = _mm512_loadu_si512(bitmap + 64);
  const __m512i band = _mm512_set1_epi16(int16_t(b));
  const __m512i fifteen = _mm512_set1_epi16(15), one = _mm512_set1_epi16(1);
  for (const uint32_t chunk : plan.bandChunks[b]) {
    const __m512i entries = _mm512_load_si512(plan.polar + chunk * RayDrawPlan::kChunk);
    // The permute reads only the low 6 bits of each index: the band above them is ignored.
    const __m512i words = _mm512_permutex2var_epi16(low, _mm512_srli_epi16(entries, 4), high);
    const __mmask32 inBand = _mm512_cmpeq_epi16_mask(_mm512_srli_epi16(entries, 10), band);
    plan.chunkLit[chunk] |=
        _mm512_mask_test_epi16_mask(inBand, _mm512_srlv_epi16(words, _mm512_and_si512(entries, fifteen)), one);
  }
}

}  // namespace

void RayDrawPlan::LookUpAvx512() {
  std::memset(chunkLit, 0, sizeof chunkLit);
  for (int b = 0; b < bandCount; b++) LookUpBand(*this, bands[b]);
}

// A row's lit bits as lit bytes, 64 at a time.
QUORVELLE_RAY_AVX512 void RayDrawPlan::ExpandRowAvx512(int i) {
  const uint32_t* rowLit = chunkLit + i * kRowChunks;
  for (int k = 0; k < kRowChunks; k += 2) {
    uint64_t bits;
    std::memcpy(&bits, rowLit + k, sizeof bits);
    _mm512_store_si512(lit + k * kChunk, _mm512_movm_epi8(__mmask64(bits)));
  }
}
#else
// AVX-512 is x86-only: elsewhere the kernel is never kAvx512, so nothing calls these.
void RayDrawPlan::LookUpAvx512() {}
void RayDrawPlan::ExpandRowAvx512(int) {}
#endif
