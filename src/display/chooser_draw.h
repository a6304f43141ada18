// Drawing of the mode chooser: two push buttons with their labels in a small
// built-in 5x7 font, the default button framed, a pressed button sunk in. Draws
// into 0x00RRGGBB pixels so every backend can show it.
//
// Font layout: one glyph per ASCII code 32..126, five bytes each, one byte per
// column from the left, bit 0 the top row of seven.
#pragma once
#include <cstdint>

#include "display/backend.h"

constexpr int kGlyphFirst = 32;
constexpr int kGlyphCount = 95;    // 32..126
constexpr int kGlyphColumns = 5;
constexpr int kGlyphRows = 7;
constexpr int kGlyphAdvance = 6;   // five columns and one blank
extern const uint8_t kLabelFont[kGlyphCount][kGlyphColumns];

constexpr uint32_t kChooserFace = 0xD4D0C8;   // button face and window background
constexpr uint32_t kChooserLight = 0xFFFFFF;
constexpr uint32_t kChooserShadow = 0x808080;
constexpr uint32_t kChooserDark = 0x404040;
constexpr uint32_t kChooserText = 0x000000;

int LabelWidth(const char* text);
// Draws text with its top-left at (x, y), clipped to the picture.
void DrawLabel(uint32_t* pixels, int width, int height, int x, int y, const char* text,
               uint32_t colour);
// The whole chooser picture of width x height pixels.
void DrawChooserPicture(uint32_t* pixels, int width, int height, const ChooserLook& look);
