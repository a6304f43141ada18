// Packed streams: the worked example, filters, edge symbols, malformed input, the
// table-driven decoder against the tree walk, and packer round trips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "assets/archive.h"
#include "assets/pack.h"
#include "assets/unpack.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Result {
  bool ok;
  Bytes bytes;
  std::string error;
};

Result Run(bool fast, const Bytes& s) {
  size_t n = 0;
  std::string error;
  uint8_t* out = fast ? UnpackEntry(s.data(), s.size(), &n, &error)
                      : UnpackEntryTreeWalk(s.data(), s.size(), &n, &error);
  Result r{out != nullptr, {}, error};
  if (out) r.bytes.assign(out, out + n);
  std::free(out);
  return r;
}

// Both decoders must agree; returns the table-driven one's result.
Result Unpack(const Bytes& s) {
  Result fast = Run(true, s), slow = Run(false, s);
  EXPECT_EQ(fast.ok, slow.ok) << "fast: " << fast.error << " / tree walk: " << slow.error;
  EXPECT_EQ(fast.bytes, slow.bytes);
  return fast;
}

// Hand-built packed stream: header, escape, table entries, end marker, bit stream.
struct StreamBuilder {
  Bytes s;
  uint8_t escape;
  uint64_t bitBuf = 0;
  int bitCount = 0;
  Bytes bits;

  StreamBuilder(uint32_t header, uint8_t esc) : escape(esc) {
    for (int k = 0; k < 4; ++k) s.push_back(uint8_t(header >> (8 * k)));
    s.push_back(esc);
  }
  StreamBuilder& Code(int symbol, int length, uint32_t code) {
    if (symbol == escape) {
      s.insert(s.end(), {escape, 0x80, 0x00});
    } else if (symbol >= 256) {
      s.insert(s.end(), {escape, uint8_t(symbol), uint8_t(symbol >> 8)});
    } else {
      s.push_back(uint8_t(symbol));
    }
    s.push_back(uint8_t(length));
    for (int k = 0; k < (length - 1) / 8 + 1; ++k) s.push_back(uint8_t(uint64_t(code) >> (8 * k)));
    return *this;
  }
  StreamBuilder& Bits(uint32_t value, int n) {
    for (int k = 0; k < n; ++k) {
      bitBuf |= uint64_t((value >> k) & 1) << bitCount;
      if (++bitCount == 8) bits.push_back(uint8_t(bitBuf)), bitBuf = 0, bitCount = 0;
    }
    return *this;
  }
  Bytes Build() const {
    Bytes out = s;
    out.insert(out.end(), {escape, 0xFF});
    out.insert(out.end(), bits.begin(), bits.end());
    if (bitCount) out.push_back(uint8_t(bitBuf));
    return out;
  }
};

// Every distinct byte of data gets an 8-bit code (its index), so the stream is plain.
Bytes LiteralStream(const Bytes& data, uint32_t flags) {
  std::vector<int> index(256, -1);
  StreamBuilder b(uint32_t(data.size()) | flags, 0x7F);
  int next = 0;
  for (uint8_t v : data)
    if (index[v] < 0) b.Code(v, 8, uint32_t(index[v] = next++));
  for (uint8_t v : data) b.Bits(uint32_t(index[v]), 8);
  return b.Build();
}

TEST(UnpackEntry, WorkedExampleGivesAbaccc) {
  Bytes s = {0x06, 0x00, 0x00, 0x00, 0x01, 0x41, 0x01, 0x00, 0x42, 0x02, 0x01, 0x01,
             0x01, 0x01, 0x02, 0x03, 0x01, 0xFF, 0xF2, 0xD0, 0x00, 0x00, 0x00};
  Result r = Unpack(s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "ABACCC");
}

TEST(UnpackEntry, DeltaFilters) {
  struct Case {
    uint32_t flags;
    Bytes decoded, expected;
  } cases[] = {
      {kPackStride3Filter, {0x10, 0x20, 0x30, 0x01, 0x02, 0x03}, {0x10, 0x20, 0x30, 0x11, 0x22, 0x33}},
      {kPackStride1Filter, {0x05, 0x01, 0x01, 0x01}, {0x05, 0x06, 0x07, 0x08}},
      {kPackStride1Filter | kPackStride3Filter, {0x10, 0x20, 0x30, 0x01, 0x02, 0x03},
       {0x10, 0x20, 0x30, 0x11, 0x22, 0x33}},
      {0, {0x05, 0x01, 0x01, 0x01}, {0x05, 0x01, 0x01, 0x01}},
      {kPackStride1Filter, {0xFF, 0x02}, {0xFF, 0x01}},  // sums wrap modulo 256
  };
  for (const Case& c : cases) {
    Result r = Unpack(LiteralStream(c.decoded, c.flags));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes, c.expected) << "flags " << std::hex << c.flags;
  }
}

