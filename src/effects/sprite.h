// Scaled, alpha-blended sprite drawing from a Bitmap into a 32-bit target.
//
// A Sprite draws its Bitmap at any position and scale into a buffer of 0x00RRGGBB
// pixels, leaves out pixels that the key mask marks as transparent, and blends the
// rest with the target by a constant opacity through two 256-entry tables (no
// multiply per channel). Source positions step in 16.16 fixed point; the target is
// clipped to targetWidth x targetHeight.
#pragma once
#include <cstdint>

#include "common/bitmap.h"

constexpr uint32_t kSpriteDefaultKeyMask = 0x00F8F8F8;  // channels all below 8 = transparent
constexpr int kSpriteScaleEntries = 256;                 // one opacity entry per channel value

class Sprite {
 public:
  // bitmap must outlive the sprite (not owned). targetPitch is in pixels.
  Sprite(const Bitmap* bitmap, int targetWidth, int targetHeight, int targetPitch);

  // A source pixel is drawn only when (pixel & mask) != 0.
  void SetKeyMask(uint32_t mask);

  // Draws with the top-left corner at (x, y) (may be negative). alpha is clamped to
  // 0..1 (NaN counts as 0); scale 1 is one source pixel per target pixel. A scale of
  // 0 or below (or NaN) draws nothing and leaves the tables alone.
  void Draw(uint32_t* target, int x, int y, float alpha, float scale);

  // Draws centred on (cx, cy). Note the order: scale before alpha.
  void DrawCentred(uint32_t* target, int cx, int cy, float scale, float alpha);

  // The opacity tables of the last draw that got past the early exits (for inspection).
  const uint8_t* SourceScale() const { return sourceScale_; }
  const uint8_t* TargetScale() const { return targetScale_; }
  uint32_t KeyMask() const { return keyMask_; }

 private:
  int width_ = 0;
  int height_ = 0;
  const Bitmap* bitmap_ = nullptr;
  uint8_t sourceScale_[kSpriteScaleEntries] = {};
  uint8_t targetScale_[kSpriteScaleEntries] = {};
  uint32_t keyMask_ = kSpriteDefaultKeyMask;
  int targetWidth_ = 0;
  int targetHeight_ = 0;
  int targetPitch_ = 0;
};
