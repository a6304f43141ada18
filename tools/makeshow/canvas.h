// Floating-point drawing surfaces for the generator: an RGB canvas drawn at a
// multiple of the target size and box-filtered down for clean edges, and a
// one-channel mask with blur for glows and lettering.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace show {

struct Rgb {
  float r = 0, g = 0, b = 0;
};
Rgb RgbOf(uint32_t packed);  // 0x00RRGGBB to 0..255 floats
Rgb Mix(Rgb a, Rgb b, float t);

struct Mask {
  int width, height;
  std::vector<float> v;
  Mask(int w, int h) : width(w), height(h), v(size_t(w) * h, 0.0f) {}
  float& At(int x, int y) { return v[size_t(y) * width + x]; }
  float At(int x, int y) const { return v[size_t(y) * width + x]; }
  // Repeated box blur of the given radius (three passes approximate a Gaussian).
  Mask Blurred(int radius, int passes = 3) const;
  // Fills the text's lit glyph pixels as squares of `cell` pixels, with a gap of
  // one glyph column between characters; (x, y) is the top-left corner. A rounding
  // of 0..0.5 of a cell softens the squares' corners.
  void Text(const char* text, float x, float y, float cell, float rounding = 0.0f);
  static float TextWidth(const char* text, float cell);
  void Disc(float cx, float cy, float radius, float value = 1.0f);
};

struct Canvas {
  int width, height;
  std::vector<Rgb> px;
  Canvas(int w, int h) : width(w), height(h), px(size_t(w) * h) {}
  Rgb& At(int x, int y) { return px[size_t(y) * width + x]; }
  // Blends colour c over every pixel by the mask's value (0..1).
  void Paint(const Mask& mask, Rgb c, float strength = 1.0f);
  // Adds colour c scaled by the mask (for light).
  void AddLight(const Mask& mask, Rgb c);
  // factor x factor box filter, then packed 0x00RRGGBB with rounding and clamping.
  std::vector<uint32_t> Downsample(int factor) const;
};

// Deterministic pseudo-random numbers for the stills and scenes.
struct Random {
  uint32_t state;
  explicit Random(uint32_t seed) : state(seed * 2654435761u + 1u) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  float Unit() { return float(Next() >> 8) * (1.0f / 16777216.0f); }  // 0..1
};

}  // namespace show
