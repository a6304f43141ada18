/*
 * Fills the target cell by cell with texels, whose coordinates are interpolated first down the
 * left and right cell edges and then across each row. CellEdges holds the edge state: Load sets it
 * from the four corners, and NextRow moves it down one pixel row. GridMap copies one texture,
 * while GridBlend walks two grids in step and mixes their texels. Every cell starts afresh from
 * its corner points, so rounding errors do not build up across the picture.
 */
#include "effects/grid_map.h"

#include <cmath>

#include "effects/safe_convert.h"

namespace {

// Nearest 8.8 fixed-point value of a float expression, wrapped to 32 bits (only
// bits 8..15 of a coordinate pick the texel, so wrapping keeps the picture).
inline int32_t Fixed(float x) { return NearestWrap32(x); }

// Per-cell interpolation state of one grid: left and right edge coordinates and
// their per-row steps, all 8.8 fixed point.
struct CellEdges {
  int32_t ul, vl, ur, vr, dul, dvl, dur, dvr;
  void Load(const GridPoint* grid, int row, int column) {
    const GridPoint& tl = grid[row * kGridRowStride + column];
    const GridPoint& tr = grid[row * kGridRowStride + column + 1];
    const GridPoint& bl = grid[(row + 1) * kGridRowStride + column];
    const GridPoint& br = grid[(row + 1) * kGridRowStride + column + 1];
    ul = Fixed(tl.u * 256.0f);
    vl = Fixed(tl.v * 256.0f);
    ur = Fixed(tr.u * 256.0f);
    vr = Fixed(tr.v * 256.0f);
    // A step is a sixteenth of the difference between the corners, in 1/256 texels: corners 16
    // texels apart give 256, one texel per row. The 16 has to match kGridCell.
    dul = Fixed((bl.u - tl.u) * 256.0f / 16.0f);
    dvl = Fixed((bl.v - tl.v) * 256.0f / 16.0f);
    dur = Fixed((br.u - tr.u) * 256.0f / 16.0f);
    dvr = Fixed((br.v - tr.v) * 256.0f / 16.0f);
  }
  void NextRow() {
    ul = int32_t(uint32_t(ul) + uint32_t(dul));
    vl = int32_t(uint32_t(vl) + uint32_t(dvl));
    ur = int32_t(uint32_t(ur) + uint32_t(dur));
    vr = int32_t(uint32_t(vr) + uint32_t(dvr));
  }
};

// Texel index of an 8.8 coordinate pair: u from bits 8..15, v from bits 8..15.
inline uint32_t TexelIndex(uint32_t u, uint32_t v) { return ((u >> 8) & 255) | (v & 0xFF00u); }

}  // namespace

void GridMap(uint32_t* target, const GridPoint* grid, const uint32_t* texture) {
  for (int row = 0; row < kGridCellsDown; row++) {
    for (int column = 0; column < kGridCellsAcross; column++) {
      CellEdges a;
      a.Load(grid, row, column);
      uint32_t* out = target + row * kGridCell * kGridTargetPitch + column * kGridCell;
      for (int y = 0; y < kGridCell; y++) {
        // The edges move at different rates, so the step across is worked out anew for each row.
        // The difference must be signed before the shift, or a coordinate that falls from left to
        // right would get a large positive step.
        const uint32_t du = uint32_t(int32_t(uint32_t(a.ur) - uint32_t(a.ul)) >> 4);
        const uint32_t dv = uint32_t(int32_t(uint32_t(a.vr) - uint32_t(a.vl)) >> 4);
        uint32_t u = uint32_t(a.ul), v = uint32_t(a.vl);
        for (int i = 0; i < kGridCell; i++, u += du, v += dv) out[i] = texture[TexelIndex(u, v)];
        a.NextRow();
        out += kGridTargetPitch;
      }
    }
  }
}

void GridBlend(uint32_t* target, const GridPoint* gridA, const uint32_t* textureA,
               const GridPoint* gridB, const uint32_t* textureB) {
  for (int row = 0; row < kGridCellsDown; row++) {
    for (int column = 0; column < kGridCellsAcross; column++) {
      CellEdges a, b;
      a.Load(gridA, row, column);
      b.Load(gridB, row, column);
      uint32_t* out = target + row * kGridCell * kGridTargetPitch + column * kGridCell;
      for (int y = 0; y < kGridCell; y++) {
        const uint32_t dua = uint32_t(int32_t(uint32_t(a.ur) - uint32_t(a.ul)) >> 4);
        const uint32_t dva = uint32_t(int32_t(uint32_t(a.vr) - uint32_t(a.vl)) >> 4);
        const uint32_t dub = uint32_t(int32_t(uint32_t(b.ur) - uint32_t(b.ul)) >> 4);
        const uint32_t dvb = uint32_t(int32_t(uint32_t(b.vr) - uint32_t(b.vl)) >> 4);
        uint32_t ua = uint32_t(a.ul), va = uint32_t(a.vl), ub = uint32_t(b.ul), vb = uint32_t(b.vl);
        for (int i = 0; i < kGridCell; i++, ua += dua, va += dva, ub += dub, vb += dvb) {
          // Halving before adding keeps each channel sum within 127 + 127 = 254, so nothing
          // carries into the next channel; the mask removes bits shifted in from the neighbouring
          // one.
          out[i] = ((textureA[TexelIndex(ua, va)] >> 1) & 0x007F7F7Fu) +
                   ((textureB[TexelIndex(ub, vb)] >> 1) & 0x007F7F7Fu);
        }
        a.NextRow();
        b.NextRow();
        out += kGridTargetPitch;
      }
    }
  }
}
