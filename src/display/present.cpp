/*
 * Fills in which full-screen modes a desktop can hold, picks one, and writes 0x00RRGGBB frames
 * into surfaces of other pixel layouts. The mode functions share the global DisplayModeTable:
 * marks are cleared, set by one callback per offered depth, then read by the chooser. A surface's
 * masks become shifts, which decide between a direct copy or pack and the general conversion. The
 * converting routines walk the lines here and leave each row to the kernel of the CPU level in
 * use. The last functions place a frame in a surface or window and map the mouse back into it.
 */
#include "display/present.h"

#include <cstring>

#include "common/cpu_level.h"
#include "display/present_kernels.h"

DisplayMode DisplayModeTable[kDisplayModeRows + 1] = {
    {320, 200, 32, 0}, {320, 200, 16, 0}, {320, 240, 32, 0}, {320, 240, 16, 0},
    {512, 384, 32, 0}, {512, 384, 16, 0}, {640, 480, 32, 0}, {640, 480, 16, 0},
    {800, 600, 16, 0},  // at 800x600 the 16-bit row comes first
    {800, 600, 32, 0}, {0, 0, 0, 0},
};

// Marks add up over calls, so one call per depth builds the full set. For a 640x480 frame on a
// 1920x1080 desktop, the 32-bit call marks 640x480x32 and 800x600x32, and DisplayChooseMode then
// returns row 6, the 640x480 one.
int DisplayModeCallback(const DisplayModeDesc* mode, uint32_t frameWidth, uint32_t frameHeight) {
  for (DisplayMode* row = DisplayModeTable; row->width != 0; ++row) {
    if (uint32_t(row->width) <= mode->width && uint32_t(row->height) <= mode->height &&
        mode->bitsPerPixel == uint32_t(row->bitsPerPixel) && uint32_t(row->width) >= frameWidth &&
        uint32_t(row->height) >= frameHeight)
      row->available = 1;
  }
  return kModeEnumContinue;
}

// Needed before enumerating for another desktop or frame size, since the callback leaves old marks
// standing.
void DisplayModeTableReset() {
  for (DisplayMode* row = DisplayModeTable; row->width != 0; ++row) row->available = 0;
}

int DisplayChooseMode() {
  for (int i = 0; DisplayModeTable[i].width != 0; ++i)
    if (DisplayModeTable[i].available) return i;
  return -1;
}

int MaskToShift(uint32_t mask) {
  int shift = 0;
  // The bound of 32 ends the loop for a zero mask. 0x00FF0000 gives 8 and 0x07E0 gives 21.
  while (shift < 32 && !(mask & 0x80000000u)) {
    mask <<= 1;
    ++shift;
  }
  return shift;
}

PixelLayout PixelLayout::FromMasks(uint32_t red, uint32_t green, uint32_t blue) {
  return PixelLayout{{red, green, blue}, {MaskToShift(red), MaskToShift(green), MaskToShift(blue)}};
}

// Looks at the shifts alone, not the mask widths. A 5-5-5 surface with red 0x7C00 has a red shift
// of 17, so it gets 0.
int DisplayFastPath(int bitsPerPixel, const PixelLayout& l) {
  if (bitsPerPixel == 32 && l.shift[0] == 8 && l.shift[1] == 16 && l.shift[2] == 24) return 1;
  if (bitsPerPixel == 16 && l.shift[0] == 16 && l.shift[1] == 21 && l.shift[2] == 27) return 1;
  return 0;
}

void PresentCopy32(uint8_t* dst, ptrdiff_t pitch, const uint32_t* src, int width, int height) {
  // The destination steps in bytes and the source in pixels, so line padding is left untouched and
  // a negative pitch walks upwards.
  for (int y = 0; y < height; ++y, dst += pitch, src += width)
    std::memcpy(dst, src, size_t(width) * 4);
}

