// Picture decoders (S3T, TGA, JPEG) into Bitmaps, and the encoders our tools need.
//
// S3T layout (little-endian 32-bit words):
//   0  (not read)   4 width W (multiple of 4)   8 height H (multiple of 4)
//   12 block count = (W/4)*(H/4)   16 blocks of 8 bytes, rows of blocks from the top
// S3T block: bytes 0-3 index rows 0-3 (pixel x takes bits 2x, 2x+1), 4-5 end colour A,
//   6-7 end colour B (16-bit). Expansion: R = c >> 8, G = (c >> 3) & 0xFF,
//   B = (c << 3) & 0xFF. Palette: 0 = A, 1 = A + (B-A)*0.3333333, 2 = A + (B-A)*0.6666666,
//   3 = B, per channel, in double precision, truncated toward zero.
// TGA: 18-byte header, of which width (u16 @12), height (u16 @14), depth (u8 @16, 8 or
//   24) and descriptor (u8 @17, bit 5 = rows from the top) are read. Depth 8: a
//   256-entry B,G,R colour map at 18, indices from 786. Depth 24: B,G,R from 18.
// JPEG: anything libjpeg decodes; asked for RGB output.
//
// Every decoder takes the bytes and their length, returns a new Bitmap (BitmapFree)
// or nullptr with *error set to a one-line reason. None releases its input and none
// exits; the asset table decides what a failure means for the show.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bitmap.h"
#include "common/tga.h"  // kTgaHeaderBytes

// Reason DecodeTga gives for a depth other than 8 or 24 bits (the table prints it as is).
extern const char kTgaDepthError[];  // "Error, unsupported TGA type!(bitdepth problem)"

constexpr size_t kS3tHeaderBytes = 16;
constexpr size_t kS3tBlockBytes = 8;
constexpr size_t kTgaColourMapBytes = 768;  // 256 entries of B, G, R

Bitmap* DecodeS3t(const uint8_t* data, size_t size, std::string* error);
Bitmap* DecodeTga(const uint8_t* data, size_t size, std::string* error);
Bitmap* DecodeJpeg(const uint8_t* data, size_t size, std::string* error);

// S3T colour expansion of a 16-bit end colour into 0x00RRGGBB.
uint32_t S3tExpand(uint16_t colour);
// The four palette colours of a block with end colours a and b.
void S3tPalette(uint16_t a, uint16_t b, uint32_t palette[4]);

// Baseline JPEG through libjpeg, quality 1..100. Pixels 0x00RRGGBB, rows from the top.
// Returns an empty vector on failure.
std::vector<uint8_t> EncodeJpeg(const uint32_t* pixels, int width, int height, int quality);
// S3T file of a Bitmap whose sides are multiples of 4 (empty vector otherwise). End
// colours are chosen for this format's expansion, not for standard 5-6-5.
std::vector<uint8_t> EncodeS3t(const Bitmap* bitmap);
// Uncompressed 24-bit TGA, rows from the top (descriptor 0x20).
std::vector<uint8_t> EncodeTga(const uint32_t* pixels, int width, int height);
