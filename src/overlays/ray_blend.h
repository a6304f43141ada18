// The light-ray overlay's blend: what each pixel of a row becomes from the lit state
// of its own cell and of the cell kRayNeighbourOffset columns to its right (so a
// solid copy of the lit shape appears that far to the left of it):
//   own cell lit        -> half the pixel plus kRayTint (dimmed, warm tint)
//   own cell not lit    -> the pixel less each channel's lowest bit (twice its half)
//   neighbour cell lit  -> kRayShadowColour, whatever the pixel was
// and the top byte is always cleared. No channel can overflow (0x7F + 0x27 < 0x100).
//
// Two forms of it:
//   BlendRayRow     the plain reference: per pixel, two cell lookups through a polar
//                   table row and two (AND mask, addend) steps of the blend table,
//                   branch-free, for any cell value 0..kRayMaxCellValue;
//   BlendRayRowLit  the same for cells of 0 and 1, from lit bytes already looked up
//                   per column, through the scalar, SSE2, AVX2 or AVX-512 kernel of
//                   CpuLevelInUse() (common/cpu_level.h).
// The tests hold every kernel to the reference bit for bit.
#pragma once
#include <cstdint>

#include "common/cpu_level.h"

// The blend's colours and masks, 0x00RRGGBB.
constexpr uint32_t kRayTint = 0x271504;               // added to half of a lit pixel
constexpr uint32_t kRayShadowColour = 0xFC8B1C;       // the solid orange copy
constexpr uint32_t kRayHalfMask = 0x7F7F7F;           // (p >> 1) & mask halves each channel
constexpr uint32_t kRayDarkMask = kRayHalfMask << 1;  // 0xFEFEFE: twice the half
constexpr uint32_t kRayColourMask = 0xFFFFFF;         // the three channels, no top byte

constexpr int kRayNeighbourOffset = 17;  // the orange copy sits this far to the left
// Cell values 0 (not lit) and 1 (lit) are the blend modes in use; values up to
// kRayMaxCellValue select the blend table's all-zero records and stay inside it.
constexpr int kRayMaxCellValue = 5;

// Blends count destination pixels by cells[polarRow[c]] and
// cells[polarRow[c + kRayNeighbourOffset]]; polarRow must hold count + 17 entries,
// each indexing cells, and every cell must hold 0..kRayMaxCellValue. Branch-free.
void BlendRayRow(uint32_t* destination, const int32_t* polarRow, const int32_t* cells, int count);

// The same blend for cells that hold only 0 or 1: lit[c] is 0xFF where the cell of
// column c is lit, else 0, and must hold count + 17 bytes. Runs the kernel of the
// CPU level in use.
void BlendRayRowLit(uint32_t* destination, const uint8_t* lit, int count);

// A lit-byte kernel, as BlendRayRowLit.
using BlendLitFunction = void (*)(uint32_t* destination, const uint8_t* lit, int count);
// The kernel of a level (the CPU must have it); the plain level's is the scalar one.
BlendLitFunction BlendLitKernel(CpuLevel level);

// The target of the overlay's AVX-512 code (the overlay's Draw, at the AVX-512 level,
// also looks up every pixel's cell with vector permutes): F, BW (byte and word lanes,
// byte masks) and VL (their 128- and 256-bit forms), as CpuLevel::kAvx512 means.
#define QUORVELLE_RAY_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))
