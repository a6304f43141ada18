// Screenshot writer: 24-bit uncompressed TGA, rows from the top.
//
// File layout (little-endian), 18-byte header then pixels, no footer:
//   0  u8   0     image ID length (none)
//   1  u8   0     colour map type (none)
//   2  u8   2     image type: uncompressed true colour
//   3  u16  0     colour map first entry
//   5  u16  0     colour map length
//   7  u8   0     colour map entry size
//   8  u16  0     x origin
//  10  u16  0     y origin
//  12  u16  width
//  14  u16  height
//  16  u8   24    bits per pixel
//  17  u8   0x20  descriptor: origin top left, no alpha bits
//  18  width*height*3 bytes: blue, green, red of each input pixel, top row first
//
// The file is replaced on every call, never rewritten in place: the picture goes
// to a new file beside it ("<name>.<pid>.partial"), which is flushed to the disk
// and renamed over the old file only when every byte is written. A write that
// fails part-way (a full disk) removes the new file and leaves the old one whole.
//
// SaveTga returns false, with the reason in *why when given, when the picture is
// not written: the new file cannot be made or written, a buffer cannot be
// allocated, or a side is negative or does not fit the header's 16 bits. An
// existing file with no write permission bit set (even for root) is left alone
// silently: false with an empty reason.
#pragma once
#include <cstdint>
#include <string>

#include "common/bitmap.h"

#include "common/tga.h"  // kTgaHeaderBytes
constexpr int kTgaMaxSide = 0xFFFF;  // width and height are 16-bit header fields

// pixels: width*height words 0x00RRGGBB, contiguous, rows from the top.
bool SaveTga(const char* fileName, const uint32_t* pixels, int width, int height,
             std::string* why = nullptr);
// SaveTga with the Bitmap's pixel words, width and height.
bool SaveBitmapTga(const char* fileName, const Bitmap* bitmap, std::string* why = nullptr);
