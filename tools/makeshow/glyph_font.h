// The show's glyph font: a 5x7 pixel design of the characters the show draws
// (A-Z, 0-9, ':', '/', '@', '.'), used three ways: the "font.tga" glyph picture the
// read-out font reads (12x16 cells, glyphs doubled to 10x14 at offset 1,1), the big
// logo lettering of the stills, and small captions.
//
// Glyph picture layout: 400 x 32 pixels, cell (row, column) at (column*12, row*16);
// row 0 holds A..Z in columns 0..25, row 1 holds 0..9 in columns 0..9, ':' in 11,
// '/' in 12, '@' in 13 and '.' in 14. Black is transparent. Each 4-row band of a cell
// holds one colour, a word whose S3T expansion is exact, so the picture survives
// S3T coding (two colours per 4x4 block: black and that band's colour) unchanged.
#pragma once
#include <cstdint>

#include "common/bitmap.h"

namespace show {

constexpr int kGlyphColumns = 5;
constexpr int kGlyphRows = 7;
constexpr int kCellWidth = 12;
constexpr int kCellHeight = 16;
constexpr int kGlyphScale = 2;    // 5x7 doubled is 10x14 inside the 12x16 cell
constexpr int kFontPictureWidth = 400;
constexpr int kFontPictureHeight = 32;

// Rows of the glyph for a character (upper case, digits, the four signs; lower case
// maps to upper case), bit 4 the leftmost column. Null for characters without one.
const uint8_t* GlyphRows(char c);

// The glyph picture, colours exact under S3T expansion. Caller frees it.
Bitmap* MakeFontPicture();

// Colour of the font picture's 4-row band b (0..3), as a 16-bit S3T end colour and
// as its expansion.
uint16_t FontBandWord(int band);

// The 16-bit S3T word whose expansion is nearest to the colour (squared distance).
uint16_t NearestS3tWord(uint32_t rgb);

}  // namespace show
