// Decoding of one 8x8 block of a clip frame: its three block records (red,
// green, blue; each a count byte L and L coefficients in DiagonalScan order)
// into 64 pixels 0x00RRGGBB.
//
// DecodeBlockScalar is the plain version: per plane it zeroes 64 coefficients,
// places the stored ones, records the BlockExtent, runs
// BlockTransform::Inverse8x8Scalar and packs the three output planes. The
// vector versions give the same pixels bit for bit: they transform each plane
// in 16-bit registers and pack the pixels straight from the row-pass results.
#pragma once
#include <cstddef>
#include <cstdint>

#include "clip/block_transform.h"

// Longest a block's records can be: three records of 1 + 64 bytes. The vector
// versions may read this many bytes from `records` whatever the counts are.
constexpr int kBlockRecordsMaxBytes = 3 * (1 + kBlockCoefficients);

// records: the block's three records, each count within 0..64. dst: the
// block's top-left pixel; rows `pitch` pixels apart. Returns the bytes the
// three records take.
using DecodeBlockFn = size_t (*)(BlockTransform& transform, const uint8_t* records, uint32_t* dst,
                                 ptrdiff_t pitch);
size_t DecodeBlockScalar(BlockTransform& transform, const uint8_t* records, uint32_t* dst, ptrdiff_t pitch);
size_t DecodeBlockSse2(BlockTransform& transform, const uint8_t* records, uint32_t* dst, ptrdiff_t pitch);
// Only where the CPU has AVX2 (CpuHas(CpuLevel::kAvx2)).
size_t DecodeBlockAvx2(BlockTransform& transform, const uint8_t* records, uint32_t* dst, ptrdiff_t pitch);
// The version of the CPU level in use (common/cpu_level.h): the scalar one at the
// plain level, SSE2 at SSE2, AVX2 from AVX2 up.
DecodeBlockFn PickDecodeBlock();

// A frame's width/8 x height/8 blocks, row by row from the top, into `pixels`
// (row pitch `width`). records: the frame's first record; `available` bytes
// can be read from there, at least the frame's records (nothing after them
// need be readable). Returns the bytes the frame's records take.
using DecodeFrameFn = size_t (*)(BlockTransform& transform, const uint8_t* records, size_t available,
                                 uint32_t* pixels, int width, int height);
size_t DecodeFrameScalar(BlockTransform& transform, const uint8_t* records, size_t available, uint32_t* pixels,
                         int width, int height);
size_t DecodeFrameSse2(BlockTransform& transform, const uint8_t* records, size_t available, uint32_t* pixels,
                       int width, int height);
// Only where the CPU has AVX2 (CpuHas(CpuLevel::kAvx2)).
size_t DecodeFrameAvx2(BlockTransform& transform, const uint8_t* records, size_t available, uint32_t* pixels,
                       int width, int height);
// The version of the CPU level in use, as PickDecodeBlock.
DecodeFrameFn PickDecodeFrame();
