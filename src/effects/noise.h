// Value noise and stroke trees.
//
// NoiseHash mixes the low 8 bits of an int into a 32-bit value (wrapping signed
// arithmetic, so every noise repeats every 256 units); SmoothNoise interpolates it
// with a cosine. StrokeTree paints a branching, crack-like pattern: eight darkening
// strokes from a point, eight more from the end of each, until an energy budget
// (reduced by 1 to 1.8 per level) or the stroke budget runs out.
#pragma once
#include <cstdint>

int NoiseHash(int n);
// fmod(NoiseHash(floor(x)) / 2^24, 1): in the open range -1..1.
float NoiseAt(float x);
// Cosine-interpolated noise between the integers around x: 0 up to (not including) 1.
float SmoothNoise(float x);

// DarkenPixel's fixed area and row pitch, whatever the stroke tree's own size.
constexpr int kDarkenWidth = 320;
constexpr int kDarkenHeight = 270;
constexpr int kDarkenPitch = 640;
constexpr int kStrokeMargin = 2;       // strokes stay this many pixels inside the area
constexpr int kStrokeBranches = 8;     // strokes grown from each point
constexpr int kStrokeMaxLevels = 64;   // recursion cap; energy spends at least 1 per level
// Strokes one Grow may draw: the full tree of any energy below 6 (levels 1..6 of
// 8 branches; the show's largest energy is 5), so every energy ends in bounded time.
constexpr int64_t kStrokeBudget = 8 + 64 + 512 + 4096 + 32768 + 262144;

// Darkens target[y*640 + x] to about three quarters, only for 0 <= x < 320, 0 <= y < 270.
void DarkenPixel(uint32_t* target, int x, int y);

class StrokeTree {
 public:
  // The target (rows 640 pixels apart) may be given later through SetTarget; with no
  // target, nothing is drawn.
  StrokeTree(int width, int height);
  StrokeTree(uint32_t* target, int width, int height);
  void SetTarget(uint32_t* target) { target_ = target; }

  // Grows eight strokes from (x, y) and a subtree from each stroke's end, while energy
  // lasts (energy below 0, or not finite, draws nothing) and at most kStrokeBudget
  // strokes. t moves the pattern, seed picks one. Returns the strokes grown (drawn
  // or not).
  int64_t Grow(float x, float y, float t, int seed, float energy);
  // One darkening stroke; draws nothing unless both ends lie at least 2 pixels inside
  // width x height. The end point itself is not drawn.
  void Stroke(float x0, float y0, float x1, float y1);

 private:
  void GrowLevel(float x, float y, float t, int seed, float energy, int level);

  uint32_t* target_ = nullptr;
  int64_t strokesLeft_ = 0;  // of the budget, during Grow
  int width_ = 0;
  int height_ = 0;
};
