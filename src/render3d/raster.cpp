// Triangle rasterizer: projection, flat-top/flat-bottom halves cut into rows for
// the row kernels (raster_rows.h: the eight pixel modes with 16-pixel perspective
// runs), flare sprites and packed-pixel helpers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/bitmap.h"
#include "render3d/raster_rows.h"
#include "render3d/renderer.h"

uint32_t PixelSubtract(uint32_t a, uint32_t b) {
  // Red and blue in 9-bit lanes with a guard bit (0x100) that a borrow clears;
  // green alone with its guard at bit 16.
  uint32_t rb = ((a & 0xFF00FFu) | 0x1000100u) - (b & 0xFF00FFu);
  uint32_t g = ((a & 0xFF00u) | 0x10000u) - (b & 0xFF00u);
  uint32_t rbKeep = ((rb >> 8) & 0x10001u) * 0xFFu;
  uint32_t gKeep = ((g >> 16) & 1u) * 0xFF00u;
  return (rb & rbKeep) | (g & gKeep);
}

uint32_t PixelAdd(uint32_t a, uint32_t b) {
  // A carry into the lane's ninth bit turns the lane into 0xFF.
  uint32_t rb = (a & 0xFF00FFu) + (b & 0xFF00FFu);
  uint32_t g = (a & 0xFF00u) + (b & 0xFF00u);
  uint32_t rbCarry = rb & 0x1000100u;
  uint32_t gCarry = g & 0x10000u;
  rb |= rbCarry - (rbCarry >> 8);
  g |= gCarry - (gCarry >> 8);
  return (rb & 0xFF00FFu) | (g & 0xFF00u);
}

uint32_t PixelHalfOver(uint32_t a, uint32_t b) { return ((b & 0xFEFEFEu) >> 1) + ((a >> 1) & 0x7F7F7Fu); }

using namespace raster;  // the row job, its value indices and the fixed-point helpers

namespace {

// A projected vertex: screen position and the interpolants (all over z).
struct ScreenVertex {
  float x, y;
  float value[kValues];
};

}  // namespace

int Renderer::PixelMode(const MeshMaterial& material) const {
  int mode = int(material.flags & 7u);
  if ((mode & 1) && !Texture(material.texture)) mode &= ~1;
  return mode;
}