TEST(UnpackEntry, EdgeSymbols) {
  // Distance-1 copy repeats the previous byte; A = 0, copy258 = 10, run257 = 11.
  {
    StreamBuilder b(6, 0x01);
    b.Code('A', 1, 0).Code(258, 2, 1).Code(257, 2, 3);
    b.Bits(0, 1).Bits(1, 2).Bits(1, 8).Bits(5, 8);
    Result r = Unpack(b.Build());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes, Bytes(6, 'A'));
  }
  // Long copy (symbol 256) with overlap: "AB" then copy distance 2 length 4.
  {
    StreamBuilder b(6, 0x01);
    b.Code('A', 2, 0).Code('B', 2, 2).Code(256, 1, 1);
    b.Bits(0, 2).Bits(2, 2).Bits(1, 1).Bits(2, 16).Bits(4, 16);
    Result r = Unpack(b.Build());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "ABABAB");
  }
  // Run with count 0 writes nothing; a symbol above 258 writes nothing.
  {
    StreamBuilder b(2, 0x01);
    b.Code('Z', 2, 0).Code(257, 2, 2).Code(300, 1, 1);
    b.Bits(2, 2).Bits('Q', 8).Bits(0, 24).Bits(1, 1).Bits(0, 2).Bits(0, 2);
    Result r = Unpack(b.Build());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "ZZ");
  }
  // E, 80 00 defines the literal byte E itself.
  {
    StreamBuilder b(3, 0x41);
    b.Code(0x41, 1, 0).Code('B', 1, 1);
    b.Bits(0, 1).Bits(1, 1).Bits(0, 1);
    Bytes s = b.Build();
    ASSERT_EQ(s[5], 0x41);
    ASSERT_EQ(s[6], 0x80);
    Result r = Unpack(s);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "ABA");
  }
  // One entry of length 0: the byte fills the whole size without a single bit.
  {
    StreamBuilder b(1000, 0x01);
    b.Code(0x99, 0, 0);
    Result r = Unpack(b.Build());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes, Bytes(1000, 0x99));
  }
  // A code longer than the lookup table's reach (20 bits) still decodes.
  {
    StreamBuilder b(3, 0x01);
    b.Code('X', 1, 0).Code('Y', 20, 0xFFFFF).Code('W', 20, 0x7FFFF);
    b.Bits(0xFFFFF, 20).Bits(0, 1).Bits(0x7FFFF, 20);
    Result r = Unpack(b.Build());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "YXW");
  }
  // Literals decode in pairs; the last one must not take a partner from the zero bits
  // past the end of the stream (P = eight 1 bits, Z = four 0 bits).
  for (uint32_t size : {1u, 2u}) {
    StreamBuilder b(size, 0x01);
    b.Code('P', 8, 0xFF).Code('Z', 4, 0x0);
    for (uint32_t k = 0; k < size; ++k) b.Bits(0xFF, 8);
    Result r = Unpack(b.Build());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes, Bytes(size, 'P'));
  }
  // Size 0 needs no bit stream at all.
  {
    StreamBuilder b(0, 0x01);
    Result r = Unpack(b.Build());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.bytes.empty());
  }
}

