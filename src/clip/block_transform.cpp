// Tables and plain versions of the clip codec's block transform.
#include "clip/block_transform.h"

#include "common/cpu_level.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/constants.h"

namespace {

using Inverse8x8Fn = void (*)(BlockTransform&, BlockTransform&, int32_t*, uint8_t*, const BlockExtent&);

// The version of the CPU level in use: scalar at the plain level, SSE2 at SSE2, AVX2
// from AVX2 up.
Inverse8x8Fn PickInverse8x8() {
  switch (CpuLevelInUse()) {
    case CpuLevel::kPlain: return BlockTransform::Inverse8x8Scalar;
    case CpuLevel::kSse2: return BlockTransform::Inverse8x8Sse2;
    default: return BlockTransform::Inverse8x8Avx2;  // the level never exceeds the CPU
  }
}

// 32-bit multiply-add that wraps instead of overflowing; inputs in the codec's
// range never come near the wrap.
inline int32_t MulAdd(int32_t acc, int32_t a, int32_t b) {
  // Signed overflow is undefined in C++, so the sum runs in unsigned arithmetic modulo 2^32, whose
  // low 32 bits equal those of the signed result.
  return int32_t(uint32_t(acc) + uint32_t(a) * uint32_t(b));
}
}  // namespace

BlockTransform::BlockTransform(int n) {
  // A size out of range ends the process, so the table fills below can rely on n being at least 1
  // when they divide by it.
  if (n < 1 || n > kMaxTransformSize) {
    std::fprintf(stderr, "BlockTransform: size %d outside 1..%d\n", n, kMaxTransformSize);
    std::exit(-1);
  }
  size = n;
  cosRows.resize(size_t(n) * n);
  basis.resize(size_t(n) * n);
  absSums.resize(n);
  byteScratch.resize(size_t(n) * n);
  intScratch.resize(size_t(n) * n);
  clampUnsigned.resize(kClampTableSize);
  clampSigned.resize(kClampTableSize);

  for (int j = 0; j < n; ++j) {
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
      float c = float(std::cos((2 * k + 1) * (j * kPi / n) * 0.5));
      cosRows[size_t(j) * n + k] = c;
      sum += std::fabs(double(c));
    }
    absSums[j] = float(sum);
    // For j = 0 each cosine is 1, so sum = n and the gain is exactly 4096: the mean passes a shift
    // by 12 unchanged. For n = 8 and j = 1 the sum is about 5.12583 and the gain about 5248.85;
    // times the first cosine 0.980785 that is 5147.996, stored as 5147. Truncating toward zero
    // gives cosines of equal size and opposite sign exactly opposite entries, which the E + O and
    // E - O split depends on.
    double gain = (j == 0 ? 1.0 : 2.0) * sum * (4096.0 / n);
    for (int k = 0; k < n; ++k)
      basis[size_t(k) * n + j] = int32_t(std::trunc(gain * double(cosRows[size_t(j) * n + k])));
  }
  // Entry i stands for the value i - kClampZero: -10 gives 0 and -128, 300 gives 255 and 127.
  for (int i = 0; i < kClampTableSize; ++i) {
    int v = i - kClampZero;
    clampUnsigned[i] = v < 0 ? 0 : v > 255 ? 255 : v;
    clampSigned[i] = clampUnsigned[i] - 128;
  }
  if (n == kBlockSide)
    for (int m = 0; m < 4; ++m)
      for (int x = 0; x < 8; ++x)
        for (int e = 0; e < 2; ++e) pairedBasis[m * 16 + 2 * x + e] = int16_t(basis[x * 8 + 2 * m + e]);
  // Each register repeats one basis pair eight times, to multiply eight columns at once. The casts
  // to uint16_t stop a negative low half from sign-extending over the high half: -1 must become
  // 0x0000FFFF.
  if (n == kBlockSide)
    for (int m = 0; m < 4; ++m)
      for (int y = 0; y < 8; ++y)
        for (int i = 0; i < 8; ++i)
          pairWords[m * 8 + y][i] = int32_t(uint32_t(uint16_t(basis[y * 8 + 2 * m])) |
                                            uint32_t(uint16_t(basis[y * 8 + 2 * m + 1])) << 16);
  // Output rows 0-3 suffice, since row 7-k has the same even-frequency entries as row k and the
  // odd ones negated.
  if (n == kBlockSide)
    for (int s = 0; s < 4; ++s)
      for (int k = 0; k < 4; ++k) {
        const int32_t b0 = basis[k * 8 + kSymmetricPairs[s][0]], b1 = basis[k * 8 + kSymmetricPairs[s][1]];
        for (int i = 0; i < 8; ++i)
          symmetricWords[s * 4 + k][i] = int32_t(uint32_t(uint16_t(b0)) | uint32_t(uint16_t(b1)) << 16);
        // Both 128-bit lanes get the same four entries because the row pass holds a different row
        // in each lane.
        for (int h = 0; h < 2; ++h) {
          symmetricBasis[s][h * 8 + 2 * k] = int16_t(b0);
          symmetricBasis[s][h * 8 + 2 * k + 1] = int16_t(b1);
        }
      }
}

