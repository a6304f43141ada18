// Replays every input the fuzzers once failed on (fuzz/regressions/<target>/*) and
// every seed through the fuzzing entries, and feeds damaged pictures, clips and packed
// streams to the asset table and the clip constructor: each must either load or end
// the program with one line naming the asset and exit code -1. Run under the
// sanitizer build, any out-of-bounds access or undefined behaviour fails here too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "assets/pack.h"
#include "clip/clip.h"
#include "fuzz/seeds.h"
#include "fuzz/targets.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Saved inputs of a target, in name order.
std::vector<fs::path> Regressions(const std::string& target) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(QUORVELLE_FUZZ_REGRESSIONS) / target;
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(FuzzReplay, SavedInputsRunClean) {
  const FuzzTarget* target = FindFuzzTarget(GetParam());
  ASSERT_NE(target, nullptr);
  for (const fs::path& file : Regressions(GetParam())) {
    SCOPED_TRACE(file.string());
    std::vector<uint8_t> bytes = ReadFile(file);
    target->entry(bytes.data(), bytes.size());
  }
}

TEST_P(FuzzReplay, SeedsAreAcceptedInputs) {
  const FuzzTarget* target = FindFuzzTarget(GetParam());
  ASSERT_NE(target, nullptr);
  std::vector<FuzzSeed> seeds = MakeFuzzSeeds(GetParam());
  ASSERT_FALSE(seeds.empty());
  for (const FuzzSeed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    ASSERT_FALSE(seed.bytes.empty());
    EXPECT_EQ(target->entry(seed.bytes.data(), seed.bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay,
                         ::testing::Values("archive", "unpack", "tga", "s3t", "jpeg", "clip", "mesh"),
                         [](const auto& info) { return std::string(info.param); });

// Loading ends well (code 0 after the statement) or with exit code -1.
bool LoadedOrEndedWithMinusOne(int status) {
  return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 255);
}

class DamagedAssetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dir_ = fs::temp_directory_path() / ("quorvelle-damaged-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // An archive holding the bytes under `name`, packed when asked.
  void WriteStash(const std::string& name, const std::vector<uint8_t>& bytes, bool packed) {
    std::vector<ArchiveInput> entries{{name, bytes, false}};
    std::vector<uint8_t> archive;
    ASSERT_TRUE(BuildArchive(entries, &archive, nullptr));
    if (packed) {
      // Store the packed stream and mark the record, whatever the packer would choose.
      std::vector<uint8_t> stream = PackStream(bytes.data(), bytes.size(), PackFilter::kNone);
      entries[0].bytes = stream;
      ASSERT_TRUE(BuildArchive(entries, &archive, nullptr));
      archive[4 + 3] |= 0x10;  // flags of record 0: bit 28
    }
    std::ofstream("stash.pak", std::ios::binary).write(reinterpret_cast<const char*>(archive.data()),
                                                        std::streamsize(archive.size()));
  }
  fs::path dir_, old_;
};

// Loads an asset as the driver does: pictures through Get, clips through the
// constructor that ends the program on a damaged clip.
void LoadLikeTheDriver(const char* name) {
  std::fflush(stdout);
  dup2(2, 1);
  AssetTable table("stash.pak");
  std::string n = name;
  if (n.size() > 4 && n.substr(n.size() - 4) == ".fat") {
    auto* bytes = static_cast<const uint8_t*>(table.Get(name));
    Clip clip(bytes, table.GetSize(name), name);
    clip.DecodeFrame(0);
  } else {
    table.Get(name);
  }
  std::fflush(stdout);
  std::exit(0);
}

// Every saved failing input of a reader, as an asset of that kind, plain and packed:
// loaded, or one line naming the asset and exit code -1.
TEST_F(DamagedAssetTest, SavedInputsEndWithOneLineNamingTheAsset) {
  const struct {
    const char* target;
    const char* name;
    const char* output;  // the whole output: the archive's line, then at most one error line
  } kinds[] = {
      {"tga", "pic.tga",
       "^Loading \\[PIC.TGA\\]\n(Error, damaged asset 'PIC.TGA': [^\n]*\n|"
       "Error, unsupported TGA type!\\(bitdepth problem\\)\n)?$"},
      {"s3t", "pic.s3t", "^Loading \\[PIC.S3T\\]\n(Error, damaged asset 'PIC.S3T': [^\n]*\n)?$"},
      // libjpeg's own warnings go to standard error (unbuffered, so they come first).
      {"jpeg", "pic.jpg",
       "^(Corrupt JPEG data[^\n]*\n)*Loading \\[PIC.JPG\\]\n(Error, damaged asset 'PIC.JPG': [^\n]*\n)?$"},
      {"clip", "s01.fat", "^Loading \\[S01.FAT\\]\n('s01.fat' damaged clip: [^\n]*\n)?$"},
  };
  for (const auto& kind : kinds) {
    for (const fs::path& file : Regressions(kind.target)) {
      std::vector<uint8_t> bytes = ReadFile(file);
      for (bool packed : {false, true}) {
        SCOPED_TRACE(file.string() + (packed ? " packed" : " plain"));
        WriteStash(kind.name, bytes, packed);
        EXPECT_EXIT(LoadLikeTheDriver(kind.name), LoadedOrEndedWithMinusOne, kind.output);
      }
    }
  }
}

// One damaged input of each kind ends the program with its one line and -1.
TEST_F(DamagedAssetTest, EachKindEndsWithItsLine) {
  std::vector<uint8_t> clipHeader{16, 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0};  // data ends early
  std::vector<uint8_t> jpegHead{0xFF, 0xD8, 0xFF, 0xE0, 0, 16};                  // ends inside a marker
  std::vector<uint8_t> s3t(16 + 8, 0);
  s3t[4] = 8, s3t[8] = 8, s3t[12] = 4;  // four blocks promised, one present
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool packed;
    const char* line;
  } cases[] = {
      {"s02.fat", clipHeader, false, "^Loading \\[S02.FAT\\]\n's02.fat' damaged clip: frame data ends early[^\n]*\n$"},
      {"s02.fat", clipHeader, true, "^Loading \\[S02.FAT\\]\n's02.fat' damaged clip: [^\n]*\n$"},
      {"disc.jpg", jpegHead, false, "Error, damaged asset 'DISC.JPG': [^\n]*\n$"},
      {"tex.s3t", s3t, true, "Error, damaged asset 'TEX.S3T': S3T file shorter than its blocks\n$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStash(c.name, c.bytes, c.packed);
    EXPECT_EXIT(LoadLikeTheDriver(c.name), ::testing::ExitedWithCode(255), c.line);
  }
}

}  // namespace
