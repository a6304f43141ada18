// Grid texture mapping: a 640x320 area filled from a 256x256 texture whose
// coordinates are given only at the corners of 16x16-pixel cells and interpolated
// bilinearly in 8.8 fixed point inside each cell, wrapping around the texture.
//
// Grid layout: 21 rows of 41 used GridPoints, rows kGridRowStride (64) points apart
// (512 bytes). Point (r, c) is the texture coordinate, in texels, of target pixel
// (16c, 16r). Texture: 65536 pixels, texel (u, v) at u + 256v. Target: 640 pixels
// per row, 320 rows written.
#pragma once
#include <cstdint>

struct GridPoint {
  float u;  // across, in texels
  float v;  // down, in texels
};

constexpr int kGridCell = 16;                                // pixels per cell side
constexpr int kGridCellsAcross = 40;
constexpr int kGridCellsDown = 20;
constexpr int kGridColumns = kGridCellsAcross + 1;           // 41 points per row
constexpr int kGridRows = kGridCellsDown + 1;                // 21 rows
constexpr int kGridRowStride = 64;                           // points from row to row
constexpr int kGridPoints = kGridRows * kGridRowStride;      // size of a grid array
constexpr int kGridTargetWidth = kGridCellsAcross * kGridCell;  // 640
constexpr int kGridTargetHeight = kGridCellsDown * kGridCell;   // 320
constexpr int kGridTargetPitch = 640;
constexpr int kGridTextureSide = 256;

// Copies the texel at each pixel's interpolated coordinate.
void GridMap(uint32_t* target, const GridPoint* grid, const uint32_t* texture);
// Equal mix of textureA at gridA's coordinates and textureB at gridB's:
// ((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F).
void GridBlend(uint32_t* target, const GridPoint* gridA, const uint32_t* textureA,
               const GridPoint* gridB, const uint32_t* textureB);
