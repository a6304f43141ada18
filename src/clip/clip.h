// A transform-coded video clip (".fat"): header of three int32 (width, height,
// frame count), then every frame as width*height*3/64 block records, each a
// signed count byte L (0..64) and L signed coefficient bytes in diagonal order.
//
// Byte layout (little-endian):
//   0   int32  width in pixels   (positive multiple of 8)
//   4   int32  height in pixels  (positive multiple of 8)
//   8   int32  frame count       (at least 1)
//   12  frames, frame 0 first, no separators and no index. A frame holds its
//       8x8 blocks row by row from the top, left to right; each block three
//       records (red, green, blue): L, then L coefficients (DiagonalScan order).
// Every frame stands alone, so any frame decodes at any time in any order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "clip/block_transform.h"

constexpr int kClipHeaderBytes = 12;
constexpr int kClipMaxSide = 16384;  // keeps width*height*4 far from overflow

class Clip {
 public:
  // Checks the whole asset; a malformed clip ends the program with a one-line
  // error naming `name` and exit code -1, as a missing asset does.
  Clip(const uint8_t* asset, size_t length, const char* name);
  // The same checks without ending the program: null and a one-line reason in
  // *error (without the asset name) when the asset is malformed.
  static std::unique_ptr<Clip> TryCreate(const uint8_t* asset, size_t length, std::string* error);
  ~Clip();
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;

  // Decodes frame n modulo frameCount (mathematical modulo) into pixels. When
  // pixels already hold that frame (the last one decoded, not written since) it
  // decodes nothing: the show asks for each clip frame on many passes in a row.
  // Allocates nothing.
  void DecodeFrame(int n);
  // For a caller that writes into pixels: the next DecodeFrame decodes again.
  void PixelsChanged() { decodedFrame_ = -1; }
  // Byte length of frame f's records (0 <= f < frameCount).
  size_t FrameBytes(int f) const;

  int32_t width = 0;
  int32_t height = 0;
  int32_t frameCount = 0;
  uint32_t* pixels = nullptr;  // width*height 0x00RRGGBB, rows from the top

  BlockTransform transform{kBlockSide};
  const uint8_t* asset = nullptr;      // the header; not owned
  const uint8_t* frameData = nullptr;  // asset + 12, where frame 0 begins
  int32_t* frameOffsets = nullptr;     // frameCount offsets from frameData; owned
  size_t dataBytes = 0;                // bytes from frameData to the end of the last frame

 private:
  Clip() = default;
  int32_t decodedFrame_ = -1;  // the frame pixels hold; -1 for none (or written since)
  // Reads and checks the asset, fills every field. False and a reason on failure.
  bool Load(const uint8_t* asset, size_t length, std::string* error);
};