void Renderer::DrawFace(uint32_t* pixels, int item) {
  if (!pixels) return;
  const Storage& store = *store_;
  const MeshFace& face = store.faces[store.drawItems[item].index];
  const MeshMaterial& material = store.materials[face.material];
  int index[3] = {face.a, face.b, face.c};
  float iz[3], yz[3];
  for (int k = 0; k < 3; k++) {
    iz[k] = 1.0f / store.vertices[index[k]].z;
    yz[k] = store.vertices[index[k]].y * iz[k];
  }
  auto order = [&](int p, int q) {
    if (yz[p] > yz[q]) {
      std::swap(yz[p], yz[q]);
      std::swap(iz[p], iz[q]);
      std::swap(index[p], index[q]);
    }
  };
  order(0, 1);
  order(1, 2);
  order(0, 1);

  const int mode = PixelMode(material);
  const bool textured = mode & 1;
  const bool smooth = mode & 2;
  const bool reflective = material.flags & kMaterialReflective;
  const float scale = camera_.zoom * projectionScale_;

  ScreenVertex s[3];
  for (int k = 0; k < 3; k++) {
    const RenderVertex& p = store.vertices[index[k]];
    const float z = iz[k];
    s[k].x = p.x * camera_.zoom * z * projectionScale_ + float(width_) * 0.5f;
    s[k].y = yz[k] * scale + float(height_) * 0.5f;
    s[k].value[kIz] = z;
    if (reflective) {
      const float* n = &store.vertexNormals[3 * index[k]];
      s[k].value[kU] = (n[0] + 1.0f) * z * 65536.0f * 0.5f;
      s[k].value[kV] = (n[1] + 1.0f) * z * 65536.0f * 0.5f;
    } else {
      s[k].value[kU] = z * p.u * 65536.0f;
      s[k].value[kV] = z * p.v * 65536.0f;
    }
    uint32_t c = 0;
    if (smooth)
      c = textured ? store.vertexShades[index[k]] : PixelSubtract(material.colour, store.vertexShades[index[k]]);
    s[k].value[kR] = float((c >> 16) & 0xFF) * z;
    s[k].value[kG] = float((c >> 8) & 0xFF) * z;
    s[k].value[kB] = float(c & 0xFF) * z;
  }

  const ScreenVertex& top = s[0];
  const ScreenVertex& mid = s[1];
  const ScreenVertex& bottom = s[2];
  // Off screen, thinner than one row, or NaN: nothing to draw.
  if (!(bottom.y >= 0) || !(top.y <= float(height_)) || std::floor(top.y) == std::floor(bottom.y)) return;
  if (s[0].x < -3 && s[1].x < -3 && s[2].x < -3) return;
  const float right = float(width_) + 3;
  if (s[0].x > right && s[1].x > right && s[2].x > right) return;

  uint32_t flat;
  if (smooth)
    flat = material.colour;
  else
    flat = textured ? FaceShade(item) : FaceColour(item, material.colour);

  // The point of the long edge at the middle vertex's height splits the face.
  ScreenVertex split;
  const float t = (mid.y - top.y) / (bottom.y - top.y);
  split.y = mid.y;
  split.x = top.x + (bottom.x - top.x) * t;
  for (int k = 0; k < kValues; k++) split.value[k] = top.value[k] + (bottom.value[k] - top.value[k]) * t;
  if (split.x == mid.x || !(std::fabs(split.x - mid.x) < kFixedLimit)) return;
  const ScreenVertex& left = split.x < mid.x ? split : mid;
  const ScreenVertex& rightEnd = split.x < mid.x ? mid : split;

  // Steps across a row are the same on every row of a flat triangle.
  float stepX[kValues];
  const float across = rightEnd.x - left.x;
  for (int k = 0; k < kValues; k++) stepX[k] = (rightEnd.value[k] - left.value[k]) / across;

  RowJob job;
  memcpy(job.step, stepX, sizeof stepX);
  job.flat = flat;
  job.texture = textured ? Texture(material.texture)->Pixels() : nullptr;
  job.offset = float(depthOffset_);
  const raster::RowFunction drawRow = CurrentRasterRowKernels().rows[mode];

  // One half: a left edge l0 -> l1 carrying the interpolants and a right edge
  // r0 -> r1. Row r is sampled at y = r; rows ceil(top) .. ceil(bottom) - 1.
  auto half = [&](const ScreenVertex& l0, const ScreenVertex& l1, const ScreenVertex& r0, const ScreenVertex& r1) {
    const float y0 = l0.y, y1 = l1.y;
    float firstRow = std::fmax(std::ceil(y0), 0.0f);
    float endRow = std::fmin(std::ceil(y1), float(height_));
    if (!(firstRow < endRow)) return;
    const float dyL = l1.y - l0.y, dyR = r1.y - r0.y;
    // Edges shorter than half a row get no step.
    const float slopeL = dyL >= 0.5f ? (l1.x - l0.x) / dyL : 0.0f;
    const float slopeR = dyR >= 0.5f ? (r1.x - r0.x) / dyR : 0.0f;
    float edgeStep[kValues];
    for (int k = 0; k < kValues; k++) edgeStep[k] = dyL >= 0.5f ? (l1.value[k] - l0.value[k]) / dyL : 0.0f;
    const float preL = firstRow - l0.y, preR = firstRow - r0.y;
    float xl = l0.x + slopeL * preL;
    float xr = r0.x + slopeR * preR;
    float edge[kValues];
    for (int k = 0; k < kValues; k++) edge[k] = l0.value[k] + edgeStep[k] * preL;
    for (int row = int(firstRow); row < int(endRow); row++) {
      const int columnL = int(std::fmin(std::fmax(xl, 0.0f), float(width_)));
      const int columnR = int(std::fmin(std::fmax(xr, 0.0f), float(width_)));
      if (columnR - columnL > 0) {
        const float advance = float(columnL) - xl;
        for (int k = 0; k < kValues; k++) job.value[k] = edge[k] + stepX[k] * advance;
        for (int k = kR; k <= kB; k++) job.value[k] = std::fmax(job.value[k], 0.0f);
        job.pixels = pixels + size_t(row) * pitch_ + columnL;
        job.depth = depth_ + size_t(row) * pitch_ + columnL;
        job.count = columnR - columnL;
        drawRow(job);
      }
      xl += slopeL;
      xr += slopeR;
      for (int k = 0; k < kValues; k++) edge[k] += edgeStep[k];
    }
  };
  half(top, left, top, rightEnd);
  if (mid.y != bottom.y) half(left, bottom, rightEnd, bottom);
}