TEST(UnpackEntry, RejectsMalformedStreams) {
  auto tooManyNodes = [] {
    StreamBuilder b(1, 0x01);
    for (uint32_t k = 0; k < 64; ++k) b.Code(k + 2, 32, k);  // 64 paths of 32 bits
    return b.Build();
  };
  auto basic = [](uint32_t size) {
    StreamBuilder b(size, 0x01);
    b.Code('A', 2, 0).Code(258, 2, 1).Code(257, 2, 2).Code(256, 2, 3);
    return b;
  };
  struct Case {
    const char* what;
    Bytes stream;
  } cases[] = {
      {"shorter than the header", {0x01, 0x00, 0x00}},
      {"escape byte 128", [] { Bytes s = LiteralStream({1, 2}, 0); s[4] = 0x80; return s; }()},
      {"no end marker", {0x01, 0x00, 0x00, 0x00, 0x01, 0x41, 0x01, 0x00}},
      {"entry cut short", {0x01, 0x00, 0x00, 0x00, 0x01, 0x41, 0x09, 0x00}},
      {"code longer than 32 bits", StreamBuilder(1, 1).Code('A', 33, 0).Build()},
      {"more than 1000 nodes", tooManyNodes()},
      {"bits lead to an absent child", StreamBuilder(2, 1).Code('A', 2, 0).Bits(0, 2).Bits(1, 2).Build()},
      {"empty table", StreamBuilder(1, 1).Bits(0, 8).Build()},
      {"distance 0", basic(4).Bits(0, 2).Bits(1, 2).Bits(0, 8).Bits(2, 8).Build()},
      {"distance before start", basic(4).Bits(0, 2).Bits(1, 2).Bits(2, 8).Bits(2, 8).Build()},
      {"copy past the size", basic(4).Bits(0, 2).Bits(1, 2).Bits(1, 8).Bits(9, 8).Build()},
      {"long copy past the size", basic(4).Bits(0, 2).Bits(3, 2).Bits(1, 16).Bits(9, 16).Build()},
      {"run past the size", basic(4).Bits(2, 2).Bits(7, 8).Bits(5, 24).Build()},
      {"bit stream ends early", basic(40).Bits(0, 2).Bits(0, 2).Build()},
      {"bit stream ends inside a field", basic(40).Bits(0, 2).Bits(2, 2).Bits(7, 8).Build()},
      {"root leaf that writes nothing", StreamBuilder(5, 1).Code(300, 0, 0).Build()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Unpack(c.stream);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
  }
}

// Random tables and bit streams, and damaged packer output: the table-driven decoder
// must give exactly what the tree walk gives, failures included.
TEST(UnpackEntry, TableDecoderMatchesTreeWalk) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 400; ++round) {
    StreamBuilder b(rng() % 3000 | (rng() % 4 == 0 ? kPackStride3Filter : 0), uint8_t(rng() % 128));
    // Random prefix-free code: Huffman lengths of random frequencies via the packer is
    // overkill here; assign canonical codes to random lengths that satisfy Kraft.
    int symbols = 1 + int(rng() % 40);
    std::vector<int> lengths;
    double kraft = 0;
    for (int k = 0; k < symbols; ++k) {
      int len = 1 + int(rng() % 24);
      if (kraft + std::ldexp(1.0, -len) > 1.0) continue;
      kraft += std::ldexp(1.0, -len);
      lengths.push_back(len);
    }
    std::sort(lengths.begin(), lengths.end());
    uint32_t code = 0;
    int prevLen = lengths.empty() ? 0 : lengths[0];
    for (size_t k = 0; k < lengths.size(); ++k) {
      code <<= (lengths[k] - prevLen);
      prevLen = lengths[k];
      uint32_t rev = 0;
      for (int j = 0; j < lengths[k]; ++j) rev |= ((code >> (lengths[k] - 1 - j)) & 1u) << j;
      int pick = int(rng() % 10);
      int symbol = pick < 6 ? int(rng() % 256) : pick < 9 ? 256 + int(rng() % 3) : 259 + int(rng() % 100);
      if ((symbol & 0xFF) == 0xFF && symbol >= 256) symbol = 256;
      b.Code(symbol, lengths[k], rev);
      ++code;
    }
    int bitBytes = int(rng() % 2000);
    for (int k = 0; k < bitBytes; ++k) b.Bits(rng() & 0xFF, 8);
    Unpack(b.Build());
  }
  // Packer output with flipped bytes.
  Bytes data;
  for (int k = 0; k < 20000; ++k) data.push_back(uint8_t((k / 7) ^ (k % 13 == 0 ? rng() : 0)));
  Bytes packed = PackEntry(data.data(), data.size());
  for (int round = 0; round < 300; ++round) {
    Bytes s = packed;
    for (int f = 0; f < 3; ++f) s[rng() % s.size()] ^= uint8_t(1 + rng() % 255);
    if (round % 3 == 0) s.resize(rng() % s.size());
    Unpack(s);
  }
}

