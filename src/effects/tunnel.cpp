/*
 * Renders a tunnel by table lookup instead of trigonometry per pixel. The constructor checks the
 * texture and stores angle, depth and distance for each target pixel. Draw then builds the frame's
 * brightness, wobble and scroll once and runs TunnelSpan over each row with them. frame_ is
 * overwritten by each draw, so draws on one Tunnel must not run at the same time.
 */
#include "effects/tunnel.h"

#include <cmath>

#include "common/constants.h"
#include "effects/safe_convert.h"

namespace {
constexpr int kBrightRing = 20;     // distances below this get extra light near the centre
constexpr int kFadeDistances = 200; // distances from here on are always white-saturated
}  // namespace

Tunnel::Tunnel(Bitmap* texture, int width, int height, int pitch)
    : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0), pitch_(pitch) {
  // The span loops index 65536 texels without a bounds check, so other sizes are refused. texture_
  // then stays null, which makes Draw return at once.
  if (texture == nullptr || texture->width != kTunnelTextureSide ||
      texture->height != kTunnelTextureSide) {
    width_ = height_ = 0;
    return;
  }
  uint32_t* pixels = texture->Pixels();
  // TunnelSpan's saturating add relies on this byte to catch the red carry.
  for (int i = 0; i < kTunnelTexels; i++) pixels[i] |= 0xFF000000u;
  texture_ = pixels;

  table_.resize(size_t(width_) * size_t(height_));
  uint32_t* entry = table_.data();
  for (int j = 0; j < height_; j++) {
    for (int k = 0; k < width_; k++) {
      const float dx = float(k - width_ / 2);
      const float dy = float(j - height_ / 2);
      const double angle = std::atan2(double(dx), double(dy));
      const float r = std::sqrt(dx * dx + dy * dy);
      // With dx = 30 and dy = 40, r is 50, giving u = 26, v = 100 and d = 50. With dx = -30 the
      // angle is negative and u wraps from -26 to 230.
      const uint32_t u = uint32_t(TruncWrap32(angle * 128 / kPi)) & 255;
      const uint32_t v = r > 0.0f ? uint32_t(TruncWrap32(5000.0f / r)) & 255 : 0;
      const uint32_t d = uint32_t(TruncWrap32(r)) & 255;
      *entry++ = u + 256 * v + 65536 * d;
    }
  }
}

void TunnelBuildFrame(TunnelFrame* frame, int scroll, int rotation, float phase, float fade) {
  if (!(fade >= 0.0f)) fade = 0.0f;
  if (fade > 1.0f) fade = 1.0f;
  for (int i = 0; i < kTunnelBrightnessEntries; i++) {
    int s = 255;
    if (i < kFadeDistances) {
      // At fade 1, entry 0 starts at 55 and entry 199 at 254; at fade 0 all are 255, which
      // saturates every texel to white. The result is never negative, so it fits the byte read by
      // the spans.
      s = int(255.0f - float(kFadeDistances - i) * fade);
      if (s > 255) s = 255;
    }
    if (i < kBrightRing) {
      s += (kBrightRing - 1 - i) * 16;
      if (s > 255) s = 255;
    }
    frame->brightness[i] = s << 16;
  }
  frame->scroll = uint8_t(scroll);
  for (int i = 0; i < kTunnelWobbleEntries; i++) {
    // The sines have a period of 256 entries, so the wobble has no seam where v wraps. Before
    // rotation is added, the offset lies between 32.5 and 97.5 texels.
    const double w = ((std::sin((i + double(phase)) * kPi / 128) +
                       std::sin((i + double(phase) * 0.5) * kPi / 128)) *
                          0.25 +
                      1) *
                         65 +
                     rotation * 0.5;
    frame->wobble[i] = uint8_t(TruncWrap32(w));
  }
}

// Keep texel selection and saturation here in step with TunnelSpan, since the two must give equal
// results.
void TunnelSpanReference(uint32_t* target, const uint32_t* tableRow, const uint32_t* texture,
                         int count, const TunnelFrame& frame) {
  for (int i = 0; i < count; i++) {
    const uint32_t e = tableRow[i];
    const uint32_t u = e & 255, v = (e >> 8) & 255, d = (e >> 16) & 255;
    const uint32_t texel = texture[((u + frame.wobble[v]) & 255) + 256 * ((v + frame.scroll) & 255)];
    const uint32_t s = uint32_t(frame.brightness[d] >> 16) & 255;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
      uint32_t c = ((texel >> shift) & 255) + s;
      if (c > 255) c = 255;
      out |= c << shift;
    }
    target[i] = out;
  }
}

void TunnelSpan(uint32_t* target, const uint32_t* tableRow, const uint32_t* texture, int count,
                const TunnelFrame& frame) {
  const uint8_t* wobble = frame.wobble;
  const uint32_t scroll = frame.scroll;
  for (int i = 0; i < count; i++) {
    const uint32_t e = tableRow[i];
    const uint32_t v = (e >> 8) & 255;
    // The whole entry can be added to the wobble because the mask keeps only the low 8 bits, where
    // u sits.
    const uint32_t texel = texture[((e + wobble[v]) & 255) | (((v + scroll) & 255) << 8)];
    const uint32_t s = uint32_t(frame.brightness[(e >> 16) & 255] >> 16) & 255;
    // Red and blue in one word, green in another; a carry out of a channel sets bit 8
    // above it, which is spread into an all-ones mask for that channel.
    const uint32_t rb = (texel & 0x00FF00FFu) + s * 0x00010001u;
    const uint32_t g = (texel & 0x0000FF00u) + (s << 8);
    // A channel of 200 plus s = 100 gives 300, which sets bit 8; multiplying that bit by 255 fills
    // the channel. Sums reach at most 510, so a carry never gets as far as the next channel in the
    // same word.
    const uint32_t rbFull = ((rb >> 8) & 0x00010001u) * 255;
    const uint32_t gFull = ((g >> 8) & 0x00000100u) * 255;
    target[i] = 0xFF000000u | ((rb | rbFull) & 0x00FF00FFu) | ((g | gFull) & 0x0000FF00u);
  }
}

void Tunnel::Draw(uint32_t* target, int scroll, int rotation, float phase, float fade) {
  if (texture_ == nullptr || width_ == 0 || height_ == 0 || target == nullptr) return;
  TunnelBuildFrame(&frame_, scroll, rotation, phase, fade);
  const uint32_t* tableRow = table_.data();
  for (int j = 0; j < height_; j++) {
    TunnelSpan(target, tableRow, texture_, width_, frame_);
    tableRow += width_;
    // The table is packed at width_ entries per row, while the target advances by its own pitch.
    target += pitch_;
  }
}
