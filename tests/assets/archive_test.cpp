// Archive lookups and the asset table, on archives and loose files in a scratch
// directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "assets/archive.h"
#include "assets/asset_table.h"
#include "assets/image_codecs.h"
#include "assets/pack.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One table entry plus its data, written without the checks WriteArchive makes, so tests can build
// duplicates, odd flags and damaged entries.
struct Record {
  uint32_t flags;
  std::string name;
  Bytes data;
};

// Writes the low byte first whatever the host's byte order: 500 becomes F4 01 00 00.
void Append32(Bytes* b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b->push_back(uint8_t(v >> (8 * k)));
}

// An archive written record by record: every given record, then (when terminate) one
// blank final record, which is never searched.
Bytes RawArchive(const std::vector<Record>& records, bool terminate = true) {
  const uint32_t n = uint32_t(records.size() + (terminate ? 1 : 0));
  Bytes out;
  Append32(&out, n);
  // Data starts after the 4-byte count and the table. A record takes 32 bytes: three 32-bit fields
  // and a 20-byte name. With two records the first data offset is 68.
  uint32_t offset = 4 + 32 * n;
  for (const Record& r : records) {
    Append32(&out, r.flags);
    Append32(&out, offset);
    Append32(&out, uint32_t(r.data.size()));
    // Shorter names are padded with zeros, longer ones are cut at 20 bytes, and a name of exactly
    // 20 gets no terminating zero.
    char name[20] = {};
    std::memcpy(name, r.name.data(), std::min<size_t>(r.name.size(), 20));
    out.insert(out.end(), name, name + 20);
    offset += uint32_t(r.data.size());
  }
  // The blank record belongs to the table, so it has to be written before any data; n and the
  // offsets already allow for it.
  if (terminate) out.insert(out.end(), 32, 0);
  for (const Record& r : records) out.insert(out.end(), r.data.begin(), r.data.end());
  return out;
}

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Gives each test an empty scratch directory as its working directory, so plain names such as
// stash.pak and the loose files cannot meet those of another test.
class AssetsDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it made.
    char tmpl[] = "/tmp/quorvelle-assets-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // Returns to the old directory first, so that the process is not standing in the directory it
    // removes.
    ASSERT_EQ(chdir(old_), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // A failed ASSERT leaves just this helper, not the calling test, but it still marks the test as
  // failed.
  static void Write(const char* name, const Bytes& bytes) {
    FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  // Reads a name through a fresh Archive; the bytes, or "<missing>"/"<damaged>".
  static std::string ReadAll(Archive& a, const char* name) {
    uint8_t* data = nullptr;
    size_t size = 0;
    std::string error;
    ArchiveReadStatus s = a.ReadChecked(name, &data, &size, &error);
    if (s == ArchiveReadStatus::kMissing) return "<missing>";
    if (s == ArchiveReadStatus::kDamaged) return "<damaged>";
    // Built from the pointer and the size, so zero bytes inside the data survive. The buffer is
    // the caller's to free.
    std::string out(reinterpret_cast<char*>(data), size);
    std::free(data);
    return out;
  }
  std::string dir_;
  char old_[4096];
};

using ArchiveTest = AssetsDir;

TEST_F(ArchiveTest, LookupsFoldCaseServeNMinusOneAndFallBackToLooseFiles) {
  // 28 is the text's length without its terminating zero.
  Bytes packed = PackEntry(reinterpret_cast<const uint8_t*>("packed packed packed packed!"), 28);
  // Six records without the blank one, which makes LAST.FAT the final record and leaves five that
  // can be found. 0x10000000 marks a packed entry, and 0x0FFFFFFF sets all the bits below it to
  // show that they do not.
  Write("stash.pak", RawArchive({{0, "ALPHA.FAT", Text("alpha")},
                                 {0, "beta.fat", Text("beta")},
                                 {0, "Alpha.fat", Text("second alpha")},
                                 {0x10000000, "PACKED.BIN", packed},
                                 {0x0FFFFFFF, "LOWBITS.BIN", Text("plain")},
                                 {0, "LAST.FAT", Text("never served")}},
                                /*terminate=*/false));
  // Same name as the unsearched record but different text, so the result tells which of the two
  // was served.
  Write("LAST.FAT", Text("loose last"));
  Write("loose.fat", Text("loose"));
  Archive a;
  ASSERT_EQ(a.Open("stash.pak"), 0);
  EXPECT_EQ(a.SearchableCount(), 5);
  struct Case {
    const char* request;
    const char* expected;
  } cases[] = {
      {"alpha.fat", "alpha"},          // lower case finds upper case; the earlier duplicate wins
      {"BETA.FAT", "beta"},            // upper case finds lower case
      {"packed.bin", "packed packed packed packed!"},
      {"lowbits.bin", "plain"},        // lower 28 flag bits do not mark packing
      {"LAST.FAT", "loose last"},      // the last record is never searched
      {"loose.fat", "loose"},
      {"nowhere.fat", "<missing>"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAll(a, c.request), c.expected) << c.request;
  // The size reported is that of the packed bytes in the archive, not the 28 bytes they unpack to.
  EXPECT_EQ(a.EntrySize("packed.bin"), packed.size());
  // LAST.FAT is in the file and also exists loose, yet its entry size is 0: the call reports on
  // searchable records alone.
  EXPECT_EQ(a.EntrySize("last.fat"), 0u);

  testing::internal::CaptureStdout();
  ReadAll(a, "packed.bin");
  ReadAll(a, "loose.fat");
  // Reading from the archive prints a line and reading a loose file prints none, so the output
  // shows where the bytes came from.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loading [PACKED.BIN]\n");
}

TEST_F(ArchiveTest, ArchivesOfZeroOrOneRecordServeNothing) {
  for (int records : {0, 1}) {
    // The one-record case is a single blank record, the zero case just a count of 0. Both open
    // successfully but leave nothing to search.
    Bytes raw = records ? RawArchive({}, true) : Bytes{0, 0, 0, 0};
    Write("stash.pak", raw);
    Write("a.fat", Text("loose a"));
    Archive a;
    ASSERT_EQ(a.Open("stash.pak"), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadAll(a, "a.fat"), "loose a");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
  Archive missing;
  // A missing archive gives -1, and the same object can still read loose files afterwards.
  EXPECT_EQ(missing.Open("no-such.pak"), -1);
  EXPECT_EQ(ReadAll(missing, "a.fat"), "loose a");
}

TEST_F(ArchiveTest, WriterRoundTripsThroughTheReader) {
  // The last field asks for packing. The inputs cover data that shrinks well, noise that does not,
  // an entry stored on request and an empty one. The noise generator has a fixed seed, so each run
  // packs the same bytes.
  std::vector<ArchiveInput> inputs = {
      {"S01.FAT", Bytes(50000, 7), true},
      {"noise.bin", [] { std::mt19937 rng(5); Bytes b; for (int i = 0; i < 3000; ++i) b.push_back(uint8_t(rng())); return b; }(), true},
      {"plain.txt", Text("stored as is"), false},
      {"empty", Bytes(), true},
  };
  std::string error;
  ASSERT_TRUE(WriteArchive("stash.pak", inputs, &error)) << error;
  Archive a;
  ASSERT_EQ(a.Open("stash.pak"), 0);
  // All four inputs are searchable although a reader skips the final record, so the writer has to
  // add a record of its own after them.
  EXPECT_EQ(a.SearchableCount(), 4);
  EXPECT_TRUE(a.FindEntry("s01.fat")->flags & kArchivePackedFlags);
  // 50000 equal bytes must pack to under 1000, which shows that the entry was really stored
  // packed.
  EXPECT_LT(a.EntrySize("s01.fat"), 1000u);
  EXPECT_FALSE(a.FindEntry("noise.bin")->flags & kArchivePackedFlags);  // packing did not help
  EXPECT_FALSE(a.FindEntry("plain.txt")->flags & kArchivePackedFlags);
  testing::internal::CaptureStdout();
  for (const ArchiveInput& in : inputs)
    EXPECT_EQ(ReadAll(a, in.name.c_str()), std::string(in.bytes.begin(), in.bytes.end())) << in.name;
  testing::internal::GetCapturedStdout();

  // The name has exactly 20 characters, which would fill the name field and leave no room for a
  // terminating zero.
  EXPECT_FALSE(WriteArchive("x.pak", {{"a-name-of-twenty-chr", Bytes(1), true}}, &error));
  // 100 inputs and the extra final record would make 101, a count that Open rejects as damaged in
  // the next test.
  EXPECT_FALSE(WriteArchive("x.pak", std::vector<ArchiveInput>(100, {"a", Bytes(1), true}), &error));
  EXPECT_FALSE(WriteArchive("/no/such/dir/x.pak", inputs, &error));
}

TEST_F(ArchiveTest, RejectsDamagedArchivesAndEntries) {
  // More than 100 records, and a table shorter than declared: the archive is damaged.
  Bytes tooMany;
  Append32(&tooMany, 101);
  // The table is given its full length of 3236 bytes, so the record count is the one thing wrong
  // with this file.
  tooMany.resize(4 + 32 * 101, 0);
  Write("many.pak", tooMany);
  Bytes shortTable = RawArchive({{0, "A", Text("a")}});
  // Two records, the blank one included, need 68 bytes of count and table; 40 cuts into the second
  // record.
  shortTable.resize(40);
  Write("short.pak", shortTable);
  Write("tiny.pak", Bytes{1, 0});
  for (const char* path : {"many.pak", "short.pak", "tiny.pak"}) {
    Archive a;
    // Damage gives -2, apart from the -1 of a file that cannot be found, and leaves nothing
    // searchable.
    EXPECT_EQ(a.Open(path), -2) << path;
    EXPECT_NE(a.LastError().find(path), std::string::npos);
    EXPECT_EQ(a.SearchableCount(), 0);
  }
  // Entries past the end of the file and packed entries that are malformed.
  Bytes past = RawArchive({{0x10000000, "BAD.BIN", Bytes{0x05, 0, 0, 0, 0x01, 0x41}},
                           {0, "PAST.FAT", Text("0123456789")}});
  // PAST.FAT's data comes last, so the cut leaves it 7 of its 10 bytes and does not touch BAD.BIN.
  past.resize(past.size() - 3);
  Write("stash.pak", past);
  Archive a;
  // Opening succeeds because the table itself is whole; damage to a single entry shows up when
  // that entry is read.
  ASSERT_EQ(a.Open("stash.pak"), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReadAll(a, "past.fat"), "<damaged>");
  EXPECT_EQ(ReadAll(a, "bad.bin"), "<damaged>");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(a.Read("past.fat"), nullptr);
  EXPECT_NE(a.LastError().find("past.fat"), std::string::npos);
}

using AssetTableTest = AssetsDir;

// A 4 x 4 picture of one colour, encoded as S3T. The Bitmap can be freed at once because the
// encoded bytes are a separate vector.
Bytes S3tOf(uint32_t colour) {
  Bitmap* b = BitmapAllocate(4, 4);
  for (int i = 0; i < 16; ++i) b->Pixels()[i] = colour;
  Bytes f = EncodeS3t(b);
  BitmapFree(b);
  return f;
}

TEST_F(AssetTableTest, LoadsOnceAndServesPicturesAndRawBytes) {
  uint32_t px[4] = {0x112233, 0x445566, 0x778899, 0xAABBCC};
  std::vector<ArchiveInput> inputs = {
      {"S01.FAT", Text("clip bytes"), true},
      {"font.tga", EncodeTga(px, 2, 2), true},
      {"disc.jpg", EncodeJpeg(px, 2, 2, 90), false},
      {"PIC.S3T", S3tOf(0xF80000), true},
      {"x.jpeg", Text("four-letter extension"), false},
      {"ab", Text("short name"), false},
  };
  std::string error;
  ASSERT_TRUE(WriteArchive("stash.pak", inputs, &error)) << error;
  // Capturing starts before the table is built, so the comparison further down covers everything
  // printed from the construction on.
  testing::internal::CaptureStdout();
  AssetTable t("stash.pak");
  void* clip = t.Get("s01.fat");
  // The same pointer for another spelling proves that names fold case and that the second request
  // did not load again.
  EXPECT_EQ(t.Get("S01.FAT"), clip);
  EXPECT_EQ(std::memcmp(clip, "clip bytes", 10), 0);
  EXPECT_EQ(t.GetSize("s01.fat"), 10u);
  auto* font = static_cast<Bitmap*>(t.Get("FONT.TGA"));
  EXPECT_EQ(font->bitsPerPixel, 32);
  EXPECT_EQ(font->width, 2);
  EXPECT_EQ(font->Pixels()[3], 0xAABBCCu);
  // Just the width is checked here, since JPEG is lossy and the pixel values need not come back
  // exactly.
  EXPECT_EQ(static_cast<Bitmap*>(t.Get("disc.jpg"))->width, 2);
  // An extension of four letters is not treated as a picture, so the bytes come back raw; so do
  // those of a name without an extension.
  EXPECT_EQ(std::memcmp(t.Get("x.jpeg"), "four", 4), 0);
  EXPECT_EQ(std::memcmp(t.Get("ab"), "short", 5), 0);

  // .TGA served from the .S3T: both names, one Bitmap, one read.
  auto* pic = static_cast<Bitmap*>(t.Get("pic.tga"));
  EXPECT_EQ(pic->Pixels()[0], 0xF80000u);
  int before = t.Count();
  EXPECT_EQ(t.Get("pic.s3t"), pic);
  EXPECT_EQ(t.Count(), before);
  // One line per asset, though S01.FAT was requested twice and PIC.S3T under two names. A repeated
  // load would add a line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Loading [S01.FAT]\nLoading [FONT.TGA]\nLoading [DISC.JPG]\nLoading [X.JPEG]\n"
            "Loading [AB]\nLoading [PIC.S3T]\n");
  EXPECT_EQ(t.ArchiveEntrySize("x.jpeg"), 21u);
}

TEST_F(AssetTableTest, PutUnloadAndUnpackInPlace) {
  Write("a.fat", Text("first"));
  Bytes packed = PackEntry(reinterpret_cast<const uint8_t*>("unpacked here, unpacked here"), 28);
  Write("p.bin", packed);
  Write("pair.s3t", S3tOf(0x07FC00));
  // No such archive exists here, so the table works from the loose files.
  AssetTable t("none.pak");
  void* a = t.Get("a.fat");
  int count = t.Count();

  // Allocated with malloc because the table takes the pointer over and releases it in Unload.
  void* mine = std::malloc(8);
  t.Put("A.FAT", mine, 8);  // present: replaced, no new slot
  EXPECT_EQ(t.Count(), count);
  EXPECT_EQ(t.Get("a.fat"), mine);
  std::free(a);  // the table neither releases nor returns the old pointer
  void* other = std::malloc(4);
  t.Put("new.tex", other);
  EXPECT_EQ(t.Count(), count + 1);
  EXPECT_STREQ(t.SlotName(t.Find("new.tex")), "NEW.TEX");

  t.Unload("a.fat");  // releases mine; the next request loads the file again
  EXPECT_EQ(t.Find("a.fat"), -1);
  // new.tex took slot `count`. Unload retires a.fat's old slot without handing it out again, so
  // the reload lands in slot count + 1.
  int slot = t.FindOrLoad("a.fat");
  EXPECT_EQ(slot, count + 1);
  EXPECT_EQ(std::memcmp(t.SlotData(slot), "first", 5), 0);

  t.Get("pair.tga");
  t.Unload("pair.s3t");  // both names of the pair are retired together
  EXPECT_EQ(t.Find("pair.tga"), -1);
  EXPECT_EQ(t.Find("pair.s3t"), -1);

  // p.bin was loaded as packed bytes. Unpacking replaces both data and size under the same name,
  // so the next Get returns the 28 bytes of text.
  t.UnpackInPlace("p.bin");
  EXPECT_EQ(t.GetSize("p.bin"), 28u);
  EXPECT_EQ(std::memcmp(t.Get("p.bin"), "unpacked here, unpacked here", 28), 0);
}

// The table's fatal paths print one line on standard output and exit with -1.
#define EXPECT_TABLE_EXIT(statement, regex)                                       \
  EXPECT_EXIT(                                                                    \
      {                                                                           \
        std::fflush(stdout);                                                      \
        dup2(2, 1);                                                               \
        statement;                                                                \
      },                                                                          \
      ::testing::ExitedWithCode(255), regex)

// Each case runs in a child process, because the table ends the program. Exit code -1 arrives as
// 255, its low eight bits. The macro sends standard output to standard error, since EXPECT_EXIT
// matches its pattern against the latter.
TEST_F(AssetTableTest, MissingAndDamagedAssetsEndTheProgram) {
  // In this style the child starts the test binary afresh and runs the test from its beginning, so
  // it writes the files below again before reaching its own statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Write("bad.tga", Bytes(30, 0));                   // 0-bit depth
  // A 2 x 2 picture at 32 bits needs 16 bytes and 64 follow the header, so the depth is refused,
  // not the length.
  Write("deep.tga", [] { Bytes b(18 + 64, 0); b[12] = 2; b[14] = 2; b[16] = 32; return b; }());
  // A 2 x 2 picture at 24 bits needs 12 bytes but 5 follow the header, so here it is the length
  // that fails.
  Write("short.tga", [] { Bytes b(18 + 5, 0); b[12] = 2; b[14] = 2; b[16] = 24; return b; }());
  Write("dry.jpg", Bytes{0xFF, 0xD8, 0xFF});
  Write("bad.s3t", Bytes(10, 0));
  Write("bad.bin", Bytes{0x05, 0, 0, 0, 0x90, 0x41});
  Bytes tooMany;
  Append32(&tooMany, 500);
  Write("many.pak", tooMany);
  Bytes past = RawArchive({{0, "PAST.FAT", Text("0123456789")}});
  past.resize(past.size() - 3);
  Write("stash.pak", past);

  // The pattern is anchored at both ends, so this line must be the whole output; it also shows the
  // name in upper case.
  EXPECT_TABLE_EXIT(AssetTable("stash.pak").Get("nothing.fat"), "^'NOTHING.FAT'file not included exit\n$");
  EXPECT_TABLE_EXIT(AssetTable("stash.pak").Get("gone.tga"), "'GONE.TGA'file not included exit");
  // The Archive reports such an entry as damaged and carries on, whereas the table ends the
  // program.
  EXPECT_TABLE_EXIT(AssetTable("stash.pak").Get("past.fat"), "Error, damaged asset 'PAST.FAT': entry reaches past the end");
  EXPECT_TABLE_EXIT(AssetTable("x.pak").Get("deep.tga"), "Error, unsupported TGA type!\\(bitdepth problem\\)");
  EXPECT_TABLE_EXIT(AssetTable("x.pak").Get("bad.tga"), "unsupported TGA type");
  EXPECT_TABLE_EXIT(AssetTable("x.pak").Get("short.tga"), "damaged asset 'SHORT.TGA': TGA file shorter");
  EXPECT_TABLE_EXIT(AssetTable("x.pak").Get("dry.jpg"), "damaged asset 'DRY.JPG'");
  EXPECT_TABLE_EXIT(AssetTable("x.pak").Get("bad.s3t"), "damaged asset 'BAD.S3T'");
  EXPECT_TABLE_EXIT(AssetTable("x.pak").UnpackInPlace("bad.bin"), "damaged asset 'BAD.BIN': packed stream");
  // Here the constructor itself exits; no asset is requested.
  EXPECT_TABLE_EXIT(AssetTable("many.pak"), "damaged archive many.pak: declares 500 records");
  EXPECT_TABLE_EXIT(AssetTable("x.pak").Get(std::string(60, 'n').c_str()), "longer than 47 characters");
  // The 60-character name above and this one of 200 are refused with different messages, so both
  // limits are exercised.
  EXPECT_TABLE_EXIT(AssetTable("x.pak").Get(std::string(200, 'n').c_str()), "name too long");
  // Stores kSlots + 1 entries under distinct names, since a repeated name would replace its slot
  // and never fill the table. They can share one static cell because nothing is unloaded.
  EXPECT_TABLE_EXIT(
      {
        AssetTable t("x.pak");
        static char cell;
        for (int k = 0; k <= AssetTable::kSlots; ++k) t.Put(("n" + std::to_string(k)).c_str(), &cell);
      },
      "the asset table is full");
}

}  // namespace
