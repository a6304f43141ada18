// Textured tunnel: a 256x256 texture mapped onto a view down an endless tube.
//
// A table built once per tunnel gives every target pixel an angle around the tube,
// a depth along it and a distance from the centre; each frame only offsets these
// (scroll along the tube, rotation, a depth-dependent wobble) and brightens texels
// by a distance-dependent amount with per-channel saturation.
//
// Table entry (one 32-bit word per target pixel, rows from the top):
//   bits  0..7   u, angle around the tube  (trunc(atan2(dx, dy) * 128 / pi), low 8 bits)
//   bits  8..15  v, depth along the tube    (trunc(5000 / r), low 8 bits; 0 at the centre)
//   bits 16..23  d, distance from the centre (trunc(r), low 8 bits)
//   bits 24..31  0
#pragma once
#include <cstdint>
#include <vector>

#include "common/bitmap.h"

constexpr int kTunnelTextureSide = 256;
constexpr int kTunnelTexels = kTunnelTextureSide * kTunnelTextureSide;  // 65536
constexpr int kTunnelBrightnessEntries = 256;                          // one per distance d
constexpr int kTunnelWobbleEntries = 256;                              // one per depth v

// Per-frame tables shared by every row of one draw.
struct TunnelFrame {
  int32_t brightness[kTunnelBrightnessEntries];  // amount s in bits 16..23, by distance d
  uint8_t wobble[kTunnelWobbleEntries];          // angle offset, by depth v
  uint8_t scroll;                                // depth offset
};

class Tunnel {
 public:
  // texture: a 256x256 Bitmap, not owned, must outlive the tunnel. Its pixels get
  // their top byte set to 0xFF. A texture of any other size (or null) makes a tunnel
  // that draws nothing. width/height: the drawn area; pitch: pixels per target row.
  Tunnel(Bitmap* texture, int width, int height, int pitch);

  // Draws the whole area. target points at its top-left pixel. scroll moves the
  // texture along the tube (1 = one texel), rotation turns it (2 = one texel),
  // phase moves the wobble, fade 0..1 (clamped) from white to full texture.
  // Output pixels have the top byte 0xFF.
  void Draw(uint32_t* target, int scroll, int rotation, float phase, float fade);

  const std::vector<uint32_t>& Table() const { return table_; }

 private:
  const uint32_t* texture_ = nullptr;
  std::vector<uint32_t> table_;
  int width_ = 0;
  int height_ = 0;
  int pitch_ = 0;
  TunnelFrame frame_ = {};
};

// Builds the per-frame tables that Tunnel::Draw uses (exposed for tests and benches).
void TunnelBuildFrame(TunnelFrame* frame, int scroll, int rotation, float phase, float fade);

// Draws one row of count pixels (count 0 or below draws nothing): for table entry
// (u, v, d) the texel at ((u + wobble[v]) & 255, (v + scroll) & 255) with each of
// red, green and blue raised by s = brightness[d] >> 16 and saturated at 255.
void TunnelSpan(uint32_t* target, const uint32_t* tableRow, const uint32_t* texture, int count,
                const TunnelFrame& frame);
// Per-channel reference for TunnelSpan (plain min(255, c + s)); the two agree bit for bit.
void TunnelSpanReference(uint32_t* target, const uint32_t* tableRow, const uint32_t* texture,
                         int count, const TunnelFrame& frame);
