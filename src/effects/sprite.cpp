/*
 * Blends a scaled bitmap into a clipped target. DrawCentred only converts the centre to a corner
 * and passes on to Draw, which rebuilds the opacity tables, clips the rectangle and then walks the
 * source in fixed point. The tables live in the object, so one Sprite must not be drawn from two
 * threads at once. The size is read at construction but the pixels at each draw, so the bitmap
 * must keep its dimensions.
 */
#include "effects/sprite.h"

#include <cmath>
#include <cstdint>

#include "effects/safe_convert.h"

Sprite::Sprite(const Bitmap* bitmap, int targetWidth, int targetHeight, int targetPitch)
    : width_(bitmap ? bitmap->width : 0),
      height_(bitmap ? bitmap->height : 0),
      bitmap_(bitmap),
      targetWidth_(targetWidth),
      targetHeight_(targetHeight),
      targetPitch_(targetPitch) {}

// A mask of 0 makes every pixel transparent; 0x00FFFFFF leaves out only pure black.
void Sprite::SetKeyMask(uint32_t mask) { keyMask_ = mask; }

void Sprite::DrawCentred(uint32_t* target, int cx, int cy, float scale, float alpha) {
  const int x = TruncToInt(float(cx) - float(width_) * scale * 0.5f);
  const int y = TruncToInt(float(cy) - float(height_) * scale * 0.5f);
  Draw(target, x, y, alpha, scale);
}

void Sprite::Draw(uint32_t* target, int x, int y, float alpha, float scale) {
  if (!(alpha >= 0.0f)) alpha = 0.0f;  // also NaN
  if (alpha > 1.0f) alpha = 1.0f;
  if (x >= targetWidth_ || y >= targetHeight_) return;
  if (!(scale > 0.0f) || bitmap_ == nullptr || target == nullptr) return;

  for (int i = 0; i < kSpriteScaleEntries; i++) {
    // Both products round down, so a blended channel cannot exceed 255: at alpha 0.5, white on
    // white gives 127 + 127 = 254.
    sourceScale_[i] = uint8_t(int(float(i) * alpha));
    targetScale_[i] = uint8_t(int(float(i) * (1.0f - alpha)));
  }

  // 16.16 source advance per target pixel; 64-bit so that tiny scales cannot overflow.
  const int64_t step = TruncToInt64(65536.0f / scale);
  int64_t drawnWidth = TruncToInt64(float(width_) * scale);
  int64_t drawnHeight = TruncToInt64(float(height_) * scale);
  if (int64_t(x) + drawnWidth < 0 || int64_t(y) + drawnHeight < 0) return;

  int64_t startColumn = 0;  // first drawn target column, counted from the sprite's left edge
  int64_t left = x;
  if (left < 0) {
    // Columns cut off at the left must also be skipped in the source. With x = -10 and scale 2,
    // step is 32768, so drawing starts at source column 10 * 32768 >> 16 = 5.
    startColumn = -left;
    drawnWidth -= startColumn;
    left = 0;
  }
  if (left + drawnWidth > targetWidth_) drawnWidth = targetWidth_ - left;
  // Rounding of step and of width * scale must never reach past the last source
  // column or row.
  while (drawnWidth > 0 && ((startColumn + drawnWidth - 1) * step >> 16) >= width_) drawnWidth--;
  while (drawnHeight > 0 && ((drawnHeight - 1) * step >> 16) >= height_) drawnHeight--;
  // A sprite ending exactly at the left edge passes the earlier test and stops here, after the
  // tables were rebuilt.
  if (drawnWidth <= 0) return;

  const uint32_t* pixels = bitmap_->Pixels();
  const int64_t sourceStart = startColumn * step;
  const uint32_t keyMask = keyMask_;
  for (int64_t r = 0; r < drawnHeight; r++) {
    const int64_t ty = int64_t(y) + r;
    if (ty >= targetHeight_) break;
    // Rows above the target are skipped rather than subtracted, so r still selects the right
    // source row.
    if (ty < 0) continue;
    const uint32_t* sourceRow = pixels + size_t((r * step) >> 16) * size_t(width_);
    uint32_t* targetRow = target + ty * int64_t(targetPitch_) + left;
    int64_t position = sourceStart;
    for (int64_t c = 0; c < drawnWidth; c++, position += step) {
      const uint32_t s = sourceRow[position >> 16];
      if ((s & keyMask) == 0) continue;
      const uint32_t t = targetRow[c];
      targetRow[c] = (uint32_t(sourceScale_[(s >> 16) & 255] + targetScale_[(t >> 16) & 255]) << 16) |
                     (uint32_t(sourceScale_[(s >> 8) & 255] + targetScale_[(t >> 8) & 255]) << 8) |
                     uint32_t(sourceScale_[s & 255] + targetScale_[t & 255]);
    }
  }
}
