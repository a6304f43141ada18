// Float-to-integer conversions for the effects that never overflow: values outside
// the target range are clamped and NaN becomes 0, so that extreme parameters give a
// defined (if meaningless) picture instead of undefined behaviour.
#pragma once
#include <cmath>
#include <cstdint>

// trunc(x) as a 64-bit int, clamped to +-2^62.
inline int64_t TruncToInt64(double x) {
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  if (!(x == x)) return 0;
  if (x > kLimit) return int64_t(kLimit);
  if (x < -kLimit) return -int64_t(kLimit);
  return int64_t(x);
}

// trunc(x) as an int, clamped to the int range.
inline int TruncToInt(double x) {
  const int64_t t = TruncToInt64(x);
  if (t > INT32_MAX) return INT32_MAX;
  if (t < INT32_MIN) return INT32_MIN;
  return int(t);
}

// The low 32 bits (two's complement) of trunc(x), for values that only matter modulo 2^32.
inline int32_t TruncWrap32(double x) {
  if (!(x == x)) return 0;
  const double t = std::fmod(std::trunc(x), 4294967296.0);  // exact for integral doubles
  return int32_t(uint32_t(int64_t(t)));
}

// The low 32 bits of the nearest integer to x (ties to even, as the FPU rounds).
inline int32_t NearestWrap32(double x) {
  if (!(x == x)) return 0;
  const double t = std::fmod(std::nearbyint(x), 4294967296.0);
  return int32_t(uint32_t(int64_t(t)));
}
