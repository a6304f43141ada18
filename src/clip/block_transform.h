// Block transform of the clip codec: an N-point inverse cosine transform whose
// coefficients carry the codec's per-frequency gain, so stored coefficients are
// used as they are (no dequantisation).
//
// Tables for size N (built once per object):
//   C[j][k] = cos((2k+1) * (j * 3.141592654 / N) * 0.5), kept in single precision
//   S[j]    = sum over k of |C[j][k]| (double sum of the stored floats)
//   B[k][j] = trunc(f(j) * C[j][k] * S[j] * 4096 / N), f(0) = 1, f(j>0) = 2
// so a coefficient q(j) stands for the DCT-II sum X(j) = q(j) * S[j], and
// x(k) = sum over j of B[k][j] * q(j) / 4096 is the usual inverse in 12-bit
// fixed point. Inverse8x8 runs columns, then rows, saturating to a signed byte
// after each pass, then lifts the level by 128 into unsigned bytes.
#pragma once
#include <cstdint>
#include <vector>

constexpr int kBlockSide = 8;
constexpr int kBlockCoefficients = kBlockSide * kBlockSide;  // 64
constexpr int kBasisShift = 12;  // basis values carry 12 fractional bits (4096 = 1.0)
constexpr int kMaxTransformSize = 256;  // keeps every 32-bit sum of InverseBytes in range
constexpr int kClampTableSize = 9000;
constexpr int kClampZero = 4000;             // index of the value 0 before the level shift
constexpr int kClampBias = kClampZero + 128; // 4128: lookup bias, table holds v + 128 limited

// DiagonalScan[k]: position (row*8 + column) of the k-th stored coefficient.
// Anti-diagonals row+column = 0..14 in order, each from its largest row down.
struct DiagonalScanTable {
  uint8_t position[kBlockCoefficients];
  constexpr DiagonalScanTable() : position() {
    int k = 0;
    for (int d = 0; d <= 2 * (kBlockSide - 1); ++d) {
      int row = d < kBlockSide ? d : kBlockSide - 1;
      for (; row >= 0 && d - row < kBlockSide; --row) position[k++] = uint8_t(row * kBlockSide + d - row);
    }
  }
  constexpr uint8_t operator[](int k) const { return position[k]; }
};
inline constexpr DiagonalScanTable DiagonalScan;

// Which rows of each column half (columns 0-3, 4-7) hold placed coefficients:
// rows[h] is one more than the highest such row, 0 when the half holds none.
struct BlockExtent {
  int32_t rows[2] = {0, 0};
  constexpr void Reset() { rows[0] = rows[1] = 0; }
  constexpr void Record(int position) {
    int half = (position & 7) >> 2, row = (position >> 3) + 1;
    rows[half] = rows[half] > row ? rows[half] : row;
  }
  // The extent after placing scan positions 0..count-1 (count 0..64).
  static constexpr BlockExtent ForCount(int count) {
    BlockExtent e;
    for (int k = 0; k < count && k < kBlockCoefficients; ++k) e.Record(DiagonalScan[k]);
    return e;
  }
};

class BlockTransform {
 public:
  explicit BlockTransform(int n);  // n within 1..kMaxTransformSize

