// The block decoders against the plain one, bit for bit, the frame decode
// against a frame put together block by block with the plain decoder, and every
// frame version on every frame of the default show's clips.
#include "clip/block_decode.h"
#include "common/cpu_level.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "assets/archive.h"
#include "clip/clip.h"

namespace {
struct Version {
  const char* name;
  DecodeBlockFn decode;
};

std::vector<Version> VectorVersions() {
  std::vector<Version> v = {{"sse2", DecodeBlockSse2}};
  if (CpuHas(CpuLevel::kAvx2)) v.push_back({"avx2", DecodeBlockAvx2});
  return v;
}

std::vector<std::pair<const char*, DecodeFrameFn>> FrameVersions() {
  std::vector<std::pair<const char*, DecodeFrameFn>> v = {{"scalar", DecodeFrameScalar}, {"sse2", DecodeFrameSse2}};
  if (CpuHas(CpuLevel::kAvx2)) v.push_back({"avx2", DecodeFrameAvx2});
  return v;
}

// Coefficient value styles: each exposes a different fault.
enum class Values { kSmall, kFull, kSaturating, kExtremes };

int8_t Coefficient(std::mt19937& rng, Values style) {
  switch (style) {
    case Values::kSmall: return int8_t(std::uniform_int_distribution<int>(-12, 12)(rng));
    case Values::kFull: return int8_t(std::uniform_int_distribution<int>(-128, 127)(rng));
    case Values::kSaturating: {  // large magnitudes of one sign drive both passes into the clamps
      const int v = std::uniform_int_distribution<int>(90, 127)(rng);
      return int8_t(rng() & 1 ? v : -v - 1);
    }
    case Values::kExtremes: return int8_t(rng() & 1 ? 127 : -128);
  }
  return 0;
}

// Every style, named, for the tests that run through them all.
const struct {
  const char* name;
  Values style;
} kValueStyles[] = {
    {"small", Values::kSmall},
    {"full range", Values::kFull},
    {"saturating", Values::kSaturating},
    {"extremes", Values::kExtremes},
};

// Appends one record of `count` coefficients.
void AppendRecord(std::vector<uint8_t>& out, int count, std::mt19937& rng, Values style) {
  out.push_back(uint8_t(count));
  for (int k = 0; k < count; ++k) out.push_back(uint8_t(Coefficient(rng, style)));
}

// Decodes the block at the start of `records` with every version into a
// 24-pixel-wide picture (so a wrong pitch shows) and compares all of it.
void ExpectVersionsAgree(const std::vector<uint8_t>& block, const std::string& what) {
  constexpr int kPitch = 24, kRows = 10;
  // Vector versions may read kBlockRecordsMaxBytes: pad the copy they read.
  std::vector<uint8_t> padded(block);
  padded.resize(block.size() + kBlockRecordsMaxBytes, 0xA5);
  BlockTransform t(kBlockSide);
  std::vector<uint32_t> want(kPitch * kRows, 0xDEADBEEF);
  const size_t wantBytes = DecodeBlockScalar(t, padded.data(), want.data() + kPitch + 8, kPitch);
  ASSERT_EQ(wantBytes, block.size()) << what;
  for (const Version& v : VectorVersions()) {
    std::vector<uint32_t> got(kPitch * kRows, 0xDEADBEEF);
    EXPECT_EQ(v.decode(t, padded.data(), got.data() + kPitch + 8, kPitch), wantBytes) << v.name << " " << what;
    for (int i = 0; i < kPitch * kRows; ++i)
      if (got[i] != want[i]) {
        ADD_FAILURE() << v.name << " " << what << ": pixel (" << i % kPitch << ", " << i / kPitch << ") is "
                      << std::hex << got[i] << ", the plain decoder gives " << want[i];
        break;
      }
  }
}

TEST(DecodeBlockTest, BasisIsEvenOrOddAboutTheCentreAsTheVectorVersionAssumes) {
  // The AVX2 version computes sample 7-k from the same products as sample k.
  BlockTransform t(kBlockSide);
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 8; ++j)
      EXPECT_EQ(t.basis[(7 - k) * 8 + j], (j & 1 ? -1 : 1) * t.basis[k * 8 + j]) << "k " << k << " j " << j;
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < 4; ++k) {
      const int j0 = BlockTransform::kSymmetricPairs[s][0], j1 = BlockTransform::kSymmetricPairs[s][1];
      EXPECT_EQ(t.symmetricBasis[s][2 * k], t.basis[k * 8 + j0]);
      EXPECT_EQ(t.symmetricBasis[s][8 + 2 * k + 1], t.basis[k * 8 + j1]);
      EXPECT_EQ(t.symmetricWords[s * 4 + k][5],
                int32_t(uint32_t(uint16_t(t.basis[k * 8 + j0])) | uint32_t(uint16_t(t.basis[k * 8 + j1])) << 16));
    }
}