void Renderer::DrawFlare(float x, float y, uint32_t colour, float size, float depth) {
  if (!(size >= 0.5f) || !target_) return;
  const Storage& store = *store_;
  const float d = std::fmin(size, kFixedLimit);
  const int side = int(d);
  const int32_t step = int32_t(64.0f / d * 256.0f);  // 8.8 table entries per pixel
  const int x0 = ToFixed(x - d / 2), y0 = ToFixed(y - d / 2);
  const int64_t xStart = std::max<int64_t>(x0, 0), xEnd = std::min<int64_t>(int64_t(x0) + side, width_);
  const int64_t yStart = std::max<int64_t>(y0, 0), yEnd = std::min<int64_t>(int64_t(y0) + side, height_);
  if (xStart >= xEnd || yStart >= yEnd) return;
  const int32_t test = DepthBits(depth + float(depthOffset_));
  const uint8_t* red = &store.modulateTable[((colour >> 16) & 0xFF) * 256];
  const uint8_t* green = &store.modulateTable[((colour >> 8) & 0xFF) * 256];
  const uint8_t* blue = &store.modulateTable[(colour & 0xFF) * 256];
  for (int64_t py = yStart; py < yEnd; py++) {
    const uint8_t* tableRow = &store.flareTable[((int32_t(py - y0) * step) >> 8 & (kFlareSide - 1)) * kFlareSide];
    uint32_t* row = target_ + py * pitch_;
    const int32_t* depthRow = depth_ + py * pitch_;
    int32_t tx = int32_t(xStart - x0) * step;
    for (int64_t px = xStart; px < xEnd; px++, tx += step) {
      const uint8_t a = tableRow[(tx >> 8) & (kFlareSide - 1)];
      const uint32_t glow = uint32_t(red[a]) << 16 | uint32_t(green[a]) << 8 | blue[a];
      const uint32_t old = row[px];
      row[px] = test >= depthRow[px] ? PixelAdd(old, glow) : old;
    }
  }
}

void Renderer::PutPixel(float x, float y, uint32_t value) {
  if (!target_ || !(x > -1.0f && x < float(width_)) || !(y > -1.0f && y < float(height_))) return;
  target_[size_t(int(y)) * pitch_ + int(x)] = value;
}

void Renderer::DrawPass() {
  const Storage& store = *store_;
  if (depthOffset_ > kDepthOffsetLimit) ClearDepth();
  const float half = float(width_ > height_ ? height_ : width_) / 2;  // half the shorter side
  for (int i = 0; i < drawItemCount_; i++) {
    const int item = store.drawOrder[i];
    const DrawItem& d = store.drawItems[item];
    if (d.kind == kDrawFace) {
      DrawFace(target_, item);
      continue;
    }
    const RenderVertex& p = store.vertices[d.index];
    const float sx = p.x * camera_.zoom / p.z * half + float(width_) / 2;
    const float sy = p.y * camera_.zoom / p.z * half + float(height_) / 2;
    const float size = float(d.size) / 256 * camera_.zoom * half / p.z;
    // 5-6-5 to 8 bits per channel, top bits repeated so full scale stays 255.
    const uint32_t r5 = d.colour >> 11, g6 = (d.colour >> 5) & 63, b5 = d.colour & 31;
    const uint32_t colour = ((r5 << 3) | (r5 >> 2)) << 16 | ((g6 << 2) | (g6 >> 4)) << 8 | ((b5 << 3) | (b5 >> 2));
    DrawFlare(sx, sy, colour, size, 1.0f / p.z);
  }
  depthOffset_ += kDepthOffsetStep;
}
