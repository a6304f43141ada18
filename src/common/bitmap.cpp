/*
 * Header and pixels share one malloc block, so a single free releases both.
 */
#include "common/bitmap.h"

#include <cstdlib>

Bitmap* BitmapAllocate(int width, int height) {
  // A side of 0 passes and gives a block with just the header.
  if (width < 0 || height < 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return nullptr;
  size_t bytes = sizeof(Bitmap) + size_t(width) * size_t(height) * 4;
  auto* bitmap = static_cast<Bitmap*>(std::malloc(bytes));
  if (!bitmap) return nullptr;
  bitmap->bitsPerPixel = 32;
  bitmap->width = width;
  bitmap->height = height;
  return bitmap;
}

void BitmapFree(Bitmap* bitmap) { std::free(bitmap); }
