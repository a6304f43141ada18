/*
 * Draws four still pictures on oversized canvases and box-filters them down to packed pixels. Each
 * Make function paints back to front on one Canvas: background first, then light, then solid
 * shapes and captions. The two large pictures share the sky, star and logo helpers, and star
 * positions come from fixed seeds, so repeated calls give the same picture. Most coordinates are
 * written in final pixels and multiplied by the oversampling factor S at the call. In the
 * overlays, exact black marks where the clip shows.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>

#include "canvas.h"
#include "common/constants.h"

namespace show {
namespace {

// With 2, each final pixel averages 4 samples; the overlays' factor of 4 gives 16, which suits
// their smaller detail.
constexpr int kStillOversample = 2;
constexpr int kOverlayOversample = 4;

// Two blends by row: blue to purple down to darkFrom, then purple to near black at darkTo. Both
// are in final rows, and 0 < darkFrom < darkTo must hold because they form the divisors. With 140
// and 158, row 149 is halfway into the dark.
void SkyGradient(Canvas& c, int oversample, float darkFrom, float darkTo) {
  for (int y = 0; y < c.height; ++y) {
    const float v = float(y) / float(oversample);
    const float t = std::clamp(v / darkFrom, 0.0f, 1.0f);
    Rgb row = Mix(Rgb{6, 8, 28}, Rgb{26, 14, 46}, t);
    if (v > darkFrom) row = Mix(row, Rgb{2, 2, 4}, std::clamp((v - darkFrom) / (darkTo - darkFrom), 0.0f, 1.0f));
    for (int x = 0; x < c.width; ++x) c.At(x, y) = row;
  }
}

void Stars(Canvas& c, int oversample, int count, float maxY, uint32_t seed) {
  Random random(seed);
  Mask m(c.width, c.height);
  for (int i = 0; i < count; ++i) {
    const float x = random.Unit() * float(c.width), y = random.Unit() * maxY * float(oversample);
    // Multiplying two random numbers favours small values, so sizes run from 0.4 to 1.8 final
    // pixels with large stars rare. Each star draws a fixed count of numbers; changing that count
    // moves the stars after it.
    const float size = (0.4f + random.Unit() * random.Unit() * 1.4f) * float(oversample);
    m.Disc(x, y, size, 0.4f + 0.6f * random.Unit());
  }
  c.AddLight(m.Blurred(1, 1), Rgb{230, 230, 255});
}

// The logo: chrome letters with a blue glow and a sunset band across their lower half.
void Logo(Canvas& c, const char* text, float x, float y, float cell) {
  Mask letters(c.width, c.height);
  letters.Text(text, x, y, cell, 0.12f);
  // The glow is added before the letters are painted so that they cover it. A cell of 22 canvas
  // pixels gives a blur radius of int(17.6) = 17.
  c.AddLight(letters.Blurred(int(cell * 0.8f)), Rgb{70, 120, 255});
  const float height = cell * 7.0f;
  Mask shade(c.width, c.height);
  for (int py = std::max(0, int(y)); py < std::min(c.height, int(y + height) + 1); ++py) {
    const float t = (float(py) - y) / height;
    // Each half of the letter height has its own gradient, with t rescaled to 0..1. The colours
    // deliberately do not meet at t = 0.5: pale blue jumps to pink there, like a horizon in
    // chrome.
    Rgb colour = t < 0.5f ? Mix(Rgb{240, 248, 255}, Rgb{120, 160, 255}, t * 2.0f)
                          : Mix(Rgb{255, 110, 190}, Rgb{255, 215, 130}, (t - 0.5f) * 2.0f);
    // Thin dark stripes across the lower half, widening downwards.
    if (t > 0.55f && std::fmod(t * 14.0f, 1.0f) < (t - 0.5f) * 0.9f) colour = Mix(colour, Rgb{40, 10, 60}, 0.8f);
    for (int px = 0; px < c.width; ++px) {
      const float a = letters.At(px, py);
      if (a > 0) c.At(px, py) = Mix(c.At(px, py), colour, a);
    }
  }
}

void Caption(Canvas& c, const char* text, float centreX, float y, float cell, Rgb colour) {
  Mask m(c.width, c.height);
  m.Text(text, centreX - Mask::TextWidth(text, cell) * 0.5f, y, cell);
  c.Paint(m, colour);
}

std::vector<uint32_t> Still(Canvas& c) { return c.Downsample(kStillOversample); }

}  // namespace

std::vector<uint32_t> MakeTitlePicture() {
  constexpr int S = kStillOversample;
  Canvas c(kStillWidth * S, kStillHeight * S);
  // Near black is reached at row 158, just above row 160 where the rays begin to halve the
  // picture.
  SkyGradient(c, S, 140.0f, 158.0f);
  Stars(c, S, 140, 150.0f, 7);
  Logo(c, "QUORVELLE", (640.0f - Mask::TextWidth("QUORVELLE", 11.0f)) * 0.5f * S, 34.0f * S, 11.0f * S);
  Caption(c, "AN AUDIOVISUAL SHOW", 320.0f * S, 128.0f * S, 2.0f * S, Rgb{150, 170, 230});

  // The core at the centre of the rings, with a tilted halo matching their squeeze.
  Mask core(c.width, c.height), halo(c.width, c.height);
  core.Disc(369.0f * S, 340.0f * S, 16.0f * S);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      // Shrinking dx and stretching dy makes the halo a wide ellipse: its outer limit r = 180 lies
      // 225 final pixels to the side of the core but 144 above it.
      const float dx = (float(x) / S - 369.0f) * 0.8f, dy = (float(y) / S - 340.0f) * 1.25f;
      const float r = std::sqrt(dx * dx + dy * dy);
      // The exponential alone never reaches zero; the second factor takes it there between r = 150
      // and r = 180.
      halo.At(x, y) = std::exp(-r / 38.0f) * (1.0f - std::clamp((r - 150.0f) / 30.0f, 0.0f, 1.0f));
    }
  c.AddLight(halo, Rgb{200, 90, 30});
  // The blurred core is added as light first, then the sharp core is painted over it so its own
  // colour stays flat.
  c.AddLight(core.Blurred(6 * S), Rgb{255, 170, 90});
  c.Paint(core, Rgb{255, 236, 200});
  return Still(c);
}

std::vector<uint32_t> MakeLoadingPicture() {
  constexpr int S = kStillOversample;
  Canvas c(kStillWidth * S, kStillHeight * S);
  SkyGradient(c, S, 300.0f, 480.0f);
  Stars(c, S, 90, 480.0f, 11);
  Logo(c, "QUORVELLE", (640.0f - Mask::TextWidth("QUORVELLE", 8.0f)) * 0.5f * S, 36.0f * S, 8.0f * S);

  // A disc: rainbow sheen turning with the angle, a bright hub and a dark hole.
  const float cx = 320.0f * S, cy = 255.0f * S, outer = 125.0f * S, hub = 30.0f * S, hole = 11.0f * S;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      const float r = std::sqrt(dx * dx + dy * dy);
      // Skipped pixels keep the sky, so stars can show through the hole as well as round the disc.
      if (r > outer || r < hole) continue;
      const float a = std::atan2(dy, dx);
      Rgb p;
      if (r < hub) {
        p = Rgb{200, 205, 220};
      } else {
        // The doubled angle gives two bright sectors, left and right, fading to plain grey at the
        // top and bottom. The offsets 2.1 and 4.2 are about thirds of a full turn, so red, green
        // and blue peak one after another.
        const float sheen = 0.5f + 0.5f * std::cos(2.0f * a);
        const float hue = a * 2.0f + r / float(S) * 0.02f;
        p = {120 + 100 * sheen * (0.5f + 0.5f * std::sin(hue)), 120 + 100 * sheen * (0.5f + 0.5f * std::sin(hue + 2.1f)),
             140 + 100 * sheen * (0.5f + 0.5f * std::sin(hue + 4.2f))};
        // Pixels beyond outer were skipped above, so this lights a ring two final pixels wide just
        // inside the edge.
        if (std::fabs(r - outer) < 2.0f * S) p = Rgb{230, 230, 240};
      }
      c.At(x, y) = p;
    }
  Caption(c, "LOADING...", 320.0f * S, 410.0f * S, 4.0f * S, Rgb{255, 215, 130});
  return Still(c);
}

std::vector<uint32_t> MakePortholeOverlay() {
  constexpr int S = kOverlayOversample;
  Canvas c(kOverlayWidth * S, kOverlayHeight * S);
  const float cx = 80.0f * S, cy = 56.0f * S, window = 44.0f * S, rim = 50.0f * S;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      const float r = std::sqrt(dx * dx + dy * dy);
      Rgb p;
      if (r < window) {
        p = Rgb{0, 0, 0};  // the clip shows through
      } else if (r < rim) {
        // A brass rim, lit from the top left.
        const float light = 0.5f + 0.5f * (-(dx + dy) / (r * 1.4142f));
        // The light value is 1 towards the top left and 0 towards the bottom right. At its darkest
        // the blue channel is 24, exactly kOpaqueFloor, so a darker brass would break the
        // overlay's opacity rule.
        p = Mix(Rgb{90, 60, 24}, Rgb{255, 210, 120}, light);
      } else {
        // Brushed steel panel with a faint diagonal sheen.
        const float sheen = 0.5f + 0.5f * std::sin((float(x) + float(y)) / float(S) * 0.06f);
        p = Mix(Rgb{60, 62, 78}, Rgb{128, 130, 150}, sheen * (0.7f + 0.3f * std::sin(float(y) / S * 1.7f)));
      }
      c.At(x, y) = p;
    }
  // Rivets round the rim.
  Mask rivets(c.width, c.height);
  for (int i = 0; i < 12; ++i) {
    // The steps are 30 degrees and y grows downwards: i = 3 would sit at y = 111, the caption's
    // top row, and i = 9 at y = 1, cut by the picture's edge.
    if (i == 3 || i == 9) continue;  // straight below and above: the caption and the edge
    const float a = float(i) * kPiFloat / 6.0f;
    rivets.Disc(cx + std::cos(a) * 55.0f * S, cy + std::sin(a) * 55.0f * S, 2.2f * S);
  }
  c.Paint(rivets, Rgb{210, 214, 230});
  Caption(c, "QUORVELLE", 80.0f * S, 111.0f * S, 1.0f * S, Rgb{255, 210, 120});
  return c.Downsample(S);
}

std::vector<uint32_t> MakeFilmStripOverlay() {
  constexpr int S = kOverlayOversample;
  Canvas c(kOverlayWidth * S, kOverlayHeight * S);
  // These sizes are in final pixels; the loop divides its canvas coordinates by S before comparing
  // with them.
  constexpr float kBand = 16.0f, kHole = 6.0f, kPitch = 16.0f, kSide = 4.0f;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const float fx = (float(x) + 0.5f) / S, fy = (float(y) + 0.5f) / S;
      const bool band = fy < kBand || fy >= kOverlayHeight - kBand;
      const bool side = fx < kSide || fx >= kOverlayWidth - kSide;
      Rgb p{0, 0, 0};
      if (band || side) {
        // Amber film base, darker towards the picture area.
        const float edge = band ? std::min(fy, kOverlayHeight - fy) / kBand : 0.5f;
        p = Mix(Rgb{150, 80, 20}, Rgb{70, 34, 12}, std::clamp(edge, 0.0f, 1.0f));
        if (band) {
          // Sprocket holes: rounded rectangles centred in each band.
          const float hx = std::fmod(fx + kPitch * 0.5f, kPitch) - kPitch * 0.5f;
          // Both bands are measured from their own middle: in the lower one fy = 112 gives 112 -
          // 104 - 8 = 0. hx is likewise 0 at multiples of 16, so the first and last holes are cut
          // in half by the picture's edges.
          const float hy = (fy < kBand ? fy : fy - (kOverlayHeight - kBand)) - kBand * 0.5f;
          // Distance beyond an inner 3x3 square; points within 1.5 of it belong to the hole, which
          // gives a 6x6 hole with corners rounded by 1.5.
          const float qx = std::max(std::fabs(hx) - (kHole * 0.5f - 1.5f), 0.0f);
          const float qy = std::max(std::fabs(hy) - (kHole * 0.5f - 1.5f), 0.0f);
          if (qx * qx + qy * qy < 1.5f * 1.5f) p = Rgb{0, 0, 0};
        }
      }
      c.At(x, y) = p;
    }
  return c.Downsample(S);
}

}  // namespace show