TEST(DecodeBlockTest, EveryCountInEveryPlaneAgreesWithThePlainDecoder) {
  std::mt19937 rng(11);
  for (const auto& c : kValueStyles)
    for (int plane = 0; plane < 3; ++plane)
      for (int count = 0; count <= kBlockCoefficients; ++count) {
        // The plane under test has `count` coefficients, the other two random counts.
        std::vector<uint8_t> block;
        for (int p = 0; p < 3; ++p)
          AppendRecord(block, p == plane ? count : std::uniform_int_distribution<int>(0, 64)(rng), rng, c.style);
        ExpectVersionsAgree(block, std::string(c.name) + ", plane " + std::to_string(plane) + ", L = " +
                                       std::to_string(count));
      }
}

TEST(DecodeBlockTest, OneCoefficientAtEachScanPositionAgreesWithThePlainDecoder) {
  // Only scan index k nonzero (earlier ones stored as zeros): every gather
  // position, alone, at both extremes.
  for (int k = 0; k < kBlockCoefficients; ++k)
    for (int value : {-128, -1, 1, 127}) {
      std::vector<uint8_t> block;
      for (int p = 0; p < 3; ++p) {
        block.push_back(uint8_t(k + 1));
        for (int j = 0; j <= k; ++j) block.push_back(uint8_t(j == k ? value : 0));
      }
      ExpectVersionsAgree(block, "scan index " + std::to_string(k) + " = " + std::to_string(value));
    }
}

// One record of `count` coefficients whose nonzero values all lie in column 0,
// except a value at scan index `stray` (ignored when -1 or not below count).
void AppendColumnRecord(std::vector<uint8_t>& out, int count, int stray, std::mt19937& rng, Values style) {
  out.push_back(uint8_t(count));
  for (int k = 0; k < count; ++k) {
    const bool column0 = DiagonalScan[k] % kBlockSide == 0;
    int8_t v = column0 || k == stray ? Coefficient(rng, style) : int8_t(0);
    if (k == stray && v == 0) v = 1;
    out.push_back(uint8_t(v));
  }
}

TEST(DecodeBlockTest, PlanesWithOnlyColumnZeroAgreeWithThePlainDecoder) {
  // Vertical gradients take their own path in the vector versions; the cases
  // also put one nonzero value outside column 0 (which must leave that path)
  // at each scan index, and the next record's bytes right after the plane.
  std::mt19937 rng(31);
  for (const auto& c : kValueStyles)
    for (int count = 0; count <= kBlockCoefficients; ++count)
      for (int stray = -1; stray < count; ++stray) {
        if (stray >= 0 && DiagonalScan[stray] % kBlockSide == 0) continue;
        for (int plane = 0; plane < 3; ++plane) {
          std::vector<uint8_t> block;
          for (int p = 0; p < 3; ++p)
            if (p == plane)
              AppendColumnRecord(block, count, stray, rng, c.style);
            else
              AppendRecord(block, std::uniform_int_distribution<int>(0, 64)(rng), rng, c.style);
          ExpectVersionsAgree(block, std::string(c.name) + ", column 0, plane " + std::to_string(plane) +
                                         ", L = " + std::to_string(count) + ", stray at " + std::to_string(stray));
        }
      }
}