namespace {
void Convert32RowPlain(uint32_t* d, const uint32_t* s, int count, const PixelLayout& layout) {
  const PixelLayout l = layout;  // local copy: keeps the masks in registers
  for (int x = 0; x < count; ++x) d[x] = ConvertPixel(s[x], l);
}

void Convert16RowPlain(uint16_t* d, const uint32_t* s, int count, const PixelLayout& layout) {
  const PixelLayout l = layout;
  for (int x = 0; x < count; ++x) d[x] = uint16_t(ConvertPixel(s[x], l));
}

struct PresentRows {
  Convert32Row convert32;
  Convert16Row convert16;
};
// Indexed by CpuLevel.
#ifdef __x86_64__
constexpr PresentRows kPresentRows[] = {{Convert32RowPlain, Convert16RowPlain},
                                        {Convert32RowSse2, Convert16RowSse2},
                                        {Convert32RowAvx2, Convert16RowAvx2},
                                        {Convert32RowAvx512, Convert16RowAvx512}};
#else
// The AVX kernels are x86-only; elsewhere SSE2 (as WebAssembly SIMD) is the widest.
constexpr PresentRows kPresentRows[] = {{Convert32RowPlain, Convert16RowPlain},
                                        {Convert32RowSse2, Convert16RowSse2},
                                        {Convert32RowSse2, Convert16RowSse2},
                                        {Convert32RowSse2, Convert16RowSse2}};
#endif

// RowsInUse indexes the table by level without a range check, so the enum's ends are pinned to the
// table's four entries.
static_assert(int(CpuLevel::kPlain) == 0 && int(CpuLevel::kAvx512) == 3);
const PresentRows& RowsInUse() { return kPresentRows[int(CpuLevelInUse())]; }

const PixelLayout kLayout565 = PixelLayout::FromMasks(0xF800, 0x07E0, 0x001F);
}  // namespace

void PresentConvert32(uint8_t* dst, ptrdiff_t pitch, const uint32_t* src, int width, int height,
                      const PixelLayout& layout) {
  // The kernel is looked up once per frame, not once per line.
  const Convert32Row row = RowsInUse().convert32;
  for (int y = 0; y < height; ++y, dst += pitch, src += width)
    row(reinterpret_cast<uint32_t*>(dst), src, width, layout);
}

void PresentConvert16(uint8_t* dst, ptrdiff_t pitch, const uint32_t* src, int width, int height,
                      const PixelLayout& layout) {
  const Convert16Row row = RowsInUse().convert16;
  for (int y = 0; y < height; ++y, dst += pitch, src += width)
    row(reinterpret_cast<uint16_t*>(dst), src, width, layout);
}

void PresentPack565(uint8_t* dst, ptrdiff_t pitch, const uint32_t* src, int width, int height) {
  if (CpuLevelInUse() != CpuLevel::kPlain) {
    // Pack565 is ConvertPixel on the 5-6-5 layout; 16-bit pixels in memory order put
    // the left one in the low half of each 32-bit word.
    PresentConvert16(dst, pitch, src, width, height, kLayout565);
    return;
  }
  for (int y = 0; y < height; ++y, dst += pitch, src += width) {
    uint32_t* d = reinterpret_cast<uint32_t*>(dst);
    // Pack565 leaves the upper 16 bits clear, so the two pixels join without overlap. 0x00FF8040
    // packs to 0xFC08.
    for (int x = 0; x < width / 2; ++x) d[x] = Pack565(src[2 * x]) | Pack565(src[2 * x + 1]) << 16;
  }
}

// A 320x200 frame in 640x480x32 with pitch 2560 starts at 140 * 2560 + 160 * 4 = 359040.
ptrdiff_t DisplayCentreOffset(const DisplayMode& mode, int frameWidth, int frameHeight,
                              ptrdiff_t pitch) {
  return ptrdiff_t((mode.height - frameHeight) / 2) * pitch +
         ptrdiff_t((mode.width - frameWidth) / 2) * (mode.bitsPerPixel / 8);
}

void DisplayClearSurface(uint8_t* surface, ptrdiff_t pitch, const DisplayMode& mode) {
  const size_t bytes = size_t(mode.width) * size_t(mode.bitsPerPixel) / 8;
  for (int y = 0; y < mode.height; ++y, surface += pitch) std::memset(surface, 0, bytes);
}

DisplayRect DisplayFitFrame(int clientW, int clientH, int frameW, int frameH) {
  if (clientW <= 0 || clientH <= 0 || frameW <= 0 || frameH <= 0) return {0, 0, 0, 0};
  int w, h;
  // Compare clientW/frameW with clientH/frameH without division.
  if (int64_t(clientW) * frameH <= int64_t(clientH) * frameW) {
    w = clientW;
    h = int(int64_t(clientW) * frameH / frameW);
  } else {
    h = clientH;
    w = int(int64_t(clientH) * frameW / frameH);
  }
  return {(clientW - w) / 2, (clientH - h) / 2, w, h};
}

int DisplayScaleMouse(int pos, int origin, int size, int frame) {
  if (size <= 0 || frame <= 0 || pos < origin) return 0;
  const int64_t v = int64_t(pos - origin) * frame / size;
  // With origin 240, size 1440 and frame 640, position 960 gives 320, while 1680, just past the
  // right edge, gives 640 and is clamped to 639.
  return v > frame - 1 ? frame - 1 : int(v);
}
