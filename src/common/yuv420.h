// Conversion of 0x00RRGGBB pictures to the 4:2:0 video format H.264 encoders take
// (yuv420p, "I420"): BT.709 matrix, studio range (Y 16..235, Cb/Cr 16..240).
//
// Byte layout of one picture of width x height (both even), planes back to back:
//   Y   width * height bytes, rows from the top
//   Cb  (width / 2) * (height / 2) bytes
//   Cr  (width / 2) * (height / 2) bytes
// A chroma sample is the average of its 2 x 2 block of pixels (centred siting).
//
// Fixed point, 15 fraction bits: Y = (kYr*R + kYg*G + kYb*B + 16.5 * 2^15) >> 15
// per pixel; Cb and Cr take the block's channel sums (0..1020, four times the
// average) with the same coefficients and 2 more fraction bits. Every path computes
// exactly these integers, so the SSE2 path agrees with the plain one bit for bit.
#pragma once
#include <cstddef>
#include <cstdint>

// BT.709 in 8-bit studio range, times 2^15: the luma weights 0.2126, 0.7152, 0.0722
// times 219/255, the colour differences' weights times 224/255 (each row of Cb and Cr
// adds up to 0, so grey gives 128 exactly).
constexpr int kYr = 5983, kYg = 20127, kYb = 2032;
constexpr int kCbR = -3298, kCbG = -11094, kCbB = 14392;
constexpr int kCrR = 14392, kCrG = -13073, kCrB = -1319;

// Bytes of one yuv420p picture.
constexpr size_t Yuv420Bytes(int width, int height) {
  return size_t(width) * size_t(height) + 2 * size_t(width / 2) * size_t(height / 2);
}

// Converts the row pairs [firstPair, endPair) of a width x height picture (pixels
// `width` apart) into `planes` laid out as above for the whole picture. width and
// height are even.
void RgbToYuv420RowsReference(const uint32_t* pixels, int width, int height, int firstPair, int endPair,
                              uint8_t* planes);
// The same through the vector kernels of CpuLevelInUse() (the reference at "plain").
void RgbToYuv420Rows(const uint32_t* pixels, int width, int height, int firstPair, int endPair, uint8_t* planes);

// The whole picture.
inline void RgbToYuv420(const uint32_t* pixels, int width, int height, uint8_t* planes) {
  RgbToYuv420Rows(pixels, width, height, 0, height / 2, planes);
}
