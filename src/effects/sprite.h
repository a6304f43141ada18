// Scaled, alpha-blended sprite drawing from a Bitmap into a 32-bit target.
#pragma once
#include <cstdint>

#include "common/bitmap.h"

class Sprite {
 public:
  Sprite(const Bitmap* bitmap, int targetWidth, int targetHeight, int targetPitch);
};
