/*
 * Draws pictures in floating point and packs them into 0xRRGGBB pixels at the end. Shapes are
 * first set as coverage values in a Mask, by Text and Disc, and may be softened with Blurred. A
 * Canvas then takes a colour through the mask, either mixed over what is there (Paint) or added to
 * it (AddLight), so the order of these calls shapes the result. Downsample comes last: it averages
 * blocks of pixels, which smooths the hard edges the masks are drawn with.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "glyph_font.h"

namespace show {

Rgb RgbOf(uint32_t p) { return {float((p >> 16) & 255), float((p >> 8) & 255), float(p & 255)}; }
Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Box blur by running sums, so the cost per pixel does not grow with the radius. Radius 2 averages
// 5 samples; further passes make the falloff smoother.
Mask Mask::Blurred(int radius, int passes) const {
  Mask out = *this;
  std::vector<float> line(std::max(width, height));
  const float scale = 1.0f / float(2 * radius + 1);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {  // horizontal running sum, edges clamped
      float sum = 0;
      for (int k = -radius; k <= radius; ++k) sum += out.At(std::clamp(k, 0, width - 1), y);
      for (int x = 0; x < width; ++x) {
        // Results wait in line because the sum still has to subtract unblurred values to the left
        // of x.
        line[x] = sum * scale;
        sum += out.At(std::min(x + radius + 1, width - 1), y) - out.At(std::max(x - radius, 0), y);
      }
      for (int x = 0; x < width; ++x) out.At(x, y) = line[x];
    }
    for (int x = 0; x < width; ++x) {  // vertical
      float sum = 0;
      for (int k = -radius; k <= radius; ++k) sum += out.At(x, std::clamp(k, 0, height - 1));
      for (int y = 0; y < height; ++y) {
        line[y] = sum * scale;
        sum += out.At(x, std::min(y + radius + 1, height - 1)) - out.At(x, std::max(y - radius, 0));
      }
      for (int y = 0; y < height; ++y) out.At(x, y) = line[y];
    }
  }
  return out;
}

float Mask::TextWidth(const char* text, float cell) {
  const int n = int(std::strlen(text));
  // Each glyph takes its columns plus one blank, less the blank after the last: three letters are
  // 3 * kGlyphColumns + 2 cells wide.
  return n == 0 ? 0.0f : cell * float(n * (kGlyphColumns + 1) - 1);
}

void Mask::Text(const char* text, float x0, float y0, float cell, float rounding) {
  const float r = rounding * cell;
  for (int i = 0; text[i]; ++i) {
    const uint8_t* rows = GlyphRows(text[i]);
    // A character without a glyph still uses up its place, since positions come from i.
    if (!rows) continue;
    for (int gy = 0; gy < kGlyphRows; ++gy)
      for (int gx = 0; gx < kGlyphColumns; ++gx) {
        if (!(rows[gy] & (1 << (kGlyphColumns - 1 - gx)))) continue;
        const float left = x0 + cell * float(i * (kGlyphColumns + 1) + gx), top = y0 + cell * float(gy);
        const int xa = std::max(0, int(std::floor(left))), xb = std::min(width, int(std::ceil(left + cell)));
        const int ya = std::max(0, int(std::floor(top))), yb = std::min(height, int(std::ceil(top + cell)));
        for (int y = ya; y < yb; ++y)
          for (int x = xa; x < xb; ++x) {
            // Distance outside a square shrunk by r, compared with r: rounded corners.
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            // With left = top = 0, cell 10 and r = 3, the corner pixel's centre (0.5, 0.5) gives
            // dx = dy = 2.5; 12.5 exceeds 9, so it stays clear.
            const float dx = std::max({left + r - cx, cx - (left + cell - r), 0.0f});
            const float dy = std::max({top + r - cy, cy - (top + cell - r), 0.0f});
            const bool inside = r <= 0 ? (cx >= left && cx < left + cell && cy >= top && cy < top + cell)
                                       : dx * dx + dy * dy <= r * r;
            if (inside) At(x, y) = 1.0f;
          }
      }
  }
}

void Mask::Disc(float cx, float cy, float radius, float value) {
  const int ya = std::max(0, int(cy - radius)), yb = std::min(height, int(cy + radius) + 2);
  const int xa = std::max(0, int(cx - radius)), xb = std::min(width, int(cx + radius) + 2);
  for (int y = ya; y < yb; ++y)
    for (int x = xa; x < xb; ++x) {
      const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      // Replaces the old value instead of adding to it, so a disc of value 0 cuts a hole.
      if (dx * dx + dy * dy <= radius * radius) At(x, y) = value;
    }
}

void Canvas::Paint(const Mask& mask, Rgb c, float strength) {
  for (size_t i = 0; i < px.size(); ++i) px[i] = Mix(px[i], c, std::clamp(mask.v[i] * strength, 0.0f, 1.0f));
}

void Canvas::AddLight(const Mask& mask, Rgb c) {
  // Sums may pass 255 here; they are clamped only after averaging in Downsample. The mask must
  // have the canvas's dimensions, as both are walked by one index.
  for (size_t i = 0; i < px.size(); ++i) {
    px[i].r += c.r * mask.v[i];
    px[i].g += c.g * mask.v[i];
    px[i].b += c.b * mask.v[i];
  }
}

std::vector<uint32_t> Canvas::Downsample(int factor) const {
  // Rounds down, so rows and columns beyond the last full block are dropped.
  const int w = width / factor, h = height / factor;
  std::vector<uint32_t> out(size_t(w) * h);
  const float scale = 1.0f / float(factor * factor);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float r = 0, g = 0, b = 0;
      for (int j = 0; j < factor; ++j)
        for (int i = 0; i < factor; ++i) {
          const Rgb& p = px[size_t(y * factor + j) * width + x * factor + i];
          r += p.r;
          g += p.g;
          b += p.b;
        }
      auto channel = [&](float v) { return uint32_t(std::clamp(std::lround(v * scale), 0L, 255L)); };
      out[size_t(y) * w + x] = channel(r) << 16 | channel(g) << 8 | channel(b);
    }
  return out;
}

}  // namespace show
