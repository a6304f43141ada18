// The block transform: its tables, the worked cases of the inverse, and the
// vector versions against the plain one.
#include "clip/block_transform.h"
#include "common/cpu_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

namespace {

// The basis for N = 8, rows sample position k, columns frequency j.
constexpr int32_t kBasis8[8][8] = {
    {4096, 5147, 4944, 4364, 4095, 2916, 2047, 1024},
    {4096, 4364, 2047, -1024, -4095, -5147, -4944, -2916},
    {4096, 2916, -2047, -5147, -4095, 1024, 4944, 4364},
    {4096, 1024, -4944, -2916, 4095, 4364, -2047, -5147},
    {4096, -1024, -4944, 2916, 4095, -4364, -2047, 5147},
    {4096, -2916, -2047, 5147, -4095, -1024, 4944, -4364},
    {4096, -4364, 2047, 1024, -4095, 5147, -4944, 2916},
    {4096, -5147, 4944, -4364, 4095, -2916, 2047, -1024},
};

// Each entry is 4096 * 2/8 * absSums[j] * cos((2k+1)jπ/16), halved for j = 0 and cut toward zero.
// For k = 0, j = 1 that is 1024 * 5.1258309 * 0.9807853 = 5147.996, stored as 5147. Rounding to
// nearest would give 5148 and fail here, and would shift decoded pixels.
TEST(BlockTransformTables, BasisMatchesTheTableEntryByEntry) {
  BlockTransform t(8);
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 8; ++j) EXPECT_EQ(t.basis[k * 8 + j], kBasis8[k][j]) << "k=" << k << " j=" << j;
}

TEST(BlockTransformTables, SumsAndClampTables) {
  BlockTransform t(8);
  // Sum over the eight samples of |cos((2k+1)jπ/16)|: eight ones for j = 0, and 8 * 0.7071 =
  // 5.6568542 for j = 4.
  const double sums[8] = {8, 5.1258309, 5.2262517, 5.1258309, 5.6568542, 5.1258309, 5.2262517, 5.1258309};
  for (int j = 0; j < 8; ++j) EXPECT_NEAR(t.absSums[j], sums[j], 1e-6) << j;
  // -895 and 894 are the ends a pass can reach with byte coefficients. The magnitudes in any basis
  // row add up to 28633, and 28633 * 128 / 4096 = 894.8, which the flooring shift by 12 keeps
  // within -895 to 894. The lifted column is the signed clamp plus 128.
  struct Case { int v, sign, lifted; } cases[] = {{0, 0, 128}, {-128, -128, 0}, {127, 127, 255},
                                                  {-129, -128, 0}, {128, 127, 255}, {-895, -128, 0},
                                                  {894, 127, 255}, {5, 5, 133}};
  for (auto c : cases) {
    EXPECT_EQ(t.clampSigned[c.v + kClampBias], c.sign) << c.v;
    EXPECT_EQ(t.clampUnsigned[c.v + kClampBias], c.lifted) << c.v;
  }
}

TEST(DiagonalScanTest, OrderListAndSymmetry) {
  // Positions are row * 8 + column. Every diagonal runs from its lower left end up to the right,
  // without the turn of a zigzag: 16, 9, 2 and then 24, 17, 10, 3.
  const int expected[64] = {0,  8,  1,  16, 9,  2,  24, 17, 10, 3,  32, 25, 18, 11, 4,  40, 33, 26, 19, 12, 5,  48,
                            41, 34, 27, 20, 13, 6,  56, 49, 42, 35, 28, 21, 14, 7,  57, 50, 43, 36, 29, 22, 15, 58,
                            51, 44, 37, 30, 23, 59, 52, 45, 38, 31, 60, 53, 46, 39, 61, 54, 47, 62, 55, 63};
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(DiagonalScan[k], expected[k]) << k;
    // Reversing the scan is the same as turning the block by 180 degrees about its centre.
    EXPECT_EQ(DiagonalScan[63 - k], 63 - DiagonalScan[k]) << k;
  }
}

TEST(BlockExtentTest, TracksDeepestRowPerHalf) {
  // The left half is columns 0 to 3, the right half columns 4 to 7, and each number is the deepest
  // used row plus one. With 15 coefficients the scan ends at position 4, so the right half needs
  // one row, while position 32 makes the left half need five.
  struct Case { int count, left, right; } cases[] = {
      {0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 2, 0}, {15, 5, 1}, {36, 8, 4}, {64, 8, 8}};
  for (auto c : cases) {
    BlockExtent e = BlockExtent::ForCount(c.count);
    EXPECT_EQ(e.rows[0], c.left) << c.count;
    EXPECT_EQ(e.rows[1], c.right) << c.count;
  }
}

