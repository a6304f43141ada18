// Draw's plan for the light-ray overlay: the polar table cut once into shapes that
// let a frame find each pixel's lit state without a cell lookup per pixel, and the
// per-frame scratch Draw works in. For the overlay's own source files only.
//
// Cut once, from the kRayReadColumns entries of each table row that Draw reads:
//   runs    each row cut into runs of at most kRunLength columns of one band whose
//           angles span at most kRunSpan + 1 steps, ordered by band, row, column. A
//           run lies wholly inside or outside an arc far more often than not, and
//           one 64-bit window of its band's cell bits then settles it whole.
//   chunks  each row as 16-bit entries padded to kRowChunks chunks of kChunk, and
//           per band the chunks holding its entries, for the AVX-512 lookup, which
//           permutes a chunk at a time.
// Each frame:
//   ScanCells     which bands hold lit cells; false when a cell holds a value other
//                 than 0 and 1 (only the reference blends those)
//   MarkLitCells  those bands' cells packed to one bit each (cellBits)
//   then, for each row, the lit byte of every column into `lit`, for BlendRayRowLit:
//   LightRowByRuns(row), or with AVX-512 LookUpAvx512() once and ExpandRowAvx512(row).
#pragma once
#include <cstdint>
#include <vector>

#include "overlays/ray_overlay.h"

// Columns Draw reads per table row: the blended ones and their right-hand neighbours.
constexpr int kRayReadColumns = kRayDrawColumns + kRayNeighbourOffset;  // 467

class RayDrawPlan {
 public:
  // A run is at most this many columns (one 128-bit store of lit bytes) and spans at
  // most kRunSpan + 1 angle steps, so that the run's cells fit one 64-bit window of
  // the band's bitmap at any bit offset.
  static constexpr int kRunLength = 16;
  static constexpr int kRunSpan = 56;
  static_assert(kRunSpan + 1 + 7 <= 64, "a run's cells must fit a 64-bit window from its first byte");
  // The vector lookup reads rows in chunks of 32 entries (one 512-bit vector of 16-bit
  // entries, whose lit bits make one 32-bit word). Rows are padded with entries of no
  // band to 16 chunks, so that a row's lit bits fill one 64-byte line.
  static constexpr int kChunk = 32;
  static constexpr int kChunks = (kRayReadColumns + kChunk - 1) / kChunk;  // 15 hold entries
  static constexpr int kRowChunks = 16;
  static constexpr int kPolarStride = kRowChunks * kChunk;  // 512
  static constexpr uint16_t kNoBand = 0xFFFF;               // band 63: matches none of the 18
  static_assert(kChunks < kRowChunks, "the last chunk of a row is padding: its lit bits stay zero");

  // Up to kRunLength columns of one table row, all in one band, with every angle in
  // [first, last].
  struct Run {
    uint16_t column, length, first, last;
  };

  explicit RayDrawPlan(const int32_t* table);

  // Sets litBands from the cells; false when a cell holds a value other than 0 and 1.
  bool ScanCells(const int32_t* cells);
  // cellBits for every band of litBands, and the list of those bands.
  void MarkLitCells(const int32_t* cells);
  // Row i's lit bytes into `lit` from the runs of the lit bands.
  void LightRowByRuns(int i);
  // Every chunk's lit bits into chunkLit by vector permutes (AVX-512 only).
  void LookUpAvx512();
  // Row i's lit bytes into `lit` from chunkLit (AVX-512 only).
  void ExpandRowAvx512(int i);

  // The table's entries (all below 18 * 1024) for the columns Draw reads, 467 per
  // row, padded with kNoBand to kPolarStride.
  alignas(64) uint16_t polar[kRayTableRows * kPolarStride];
  // Per band, the chunks (row * kRowChunks + chunk) holding entries of that band.
  std::vector<uint32_t> bandChunks[kRayBands];
  // Every row cut into runs, ordered by band, then row, then column; the runs of
  // band b in row i are runs[runStart[b][i]] up to runs[runStart[b][i + 1]].
  std::vector<Run> runs;
  int32_t runStart[kRayBands][kRayTableRows + 1];

  // This frame: the bands with a lit cell (bit b for band b), and their list.
  uint32_t litBands = 0;
  int bands[kRayBands];
  int bandCount = 0;
  // This frame's lit bits of every chunk, at the same index (vector lookup only).
  alignas(64) uint32_t chunkLit[kRayTableRows * kRowChunks];
  // This frame: one bit per cell (band * 1024 + angle), set where the cell is lit;
  // written only for lit bands. 8 bytes of slack let a 64-bit window start at the
  // last byte.
  alignas(16) uint8_t cellBits[kRayCellCount / 8 + 8];
  // One row's lit bytes, with room for a 16-byte store at the last column.
  alignas(64) uint8_t lit[kPolarStride];
  static_assert(kPolarStride >= kRayReadColumns + 45, "room for a 16-byte store at the last column");
};
