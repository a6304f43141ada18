// The vector kernels of the converting present routines (present_simd.cpp), one row
// at a time, and the per-channel steps they share. present.cpp holds the plain
// reference of each and picks the kernel.
#pragma once
#include <cstdint>

#include "display/present.h"

// One channel of ConvertPixel as one shift and a mask. Channel c's 8 bits sit
// k = 8 * (c + 1) bits below the top of the pixel word once shifted up by k, so
// (uint32(p << k) >> s) & mask equals ((p >> right) << left) & cutMask with
// right = max(s - k, 0), left = max(k - s, 0) and cutMask = mask & (~0u >> s):
// the bits a 32-bit shift by s keeps (none when s is 32).
struct ChannelStep {
  int right, left;
  uint32_t cutMask;
};

struct PresentSteps {
  ChannelStep channel[3];
  int leftChannels = 0;  // bit c set where channel c shifts left
  explicit PresentSteps(const PixelLayout& layout) {
    for (int c = 0; c < 3; ++c) {
      const int k = 8 * (c + 1), s = layout.shift[c];
      channel[c] = {s > k ? s - k : 0, k > s ? k - s : 0, s >= 32 ? 0u : layout.mask[c] & (~0u >> s)};
      leftChannels |= (k > s) << c;
    }
  }
};

// Rows of `count` pixels: d[x] = ConvertPixel(s[x], layout), as 32 or 16 bits.
using Convert32Row = void (*)(uint32_t* d, const uint32_t* s, int count, const PixelLayout& layout);
using Convert16Row = void (*)(uint16_t* d, const uint32_t* s, int count, const PixelLayout& layout);

void Convert32RowSse2(uint32_t* d, const uint32_t* s, int count, const PixelLayout& layout);
void Convert16RowSse2(uint16_t* d, const uint32_t* s, int count, const PixelLayout& layout);
#ifdef __x86_64__
void Convert32RowAvx2(uint32_t* d, const uint32_t* s, int count, const PixelLayout& layout);
void Convert16RowAvx2(uint16_t* d, const uint32_t* s, int count, const PixelLayout& layout);
void Convert32RowAvx512(uint32_t* d, const uint32_t* s, int count, const PixelLayout& layout);
void Convert16RowAvx512(uint16_t* d, const uint32_t* s, int count, const PixelLayout& layout);
#endif