using Inverse8x8Fn = void (*)(BlockTransform&, BlockTransform&, int32_t*, uint8_t*, const BlockExtent&);
struct Version { const char* name; Inverse8x8Fn fn; };

std::vector<Version> Versions() {
  std::vector<Version> v = {{"scalar", BlockTransform::Inverse8x8Scalar},
                            {"sse2", BlockTransform::Inverse8x8Sse2},
                            {"dispatch", BlockTransform::Inverse8x8}};
  // The AVX2 entry joins only when the processor has it, since running it elsewhere would stop the
  // test on an illegal instruction. SSE2 belongs to the x86-64 baseline and needs no such check.
  if (CpuHas(CpuLevel::kAvx2)) v.push_back({"avx2", BlockTransform::Inverse8x8Avx2});
  return v;
}

// Runs one version on coefficients given as (position, value) pairs.
std::array<uint8_t, 64> RunVersion(Inverse8x8Fn fn, std::initializer_list<std::pair<int, int>> set) {
  static BlockTransform t(8);
  alignas(32) int32_t v[64] = {};
  BlockExtent e;
  // Each value set must also be recorded, because the extent is what tells the transform how deep
  // the coefficients go in each half.
  for (auto [pos, val] : set) v[pos] = val, e.Record(pos);
  std::array<uint8_t, 64> out;
  fn(t, t, v, out.data(), e);
  return out;
}

TEST(Inverse8x8Test, WorkedCasesInEveryVersion) {
  struct Case {
    const char* what;
    std::initializer_list<std::pair<int, int>> set;
    bool byRow;  // pattern constant along rows (else along columns)
    int line[8];
  };
  // Row 1, column 0 = 40 shows the rounding. The column pass gives 5147 * 40 >> 12 = 50 at the top
  // and -205880 >> 12 = -51 at the bottom, because the shift floors negative sums. The row pass
  // multiplies by 4096 / 4096, so the rows become 178 and 77, not mirror images around 128. In the
  // saturating case row 0 reaches 127 * (4096 + 5147) >> 12 = 286 and is clamped to 127, while row
  // 4 gives 95, or 223.
  const Case cases[] = {
      {"all zero", {}, true, {128, 128, 128, 128, 128, 128, 128, 128}},
      {"mean -128", {{0, -128}}, true, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"mean 127", {{0, 127}}, true, {255, 255, 255, 255, 255, 255, 255, 255}},
      {"row 1 col 0 = 40", {{8, 40}}, true, {178, 170, 156, 138, 118, 99, 85, 77}},
      {"row 0 col 1 = 1", {{1, 1}}, false, {129, 129, 128, 128, 127, 127, 126, 126}},
      {"saturating column pass", {{0, 127}, {8, 127}}, true, {255, 255, 255, 255, 223, 164, 119, 95}},
  };
  for (const Version& ver : Versions())
    for (const Case& c : cases) {
      auto out = RunVersion(ver.fn, c.set);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          ASSERT_EQ(out[y * 8 + x], c.line[c.byRow ? y : x]) << ver.name << ": " << c.what << " y=" << y << " x=" << x;
    }
}

TEST(Inverse8x8Test, DiagonalAndRightHalfCoefficients) {
  for (const Version& ver : Versions()) {
    auto out = RunVersion(ver.fn, {{9, 50}});
    // Traced for the corners: the column pass turns 50 into 62 in row 0 and -63 in row 7. The row
    // pass then gives 5147 * 62 >> 12 = 77, or 205, at the top left, but 5147 * 63 >> 12 = 79, or
    // 207, at the bottom right. Both floors must therefore happen in this order.
    const uint8_t top[8] = {205, 194, 172, 143, 112, 83, 61, 50}, bottom[8] = {48, 60, 83, 112, 143, 172, 195, 207};
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(out[x], top[x]) << ver.name << " x=" << x;
      EXPECT_EQ(out[56 + x], bottom[x]) << ver.name << " x=" << x;
    }
    // Row 0, column 5 alone: columns follow B[x][5] * v, rows all equal.
    auto right = RunVersion(ver.fn, {{5, 60}});
    for (int x = 0; x < 8; ++x) {
      // The 4096 >> 12 stands for the column pass, which leaves 60 unchanged in every row. At x =
      // 0 this is 2916 * 60 >> 12 = 42, so 170. The largest product, 5147 * 60 * 4096, still fits
      // in 32 bits.
      int expected = std::clamp(((kBasis8[x][5] * 60 * 4096 >> 12) >> 12) + 128, 0, 255);
      for (int y = 0; y < 8; ++y) EXPECT_EQ(right[y * 8 + x], expected) << ver.name << " x=" << x << " y=" << y;
    }
  }
}

