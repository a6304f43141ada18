// Bitmap font: fixed-size glyph cells cut from a glyph picture, drawn with black
// glyph pixels transparent and clipped to a clip rectangle.
#pragma once
#include <cstdint>

#include "common/bitmap.h"

class Font {
 public:
  Font(const Bitmap* glyphs, int glyphWidth, int glyphHeight, int pitch, int clipWidth, int clipHeight);
  void DrawChar(uint32_t* destination, int character, int x, int y);
  void DrawText(uint32_t* destination, const char* text, int x, int y);
};
