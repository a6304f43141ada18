/*
 * Turns hand-drawn 5x7 character patterns into two forms: packed row bits, handed out by
 * GlyphRows, and a glyph picture whose colours are exact S3T expansions. The patterns are packed
 * once into a function-local static table, and the picture is stamped from those packed rows, so
 * an edit to a pattern reaches both. Band colours take a separate route: each target is matched to
 * a 16-bit word by exhaustive search, kept in a second static, and expanded when a pixel is
 * written. A new character needs a pattern, a cell in CellOf and a place in the string
 * MakeFontPicture walks.
 */
#include "glyph_font.h"

#include <cstring>

#include "assets/image_codecs.h"

namespace show {
namespace {

struct Glyph {
  char c;
  const char* rows[kGlyphRows];
};

// Drawn by hand on a 5x7 grid; '#' lit.
constexpr Glyph kGlyphs[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
    {'@', {" ### ", "#   #", "# ###", "# # #", "# ###", "#    ", " ####"}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
};
constexpr int kGlyphCount = int(sizeof kGlyphs / sizeof kGlyphs[0]);

// Packed rows, built once on first use.
struct GlyphTable {
  // Row set g belongs to kGlyphs[g], so the index GlyphRows finds by searching kGlyphs can be used
  // here directly.
  uint8_t rows[kGlyphCount][kGlyphRows];
  GlyphTable() {
    for (int g = 0; g < kGlyphCount; ++g)
      for (int r = 0; r < kGlyphRows; ++r) {
        uint8_t bits = 0;
        // Column 0 goes to bit 4 and column 4 to bit 0; the row "#  # " packs to 16 + 2 = 18.
        for (int c = 0; c < kGlyphColumns; ++c)
          if (kGlyphs[g].rows[r][c] == '#') bits |= uint8_t(1 << (kGlyphColumns - 1 - c));
        rows[g][r] = bits;
      }
  }
};
const GlyphTable& Table() {
  // Initialised on the first call and kept until exit, so the row pointers GlyphRows hands out
  // stay valid for the whole run.
  static const GlyphTable table;
  return table;
}

// Where a character's cell lies in the glyph picture; false for none.
bool CellOf(char c, int* row, int* column) {
  if (c >= 'A' && c <= 'Z') { *row = 0; *column = c - 'A'; return true; }
  if (c >= '0' && c <= '9') { *row = 1; *column = c - '0'; return true; }
  switch (c) {
    // The signs start at column 11, which leaves column 10 of this row empty after the digits.
    case ':': *row = 1; *column = 11; return true;
    case '/': *row = 1; *column = 12; return true;
    case '@': *row = 1; *column = 13; return true;
    case '.': *row = 1; *column = 14; return true;
    default: return false;
  }
}

// Band colours from the top of a cell down: white to a warm gold.
constexpr uint32_t kBandTargets[4] = {0xFFFFFF, 0xFFF4D0, 0xFFE090, 0xFFC860};

}  // namespace

// A linear search over the patterns. A space has no entry and yields null like an unknown
// character, so a caller with free text must test the result before indexing it.
const uint8_t* GlyphRows(char c) {
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  for (int g = 0; g < kGlyphCount; ++g)
    if (kGlyphs[g].c == c) return Table().rows[g];
  return nullptr;
}

// Tries all 65536 words. The largest possible distance is 3 * 255 * 255 = 195075, well under the
// starting value, so the first word is always taken; the strict comparison then keeps the lowest
// word on a tie.
uint16_t NearestS3tWord(uint32_t rgb) {
  uint16_t best = 0;
  int bestDistance = 1 << 30;
  // The counter is an int because a uint16_t would wrap to 0 and never reach 65536.
  for (int w = 0; w < 65536; ++w) {
    const uint32_t e = S3tExpand(uint16_t(w));
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int delta = int((e >> shift) & 255) - int((rgb >> shift) & 255);
      d += delta * delta;
    }
    if (d < bestDistance) {
      bestDistance = d;
      best = uint16_t(w);
    }
  }
  return best;
}

uint16_t FontBandWord(int band) {
  // Static so that the four full searches run once, not for each pixel MakeFontPicture writes.
  static const struct Words {
    uint16_t w[4];
    Words() {
      for (int b = 0; b < 4; ++b) w[b] = NearestS3tWord(kBandTargets[b]);
    }
  } words;
  // The mask keeps the index in range by wrapping: band 4 reads band 0.
  return words.w[band & 3];
}

Bitmap* MakeFontPicture() {
  Bitmap* picture = BitmapAllocate(kFontPictureWidth, kFontPictureHeight);
  if (!picture) return nullptr;
  uint32_t* pixels = picture->Pixels();
  // The loops below write lit pixels only, so the black background has to be laid down first.
  std::memset(pixels, 0, picture->PixelCount() * 4);
  const char* characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:/@.";
  for (const char* p = characters; *p; ++p) {
    int row = 0, column = 0;
    if (!CellOf(*p, &row, &column)) continue;
    const uint8_t* rows = GlyphRows(*p);
    for (int y = 0; y < kGlyphRows * kGlyphScale; ++y)
      for (int x = 0; x < kGlyphColumns * kGlyphScale; ++x) {
        // Dividing by the scale doubles the glyph: x = 8 and 9 both give column 4, which is bit 0.
        if (!(rows[y / kGlyphScale] & (1 << (kGlyphColumns - 1 - x / kGlyphScale)))) continue;
        // The extra 1 leaves a black margin at the cell's top and left. '1' is cell (1, 1), so its
        // glyph starts at px = 13, py = 17; there py % 16 = 1, which is band 0. Glyph rows cover
        // cell rows 1 to 14 and so reach all four bands.
        const int py = row * kCellHeight + 1 + y, px = column * kCellWidth + 1 + x;
        pixels[py * kFontPictureWidth + px] = S3tExpand(FontBandWord((py % kCellHeight) / 4));
      }
  }
  return picture;
}

}  // namespace show