// Full sums with a clamp after each pass, written out directly.
std::array<uint8_t, 64> Reference(const int32_t* v) {
  int32_t t[64];
  for (int c = 0; c < 8; ++c)
    for (int y = 0; y < 8; ++y) {
      int32_t a = 0;
      for (int j = 0; j < 8; ++j) a += kBasis8[y][j] * v[j * 8 + c];
      // This clamp is not linear, so the two passes cannot be folded into one sum. The column pass
      // comes first, leaving sample rows y against column frequencies c in t.
      t[y * 8 + c] = std::clamp(a >> 12, -128, 127);
    }
  std::array<uint8_t, 64> out;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      int32_t a = 0;
      for (int j = 0; j < 8; ++j) a += kBasis8[x][j] * t[y * 8 + j];
      out[y * 8 + x] = uint8_t(std::clamp(a >> 12, -128, 127) + 128);
    }
  return out;
}

TEST(Inverse8x8Test, VersionsAgreeBitForBitOnRandomBlocks) {
  BlockTransform t(8);
  std::mt19937 rng(1234);
  const auto versions = Versions();
  for (int trial = 0; trial < 20000; ++trial) {
    alignas(32) int32_t input[64] = {};
    BlockExtent e;
    // Mix of sparse blocks as the clip stores them, full-range blocks that
    // saturate, and blocks with values in the whole 16-bit range.
    const int kind = trial % 4;
    // Kind 0 fills a scan prefix of 0 to 64 coefficients; the other kinds fill the whole block.
    const int count = kind == 0 ? int(rng() % 65) : 64;
    for (int k = 0; k < count; ++k) {
      int value;
      if (kind == 3) value = int(rng() % 65536) - 32768;
      else if (kind == 2) value = (rng() & 1) ? 127 : -128;
      else value = int(rng() % 256) - 128;
      input[DiagonalScan[k]] = value;
      e.Record(DiagonalScan[k]);
    }
    // The transform overwrites its coefficients with the values between the passes, so every run
    // starts from a fresh copy of input.
    alignas(32) int32_t scalarV[64];
    std::memcpy(scalarV, input, sizeof input);
    uint8_t scalarOut[64];
    BlockTransform::Inverse8x8Scalar(t, t, scalarV, scalarOut, e);
    // Blocks of 16-bit values are held only to agreement between the versions, not to the
    // written-out sums.
    if (kind != 3) {
      auto ref = Reference(input);
      ASSERT_EQ(0, std::memcmp(ref.data(), scalarOut, 64)) << "trial " << trial;
    }
    for (const Version& ver : versions) {
      alignas(32) int32_t v[64];
      std::memcpy(v, input, sizeof input);
      uint8_t out[64];
      ver.fn(t, t, v, out, e);
      ASSERT_EQ(0, std::memcmp(out, scalarOut, 64)) << ver.name << " trial " << trial;
      // The intermediate values must match too, so a vector version cannot hide a different first
      // pass behind equal clamped pixels.
      ASSERT_EQ(0, std::memcmp(v, scalarV, sizeof v)) << ver.name << " row-pass values, trial " << trial;
    }
  }
}

TEST(InverseLinesTest, OutOfRangeSumsSaturateInsteadOfReadingPastTheTables) {
  BlockTransform t(8);
  int32_t in[64] = {}, out[64];
  // The sum 4096 * 100000 = 409600000 fits in 32 bits and shifts back to 100000, far outside what
  // byte coefficients produce. The neighbouring negative input checks the lower end, and the zero
  // in out[2] shows that columns stay separate.
  in[0] = 100000;
  in[1] = -100000;
  t.InverseLines(out, in, 8, 1, 8);
  EXPECT_EQ(out[0], 127);
  EXPECT_EQ(out[1], -128);
  EXPECT_EQ(out[2], 0);
}

