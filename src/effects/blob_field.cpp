/*
 * Sums copies of one fixed influence kernel into an integer grid and turns each sum into a grey
 * pixel through a palette. The kernel and palette are shared by all fields, while the sums belong
 * to one field and build up until Clear. AddBlob clips the kernel square against the grid before
 * it adds anything, so the order of the blobs does not change the picture.
 */
#include "effects/blob_field.h"

#include <cstddef>

namespace {

// The kernel and the grey palette are the same for every field: built once per process.
struct BlobTables {
  int32_t kernel[kBlobKernelSide * kBlobKernelSide];
  uint32_t palette[kBlobPaletteEntries];
  BlobTables() {
    for (int i = 0; i < kBlobKernelSide; i++) {
      for (int j = 0; j < kBlobKernelSide; j++) {
        const float dx = float(j - kBlobKernelHalf) * 1.5f;
        const float dy = float(i - kBlobKernelHalf) * 1.5f;
        // The 0.052 keeps the centre from dividing by zero. One cell away the value is 20055.1 /
        // 2.302, truncated to 8712, and at the far corner it is still 1, so a lone blob is black
        // to nearly 6 cells from its centre and fades outwards.
        kernel[i * kBlobKernelSide + j] = int32_t(20055.1f / (dx * dx + dy * dy + 0.052f));
      }
    }
    for (int i = 0; i < kBlobPaletteEntries; i++) palette[i] = 0x00FFFFFFu - uint32_t(i) * 0x00010101u;
  }
};

const BlobTables& Tables() {
  static const BlobTables tables;
  return tables;
}

}  // namespace

BlobField::BlobField(int width, int height, int pitch)
    : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0), pitch_(pitch) {
  if (width_ == 0 || height_ == 0) width_ = height_ = 0;
  field_.assign(size_t(width_) * size_t(height_), 0);
  Tables();
}

int32_t BlobField::Kernel(int row, int column) {
  return Tables().kernel[row * kBlobKernelSide + column];
}

void BlobField::Clear() {
  for (int32_t& cell : field_) cell = 0;
}

void BlobField::AddBlob(int x, int y) {
  int64_t x0 = int64_t(x) + width_ / 2 - kBlobKernelHalf;
  int64_t y0 = int64_t(y) + height_ / 2 - kBlobKernelHalf;
  int64_t start = 0, columns = kBlobKernelSide, rows = kBlobKernelSide;
  if (x0 < 0) {
    // x0 is negative here, so this skips the kernel columns left of the field: x0 = -10 gives
    // start 10 and 90 columns.
    start -= x0;
    columns += x0;
    x0 = 0;
    if (columns <= 0) return;
  }
  if (y0 < 0) {
    start -= y0 * kBlobKernelSide;
    rows += y0;
    y0 = 0;
    if (rows <= 0) return;
  }
  if (x0 + columns >= width_) {
    columns = width_ - x0;
    if (columns <= 0) return;
  }
  if (y0 + rows >= height_) {
    rows = height_ - y0;
    if (rows <= 0) return;
  }
  const int32_t* kernel = Tables().kernel + start;
  // Sums wrap instead of overflowing; a wrapped (negative) sum renders black anyway.
  uint32_t* cell = reinterpret_cast<uint32_t*>(field_.data()) + y0 * width_ + x0;
  for (int64_t r = 0; r < rows; r++) {
    for (int64_t c = 0; c < columns; c++) cell[c] += uint32_t(kernel[c]);
    cell += width_;
    kernel += kBlobKernelSide;
  }
}

void BlobField::Render(uint32_t* target) const {
  const uint32_t* palette = Tables().palette;
  const int32_t* cell = field_.data();
  for (int j = 0; j < height_; j++) {
    for (int i = 0; i < width_; i++) {
      const uint32_t sum = uint32_t(cell[i]);
      // As an unsigned number a negative sum is huge, so one comparison catches both black cases.
      target[i] = sum < uint32_t(kBlobPaletteEntries) ? palette[sum] : 0;
    }
    cell += width_;
    target += pitch_;
  }
}
