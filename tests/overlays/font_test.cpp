#include "overlays/font.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kBackground = 0x00123456;

// A 400x32 glyph picture whose every pixel tells where it came from: low bits are
// picture column + 1 and row + 1, the top byte 0xA5 must be copied too. Every
// fifth pixel (by a pattern that differs from cell to cell) is black, with a
// nonzero top byte, and must stay transparent.
class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glyphs_ = BitmapAllocate(kFontPictureRowLength, 32);
    ASSERT_NE(glyphs_, nullptr);
    for (int row = 0; row < 32; row++)
      for (int column = 0; column < kFontPictureRowLength; column++)
        glyphs_->Pixels()[row * kFontPictureRowLength + column] = Source(row, column);
    frame_.assign(kFramePixels, kBackground);
  }
  void TearDown() override { BitmapFree(glyphs_); }

  static bool Black(int row, int column) { return (row * 7 + column * 3) % 5 == 0; }
  static uint32_t Source(int row, int column) {
    return Black(row, column) ? 0xFF000000u : 0xA5000000u | uint32_t(row + 1) << 12 | uint32_t(column + 1);
  }
  int Changed() const {
    int changed = 0;
    for (uint32_t p : frame_) changed += p != kBackground;
    return changed;
  }
  // Checks that the frame shows cell (cellRow, cellColumn) drawn at (x, y), cut to
  // cell-local columns [left, right) and rows [top, bottom), and nothing else.
  void ExpectGlyph(int cellRow, int cellColumn, int x, int y, int left, int right, int top, int bottom) {
    int drawn = 0;
    for (int r = top; r < bottom; r++)
      for (int c = left; c < right; c++) {
        const int sourceRow = cellRow * 16 + r, sourceColumn = cellColumn * 12 + c;
        const uint32_t expected = Black(sourceRow, sourceColumn) ? kBackground : Source(sourceRow, sourceColumn);
        ASSERT_EQ(frame_[(y + r) * kFrameWidth + x + c], expected) << "cell pixel " << c << "," << r;
        drawn += expected != kBackground;
      }
    EXPECT_EQ(Changed(), drawn) << "pixels changed outside the glyph";
  }

  Font DriverFont() { return Font(glyphs_, 12, 16, kFrameWidth, kFrameWidth, 320); }

  Bitmap* glyphs_ = nullptr;
  std::vector<uint32_t> frame_;
};

TEST_F(FontTest, EveryKnownCharacterUsesItsCell) {
  struct Case {
    char character;
    int cellRow, cellColumn;
  } cases[] = {
      {'A', 0, 0}, {'M', 0, 12}, {'Z', 0, 25}, {'a', 0, 0}, {'f', 0, 5}, {'z', 0, 25}, {'0', 1, 0},
      {'9', 1, 9}, {':', 1, 11},  {'/', 1, 12}, {'@', 1, 13}, {'.', 1, 14},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.character);
    frame_.assign(kFramePixels, kBackground);
    DriverFont().DrawChar(frame_.data(), test.character, 100, 50);
    ExpectGlyph(test.cellRow, test.cellColumn, 100, 50, 0, 12, 0, 16);
  }
}

TEST_F(FontTest, CharacterIsTakenAsAnUnsignedByte) {
  DriverFont().DrawChar(frame_.data(), 'B' + 256, 100, 50);
  ExpectGlyph(0, 1, 100, 50, 0, 12, 0, 16);
}

TEST_F(FontTest, CharactersOutsideTheTableDrawNothing) {
  Font font = DriverFont();
  for (int character : {int(' '), int('-'), int(','), int('%'), int('!'), int(';'), int('['), int('`'), int('{'), 10, 0x80, 0xC1, 0xFF, -1})
    font.DrawChar(frame_.data(), character, 100, 50);
  EXPECT_EQ(Changed(), 0);
}

TEST_F(FontTest, TextStartsOneCellRightAndEveryCharacterTakesOneCell) {
  // "fps: 1" at x = 0: f at 12, p at 24, s at 36, ':' at 48, gap at 60, '1' at 72.
  DriverFont().DrawText(frame_.data(), "fps: 1", 0, 0);
  struct Placed {
    int x, cellRow, cellColumn;
  } placed[] = {{12, 0, 5}, {24, 0, 15}, {36, 0, 18}, {48, 1, 11}, {72, 1, 1}};
  int drawn = 0;
  for (const Placed& glyph : placed)
    for (int r = 0; r < 16; r++)
      for (int c = 0; c < 12; c++) {
        const int sourceRow = glyph.cellRow * 16 + r, sourceColumn = glyph.cellColumn * 12 + c;
        const uint32_t expected = Black(sourceRow, sourceColumn) ? kBackground : Source(sourceRow, sourceColumn);
        ASSERT_EQ(frame_[r * kFrameWidth + glyph.x + c], expected) << "glyph at " << glyph.x;
        drawn += expected != kBackground;
      }
  EXPECT_EQ(Changed(), drawn);  // columns 0..11 and the space's cell 60..71 untouched
}

