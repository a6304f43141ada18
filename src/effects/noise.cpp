#include "effects/noise.h"

#include <cmath>

#include "common/constants.h"
#include "effects/safe_convert.h"

int NoiseHash(int n) {
  // Wrapping signed 32-bit arithmetic, done on unsigned words; divisions and the
  // right shift act on the signed values.
  const int32_t b = n & 255;
  uint32_t A = uint32_t(b + 41341);
  uint32_t B = uint32_t(b * 256 + 267234);
  const uint32_t C = uint32_t(b * 65536 + 177461);
  const uint32_t D = uint32_t(b) * 16777216u + 134345u;
  A = A * (A + B + uint32_t(int32_t(C) / 3));
  B = uint32_t(int32_t(B) / int32_t(C));
  A = A + (B + C + D);
  A = A + uint32_t(int32_t((B + C) * 5u) >> 2) + C * D * 4u + B * C * 2u;
  A = A ^ ((A * B - C - D) << 4);
  return int32_t(A - B + C - D);
}

namespace {
constexpr float kHashScale = 16777216.0f;  // 2^24

// NoiseHash of trunc(floor(x)) + step; only the low 8 bits of the integer count.
// The upper neighbour is floor(x) + 1, never floor(x + 1): in single precision
// x + 1 rounds up to the next whole number for x just below one.
int HashFloor(float x, uint32_t step = 0) {
  return NoiseHash(int32_t(uint32_t(TruncWrap32(std::floor(double(x)))) + step));
}
}  // namespace

float NoiseAt(float x) { return std::fmod(float(HashFloor(x)) / kHashScale, 1.0f); }

float SmoothNoise(float x) {
  const float a = std::fmod(std::fabs(float(HashFloor(x)) / kHashScale), 1.0f);
  const float b = std::fmod(std::fabs(float(HashFloor(x, 1)) / kHashScale), 1.0f);
  const float f = x - std::floor(x);
  const double w = 1 - (std::cos(f * kPi) * 0.5 + 0.5);
  return float(a + (b - a) * w);
}

void DarkenPixel(uint32_t* target, int x, int y) {
  if (x < 0 || x >= kDarkenWidth || y < 0 || y >= kDarkenHeight) return;
  uint32_t& p = target[y * kDarkenPitch + x];
  p = ((p & 0x00FCFCFCu) >> 2) + ((p & 0x00FEFEFEu) >> 1);
}

StrokeTree::StrokeTree(int width, int height) : width_(width), height_(height) {}
StrokeTree::StrokeTree(uint32_t* target, int width, int height)
    : target_(target), width_(width), height_(height) {}

void StrokeTree::Stroke(float x0, float y0, float x1, float y1) {
  if (target_ == nullptr) return;
  const float xLow = kStrokeMargin, xHigh = float(width_ - kStrokeMargin);
  const float yLow = kStrokeMargin, yHigh = float(height_ - kStrokeMargin);
  if (!(x0 >= xLow && x0 < xHigh && x1 >= xLow && x1 < xHigh)) return;
  if (!(y0 >= yLow && y0 < yHigh && y1 >= yLow && y1 < yHigh)) return;
  const float ax = std::fabs(x1 - x0), ay = std::fabs(y1 - y0);
  const int64_t n = TruncToInt64(ay > ax ? ay : ax);
  if (n == 0) return;
  // 16.16 steps and start; 64-bit so that any width stays exact.
  const int64_t sx = TruncToInt64((x1 - x0) * 65536.0f) / n;
  const int64_t sy = TruncToInt64((y1 - y0) * 65536.0f) / n;
  int64_t px = TruncToInt64(std::floor(x0 * 65536.0f));
  int64_t py = TruncToInt64(std::floor(y0 * 65536.0f));
  for (int64_t i = 0; i < n; i++) {
    const int x = int(px >> 16);
    const int y = int(py >> 16);
    DarkenPixel(target_, x, y);
    DarkenPixel(target_, x + 1, y);
    // The brush's second pair sits in the row at half the height (py >> 17), as the
    // stroke has always drawn it; this gives the pattern its faint shadow copy.
    DarkenPixel(target_, x, int(py >> 17));
    DarkenPixel(target_, x + 1, int(py >> 17));
    px += sx;
    py += sy;
  }
}

int64_t StrokeTree::Grow(float x, float y, float t, int seed, float energy) {
  if (!std::isfinite(energy)) return 0;
  strokesLeft_ = kStrokeBudget;
  GrowLevel(x, y, t, seed, energy, 0);
  return kStrokeBudget - strokesLeft_;
}

void StrokeTree::GrowLevel(float x, float y, float t, int seed, float energy, int level) {
  if (energy < 0 || level >= kStrokeMaxLevels) return;
  for (int i = 0; i < kStrokeBranches && strokesLeft_ > 0; i++) {
    const float baseArgument = float((i / 2) * 50.0 + t + double(int32_t(uint32_t(seed) * 5u)));
    const double base = SmoothNoise(baseArgument) * 2.1991148578;  // 0.7 pi
    const double length = SmoothNoise(float(std::fmod(double(seed), 415.0) * 3 + t)) * 40 + 34;
    const double angle = base + i * 1.570796327;
    const float x1 = float(x + std::cos(angle) * length);
    const float y1 = float(y + std::sin(angle) * length);
    Stroke(x, y, x1, y1);
    strokesLeft_--;
    const int childSeed = int32_t(uint32_t(seed) << (i + 3));
    const double cost = SmoothNoise(float(std::fmod(double(seed), 5165436.0) + t * 0.06)) * 0.8 + 1;
    GrowLevel(x1, y1, t, childSeed, float(energy - cost), level + 1);
  }
}