// Short literal codes decode several to a lookup: outputs of every length around a
// group's size, and every packed entry of the default show, against the tree walk.
TEST(UnpackEntry, GroupedLiteralsMatchTreeWalk) {
  std::mt19937 rng(99);
  for (size_t size = 0; size < 40; ++size) {
    Bytes data(size);
    for (uint8_t& v : data) v = uint8_t(rng() % 100 < 80 ? 0 : rng() % 4);
    Result r = Unpack(PackStream(data.data(), data.size(), PackFilter::kNone));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes, data) << "size " << size;
  }
  Archive archive;
  ASSERT_EQ(archive.Open(QUORVELLE_SHOW_DIR "/stash.pak"), 0) << "the default show is built with the project";
  int packed = 0;
  for (int k = 0; k < archive.SearchableCount(); ++k) {
    if (!(archive.Record(k)->flags & kArchivePackedFlags)) continue;
    SCOPED_TRACE(archive.Record(k)->name);
    Bytes stored;
    std::string error;
    ASSERT_TRUE(archive.ReadStored(k, &stored, &error)) << error;
    Result r = Unpack(stored);
    EXPECT_TRUE(r.ok) << r.error;
    ++packed;
  }
  EXPECT_GT(packed, 0);
}

Bytes Varied(const char* kind, size_t n) {
  std::mt19937 rng(7);
  Bytes d(n);
  std::string k = kind;
  for (size_t i = 0; i < n; ++i) {
    if (k == "zeros") d[i] = 0;
    else if (k == "random") d[i] = uint8_t(rng());
    else if (k == "text") d[i] = "the quick brown fox jumps over the lazy dog "[(i * 7 + i / 45) % 44];
    else if (k == "rgb gradient") d[i] = uint8_t((i / 3) % 640 * (i % 3 + 1) / 3 + (rng() % 3));
    else if (k == "16-bit ramp") d[i] = uint8_t(i % 2 ? (i / 2) >> 8 : (i / 2));
    else if (k == "all bytes") d[i] = uint8_t(i * 131 + i / 256);
    else if (k == "far repeats") d[i] = i < 70000 ? uint8_t(rng()) : d[i - 70000 + (i % 3)];
    else if (k == "window repeats") d[i] = i < 40000 ? uint8_t(rng() % 16) : d[i - 40000];
    else if (k == "runs") d[i] = uint8_t((i / 5000) * 37);
  }
  return d;
}

TEST(PackEntry, RoundTripsVariedData) {
  struct Case {
    const char* kind;
    size_t size;
  } cases[] = {{"zeros", 0},           {"zeros", 1},          {"zeros", 300000},
               {"random", 5000},       {"text", 100000},      {"rgb gradient", 120000},
               {"16-bit ramp", 90000}, {"all bytes", 70000},  {"far repeats", 150000},
               {"window repeats", 200000}, {"runs", 60000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.size));
    Bytes data = Varied(c.kind, c.size);
    size_t best = SIZE_MAX;
    for (PackFilter f : {PackFilter::kNone, PackFilter::kStride1, PackFilter::kStride3}) {
      Bytes s = PackStream(data.data(), data.size(), f);
      Result r = Unpack(s);
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.bytes, data);
      best = std::min(best, s.size());
    }
    Bytes packed = PackEntry(data.data(), data.size());
    EXPECT_EQ(packed.size(), best);  // the smallest of the three filters
    EXPECT_EQ(Unpack(packed).bytes, data);
    // Random bytes and repeats beyond the 65535-byte reach do not pack.
    const std::string kind = c.kind;
    if (kind != "random" && kind != "far repeats" && c.size > 1000) {
      EXPECT_TRUE(PackHelps(packed, data.size()));
    }
  }
}

TEST(PackEntry, RandomDataDoesNotHelpAndLongRunsUseFewBytes) {
  Bytes random = Varied("random", 4096);
  EXPECT_FALSE(PackHelps(PackEntry(random.data(), random.size()), random.size()));
  Bytes zeros(17'000'000, 0);  // longer than one run count (2^24 - 1)
  Bytes packed = PackEntry(zeros.data(), zeros.size());
  EXPECT_LT(packed.size(), 64u);
  EXPECT_EQ(Unpack(packed).bytes, zeros);
}

}  // namespace
