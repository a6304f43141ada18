// Pieces of the show's content that must hold whatever the pictures look like:
// the glyph picture's layout and its S3T round trip, the overlays' masks, and the
// soundtrack's length and level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "assets/image_codecs.h"
#include "common/constants.h"
#include "glyph_font.h"
#include "pictures.h"
#include "show_plan.h"
#include "soundtrack.h"

namespace {

struct BitmapFreer {
  void operator()(Bitmap* b) const { BitmapFree(b); }
};
using BitmapHolder = std::unique_ptr<Bitmap, BitmapFreer>;

bool CellLit(const Bitmap* font, int row, int column) {
  for (int y = 0; y < show::kCellHeight; ++y)
    for (int x = 0; x < show::kCellWidth; ++x)
      if (font->Pixels()[(row * show::kCellHeight + y) * show::kFontPictureWidth + column * show::kCellWidth + x] &
          0xFFFFFF)
        return true;
  return false;
}

TEST(GlyphPicture, CellsHoldExactlyTheCharactersTheFontDraws) {
  BitmapHolder font(show::MakeFontPicture());
  ASSERT_TRUE(font);
  EXPECT_EQ(font->width, 400);
  EXPECT_EQ(font->height, 32);
  for (int c = 0; c < 26; ++c) EXPECT_TRUE(CellLit(font.get(), 0, c)) << char('A' + c);
  for (int c = 26; c < 33; ++c) EXPECT_FALSE(CellLit(font.get(), 0, c));
  const bool secondRow[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int c = 0; c < 33; ++c) EXPECT_EQ(CellLit(font.get(), 1, c), secondRow[c]) << c;
  // Glyphs keep a one-pixel black border inside their cells, so neighbours never touch.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 400; ++x)
      if (x % 12 == 0 || x % 12 == 11 || y % 16 == 0 || y % 16 == 15) {
        ASSERT_EQ(font->Pixels()[y * 400 + x], 0u) << x << "," << y;
      }
}

TEST(GlyphPicture, SurvivesS3tCodingUnchanged) {
  BitmapHolder font(show::MakeFontPicture());
  const std::vector<uint8_t> s3t = EncodeS3t(font.get());
  ASSERT_FALSE(s3t.empty());
  std::string error;
  BitmapHolder decoded(DecodeS3t(s3t.data(), s3t.size(), &error));
  ASSERT_TRUE(decoded) << error;
  ASSERT_EQ(decoded->PixelCount(), font->PixelCount());
  EXPECT_EQ(std::memcmp(decoded->Pixels(), font->Pixels(), font->PixelCount() * 4), 0);
  // Every band is a bright colour (red and green high), readable over any scene.
  for (int band = 0; band < 4; ++band) EXPECT_EQ(S3tExpand(show::FontBandWord(band)) & 0xC0C000, 0xC0C000u) << band;
}

TEST(Overlays, JpegCodingKeepsTheMasksOpenAndTheFramesSolid) {
  const struct {
    const char* name;
    std::vector<uint32_t> pixels;
    int minOpen;  // pixels the clip shows through, at least
  } overlays[] = {{"s121.jpg", show::MakePortholeOverlay(), 5000}, {"s123.jpg", show::MakeFilmStripOverlay(), 10000}};
  for (const auto& o : overlays) {
    SCOPED_TRACE(o.name);
    std::vector<uint8_t> jpeg = EncodeJpeg(o.pixels.data(), 160, 120, 100);
    std::string error;
    BitmapHolder decoded(DecodeJpeg(jpeg.data(), jpeg.size(), &error));
    ASSERT_TRUE(decoded) << error;
    int open = 0, moved = 0;
    for (int i = 0; i < 160 * 120; ++i) {
      const bool wasOpen = show::OverlayTransparent(o.pixels[i]);
      const bool isOpen = show::OverlayTransparent(decoded->Pixels()[i]);
      open += isOpen;
      moved += wasOpen != isOpen;
      // Well inside the frame (away from every edge) nothing turns into a hole.
      if (!wasOpen && (o.pixels[i] & 0xFFFFFF) >= 0x181818 && isOpen) {
        bool nearEdge = false;
        const int x = i % 160, y = i / 160;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) {
            const int xx = x + dx, yy = y + dy;
            if (xx >= 0 && xx < 160 && yy >= 0 && yy < 120) nearEdge |= show::OverlayTransparent(o.pixels[yy * 160 + xx]);
          }
        EXPECT_TRUE(nearEdge) << x << "," << y;
      }
    }
    EXPECT_GE(open, o.minOpen);
    EXPECT_LT(moved, 160 * 120 / 12);  // only a fringe along the edges
  }
}

TEST(Stills, CarryTheNameAndFillTheFrame) {
  for (const auto& picture : {show::MakeTitlePicture(), show::MakeLoadingPicture()}) {
    ASSERT_EQ(picture.size(), size_t(640 * 480));
    // The logo's letters are the brightest thing in the upper part of both stills.
    int bright = 0;
    for (int y = 20; y < 130; ++y)
      for (int x = 0; x < 640; ++x) bright += ((picture[y * 640 + x] >> 8) & 255) > 200;
    EXPECT_GT(bright, 2000);
  }
  // The title stays near black along the edges of the ray overlay's area (rows
  // 160..479, columns 185..634) so the rays' dimming leaves no visible seam.
  const std::vector<uint32_t> title = show::MakeTitlePicture();
  auto dark = [&](int x, int y) {
    const uint32_t p = title[y * 640 + x];
    return ((p >> 16) & 255) < 24 && ((p >> 8) & 255) < 24 && (p & 255) < 24;
  };
  for (int x = 185; x < 635; ++x) EXPECT_TRUE(dark(x, 160)) << x;
  for (int y = 160; y < 480; ++y) EXPECT_TRUE(dark(185, y) && dark(634, y)) << y;
}

TEST(Soundtrack, IsLongLoudAndChangesWithTheScenes) {
  const std::vector<float> boundaries = show::SceneBoundaries();
  const std::vector<int16_t> pcm = show::SynthesizeSoundtrack(boundaries);
  ASSERT_EQ(pcm.size(), size_t(show::kSoundtrackSeconds) * kSampleRate * 2);
  ASSERT_GE(show::kSoundtrackSeconds, 230);
  auto rms = [&](double from, double to) {
    double sum = 0;
    const size_t a = size_t(from * kSampleRate) * 2, b = size_t(to * kSampleRate) * 2;
    for (size_t i = a; i < b; ++i) sum += double(pcm[i]) * pcm[i];
    return std::sqrt(sum / double(b - a));
  };
  int peak = 0;
  for (int16_t s : pcm) peak = std::max(peak, std::abs(int(s)));
  EXPECT_LT(peak, 32767);  // never clipped
  EXPECT_GT(peak, 20000);  // and not timid
  // Every section of the show is audible.
  for (size_t i = 0; i + 1 < boundaries.size(); ++i) EXPECT_GT(rms(boundaries[i], boundaries[i + 1]), 600.0) << boundaries[i];
  // The drums enter with the first clip: the drop is much louder than the title.
  EXPECT_GT(rms(23, 32), 3.0 * rms(0, 13));
  // The deterministic build: the same samples twice.
  EXPECT_EQ(show::SynthesizeSoundtrack(boundaries), pcm);
}

}  // namespace
