// Replays every input the fuzzers once failed on (fuzz/regressions/<target>/*) and
// every seed through the fuzzing entries, and feeds damaged pictures, clips and packed
// streams to the asset table and the clip constructor: each must either load or end
// the program with one line naming the asset and exit code -1. Run under the
// sanitizer build, any out-of-bounds access or undefined behaviour fails here too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "assets/archive.h"
#include "assets/asset_table.h"
#include "assets/image_codecs.h"
#include "assets/unpack.h"
#include "common/bitmap.h"
#include "mesh/mesh.h"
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

const fs::path kRegressionRoot = QUORVELLE_FUZZ_REGRESSIONS;

// Saved inputs of a target, in name order.
std::vector<fs::path> Regressions(const std::string& target) {
  std::vector<fs::path> files;
  const fs::path dir = kRegressionRoot / target;
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Every folder under the regression root names a target and holds at least one
// saved input, and the replay below runs each file there: an input saved under a
// misspelt folder, or a root that moved, fails here instead of replaying nothing.
TEST(FuzzRegressions, EveryFolderIsATargetWithInputs) {
  ASSERT_TRUE(fs::is_directory(kRegressionRoot)) << kRegressionRoot;
  size_t files = 0, replayable = 0;
  for (const auto& e : fs::recursive_directory_iterator(kRegressionRoot))
    files += e.is_regular_file();
  for (const auto& e : fs::directory_iterator(kRegressionRoot)) {
    ASSERT_TRUE(e.is_directory()) << e.path() << ": only target folders belong here";
    const std::string name = e.path().filename().string();
    EXPECT_NE(FindFuzzTarget(name.c_str()), nullptr) << name << " is no fuzzing target";
    EXPECT_FALSE(Regressions(name).empty()) << name << " holds no saved input";
    replayable += Regressions(name).size();
  }
  EXPECT_GT(files, 0u);
  EXPECT_EQ(replayable, files) << "files below the target folders are not replayed";
}

class FuzzReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(FuzzReplay, SavedInputsRunClean) {
  const FuzzTarget* target = FindFuzzTarget(GetParam());
  ASSERT_NE(target, nullptr);
  for (const fs::path& file : Regressions(GetParam())) {
    SCOPED_TRACE(file.string());
    std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_EQ(bytes.size(), fs::file_size(file));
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
                         ::testing::Values("archive", "unpack", "tga", "s3t", "jpeg", "clip", "mesh", "stash",
                                           "fatclip", "render-args"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// What each seed decodes to through the reader itself, not the fuzzing entry (whose
// result is 0 whether or not the reader accepts): the sides a seed was made with,
// the unpacked length, the clip's frames, the archive's entries.
TEST(FuzzSeeds, EachSeedDecodesToWhatItWasMadeFrom) {
  const struct {
    const char* target;
    const char* name;
    size_t a, b, c;  // picture or clip: width, height (and frames); stream: length; archive: entries
  } cases[] = {
      {"tga", "rgb-top.tga", 8, 6, 0},         {"tga", "rgb-bottom.tga", 5, 3, 0},
      {"tga", "mapped.tga", 4, 3, 0},          {"s3t", "small.s3t", 8, 8, 0},
      {"s3t", "wide.s3t", 16, 4, 0},           {"jpeg", "q90.jpg", 16, 16, 0},
      {"jpeg", "q20-odd.jpg", 13, 7, 0},       {"unpack", "text-plain.pk", 600, 0, 0},
      {"unpack", "runs-stride1.pk", 3000, 0, 0}, {"unpack", "rgb-stride3.pk", 18 + 16 * 8 * 3, 0, 0},
      {"unpack", "empty.pk", 0, 0, 0},         {"clip", "two-frames.fat", 16, 8, 2},
      {"clip", "sharp.fat", 8, 16, 1},         {"archive", "mixed.pak", 5, 0, 0},
      {"archive", "empty.pak", 0, 0, 0},       {"mesh", "grid.mesh", 0, 0, 0},
      {"mesh", "revolved.mesh", 0, 0, 0},
  };
  size_t seen = 0;
  for (const char* reader : {"tga", "s3t", "jpeg", "unpack", "clip", "archive", "mesh"}) {
    for (const FuzzSeed& seed : MakeFuzzSeeds(reader)) {
      SCOPED_TRACE(seed.name);
      const auto* c = std::find_if(std::begin(cases), std::end(cases), [&](const auto& k) {
        return seed.name == k.name && std::string(k.target) == reader;
      });
      ASSERT_NE(c, std::end(cases)) << "a seed without an expected result";
      ++seen;
      const std::string target = c->target;
      const uint8_t* data = seed.bytes.data();
      const size_t size = seed.bytes.size();
      std::string why;
      if (target == "tga" || target == "s3t" || target == "jpeg") {
        Bitmap* b = target == "tga" ? DecodeTga(data, size, &why)
                    : target == "s3t" ? DecodeS3t(data, size, &why)
                                      : DecodeJpeg(data, size, &why);
        ASSERT_NE(b, nullptr) << why;
        EXPECT_EQ(size_t(b->width), c->a);
        EXPECT_EQ(size_t(b->height), c->b);
        BitmapFree(b);
      } else if (target == "unpack") {
        size_t length = 1;
        uint8_t* bytes = UnpackEntry(data, size, &length, &why);
        EXPECT_TRUE(bytes || c->a == 0) << why;
        EXPECT_EQ(length, c->a);
        std::free(bytes);
      } else if (target == "clip") {
        std::unique_ptr<Clip> clip = Clip::TryCreate(data, size, &why);
        ASSERT_NE(clip, nullptr) << why;
        EXPECT_EQ(size_t(clip->width), c->a);
        EXPECT_EQ(size_t(clip->height), c->b);
        EXPECT_EQ(size_t(clip->frameCount), c->c);
      } else if (target == "archive") {
        const fs::path path = fs::temp_directory_path() / ("quorvelle-seed-" + std::to_string(getpid()) + ".pak");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
        Archive archive;
        EXPECT_EQ(archive.Open(path.c_str()), 0) << archive.LastError();
        EXPECT_EQ(size_t(archive.SearchableCount()), c->a);
        fs::remove(path);
      } else {
        MeshTools tools;
        const auto* mesh = reinterpret_cast<const Mesh*>(data);
        const char* reason = nullptr;
        ASSERT_GE(size, 6u);
        EXPECT_EQ(tools.Size(mesh), size);
        EXPECT_TRUE(tools.Check(mesh, &reason)) << (reason ? reason : "");
      }
    }
  }
  EXPECT_EQ(seen, std::size(cases));
}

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
