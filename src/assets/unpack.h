// Packed-entry decompressor. A packed stream is a prefix-code table followed by an
// LSB-first bit stream of literal bytes and three back-reference/run symbols,
// optionally followed by a delta filter over the output.
//
// Byte layout (little-endian):
//   0   u32   header: bits 0-29 unpacked size, bit 30 stride-3 filter,
//             bit 31 stride-1 filter (ignored when bit 30 is set)
//   4   u8    escape byte E (0..127)
//   5   ...   code table entries: symbol (byte S != E, or E lo hi: W = lo + 256*hi,
//             W == 0x0080 meaning the literal E), length L (0..32), then
//             (L - 1) / 8 + 1 code bytes, first code bit in bit 0 of the first byte
//   ..  2     end marker E, 0xFF
//   ..  ...   bit stream, read from bit 0 of each byte upward
// Symbols: 0-255 literal; 256 = copy (16-bit distance, 16-bit length);
// 257 = run (8-bit value, 24-bit count); 258 = copy (8-bit distance, 8-bit length);
// any other symbol outputs nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kPackSizeMask = 0x3FFFFFFFu;      // bits 0-29 of the header
constexpr uint32_t kPackStride3Filter = 0x40000000u;  // bit 30
constexpr uint32_t kPackStride1Filter = 0x80000000u;  // bit 31
constexpr int kPackMaxCodeBits = 32;
constexpr int kPackMaxTreeNodes = 1000;  // nodes besides the root
constexpr int kPackSymCopyLong = 256;
constexpr int kPackSymRun = 257;
constexpr int kPackSymCopyShort = 258;

// Unpacks a packed stream of streamSize bytes. Returns a malloc'd buffer (the caller
// frees it) holding *unpackedSize bytes, or nullptr with *error set to a one-line
// reason when the stream is malformed (bad escape byte, table without end marker,
// more than kPackMaxTreeNodes nodes, a bit sequence leading nowhere, a distance of 0
// or reaching before the start, a copy or run past the unpacked size, a bit stream
// that ends early, a table that can make no progress). Table-driven decoder; never
// reads or writes out of bounds. error may be null.
uint8_t* UnpackEntry(const uint8_t* stream, size_t streamSize, size_t* unpackedSize,
                     std::string* error);

// Reference decoder: builds the decoding tree and walks it one bit at a time, the
// plain definition of the format. Same contract and same results as UnpackEntry.
uint8_t* UnpackEntryTreeWalk(const uint8_t* stream, size_t streamSize, size_t* unpackedSize,
                             std::string* error);