TEST_F(FontTest, BlackGlyphPixelsKeepWhatWasThere) {
  Font font = DriverFont();
  font.DrawText(frame_.data(), "A", 0, 0);
  font.DrawText(frame_.data(), "B", 0, 0);
  for (int r = 0; r < 16; r++)
    for (int c = 0; c < 12; c++) {
      const uint32_t a = Black(r, c) ? kBackground : Source(r, c);
      const uint32_t expected = Black(r, 12 + c) ? a : Source(r, 12 + c);
      ASSERT_EQ(frame_[r * kFrameWidth + 12 + c], expected);
    }
}

// Clipping to the driver's 640 x 320 rectangle. Letters and digits are both cut
// where they are drawn, also at the bottom edge.
TEST_F(FontTest, GlyphsAreCutToTheClipRectangle) {
  struct Case {
    const char* name;
    char character;
    int x, y;
    int left, right, top, bottom;  // visible cell-local part
  } cases[] = {
      {"right edge keeps 10 columns", 'K', 630, 0, 0, 10, 0, 16},
      {"right edge digit", '7', 630, 100, 0, 10, 0, 16},
      {"left edge", 'K', -5, 0, 5, 12, 0, 16},
      {"top edge letter", 'K', 20, -3, 0, 12, 3, 16},
      {"top edge digit", '7', 20, -3, 0, 12, 3, 16},
      {"bottom edge letter", 'K', 20, 310, 0, 12, 0, 10},
      {"bottom edge digit", '7', 20, 310, 0, 12, 0, 10},
      {"one row left", 'K', 20, 319, 0, 12, 0, 1},
      {"top-left corner", 'Q', -11, -15, 11, 12, 15, 16},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    frame_.assign(kFramePixels, kBackground);
    DriverFont().DrawChar(frame_.data(), test.character, test.x, test.y);
    const int cell = test.character >= 'A' ? test.character - 'A' : test.character - '0';
    ExpectGlyph(test.character >= 'A' ? 0 : 1, cell, test.x, test.y, test.left, test.right, test.top, test.bottom);
  }
}

TEST_F(FontTest, GlyphsWhollyOutsideDrawNothing) {
  Font font = DriverFont();
  const int places[][2] = {{640, 0}, {700, 10}, {-12, 0}, {0, -16}, {0, 320}, {0, 400}, {0, 464},
                           {INT32_MAX, 0}, {INT32_MIN, 0}, {0, INT32_MAX}, {0, INT32_MIN}};
  for (const auto& place : places) font.DrawChar(frame_.data(), 'W', place[0], place[1]);
  font.DrawText(frame_.data(), "OFF THE EDGE", INT32_MAX - 20, 0);
  EXPECT_EQ(Changed(), 0);
}

TEST_F(FontTest, NothingAtOrBelowTheClipHeight) {
  Font font = DriverFont();
  for (int y = 300; y < 480; y += 3) font.DrawText(frame_.data(), "ABC 0123:/@.", 0, y);
  for (int i = 320 * kFrameWidth; i < kFramePixels; i++) ASSERT_EQ(frame_[i], kBackground) << "row " << i / kFrameWidth;
  EXPECT_GT(Changed(), 0);
}

// A glyph picture too small for its cells: reads stop at the end of the picture.
TEST_F(FontTest, SmallGlyphPictureIsNeverReadPast) {
  Bitmap* small = BitmapAllocate(100, 10);  // 1000 pixels: row length 400 reaches rows 0..2 of 'A'
  ASSERT_NE(small, nullptr);
  for (size_t i = 0; i < small->PixelCount(); i++) small->Pixels()[i] = 0x00FFFFFF;
  Font font(small, 12, 16, kFrameWidth, kFrameWidth, 320);
  font.DrawText(frame_.data(), "A9.Z", 0, 0);
  // 'A' reads rows at 0, 400 and 800; 'Z' at 300 and 700 (its third row would start
  // at 1100); '9' and '.' lie wholly past the picture.
  for (int r = 0; r < 16; r++)
    for (int c = 0; c < 12; c++) {
      EXPECT_EQ(frame_[r * kFrameWidth + 12 + c], r < 3 ? 0x00FFFFFFu : kBackground);
      EXPECT_EQ(frame_[r * kFrameWidth + 48 + c], r < 2 ? 0x00FFFFFFu : kBackground);
    }
  EXPECT_EQ(Changed(), 5 * 12);
  BitmapFree(small);

  Font none(nullptr, 12, 16, kFrameWidth, kFrameWidth, 320);
  none.DrawText(frame_.data(), "ABC", 0, 0);
  EXPECT_EQ(Changed(), 5 * 12);
}

}  // namespace
