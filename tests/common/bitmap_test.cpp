/*
 * Pins the pixels at 12 bytes from the start of the bitmap and expects null for a negative or too
 * large side.
 */
#include "common/bitmap.h"

#include <gtest/gtest.h>

TEST(Bitmap, AllocateFillsHeaderAndRejectsBadSides) {
  Bitmap* b = BitmapAllocate(3, 2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->bitsPerPixel, 32);
  EXPECT_EQ(b->width, 3);
  EXPECT_EQ(b->height, 2);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(b->Pixels()) - reinterpret_cast<uint8_t*>(b), 12);
  BitmapFree(b);
  EXPECT_EQ(BitmapAllocate(-1, 4), nullptr);
  EXPECT_EQ(BitmapAllocate(4, kMaxBitmapSide + 1), nullptr);
}
