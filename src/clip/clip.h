// A transform-coded video clip (".fat"): header of three int32 (width, height,
// frame count), then every frame as width*height*3/64 block records, each a
// signed count byte L (0..64) and L signed coefficient bytes in diagonal order.
#pragma once
#include <cstddef>
#include <cstdint>

class Clip {
 public:
  // Checks the whole asset; a malformed clip ends the program with a one-line
  // error naming `name` and exit code -1, as a missing asset does.
  Clip(const uint8_t* asset, size_t length, const char* name);
  // Decodes frame n modulo frameCount (mathematical modulo) into pixels.
  void DecodeFrame(int n);

  int32_t width = 0;
  int32_t height = 0;
  int32_t frameCount = 0;
  uint32_t* pixels = nullptr;  // width*height 0x00RRGGBB, rows from the top
};
