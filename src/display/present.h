// Frame presentation arithmetic: the table of full-screen display modes and its
// choice, pixel-mask shifts, and the four routines that put a 0x00RRGGBB frame
// into a screen surface of another layout (32-bit copy, 32-bit any masks, 16-bit
// any masks, 16-bit 5-6-5 two pixels per store). Pure functions over memory, no
// window system; the display module and the tests and benchmarks share them.
//
// Surface layout: `height` lines of pixels, `pitch` signed bytes from one line to
// the next; a 32-bit pixel is one native word, a 16-bit pixel one native halfword.
#pragma once
#include <cstddef>
#include <cstdint>

// One row of the full-screen mode table.
struct DisplayMode {
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  int32_t available;  // 0 or 1, set by DisplayModeCallback
};

// Ten rows in order of preference plus the end row (width 0).
constexpr int kDisplayModeRows = 10;
extern DisplayMode DisplayModeTable[kDisplayModeRows + 1];

// What the platform can show without changing the display: the desktop's size
// at a depth it can present.
struct DisplayModeDesc {
  uint32_t width;
  uint32_t height;
  uint32_t bitsPerPixel;  // bits of storage per pixel: 32 for 8-8-8 layouts, 16 for 5-6-5
};

constexpr int kModeEnumContinue = 1;
// Marks every table row of the offered depth that the offered desktop holds
// unscaled (width and height at most the desktop's) and that holds a frame of
// frameWidth x frameHeight. Rows are only ever set. Returns kModeEnumContinue.
// (The display module's two-argument form passes its own frame size.)
int DisplayModeCallback(const DisplayModeDesc* mode, uint32_t frameWidth, uint32_t frameHeight);
// Clears every row's available mark.
void DisplayModeTableReset();
// Index of the first available row from the top, or -1 when none is.
int DisplayChooseMode();

// Number of leading zero bits of the mask: how far the top of a channel sits below
// bit 31. 32 for a zero mask.
int MaskToShift(uint32_t mask);

// Red, green and blue masks of a surface and their shifts.
struct PixelLayout {
  uint32_t mask[3];
  int shift[3];
  static PixelLayout FromMasks(uint32_t red, uint32_t green, uint32_t blue);
};

// 1 when the surface takes a direct path: 32-bit 0x00RRGGBB (PresentCopy32) or
// 16-bit 5-6-5 (PresentPack565).
int DisplayFastPath(int bitsPerPixel, const PixelLayout& layout);

// The general formula: each channel's 8 bits brought to the top of a word, then
// down until they meet the top of the channel's mask; narrower fields truncate.
inline uint32_t ConvertPixel(uint32_t p, const PixelLayout& l) {
  const uint64_t a = uint32_t(p << 8);  // 0xRRGGBB00; 64 bits so a shift of 32 gives 0
  return (uint32_t(a >> l.shift[0]) & l.mask[0]) +
         (uint32_t(uint64_t(uint32_t(a << 8)) >> l.shift[1]) & l.mask[1]) +
         (uint32_t(uint64_t(uint32_t(a << 16)) >> l.shift[2]) & l.mask[2]);
}

// 0x00RRGGBB to 5-6-5.
inline uint32_t Pack565(uint32_t p) {
  return ((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F);
}

// Each routine walks `height` lines of `width` source pixels (source pitch width*4)
// and writes one line of the destination per `pitch` bytes. PresentCopy32 copies
// each line with memcpy.
void PresentCopy32(uint8_t* dst, ptrdiff_t pitch, const uint32_t* src, int width, int height);
void PresentConvert32(uint8_t* dst, ptrdiff_t pitch, const uint32_t* src, int width, int height,
                      const PixelLayout& layout);
void PresentConvert16(uint8_t* dst, ptrdiff_t pitch, const uint32_t* src, int width, int height,
                      const PixelLayout& layout);
// Two pixels per 32-bit word, left pixel in the low half; width must be even.
void PresentPack565(uint8_t* dst, ptrdiff_t pitch, const uint32_t* src, int width, int height);

// The three converting routines run the kernel of CpuLevelInUse() (common/cpu_level.h):
// the plain reference (a pixel at a time) or the SSE2, AVX2 or AVX-512 one. The tests
// hold every kernel to the plain one bit for bit.

// Byte offset of the frame's top-left pixel when a frame is centred in a surface
// of the mode's size (halves round down).
ptrdiff_t DisplayCentreOffset(const DisplayMode& mode, int frameWidth, int frameHeight,
                              ptrdiff_t pitch);
// Zeroes mode.width * bitsPerPixel / 8 bytes on each of mode.height lines.
void DisplayClearSurface(uint8_t* surface, ptrdiff_t pitch, const DisplayMode& mode);

// Where the frame sits inside a window of clientW x clientH: the largest rectangle
// of the frame's aspect, centred (black bars beside or above it).
struct DisplayRect {
  int x, y, w, h;
};
DisplayRect DisplayFitFrame(int clientW, int clientH, int frameW, int frameH);
// A window coordinate mapped to a frame pixel through the rectangle the frame is
// shown in: pos * frame / size, clamped to 0..frame-1. A zero or negative size
// (a minimised window) gives 0.
int DisplayScaleMouse(int pos, int origin, int size, int frame);