TEST(DecodeBlockTest, BytesAfterTheRecordsAreNotCoefficients) {
  // A short record followed by a long one: the vector versions read past the
  // short record's coefficients into the next record and must mask that out.
  std::mt19937 rng(5);
  for (int count = 0; count <= 16; ++count) {
    std::vector<uint8_t> block;
    AppendRecord(block, count, rng, Values::kExtremes);
    AppendRecord(block, 64, rng, Values::kExtremes);
    AppendRecord(block, count, rng, Values::kExtremes);
    ExpectVersionsAgree(block, "short records, L = " + std::to_string(count));
  }
}

TEST(DecodeBlockTest, WorkedCasesInEveryVersion) {
  // Red L = 2 (0, 40): rows 178, 170, 156, 138, 118, 99, 85, 77; green and blue flat 128.
  const std::vector<uint8_t> block = {2, 0, 40, 0, 0};
  const uint8_t rows[8] = {178, 170, 156, 138, 118, 99, 85, 77};
  std::vector<uint8_t> padded(block);
  padded.resize(block.size() + kBlockRecordsMaxBytes, 0);
  std::vector<Version> versions = VectorVersions();
  versions.push_back({"scalar", DecodeBlockScalar});
  BlockTransform t(kBlockSide);
  for (const Version& v : versions) {
    uint32_t out[64];
    EXPECT_EQ(v.decode(t, padded.data(), out, 8), block.size()) << v.name;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(out[y * 8 + x], uint32_t(rows[y]) << 16 | 0x8080u) << v.name << " at " << x << "," << y;
  }
}

// Frames of random records decoded by every frame version, reading nothing
// past the last record (a copy sized exactly), against the plain block decoder.
TEST(DecodeFrameTest, EveryVersionMatchesThePlainBlockDecoder) {
  const struct {
    int width, height;
    int maxCount;
  } cases[] = {{8, 8, 64}, {16, 8, 64}, {160, 120, 64}, {160, 120, 12}, {24, 16, 3}, {8, 32, 64}};
  const auto versions = FrameVersions();
  std::mt19937 rng(41);
  BlockTransform t(kBlockSide);
  for (const auto& c : cases) {
    std::vector<uint8_t> records;
    for (int b = 0; b < 3 * (c.width / 8) * (c.height / 8); ++b)
      AppendRecord(records, std::uniform_int_distribution<int>(0, c.maxCount)(rng), rng,
                   rng() & 1 ? Values::kFull : Values::kSaturating);
    std::vector<uint8_t> padded(records);
    padded.resize(records.size() + kBlockRecordsMaxBytes, 0);
    std::vector<uint32_t> want(size_t(c.width) * c.height);
    size_t p = 0;
    for (int by = 0; by < c.height; by += 8)
      for (int bx = 0; bx < c.width; bx += 8)
        p += DecodeBlockScalar(t, padded.data() + p, want.data() + size_t(by) * c.width + bx, c.width);
    ASSERT_EQ(p, records.size());
    for (const auto& [name, decode] : versions) {
      const std::unique_ptr<uint8_t[]> exact(new uint8_t[records.size()]);
      std::memcpy(exact.get(), records.data(), records.size());
      std::vector<uint32_t> got(want.size(), 0xDEADBEEF);
      EXPECT_EQ(decode(t, exact.get(), records.size(), got.data(), c.width, c.height), records.size()) << name;
      EXPECT_EQ(got, want) << name << " " << c.width << "x" << c.height << " counts up to " << c.maxCount;
    }
  }
}

