// Bilinear resampling of any picture to the renderer's 256 x 256 texture size.
#include <cmath>

#include "common/bitmap.h"
#include "render3d/renderer.h"

// Steps through the source at w / 256 and h / 256 pixels per output pixel and blends the four
// surrounding pixels. It also returns nullptr when the allocation fails.
Bitmap* ResampleTexture(const Bitmap* source) {
  if (!source || source->width <= 0 || source->height <= 0) return nullptr;
  Bitmap* out = BitmapAllocate(kTextureSide, kTextureSide);
  if (!out) return nullptr;
  const int w = source->width, h = source->height;
  const float scaleX = float(w) / float(kTextureSide), scaleY = float(h) / float(kTextureSide);
  const uint32_t* in = source->Pixels();
  uint32_t* pixels = out->Pixels();
  for (int i = 0; i < kTextureSide; i++) {
    const float y = float(i) * scaleY;
    const int y0 = int(std::floor(y));
    const float fy = y - float(y0);
    const int y1 = (y0 + 1) % h;  // the lower neighbour wraps to the top row
    for (int j = 0; j < kTextureSide; j++) {
      const float x = float(j) * scaleX;
      const int x0 = int(std::floor(x));
      const float fx = x - float(x0);
      // The right neighbour wraps to column 0: with w = 4, column 255 lands at x = 3.98 and blends
      // columns 3 and 0.
      const int x1 = (x0 + 1) % w;
      const uint32_t c00 = in[size_t(y0) * w + x0], c10 = in[size_t(y0) * w + x1];
      const uint32_t c01 = in[size_t(y1) * w + x0], c11 = in[size_t(y1) * w + x1];
      // The four weights add up to 1. A 512-wide source gives whole steps of 2, so fx is 0 and
      // every second column is taken unblended.
      const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
      uint32_t pixel = 0;
      // Shifts 16, 8 and 0 cover red, green and blue; the top byte stays 0.
      for (int shift = 16; shift >= 0; shift -= 8) {
        float value = float((c00 >> shift) & 0xFF) * w00 + float((c10 >> shift) & 0xFF) * w10 +
                      float((c01 >> shift) & 0xFF) * w01 + float((c11 >> shift) & 0xFF) * w11;
        pixel |= uint32_t(int(value)) << shift;
      }
      pixels[i * kTextureSide + j] = pixel;
    }
  }
  return out;
}
