// Picture decoders: S3T expansion, blends and block layout; TGA depths and row
// orders; JPEG through libjpeg; damaged files; encoder round trips.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "assets/image_codecs.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lets each decoder's raw result be released through BitmapFree on every way out of a test,
// including an ASSERT that returns early.
struct BitmapDeleter {
  void operator()(Bitmap* b) const { BitmapFree(b); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// Overwrites two bytes in place, low byte first, and never grows the buffer, so at + 2 must not
// exceed its size. Bits above the low 16 are dropped.
void Put16(Bytes* b, size_t at, uint32_t v) {
  uint8_t le[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::memcpy(b->data() + at, le, 2);
}
void Put32(Bytes* b, size_t at, uint32_t v) {
  uint8_t le[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::memcpy(b->data() + at, le, 4);
}

// Lays out a 16-byte header (bytes 0 to 3 stay zero, then width, height and block count) followed
// by 8 bytes per block. Nothing checks that the sizes agree with the blocks.
Bytes S3tFile(int w, int h, const std::vector<std::array<uint8_t, 8>>& blocks) {
  Bytes f(16);
  Put32(&f, 4, uint32_t(w));
  Put32(&f, 8, uint32_t(h));
  Put32(&f, 12, uint32_t(blocks.size()));
  for (const auto& b : blocks) f.insert(f.end(), b.begin(), b.end());
  return f;
}

// Each channel is an 8-bit window on the 16-bit word, so a neighbour's bits show up in its low
// end: red is c >> 8, green (c >> 3) & 0xFF, blue (c << 3) & 0xFF. For 0x07E0 that gives 0x07,
// 0xFC and 0x00.
TEST(S3t, ColourExpansion) {
  struct Case {
    uint16_t c;
    uint32_t rgb;
  } cases[] = {{0xFFFF, 0xFFFFF8}, {0xF800, 0xF80000}, {0x07E0, 0x07FC00}, {0x001F, 0x0003F8}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(S3tExpand(c.c), c.rgb) << std::hex << c.c;
}

// The blends step from the first colour towards the second by slightly less than one and two
// thirds. From 0 to 3 exact thirds would be 1 and 2, but 0 and 1 are expected; going down from 255
// to 0, the same shortfall leaves 170 and 85.
TEST(S3t, BlendsUseTruncatedConstants) {
  // Blue channel only: (c << 3) & 0xFF, so blue 0 and 31 expand to 0 and 248; use the
  // high byte (red) for exact 0..255 end values instead.
  struct Case {
    uint8_t a, b, p1, p2;
  } cases[] = {{0, 255, 84, 169}, {255, 0, 170, 85}, {0, 3, 0, 1}};
  for (const Case& c : cases) {
    // Entries run along the gradient: 0 and 3 are the end colours, 1 and 2 the blends between
    // them.
    uint32_t pal[4];
    S3tPalette(uint16_t(c.a << 8), uint16_t(c.b << 8), pal);
    EXPECT_EQ(pal[0] >> 16, c.a);
    EXPECT_EQ(pal[1] >> 16, c.p1);
    EXPECT_EQ(pal[2] >> 16, c.p2);
    EXPECT_EQ(pal[3] >> 16, c.b);
  }
}

TEST(S3t, BlockLayoutAndIndexOrder) {
  // 8x8 picture: block b has end colours whose red is 10*b and 10*b+200.
  std::vector<std::array<uint8_t, 8>> blocks;
  // The offset of 10 per block gives every block its own colours, so blocks decoded in the wrong
  // order fail. The largest red, 10 * 3 + 200 = 230, still fits the high byte.
  for (int b = 0; b < 4; ++b) {
    uint16_t a = uint16_t((10 * b) << 8), c = uint16_t((10 * b + 200) << 8);
    // Four index bytes come first, one per row from the top, then the two end colours, low byte
    // first. Each pixel takes two bits, the leftmost in the lowest: 0x1B is 00 01 10 11 in binary,
    // read from the right as 3, 2, 1, 0.
    blocks.push_back({0xE4, 0x00, 0xFF, 0x1B, uint8_t(a), uint8_t(a >> 8), uint8_t(c), uint8_t(c >> 8)});
  }
  Bytes f = S3tFile(8, 8, blocks);
  std::string error;
  BitmapPtr bm(DecodeS3t(f.data(), f.size(), &error));
  ASSERT_TRUE(bm) << error;
  ASSERT_EQ(bm->width, 8);
  ASSERT_EQ(bm->height, 8);
  auto px = [&](int x, int y) { return bm->Pixels()[y * 8 + x]; };
  for (int b = 0; b < 4; ++b) {
    uint32_t pal[4];
    S3tPalette(uint16_t((10 * b) << 8), uint16_t((10 * b + 200) << 8), pal);
    int x0 = (b % 2) * 4, y0 = (b / 2) * 4;  // block 1: columns 4-7; block 2: rows 4-7
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(px(x0 + x, y0 + 0), pal[x]) << "0xE4 gives 0,1,2,3 left to right";
      EXPECT_EQ(px(x0 + x, y0 + 1), pal[0]);
      EXPECT_EQ(px(x0 + x, y0 + 2), pal[3]);
      EXPECT_EQ(px(x0 + x, y0 + 3), pal[3 - x]);
    }
  }
}

TEST(S3t, RejectsDamagedFiles) {
  std::vector<std::array<uint8_t, 8>> four(4);
  // An 8x8 picture needs four 4x4 blocks, so this file is 16 + 4 * 8 = 48 bytes with a matching
  // header. Each case below then spoils a copy of it; the huge one asks for 2^60 pixels, a product
  // that becomes 0 if computed in 32 bits.
  Bytes good = S3tFile(8, 8, four);
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"shorter than the header", Bytes(good.begin(), good.begin() + 12)},
      {"shorter than its blocks", Bytes(good.begin(), good.end() - 1)},
      {"width not a multiple of 4", [&] { Bytes f = good; Put32(&f, 4, 6); return f; }()},
      {"negative height", [&] { Bytes f = good; Put32(&f, 8, uint32_t(-8)); return f; }()},
      {"block count does not match", [&] { Bytes f = good; Put32(&f, 12, 3); return f; }()},
      {"huge sizes", [&] { Bytes f = good; Put32(&f, 4, 1u << 30); Put32(&f, 8, 1u << 30); return f; }()},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(DecodeS3t(c.file.data(), c.file.size(), &error), nullptr) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(S3t, EncoderRoundTrip) {
  // Blocks of one colour that the format can hold come back exactly.
  BitmapPtr flat(BitmapAllocate(16, 8));
  // One word per 4x4 block, four blocks to a row: pixel x = 9, y = 5 uses word (5 / 4) * 4 + 9 / 4
  // = 6.
  const uint16_t words[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x1234, 0xBEEF, 0x0000, 0x8410};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) flat->Pixels()[y * 16 + x] = S3tExpand(words[(y / 4) * 4 + x / 4]);
  Bytes f = EncodeS3t(flat.get());
  std::string error;
  BitmapPtr back(DecodeS3t(f.data(), f.size(), &error));
  ASSERT_TRUE(back) << error;
  // Compares whole 32-bit pixels, so the unused top byte has to match as well.
  EXPECT_EQ(0, std::memcmp(back->Pixels(), flat->Pixels(), 16 * 8 * 4));

  // A smooth colourful picture comes back close.
  BitmapPtr smooth(BitmapAllocate(64, 32));
  // Red peaks at 252, green at 248 and blue stays between 129 and 255, so no channel spills into
  // the next. Inside one block red varies by 12, green by 24 and blue by 6, more colours than a
  // four-entry palette can hold, hence the tolerances below.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      smooth->Pixels()[y * 64 + x] = uint32_t(x * 4) << 16 | uint32_t(y * 8) << 8 | uint32_t(255 - x * 2);
  f = EncodeS3t(smooth.get());
  back.reset(DecodeS3t(f.data(), f.size(), &error));
  ASSERT_TRUE(back) << error;
  double total = 0;
  int worst = 0;
  for (int i = 0; i < 64 * 32; ++i)
    for (int s = 0; s < 24; s += 8) {
      int d = std::abs(int((back->Pixels()[i] >> s) & 0xFF) - int((smooth->Pixels()[i] >> s) & 0xFF));
      total += d;
      worst = std::max(worst, d);
    }
  EXPECT_LT(total / (64 * 32 * 3), 4.0);
  EXPECT_LE(worst, 16);
  // Width 6 is not a multiple of 4; the encoder signals this with an empty result, as it has no
  // error string.
  EXPECT_TRUE(EncodeS3t(BitmapPtr(BitmapAllocate(6, 4)).get()).empty());
}

// Builds an 18-byte header, zero apart from the fields set here, and appends the body unchecked,
// which lets tests pass bodies that are too short. Image type 1 means colour-mapped, 2 true
// colour.
Bytes Tga(int w, int h, int depth, uint8_t descriptor, const Bytes& body) {
  Bytes f(18 + body.size(), 0);
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!body.empty()) std::memcpy(f.data() + 18, body.data(), body.size());
  f[2] = depth == 8 ? 1 : 2;
  Put16(&f, 12, uint32_t(w));
  Put16(&f, 14, uint32_t(h));
  f[16] = uint8_t(depth);
  f[17] = descriptor;
  return f;
}

TEST(Tga, DepthsAndRowOrders) {
  // 2x3 picture, 24-bit: pixel i has blue i, green 10+i, red 20+i.
  Bytes body24;
  // File bytes run blue, green, red, while a decoded pixel is 0xRRGGBB.
  for (int i = 0; i < 6; ++i) body24.insert(body24.end(), {uint8_t(i), uint8_t(10 + i), uint8_t(20 + i)});
  auto pixel = [](int i) { return uint32_t(20 + i) << 16 | uint32_t(10 + i) << 8 | uint32_t(i); };
  // 8-bit: map entry k = (blue k, green 2k, red 3k); indices 5..10. The colour-map
  // fields of the header say nothing; the map is read anyway.
  Bytes body8;
  // Green and red wrap modulo 256 for large k, but the entries used, 5 to 10, stay below that:
  // entry 10 is red 30, green 20, blue 10.
  for (int k = 0; k < 256; ++k) body8.insert(body8.end(), {uint8_t(k), uint8_t(2 * k), uint8_t(3 * k)});
  for (int i = 0; i < 6; ++i) body8.push_back(uint8_t(5 + i));
  auto mapped = [](int i) {
    int k = 5 + i;
    return uint32_t(uint8_t(3 * k)) << 16 | uint32_t(uint8_t(2 * k)) << 8 | uint32_t(k);
  };
  // Bit 0x20 of the descriptor marks the top row as first in the file. The last case sets 0x08
  // instead, so a decoder testing for any nonzero descriptor would get the rows wrong.
  struct Case {
    const char* what;
    Bytes file;
    std::vector<int> fileIndexOfRow;  // which file row becomes bitmap row 0, 1, 2
    bool eightBit;
  } cases[] = {
      {"24-bit from the top", Tga(2, 3, 24, 0x20, body24), {0, 1, 2}, false},
      {"24-bit from the bottom", Tga(2, 3, 24, 0x00, body24), {2, 1, 0}, false},
      {"8-bit from the top", Tga(2, 3, 8, 0x20, body8), {0, 1, 2}, true},
      {"8-bit from the bottom", Tga(2, 3, 8, 0x08, body8), {2, 1, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    BitmapPtr bm(DecodeTga(c.file.data(), c.file.size(), &error));
    ASSERT_TRUE(bm) << error;
    ASSERT_EQ(bm->width, 2);
    ASSERT_EQ(bm->height, 3);
    for (int row = 0; row < 3; ++row)
      for (int x = 0; x < 2; ++x) {
        // For a file stored from the bottom, row 0 and x = 1 give i = 2 * 2 + 1 = 5, the last
        // pixel in the file.
        int i = c.fileIndexOfRow[row] * 2 + x;
        EXPECT_EQ(bm->Pixels()[row * 2 + x], c.eightBit ? mapped(i) : pixel(i));
      }
  }
}

TEST(Tga, RejectsOtherDepthsAndShortFiles) {
  // 64 bytes are enough for 4x4 at 32 bits and more than enough at 16, so only the depth can be at
  // fault in the first two cases. The short bodies miss by little: 47 of 48 pixel bytes, or 15 of
  // 16 indices after the 768-byte map.
  Bytes body(4 * 4 * 4, 0);
  struct Case {
    const char* what;
    Bytes file;
    bool depthError;
  } cases[] = {
      {"32-bit", Tga(4, 4, 32, 0x20, body), true},
      {"16-bit", Tga(4, 4, 16, 0x20, body), true},
      {"shorter than the header", Bytes(10, 0), false},
      {"24-bit short of pixels", Tga(4, 4, 24, 0x20, Bytes(47, 0)), false},
      {"8-bit short of its colour map", Tga(4, 4, 8, 0x20, Bytes(700, 0)), false},
      {"8-bit short of indices", Tga(4, 4, 8, 0x20, Bytes(768 + 15, 0)), false},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(DecodeTga(c.file.data(), c.file.size(), &error), nullptr) << c.what;
    // A wrong depth must give exactly this text; the other failures need only some reason.
    if (c.depthError) EXPECT_EQ(error, kTgaDepthError) << c.what;
    else EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(Tga, EncoderRoundTrip) {
  // All pixels differ and none has equal red and blue, so flipped rows or swapped channels cannot
  // pass.
  std::vector<uint32_t> px = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203};
  Bytes f = EncodeTga(px.data(), 3, 2);
  std::string error;
  BitmapPtr bm(DecodeTga(f.data(), f.size(), &error));
  ASSERT_TRUE(bm) << error;
  EXPECT_EQ(std::vector<uint32_t>(bm->Pixels(), bm->Pixels() + 6), px);
}

// Greyscale or CMYK JPEG written straight through libjpeg.
Bytes JpegWithSpace(J_COLOR_SPACE space, int comps, const Bytes& samples, int w, int h) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager has to be in place before jpeg_create_compress, which can already report
  // errors through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Starting from null and 0 makes jpeg_mem_dest allocate the buffer itself. The pointer and size
  // are final only after jpeg_finish_compress, and the caller must free the buffer.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = comps;
  c.in_color_space = space;
  // Derives the file's colour space from in_color_space, so that field must be set first; the
  // quality call must follow, since the defaults would overwrite it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the row:
  // CMYK row 3 at width 16 starts at sample 3 * 64 = 192.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(&samples[size_t(c.next_scanline) * size_t(w * comps)]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes f(out, out + size);
  jpeg_destroy_compress(&c);
  free(out);
  return f;
}

// Returns the largest difference over the three colour bytes and ignores the top byte: 0x102030
// against 0x0F2433 differs by 1, 4 and 3, giving 4.
int MaxChannelDiff(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return worst;
}

TEST(Jpeg, DecodesKnownPixelsTopRowFirst) {
  // 32x32 with four flat 16x16 quadrants (one colour per MCU, so chroma subsampling
  // keeps them), red, green, blue and grey.
  const uint32_t quad[4] = {0xC81E1E, 0x1EC81E, 0x1E1EC8, 0x808080};
  std::vector<uint32_t> px(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) px[y * 32 + x] = quad[(y / 16) * 2 + x / 16];
  Bytes f = EncodeJpeg(px.data(), 32, 32, 95);
  ASSERT_FALSE(f.empty());
  std::string error;
  BitmapPtr bm(DecodeJpeg(f.data(), f.size(), &error));
  ASSERT_TRUE(bm) << error;
  ASSERT_EQ(bm->width, 32);
  ASSERT_EQ(bm->height, 32);
  for (int q = 0; q < 4; ++q) {
    // Samples the middle of each quadrant, away from edges where neighbouring colours can bleed
    // together. Quadrant 1 is read at (24, 8) and quadrant 2 at (8, 24), so a flipped or
    // transposed picture fails.
    int x = (q % 2) * 16 + 8, y = (q / 2) * 16 + 8;
    EXPECT_LE(MaxChannelDiff(bm->Pixels()[y * 32 + x], quad[q]), 4) << "quadrant " << q;
  }
}

TEST(Jpeg, GreyscaleAndCmykComeOutAsRgb) {
  Bytes grey(16 * 16, 0x60);
  Bytes f = JpegWithSpace(JCS_GRAYSCALE, 1, grey, 16, 16);
  std::string error;
  BitmapPtr bm(DecodeJpeg(f.data(), f.size(), &error));
  ASSERT_TRUE(bm) << error;
  EXPECT_LE(MaxChannelDiff(bm->Pixels()[8 * 16 + 8], 0x606060), 2);

  // libjpeg writes CMYK with an Adobe marker, and such files hold inverted samples
  // (255 - ink): red is cyan 0, magenta and yellow 255, black 0.
  Bytes cmyk;
  // With inverted samples each channel is ink times black over 255: red 255 * 255 / 255 = 255,
  // green and blue 0.
  for (int i = 0; i < 16 * 16; ++i) cmyk.insert(cmyk.end(), {255, 0, 0, 255});
  f = JpegWithSpace(JCS_CMYK, 4, cmyk, 16, 16);
  bm.reset(DecodeJpeg(f.data(), f.size(), &error));
  ASSERT_TRUE(bm) << error;
  EXPECT_LE(MaxChannelDiff(bm->Pixels()[8 * 16 + 8], 0xFF0000), 4);
}

// libjpeg treats data that ends early as a warning and fills in the rest, so DecodeJpeg has to
// turn that case into a failure itself.
TEST(Jpeg, RejectsDamagedData) {
  std::vector<uint32_t> px(64 * 64, 0x336699);
  // The scattered yellow pixels add detail that compresses poorly, which helps the file pass the
  // size check below.
  for (int i = 0; i < 64 * 64; i += 7) px[i] = 0xFFEE00;
  Bytes good = EncodeJpeg(px.data(), 64, 64, 90);
  ASSERT_GT(good.size(), 400u);
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"runs dry inside the scan", Bytes(good.begin(), good.begin() + good.size() / 2)},
      {"runs dry inside the header", Bytes(good.begin(), good.begin() + 40)},
      {"not a JPEG", Bytes(300, 0x41)},
      {"empty", Bytes()},
      {"two bytes of marker", Bytes{0xFF, 0xD8}},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(DecodeJpeg(c.file.data(), c.file.size(), &error), nullptr) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace

namespace {

// Every prefix of a valid file: the decoder either fails with a reason or decodes, and
// never reads past the prefix (the buffer is exactly the prefix, so a sanitizer build
// catches any overrun).
TEST(PictureDecoders, EveryTruncationIsSafe) {
  // The values only need to vary: no pixel is compared here, so it does not matter that they pass
  // 24 bits from i = 85 on. 16x8 suits the S3T encoder, which needs multiples of 4.
  std::vector<uint32_t> px(16 * 8);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 0x030507);
  Bitmap* bm = BitmapAllocate(16, 8);
  std::memcpy(bm->Pixels(), px.data(), px.size() * 4);
  struct Case {
    const char* what;
    Bytes file;
    Bitmap* (*decode)(const uint8_t*, size_t, std::string*);
  } cases[] = {
      {"s3t", EncodeS3t(bm), DecodeS3t},
      {"tga", EncodeTga(px.data(), 16, 8), DecodeTga},
      {"jpeg", EncodeJpeg(px.data(), 16, 8, 80), DecodeJpeg},
  };
  // Must come after the case table, whose initialisers read the bitmap.
  BitmapFree(bm);
  for (const Case& c : cases) {
    for (size_t n = 0; n < c.file.size(); ++n) {
      // For n = 0 one byte is allocated, but the length passed on is still 0.
      std::unique_ptr<uint8_t[]> prefix(new uint8_t[n ? n : 1]);
      if (n) std::memcpy(prefix.get(), c.file.data(), n);
      std::string error;
      Bitmap* out = c.decode(prefix.get(), n, &error);
      // Even a file lacking only its last byte must fail; a partly decoded picture is not
      // accepted.
      EXPECT_EQ(out, nullptr) << c.what << " cut to " << n;
      EXPECT_FALSE(error.empty()) << c.what << " cut to " << n;
      // In a passing run this gets null each time, so BitmapFree has to accept it; after a failed
      // expectation it releases the unexpected picture.
      BitmapFree(out);
    }
    std::string error;
    // Shows that the failures above come from the cuts and not from a file the decoder would
    // refuse anyway.
    Bitmap* whole = c.decode(c.file.data(), c.file.size(), &error);
    EXPECT_NE(whole, nullptr) << c.what << ": " << error;
    BitmapFree(whole);
  }
}

}  // namespace