TEST(InverseFloatTest, InvertsTheForwardSumOfAnySize) {
  // Size 5 is odd and no multiple of four, so it exercises lengths that do not fill whole groups.
  for (int n : {4, 8, 5}) {
    BlockTransform t(n);
    std::mt19937 rng(n);
    std::vector<float> x(n * n), q(n * n), back(n * n);
    // The cast to int comes before the subtraction, as the generator's unsigned result would
    // otherwise wrap for values below 128.
    for (auto& v : x) v = float(int(rng() % 256) - 128);
    // q(j,i) = X(j,i) / (S[j] S[i]), X the plain 2D DCT-II sum.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        double sum = 0;
        // cosRows is laid out by frequency first and sample second, the opposite of basis.
        for (int k = 0; k < n; ++k)
          for (int l = 0; l < n; ++l) sum += x[k * n + l] * t.cosRows[j * n + k] * t.cosRows[i * n + l];
        // Dividing by both sums keeps each coefficient within the largest sample magnitude, here
        // 128, because the sums bound what the cosines can add up to.
        q[j * n + i] = float(sum / (double(t.absSums[j]) * t.absSums[i]));
      }
    t.InverseFloat(q.data(), back.data());
    for (int i = 0; i < n * n; ++i) EXPECT_NEAR(back[i], x[i], 1e-3) << "n=" << n << " i=" << i;
  }
}

TEST(InverseBytesTest, MatchesInverse8x8WithoutLevelAndHandlesOddSizes) {
  BlockTransform t(8);
  std::mt19937 rng(7);
  for (int trial = 0; trial < 500; ++trial) {
    int8_t in[64];
    alignas(32) int32_t v[64];
    // Both arrays get the same signed byte, since v takes the value of in[i] after the narrowing.
    for (int i = 0; i < 64; ++i) v[i] = in[i] = int8_t(rng());
    int8_t out[64];
    uint8_t expected[64];
    BlockTransform::InverseBytes(t, t, in, out);
    BlockTransform::Inverse8x8Scalar(t, t, v, expected, BlockExtent::ForCount(64));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i] + 128, expected[i]) << trial << " " << i;
  }
  // Size 6: two groups of lines, the second only two lines wide; a mean of 20 stays 20.
  BlockTransform six(6);
  int8_t in[36] = {20}, out[36];
  BlockTransform::InverseBytes(six, six, in, out);
  for (int i = 0; i < 36; ++i) EXPECT_EQ(out[i], 20) << i;
}

}  // namespace

namespace {
// The decoder's 16-bit kernel gives Inverse8x8's bytes and leaves its input alone.
TEST(InversePlaneTest, AgreesWithScalarOnRandomBlocks) {
  BlockTransform t(8);
  std::mt19937 rng(99);
  for (int trial = 0; trial < 20000; ++trial) {
    alignas(32) int16_t input[64] = {};
    alignas(32) int32_t v[64] = {};
    const int count = trial % 3 == 0 ? 64 : int(rng() % 65);
    // Parity picks the values and the remainder by three picks the count, so all combinations come
    // up within six trials: full or partial blocks, saturating or ordinary.
    const bool saturating = trial % 2 == 0;
    for (int k = 0; k < count; ++k) {
      const int value = saturating ? ((rng() & 1) ? 127 : -128) : int(rng() % 256) - 128;
      input[DiagonalScan[k]] = int16_t(value);
      v[DiagonalScan[k]] = value;
    }
    // Counting is enough here, without recording positions, because the coefficients fill an
    // unbroken prefix of the scan.
    const BlockExtent e = BlockExtent::ForCount(count);
    uint8_t expected[64], got[64], gotAvx2[64];
    BlockTransform::Inverse8x8Scalar(t, t, v, expected, e);
    int16_t copy[64];
    std::memcpy(copy, input, sizeof copy);
    BlockTransform::InversePlane(t, input, got, e);
    ASSERT_EQ(0, std::memcmp(got, expected, 64)) << trial;
    // Checked before the AVX2 call, which reads the same input again.
    ASSERT_EQ(0, std::memcmp(copy, input, sizeof copy)) << trial;
    if (CpuHas(CpuLevel::kAvx2)) {
      BlockTransform::InversePlaneAvx2(t, input, gotAvx2, e);
      ASSERT_EQ(0, std::memcmp(gotAvx2, expected, 64)) << trial;
    }
  }
}
}  // namespace
