// Frame pipeline: back-face removal, near-plane clipping and the radix depth sort.
#include <cstdio>
#include <cstring>

#include "render3d/renderer.h"

namespace {

uint32_t FloatBits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

}  // namespace

void Renderer::Render(uint32_t* pixels) {
  target = pixels;
  if (drawItemCount == 0) return;
  TransformToCamera();
  CullBackFaces();
  if (drawItemCount == 0) return;
  ClipNear(kNearPlane);
  if (drawItemCount == 0) return;
  DepthSort();
  ComputeNormals();
  ShadeVertices();
  DrawPass();
}

void Renderer::CullBackFaces() {
  int write = 0;
  for (int i = 0; i < drawItemCount; i++) {
    const DrawItem& item = drawItems[i];
    if (item.kind == kDrawFace) {
      const MeshFace& f = faces[item.index];
      const RenderVertex& p0 = vertices[f.a];
      const RenderVertex& p1 = vertices[f.b];
      const RenderVertex& p2 = vertices[f.c];
      float nx = (p0.y - p1.y) * (p0.z - p2.z) - (p0.z - p1.z) * (p0.y - p2.y);
      float ny = (p0.z - p1.z) * (p0.x - p2.x) - (p0.x - p1.x) * (p0.z - p2.z);
      float nz = (p0.x - p1.x) * (p0.y - p2.y) - (p0.y - p1.y) * (p0.x - p2.x);
      float sx = p0.x + p1.x + p2.x, sy = p0.y + p1.y + p2.y, sz = p0.z + p1.z + p2.z;
      if (!(sx * nx + sy * ny + sz * nz > 0)) continue;
    }
    drawItems[write++] = item;
  }
  drawItemCount = uint16_t(write);
}

int Renderer::EdgePoint(int a, int b, float planeZ) {
  const RenderVertex& pa = vertices[a];
  const RenderVertex& pb = vertices[b];
  if (pa.z == pb.z) return a;
  if (vertexCount >= kMaxRenderVertices) return -1;
  float t = (planeZ - pb.z) / (pa.z - pb.z);
  RenderVertex& out = vertices[vertexCount];
  out.x = pb.x + (pa.x - pb.x) * t;
  out.y = pb.y + (pa.y - pb.y) * t;
  out.z = pb.z + (pa.z - pb.z) * t;
  out.u = pb.u + (pa.u - pb.u) * t;
  out.v = pb.v + (pa.v - pb.v) * t;
  return vertexCount++;
}

void Renderer::ClipNear(float planeZ) {
  const int start = drawItemCount;
  int write = 0;
  int tail = start;
  int nextFace = faceCount;
  for (int m = 0; m < start; m++) {
    DrawItem item = drawItems[m];
    if (item.kind != kDrawFace) {
      if (vertices[item.index].z >= planeZ) drawItems[write++] = item;
      continue;
    }
    MeshFace& f = faces[item.index];
    bool front[3] = {vertices[f.a].z >= planeZ, vertices[f.b].z >= planeZ, vertices[f.c].z >= planeZ};
    int inFront = front[0] + front[1] + front[2];
    if (inFront == 0) continue;
    if (inFront == 3) {
      drawItems[write++] = item;
      continue;
    }
    // Rotate (a, b, c) to (b, c, a) until a is the odd vertex out: the one in
    // front when one is, the one behind when two are.
    bool wantFront = inFront == 1;
    for (int r = 0; r < 2 && front[0] != wantFront; r++) {
      uint16_t a = f.a;
      f.a = f.b;
      f.b = f.c;
      f.c = a;
      bool fa = front[0];
      front[0] = front[1];
      front[1] = front[2];
      front[2] = fa;
    }
    if (inFront == 1) {
      // Two new vertices; a full vertex list drops the face.
      if (vertexCount + 2 > kMaxRenderVertices) continue;
      f.b = uint16_t(EdgePoint(f.b, f.a, planeZ));
      f.c = uint16_t(EdgePoint(f.c, f.a, planeZ));
      drawItems[write++] = item;
      continue;
    }
    // Two in front: the quadrilateral (Pab, b, c, Pac) becomes (Pab, b, c) and
    // (Pac, Pab, c), wound like the original face.
    if (vertexCount + 3 > kMaxRenderVertices || nextFace >= kMaxRenderFaces || tail >= kMaxDrawItems) continue;
    MeshFace& g = faces[nextFace];
    g = f;
    DrawItem added = item;
    added.index = uint16_t(nextFace);
    drawItems[tail++] = added;
    int a = f.a, c = f.c, b = f.b;
    f.a = uint16_t(EdgePoint(a, b, planeZ));
    g.b = uint16_t(EdgePoint(a, b, planeZ));
    g.a = uint16_t(EdgePoint(a, c, planeZ));
    nextFace++;
    drawItems[write++] = item;
  }
  int added = tail - start;
  memmove(&drawItems[write], &drawItems[start], sizeof(DrawItem) * added);
  drawItemCount = uint16_t(write + added);
  faceCount = uint16_t(nextFace);
}

float Renderer::SortKey(int i) const {
  const DrawItem& item = drawItems[i];
  if (item.kind != kDrawFace) return -1.0f / vertices[item.index].z;
  const MeshFace& f = faces[item.index];
  float mean = (vertices[f.a].z + vertices[f.b].z + vertices[f.c].z) * 0.33333334f;
  return (materials[f.material].flags & kMaterialSeeThrough) ? -1.0f / mean : mean;
}

void Renderer::DepthSort() {
  const int n = drawItemCount;
  for (int i = 0; i < n; i++) {
    drawOrder[i] = i;
    sortKeys[i] = SortKey(i);
  }
  // Eight stable passes over the 4-bit digits of the key's bit pattern, lowest
  // first: ascending unsigned order puts positive keys (opaque faces, near to
  // far) before negative ones (sprites and see-through faces, far to near).
  int counts[kSortBuckets];
  for (int digit = 0; digit < 8; digit++) {
    const int shift = 4 * digit;
    memset(counts, 0, sizeof counts);
    for (int i = 0; i < n; i++) {
      int entry = drawOrder[i];
      int bucket = (FloatBits(sortKeys[entry]) >> shift) & 15;
      sortBuckets[bucket * kMaxDrawItems + counts[bucket]++] = entry;
    }
    int* out = drawOrder.get();
    for (int bucket = 0; bucket < kSortBuckets; bucket++) {
      memcpy(out, &sortBuckets[bucket * kMaxDrawItems], sizeof(int32_t) * counts[bucket]);
      out += counts[bucket];
    }
  }
}
