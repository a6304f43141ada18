// Blob field: circular blobs summed over an integer grid, rendered as greys.
//
// Each blob adds the same 100x100 influence kernel, built once:
//   kernel(i, j) = trunc(20055.1 / (dx^2 + dy^2 + 0.052)),  dx = (j-50)*1.5, dy = (i-50)*1.5
// A cell sum s in 0..255 renders as grey 0x00FFFFFF - s*0x010101 (white for 0); a sum
// of 256 or more, or a negative one, renders black.
// A frame is Clear, one AddBlob per blob, then Render.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kBlobKernelSide = 100;
constexpr int kBlobKernelHalf = kBlobKernelSide / 2;  // the kernel centre, row and column 50
constexpr int kBlobPaletteEntries = 256;

class BlobField {
 public:
  // width x height cells (and image pixels); pitch: pixels per target row.
  // The field starts cleared.
  BlobField(int width, int height, int pitch);

  void Clear();
  // (x, y): offset of the blob's centre from the field's centre. Parts outside the
  // field are cut off.
  void AddBlob(int x, int y);
  // Writes width x height pixels, rows pitch pixels apart.
  void Render(uint32_t* target) const;

  int32_t Cell(int x, int y) const { return field_[size_t(y) * size_t(width_) + size_t(x)]; }
  static int32_t Kernel(int row, int column);

 private:
  int width_ = 0;
  int height_ = 0;
  int pitch_ = 0;
  std::vector<int32_t> field_;
};
