#include "overlays/font.h"

#include <algorithm>
#include <cstdint>

#include <emmintrin.h>

namespace {

// Cell of every byte code: row * kCellColumnsPerRow + column, or -1 for a gap.
constexpr int kCellColumnsPerRow = 64;

struct CellTable {
  int cell[256];
  constexpr CellTable() : cell() {
    for (int& c : cell) c = -1;
    for (int code = 'A'; code <= 'Z'; code++) cell[code] = code - 'A';
    for (int code = 'a'; code <= 'z'; code++) cell[code] = code - 'a';
    for (int code = '0'; code <= '9'; code++) cell[code] = kCellColumnsPerRow + code - '0';
    cell[':'] = kCellColumnsPerRow + 11;
    cell['/'] = kCellColumnsPerRow + 12;
    cell['@'] = kCellColumnsPerRow + 13;
    cell['.'] = kCellColumnsPerRow + 14;
  }
};
constexpr CellTable kCells;

}  // namespace

Font::Font(const Bitmap* glyphs, int glyphWidth, int glyphHeight, int pitch, int clipWidth, int clipHeight)
    : clipWidth_(clipWidth),
      clipHeight_(clipHeight),
      glyphPixels_(glyphs ? glyphs->Pixels() : nullptr),
      glyphWidth_(glyphWidth),
      glyphHeight_(glyphHeight),
      pitch_(pitch),
      glyphPixelCount_(glyphs && glyphs->width > 0 && glyphs->height > 0 ? glyphs->PixelCount() : 0) {}

void Font::DrawChar(uint32_t* destination, int character, int x, int y) {
  const int cell = kCells.cell[uint8_t(character)];
  if (cell < 0 || !destination || !glyphPixels_ || glyphWidth_ <= 0 || glyphHeight_ <= 0) return;

  // Visible part of the cell, in cell coordinates; 64-bit so that x or y near the
  // ends of int cannot overflow.
  const int64_t left = std::max<int64_t>(0, -int64_t(x));
  const int64_t right = std::min<int64_t>(glyphWidth_, int64_t(clipWidth_) - x);
  const int64_t top = std::max<int64_t>(0, -int64_t(y));
  const int64_t bottom = std::min<int64_t>(glyphHeight_, int64_t(clipHeight_) - y);
  if (left >= right || top >= bottom) return;

  const int64_t firstRow = int64_t(cell / kCellColumnsPerRow) * glyphHeight_;
  const int64_t firstColumn = int64_t(cell % kCellColumnsPerRow) * glyphWidth_;
  const int64_t count = int64_t(glyphPixelCount_);
  for (int64_t r = top; r < bottom; r++) {
    const int64_t source = (firstRow + r) * kFontPictureRowLength + firstColumn;
    // Source indices only grow with r and c: the first one past the picture ends the glyph.
    if (source + left >= count) return;
    const int64_t end = std::min(right, count - source);
    const int64_t target = (int64_t(y) + r) * pitch_ + x;
    // Selects rather than branches (glyph edges make a branch unpredictable): four
    // pixels at a time, then single pixels.
    const uint32_t* from = glyphPixels_ + source;
    uint32_t* to = destination + target;
    int64_t c = left;
    const __m128i colour = _mm_set1_epi32(kFontTransparentMask);
    for (; c + 4 <= end; c += 4) {
      const __m128i pixel = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + c));
      const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(pixel, colour), _mm_setzero_si128());
      __m128i* out = reinterpret_cast<__m128i*>(to + c);
      _mm_storeu_si128(out, _mm_or_si128(_mm_andnot_si128(clear, pixel), _mm_and_si128(clear, _mm_loadu_si128(out))));
    }
    for (; c < end; c++) {
      const uint32_t pixel = from[c];
      to[c] = (pixel & kFontTransparentMask) ? pixel : to[c];
    }
  }
}

void Font::DrawText(uint32_t* destination, const char* text, int x, int y) {
  if (!text) return;
  int64_t column = x;
  for (; *text; text++) {
    column += glyphWidth_;
    if (column > INT32_MAX || column < INT32_MIN) return;  // the rest lies outside any buffer
    DrawChar(destination, uint8_t(*text), int(column), y);
  }
}