const char* BlockTransform::Inverse8x8Version() {
  const Inverse8x8Fn inverse = PickInverse8x8();
  return inverse == Inverse8x8Scalar ? "plain" : inverse == Inverse8x8Avx2 ? "avx2" : "sse2";
}

// The coefficient block doubles as working storage: the scalar version overwrites it with the row
// pass's results.
void BlockTransform::Inverse8x8(BlockTransform& horizontal, BlockTransform& vertical, int32_t* coefficients,
                                uint8_t* out, const BlockExtent& extent) {
  PickInverse8x8()(horizontal, vertical, coefficients, out, extent);
}

void BlockTransform::InversePlane(BlockTransform& transform, const int16_t* coefficients, uint8_t* out,
                                  const BlockExtent& extent) {
  const Inverse8x8Fn inverse = PickInverse8x8();
  if (inverse == Inverse8x8Avx2) {
    InversePlaneAvx2(transform, coefficients, out, extent);
    return;
  }
  // The widened copy also protects the caller's const coefficients from being overwritten by the
  // inverse.
  alignas(32) int32_t v[kBlockCoefficients];
  for (int i = 0; i < kBlockCoefficients; ++i) v[i] = coefficients[i];
  inverse(transform, transform, v, out, extent);
}

// Transforms four lines at once: d is the step between samples of a line, s the step between
// lines, and t the number of leading coefficients summed. Outputs are written while later samples
// still need the inputs, so in and out must not overlap.
void BlockTransform::InverseLines(int32_t* out, const int32_t* in, int d, int s, int t) const {
  const int n = size;
  t = t < 0 ? 0 : t > n ? n : t;
  for (int i = 0; i < n; ++i) {
    const int32_t* b = &basis[size_t(i) * n];
    int32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    for (int j = 0; j < t; ++j) {
      const int32_t* p = in + j * d;
      a0 = MulAdd(a0, b[j], p[0]);
      a1 = MulAdd(a1, b[j], p[s]);
      a2 = MulAdd(a2, b[j], p[2 * s]);
      a3 = MulAdd(a3, b[j], p[3 * s]);
    }
    int32_t* o = out + i * d;
    // The right shift rounds down, not toward zero: 5000 >> 12 = 1, but -5000 >> 12 = -2. The
    // vector versions' arithmetic shifts round the same way.
    o[0] = clampSigned[ClampIndex(a0 >> kBasisShift)];
    o[s] = clampSigned[ClampIndex(a1 >> kBasisShift)];
    o[2 * s] = clampSigned[ClampIndex(a2 >> kBasisShift)];
    o[3 * s] = clampSigned[ClampIndex(a3 >> kBasisShift)];
  }
}

