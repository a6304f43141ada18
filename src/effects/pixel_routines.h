// Small pixel routines and light bursts on 0x00RRGGBB pixels: a frame fill, a
// mirrored row copy, a smoothing 2x enlargement from 320x160 to 640x320, and a
// burst of rays that light dark pixels. (Plain copies are memcpy's.) Per-channel halving is
// (p >> 1) & 0x7F7F7F.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kUpscaleSourceWidth = 320;
constexpr int kUpscaleSourceHeight = 160;
constexpr int kUpscaleTargetWidth = 640;
constexpr int kUpscaleTargetHeight = 320;
constexpr int kBurstWidth = 640;     // bursts draw into the top 640x320 pixels
constexpr int kBurstHeight = 320;
constexpr int kBurstPitch = 640;
// Pixels a ray may change satisfy kBurstLow < x < kBurstHighX and kBurstLow < y < kBurstHighY,
// which keeps the cross of 2 pixels around them inside 640x320.
constexpr int kBurstLow = 3;
constexpr int kBurstHighX = 635;
constexpr int kBurstHighY = 315;
constexpr int kBurstRays = 100;
constexpr uint32_t kNearBlackMask = 0x00F8F8F8;  // (p & mask) == 0: dark enough to light

// Sets the first count pixels of frame (normally the FrameBuffer) to value.
void FillFrame(uint32_t* frame, uint32_t value, int count);
// target[count-1-i] = source[i]; target may equal source (reversed in place).
void MirrorRow(uint32_t* target, const uint32_t* source, int count);
// Smoothing 2x enlargement of a 320x160 picture into 640x320; the last two columns
// and rows of the target are set to 0.
void Upscale2x(uint32_t* target, const uint32_t* source);
// One ray from (x0, y0) to (x1, y1) in the top 640x320 pixels (rows 640 apart).
// The first half lights near-black pixels; if the midpoint is lit the ray stops
// (a midpoint outside 640x320 counts as dark); the second half paints a white cross.
void BurstLine(uint32_t* target, int x0, int y0, int x1, int y1);
// 100 rays from (x, y), 100 to 200 pixels long, turning and pulsing with t.
void Burst(uint32_t* target, int x, int y, float t);
