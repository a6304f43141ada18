/*
 * Works on pixel memory owned by the caller and keeps no state, so buffers must cover the counts
 * and fixed sizes used. The fill, mirror and enlargement stand alone. Burst computes ray ends and
 * hands them to BurstLine, which reads the target as well as writing it: pixels lit by one ray can
 * block a later one, so ray order affects the picture.
 */
#include "effects/pixel_routines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/safe_convert.h"

void FillFrame(uint32_t* frame, uint32_t value, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    frame[i] = value;
    frame[i + 1] = value;
    frame[i + 2] = value;
    frame[i + 3] = value;
  }
  for (; i < count; i++) frame[i] = value;  // a count that is not a multiple of 4
}

void MirrorRow(uint32_t* target, const uint32_t* source, int count) {
  if (count <= 0) return;
  // The copy loop below would overwrite pixels it has yet to read, so a row reversed onto itself
  // is swapped from both ends. The rows must be the same or fully separate.
  if (target == source) {
    for (int i = 0, j = count - 1; i < j; i++, j--) {
      const uint32_t p = target[i];
      target[i] = target[j];
      target[j] = p;
    }
    return;
  }
  for (int i = 0; i < count; i++) target[count - 1 - i] = source[i];
}

void Upscale2x(uint32_t* target, const uint32_t* source) {
  constexpr int sw = kUpscaleSourceWidth, tw = kUpscaleTargetWidth;
  for (int y = 0; y < kUpscaleSourceHeight - 1; y++) {
    const uint32_t* s0 = source + y * sw;
    const uint32_t* s1 = s0 + sw;
    uint32_t* t0 = target + 2 * y * tw;
    uint32_t* t1 = t0 + tw;
    for (int x = 0; x < sw - 1; x++) {
      const uint32_t a = s0[x], b = s1[x], c = s0[x + 1], d = s1[x + 1];
      const uint32_t halfA = (a & 0x00FEFEFEu) >> 1;
      // Each channel of halfC is even, so shifting it again below leaks no bit into the next
      // channel. Sums stay within a byte: four white pixels give 127 + 63 + 63 = 253 at the
      // diagonal.
      const uint32_t halfC = (c >> 1) & 0x007E7E7Eu;
      const uint32_t l = ((b >> 1) & 0x007F7F7Fu) + halfA;
      t0[2 * x] = a;
      t0[2 * x + 1] = halfA + halfC;
      t1[2 * x] = l;
      t1[2 * x + 1] = ((l >> 1) & 0x007F7F7Fu) + (halfC >> 1) + ((d >> 2) & 0x003F3F3Fu);
    }
    t0[tw - 2] = t0[tw - 1] = 0;
    t1[tw - 2] = t1[tw - 1] = 0;
  }
  std::memset(target + (kUpscaleTargetHeight - 2) * tw, 0, size_t(2 * tw) * 4);
}

namespace {
inline bool Lightable(int64_t x, int64_t y) {
  return x > kBurstLow && x < kBurstHighX && y > kBurstLow && y < kBurstHighY;
}
// 0 becomes 127, then 190, then 222; repeated use levels off at 254 without a carry.
inline uint32_t HalfToWhite(uint32_t p) { return ((p >> 1) & 0x007F7F7Fu) + 0x007F7F7Fu; }
}  // namespace

void BurstLine(uint32_t* target, int x0, int y0, int x1, int y1) {
  const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
  const int64_t n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
  if (n == 0) return;
  // The longer axis moves exactly one pixel per step. From (0, 0) to (10, 4), n is 10, sy is 26214
  // and each half takes 5 steps.
  const int64_t sx = dx * 65536 / n, sy = dy * 65536 / n;
  int64_t px = int64_t(x0) * 65536, py = int64_t(y0) * 65536;
  const int64_t half = n / 2;
  if (half == 0) return;
  for (int64_t i = 0; i < half; i++, px += sx, py += sy) {
    const int64_t x = px >> 16, y = py >> 16;
    if (!Lightable(x, y)) continue;
    uint32_t& p = target[y * kBurstPitch + x];
    if ((p & kNearBlackMask) == 0) p = 0x00FFFFFFu;
  }
  {
    // px and py now stand at the first step of the second half. The first half ended one step
    // earlier, so a ray never blocks itself.
    const int64_t x = px >> 16, y = py >> 16;
    const bool inside = x >= 0 && x < kBurstWidth && y >= 0 && y < kBurstHeight;
    if (inside && (target[y * kBurstPitch + x] & kNearBlackMask) != 0) return;  // blocked
  }
  for (int64_t i = 0; i < half; i++, px += sx, py += sy) {
    const int64_t x = px >> 16, y = py >> 16;
    if (!Lightable(x, y)) continue;
    uint32_t* p = target + y * kBurstPitch + x;
    p[0] = 0x00FFFFFFu;
    p[-1] = HalfToWhite(p[-1]);
    p[1] = HalfToWhite(p[1]);
    p[-2] = HalfToWhite(p[-2]);
    p[2] = HalfToWhite(p[2]);
    p[-kBurstPitch] = HalfToWhite(p[-kBurstPitch]);
    p[kBurstPitch] = HalfToWhite(p[kBurstPitch]);
    p[-2 * kBurstPitch] = HalfToWhite(p[-2 * kBurstPitch]);
    p[2 * kBurstPitch] = HalfToWhite(p[2 * kBurstPitch]);
  }
}

void Burst(uint32_t* target, int x, int y, float t) {
  for (int i = 0; i < kBurstRays; i++) {
    // s lies in 0.5..1, which sets the ray length; successive rays are one radian apart.
    const double s = std::sin(i + 1.4 * t) * 0.25 + 0.75;
    const int x1 = TruncToInt(x + s * std::cos(i + double(t)) * 200);
    const int y1 = TruncToInt(y + s * std::sin(i + double(t)) * 200);
    BurstLine(target, x, y, x1, y1);
  }
}