void BlockTransform::Inverse8x8Scalar(BlockTransform& horizontal, BlockTransform& vertical,
                                      int32_t* coefficients, uint8_t* out, const BlockExtent& extent) {
  // The intermediate block lives in the transform's own scratch, so two threads must not run this
  // on the same transform at once.
  BlockTransform& larger = horizontal.size > vertical.size ? horizontal : vertical;
  int32_t* t = larger.intScratch.data();
  // Columns: each half only as deep as its lowest placed coefficient.
  vertical.InverseLines(t, coefficients, 8, 1, extent.rows[0]);
  vertical.InverseLines(t + 4, coefficients + 4, 8, 1, extent.rows[1]);
  // Rows: an empty right half left zeros in columns 4-7 of the intermediate block.
  const int terms = extent.rows[1] == 0 ? 4 : 8;
  // Writing back over the coefficients is possible because the column pass has finished reading
  // them. Each call does four rows, the second starting at row 4 (offset 32).
  horizontal.InverseLines(coefficients, t, 1, 8, terms);
  horizontal.InverseLines(coefficients + 32, t + 32, 1, 8, terms);
  const int32_t* lift = horizontal.clampUnsigned.data();
  for (int i = 0; i < kBlockCoefficients; ++i) out[i] = uint8_t(lift[ClampIndex(coefficients[i])]);
}

// Same sum as the integer basis, but without its truncation, the shift or any limiting. With just
// in[0] = v, each output is v * n / n = v.
void BlockTransform::InverseFloatLine(float* out, const float* in, int stride) const {
  const int n = size;
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j)
      sum += (j == 0 ? 1.0 : 2.0) * double(cosRows[size_t(j) * n + i]) * double(in[j * stride]) *
             double(absSums[j]);
    out[i * stride] = float(sum / n);
  }
}

// Columns go into a local buffer before any row is written, so the object's scratch stays
// untouched and in may equal out.
void BlockTransform::InverseFloat(const float* in, float* out) const {
  const int n = size;
  std::vector<float> temp(size_t(n) * n);
  for (int c = 0; c < n; ++c) InverseFloatLine(temp.data() + c, in + c, n);
  for (int r = 0; r < n; ++r) InverseFloatLine(out + size_t(r) * n, temp.data() + size_t(r) * n, 1);
}

void BlockTransform::InverseBytesLines(int8_t* out, const int8_t* in, int d, int s, int lines) const {
  const int n = size;
  constexpr int32_t kLow = -128 * 4096, kHigh = 127 * 4096;  // -524288 .. 520192
  lines = lines < 0 ? 0 : lines > 4 ? 4 : lines;
  for (int i = 0; i < n; ++i) {
    const int32_t* b = &basis[size_t(i) * n];
    for (int l = 0; l < lines; ++l) {
      int32_t a = 0;
      for (int j = 0; j < n; ++j) a += b[j] * in[l * s + j * d];
      // Limiting before the shift keeps the narrowing to int8_t from wrapping: 130 * 4096 becomes
      // 127 * 4096 and gives 127, where a bare cast of 130 would give -126.
      a = a < kLow ? kLow : a > kHigh ? kHigh : a;
      out[l * s + i * d] = int8_t(a >> kBasisShift);
    }
  }
}

// Handles rectangular blocks w samples wide and h high, stored row by row. The output stays
// signed, -128..127; no level shift of 128 is added, unlike in Inverse8x8Scalar.
void BlockTransform::InverseBytes(BlockTransform& horizontal, BlockTransform& vertical, const int8_t* in,
                                  int8_t* out) {
  const int w = horizontal.size, h = vertical.size;
  BlockTransform& larger = horizontal.size > vertical.size ? horizontal : vertical;
  int8_t* t = larger.byteScratch.data();  // larger*larger >= w*h bytes
  // Columns (h samples each, w of them), then rows (w samples each, h of them),
  // four lines per call; the last group takes only the lines that exist.
  for (int c = 0; c < w; c += 4) vertical.InverseBytesLines(t + c, in + c, w, 1, w - c < 4 ? w - c : 4);
  // With h = 6 the calls take rows 0-3 and then the two rows 4-5, so nothing past the block is
  // read or written.
  for (int r = 0; r < h; r += 4)
    horizontal.InverseBytesLines(out + size_t(r) * w, t + size_t(r) * w, 1, w, h - r < 4 ? h - r : 4);
}