  // 8x8 inverse (both objects of size 8). coefficients: 64 values, index
  // row*8 + column (row = vertical frequency), each within the 16-bit range (the
  // clip stores signed bytes); overwritten with the row-pass results. out: 64
  // bytes, index y*8 + x. extent must cover every nonzero coefficient. Runs the
  // version of the CPU level in use (common/cpu_level.h): scalar at the plain level,
  // SSE2 at SSE2, AVX2 from AVX2 up; all agree bit for bit.
  static void Inverse8x8(BlockTransform& horizontal, BlockTransform& vertical, int32_t* coefficients,
                         uint8_t* out, const BlockExtent& extent);
  // The plain version the vector ones are checked against.
  static void Inverse8x8Scalar(BlockTransform& horizontal, BlockTransform& vertical,
                               int32_t* coefficients, uint8_t* out, const BlockExtent& extent);
  static void Inverse8x8Sse2(BlockTransform& horizontal, BlockTransform& vertical,
                             int32_t* coefficients, uint8_t* out, const BlockExtent& extent);
  // Only where the CPU has AVX2 (CpuHas(CpuLevel::kAvx2)).
  static void Inverse8x8Avx2(BlockTransform& horizontal, BlockTransform& vertical,
                             int32_t* coefficients, uint8_t* out, const BlockExtent& extent);
  // The clip decoder's kernel: Inverse8x8's output bytes from 16-bit
  // coefficients, which are left unchanged. Runs the version Inverse8x8 runs.
  static void InversePlane(BlockTransform& transform, const int16_t* coefficients, uint8_t* out,
                           const BlockExtent& extent);
  static void InversePlaneAvx2(BlockTransform& transform, const int16_t* coefficients, uint8_t* out,
                               const BlockExtent& extent);
  // Name of the version Inverse8x8 runs ("plain", "sse2", "avx2").
  static const char* Inverse8x8Version();

  // Four parallel lines: for l = 0..3 and i = 0..N-1,
  // out[l*s + i*d] = clampSigned[((sum over j < t of B[i][j] * in[l*s + j*d]) >> 12) + 4128].
  void InverseLines(int32_t* out, const int32_t* in, int d, int s, int t) const;

  // Floating-point 2D inverse of N x N values (no clamp, no level shift).
  void InverseFloat(const float* in, float* out) const;
  // out[i*stride] = (sum over j of f(j) * C[j][i] * in[j*stride] * S[j]) / N.
  void InverseFloatLine(float* out, const float* in, int stride) const;

  // Fixed-point 2D inverse on signed bytes: input vertical.size rows of
  // horizontal.size bytes, output the same shape, no level added.
  static void InverseBytes(BlockTransform& horizontal, BlockTransform& vertical, const int8_t* in,
                           int8_t* out);
  // One pass of InverseBytes over `lines` (1..4) parallel lines, shaped like InverseLines.
  void InverseBytesLines(int8_t* out, const int8_t* in, int d, int s, int lines) const;

  int32_t size;
  std::vector<float> cosRows;       // size*size, cosRows[j*size + k] = C[j][k]
  std::vector<int32_t> basis;       // size*size, basis[k*size + j] = B[k][j]
  std::vector<float> absSums;       // size, S[j] in single precision
  std::vector<int8_t> byteScratch;  // size*size
  std::vector<int32_t> intScratch;  // size*size
  std::vector<int32_t> clampUnsigned;  // kClampTableSize: i - 4000 limited to 0..255
  std::vector<int32_t> clampSigned;    // kClampTableSize: clampUnsigned[i] - 128

  // For the vector versions (size 8 only): pairedBasis[m*16 + 2x + e] = B[x][2m + e].
  alignas(32) int16_t pairedBasis[4 * 16] = {};
  // pairWords[m*8 + y] is the pair (B[y][2m], B[y][2m+1]) as one word, repeated 8 times.
  alignas(32) int32_t pairWords[4 * 8][8] = {};
  // The basis is even or odd about the block's centre: B[7-k][j] = (-1)^j B[k][j].
  // Frequencies are grouped in pairs of one parity, set s = (0,2), (4,6), (1,3),
  // (5,7); kSymmetricPairs[s] names them. symmetricWords[s*4 + k] is the pair
  // (B[k][j0], B[k][j1]) as one word, repeated 8 times, k = 0..3;
  // symmetricBasis[s][2k + e] = B[k][je] for k = 0..3, in both 128-bit halves.
  static constexpr int kSymmetricPairs[4][2] = {{0, 2}, {4, 6}, {1, 3}, {5, 7}};
  alignas(32) int32_t symmetricWords[4 * 4][8] = {};
  alignas(32) int16_t symmetricBasis[4][16] = {};

 private:
  // Index into the clamp tables for a shifted sum, held inside the tables.
  static int ClampIndex(int32_t v) {
    int i = v + kClampBias;
    i = i < 0 ? 0 : i;
    return i > kClampTableSize - 1 ? kClampTableSize - 1 : i;
  }
};
