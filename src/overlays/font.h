// Bitmap font: fixed-size glyph cells cut from a glyph picture, drawn with black
// glyph pixels transparent and clipped to a clip rectangle.
//
// Glyph picture layout (what "font.tga" must look like):
//   - read with a fixed row length of kFontPictureRowLength = 400 pixels, whatever
//     width the Bitmap header gives; draw it 400 pixels wide and at least two glyph
//     heights tall (400 x 32 for the show's 12 x 16 cells).
//   - cells lie side by side without gaps; cell (row, column) starts at picture row
//     row * glyphHeight and picture column column * glyphWidth:
//       cell row 0, columns 0..25 : A..Z   (a..z are drawn with the same glyphs)
//       cell row 1, columns 0..9  : 0..9
//       cell row 1, column 10     : unused
//       cell row 1, column 11     : ':'
//       cell row 1, column 12     : '/'
//       cell row 1, column 13     : '@'
//       cell row 1, column 14     : '.'
//     With 12 x 16 cells the letters use columns 0..311 of rows 0..15 and the second
//     cell row columns 0..179 of rows 16..31.
//   - a pixel whose low 24 bits are zero (black) is transparent; any other pixel is
//     copied whole (all 32 bits). Every other character code draws nothing.
//
// DrawText moves one glyph width to the right before every character, drawn or
// not, so text given at x starts at x + glyphWidth. Drawing is clipped to columns
// 0..clipWidth-1 and rows 0..clipHeight-1 of the destination; the caller keeps
// that rectangle inside its buffer (pitch pixels a row).
//
// The Font keeps a pointer to the Bitmap's pixels and copies nothing. Glyph reads
// are bounded by the Bitmap's pixel count: a picture smaller than the cells demand
// draws the part of each glyph that lies inside it and never reads past it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/bitmap.h"

constexpr int kFontPictureRowLength = 400;  // glyph picture row length in pixels
constexpr int kFontCellRows = 2;            // letters; digits and punctuation
constexpr int kFontTransparentMask = 0xFFFFFF;

class Font {
 public:
  // glyphs may be null (nothing is drawn). The driver passes "font.tga", 12, 16,
  // 640, 640, 320.
  Font(const Bitmap* glyphs, int glyphWidth, int glyphHeight, int pitch, int clipWidth, int clipHeight);
  // Draws one glyph with its top-left corner at column x, row y. The character is
  // taken as an unsigned byte.
  void DrawChar(uint32_t* destination, int character, int x, int y);
  // Draws a zero-terminated text on one line, one cell per character.
  void DrawText(uint32_t* destination, const char* text, int x, int y);

 private:
  int clipWidth_;
  int clipHeight_;
  const uint32_t* glyphPixels_;
  int glyphWidth_;
  int glyphHeight_;
  int pitch_;
  size_t glyphPixelCount_;  // pixels the glyph picture holds; reads stay below it
};
