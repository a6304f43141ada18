// Shared picture types: the 640x480 frame every scene draws into, and Bitmap,
// the decoded picture that the asset table hands out.
//
// Bitmap layout (one allocated block, little-endian words):
//   word 0  bits per pixel (always 32)
//   word 1  width in pixels
//   word 2  height in pixels
//   word 3… width*height pixels 0x00RRGGBB, rows from the top, no row padding
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr int kFramePixels = kFrameWidth * kFrameHeight;  // 307200
constexpr int kFrameBytes = kFramePixels * 4;              // 1228800

// Largest picture side we accept from a file; keeps width*height*4 far from overflow.
constexpr int kMaxBitmapSide = 16384;

struct Bitmap {
  int32_t bitsPerPixel;
  int32_t width;
  int32_t height;

  uint32_t* Pixels() { return reinterpret_cast<uint32_t*>(this + 1); }
  const uint32_t* Pixels() const { return reinterpret_cast<const uint32_t*>(this + 1); }
  size_t PixelCount() const { return size_t(width) * size_t(height); }
};
static_assert(sizeof(Bitmap) == 12, "Bitmap header is three 32-bit words");

// Allocates a Bitmap block (header filled, pixels uninitialised) with malloc, so the
// owner releases it with BitmapFree. Returns nullptr for sides outside 0..kMaxBitmapSide
// or when memory runs out.
Bitmap* BitmapAllocate(int width, int height);
void BitmapFree(Bitmap* bitmap);
