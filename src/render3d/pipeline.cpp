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
  target_ = pixels;
  if (drawItemCount_ == 0) return;
  TransformToCamera();
  CullBackFaces();
  if (drawItemCount_ == 0) return;
  ClipNear(kNearPlane);
  if (drawItemCount_ == 0) return;
  DepthSort();
  ComputeNormals();
  ShadeVertices();
  DrawPass();
}

void Renderer::CullBackFaces() {
  Storage& store = *store_;
  int write = 0;
  for (int i = 0; i < drawItemCount_; i++) {
    const DrawItem& item = store.drawItems[i];
    if (item.kind == kDrawFace) {
      const MeshFace& f = store.faces[item.index];
      const RenderVertex& p0 = store.vertices[f.a];
      const RenderVertex& p1 = store.vertices[f.b];
      const RenderVertex& p2 = store.vertices[f.c];
      float nx = (p0.y - p1.y) * (p0.z - p2.z) - (p0.z - p1.z) * (p0.y - p2.y);
      float ny = (p0.z - p1.z) * (p0.x - p2.x) - (p0.x - p1.x) * (p0.z - p2.z);
      float nz = (p0.x - p1.x) * (p0.y - p2.y) - (p0.y - p1.y) * (p0.x - p2.x);
      float sx = p0.x + p1.x + p2.x, sy = p0.y + p1.y + p2.y, sz = p0.z + p1.z + p2.z;
      if (!(sx * nx + sy * ny + sz * nz > 0)) continue;
    }
    store.drawItems[write++] = item;
  }
  drawItemCount_ = uint16_t(write);
}

int Renderer::EdgePoint(int a, int b, float planeZ) {
  Storage& store = *store_;
  const RenderVertex& pa = store.vertices[a];
  const RenderVertex& pb = store.vertices[b];
  if (pa.z == pb.z) return a;
  if (vertexCount_ >= kMaxRenderVertices) return -1;
  float t = (planeZ - pb.z) / (pa.z - pb.z);
  RenderVertex& out = store.vertices[vertexCount_];
  out.x = pb.x + (pa.x - pb.x) * t;
  out.y = pb.y + (pa.y - pb.y) * t;
  out.z = pb.z + (pa.z - pb.z) * t;
  out.u = pb.u + (pa.u - pb.u) * t;
  out.v = pb.v + (pa.v - pb.v) * t;
  return vertexCount_++;
}

void Renderer::ClipNear(float planeZ) {
  Storage& store = *store_;
  const int start = drawItemCount_;
  int write = 0;
  int tail = start;
  int nextFace = faceCount_;
  for (int m = 0; m < start; m++) {
    DrawItem item = store.drawItems[m];
    if (item.kind != kDrawFace) {
      if (store.vertices[item.index].z >= planeZ) store.drawItems[write++] = item;
      continue;
    }
    MeshFace& f = store.faces[item.index];
    bool front[3] = {store.vertices[f.a].z >= planeZ, store.vertices[f.b].z >= planeZ, store.vertices[f.c].z >= planeZ};
    int inFront = front[0] + front[1] + front[2];
    if (inFront == 0) continue;
    if (inFront == 3) {
      store.drawItems[write++] = item;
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
      if (vertexCount_ + 2 > kMaxRenderVertices) continue;
      f.b = uint16_t(EdgePoint(f.b, f.a, planeZ));
      f.c = uint16_t(EdgePoint(f.c, f.a, planeZ));
      store.drawItems[write++] = item;
      continue;
    }
    // Two in front: the quadrilateral (Pab, b, c, Pac) becomes (Pab, b, c) and
    // (Pac, Pab, c), wound like the original face.
    if (vertexCount_ + 3 > kMaxRenderVertices || nextFace >= kMaxRenderFaces || tail >= kMaxDrawItems) continue;
    MeshFace& g = store.faces[nextFace];
    g = f;
    DrawItem added = item;
    added.index = uint16_t(nextFace);
    store.drawItems[tail++] = added;
    int a = f.a, c = f.c, b = f.b;
    f.a = uint16_t(EdgePoint(a, b, planeZ));
    g.b = uint16_t(EdgePoint(a, b, planeZ));
    g.a = uint16_t(EdgePoint(a, c, planeZ));
    nextFace++;
    store.drawItems[write++] = item;
  }
  int added = tail - start;
  memmove(&store.drawItems[write], &store.drawItems[start], sizeof(DrawItem) * added);
  drawItemCount_ = uint16_t(write + added);
  faceCount_ = uint16_t(nextFace);
}

float Renderer::SortKey(int i) const {
  const Storage& store = *store_;
  const DrawItem& item = store.drawItems[i];
  if (item.kind != kDrawFace) return -1.0f / store.vertices[item.index].z;
  const MeshFace& f = store.faces[item.index];
  float mean = (store.vertices[f.a].z + store.vertices[f.b].z + store.vertices[f.c].z) * 0.33333334f;
  return (store.materials[f.material].flags & kMaterialSeeThrough) ? -1.0f / mean : mean;
}

void Renderer::DepthSort() {
  Storage& store = *store_;
  const int n = drawItemCount_;
  for (int i = 0; i < n; i++) {
    store.drawOrder[i] = i;
    store.sortKeys[i] = SortKey(i);
  }
  // Eight stable passes over the 4-bit digits of the key's bit pattern, lowest
  // first: ascending unsigned order puts positive keys (opaque faces, near to
  // far) before negative ones (sprites and see-through faces, far to near).
  int counts[kSortBuckets];
  for (int digit = 0; digit < 8; digit++) {
    const int shift = 4 * digit;
    memset(counts, 0, sizeof counts);
    for (int i = 0; i < n; i++) {
      int entry = store.drawOrder[i];
      int bucket = (FloatBits(store.sortKeys[entry]) >> shift) & 15;
      store.sortBuckets[bucket * kMaxDrawItems + counts[bucket]++] = entry;
    }
    int* out = store.drawOrder;
    for (int bucket = 0; bucket < kSortBuckets; bucket++) {
      memcpy(out, &store.sortBuckets[bucket * kMaxDrawItems], sizeof(int32_t) * counts[bucket]);
      out += counts[bucket];
    }
  }
}