// A clip of random frames whose records run right up to the end of the asset
// (so the last blocks take the padded path), decoded against the plain decoder.
TEST(ClipDecodeFrameTest, MatchesThePlainBlockDecoderUpToTheLastByte) {
  const struct {
    int width, height, frames;
    int maxCount;
  } cases[] = {{16, 8, 3, 64}, {160, 120, 2, 64}, {24, 16, 4, 3}, {8, 8, 1, 64}};
  std::mt19937 rng(23);
  for (const auto& c : cases) {
    std::vector<uint8_t> asset(kClipHeaderBytes);
    const int32_t header[3] = {c.width, c.height, c.frames};
    std::memcpy(asset.data(), header, sizeof header);
    const int blocks = c.width / 8 * (c.height / 8);
    for (int f = 0; f < c.frames; ++f)
      for (int b = 0; b < 3 * blocks; ++b)
        AppendRecord(asset, std::uniform_int_distribution<int>(0, c.maxCount)(rng), rng,
                     rng() & 1 ? Values::kFull : Values::kSaturating);
    std::string error;
    std::unique_ptr<Clip> clip = Clip::TryCreate(asset.data(), asset.size(), &error);
    ASSERT_TRUE(clip) << error;
    BlockTransform t(kBlockSide);
    for (int f = 0; f < c.frames; ++f) {
      std::vector<uint8_t> frame(asset.begin() + kClipHeaderBytes + clip->frameOffsets[f], asset.end());
      frame.resize(frame.size() + kBlockRecordsMaxBytes, 0);
      std::vector<uint32_t> want(size_t(c.width) * c.height);
      size_t p = 0;
      for (int by = 0; by < c.height; by += 8)
        for (int bx = 0; bx < c.width; bx += 8)
          p += DecodeBlockScalar(t, frame.data() + p, want.data() + size_t(by) * c.width + bx, c.width);
      EXPECT_EQ(p, clip->FrameBytes(f));
      clip->DecodeFrame(f);
      EXPECT_EQ(std::vector<uint32_t>(clip->pixels, clip->pixels + want.size()), want)
          << c.width << "x" << c.height << " frame " << f;
    }
  }
}
// Every frame of every clip of the default show, in every frame version, against
// the plain one.
TEST(DecodeFrameTest, ShowClipsAgreeInEveryVersion) {
  Archive archive;
  ASSERT_EQ(archive.Open(QUORVELLE_SHOW_DIR "/stash.pak"), 0) << "the default show is built with the project";
  const auto versions = FrameVersions();
  BlockTransform t(kBlockSide);
  int clips = 0;
  for (int k = 0; k < archive.SearchableCount(); ++k) {
    const std::string name = archive.Record(k)->name;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".fat") != 0) continue;
    size_t size = 0;
    std::unique_ptr<uint8_t, decltype(&std::free)> asset(static_cast<uint8_t*>(archive.Read(name.c_str(), &size)),
                                                          &std::free);
    ASSERT_TRUE(asset) << name << ": " << archive.LastError();
    std::string error;
    std::unique_ptr<Clip> clip = Clip::TryCreate(asset.get(), size, &error);
    ASSERT_TRUE(clip) << name << ": " << error;
    const size_t pixels = size_t(clip->width) * size_t(clip->height);
    for (int f = 0; f < clip->frameCount; ++f) {
      const uint8_t* records = clip->frameData + clip->frameOffsets[f];
      const size_t available = clip->dataBytes - size_t(clip->frameOffsets[f]);
      std::vector<uint32_t> want(pixels);
      const size_t bytes = DecodeFrameScalar(t, records, available, want.data(), clip->width, clip->height);
      ASSERT_EQ(bytes, clip->FrameBytes(f)) << name << " frame " << f;
      for (const auto& [version, decode] : versions) {
        std::vector<uint32_t> got(pixels, 0xDEADBEEF);
        EXPECT_EQ(decode(t, records, available, got.data(), clip->width, clip->height), bytes);
        ASSERT_EQ(got, want) << name << " frame " << f << " " << version;
      }
    }
    ++clips;
  }
  EXPECT_GT(clips, 0);
}
}  // namespace
