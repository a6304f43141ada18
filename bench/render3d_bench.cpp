// Software 3D renderer: a full 640x480 frame per pixel mode, and the depth sort.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common/bitmap.h"
#include "mesh/mesh.h"
#include "render3d/renderer.h"

namespace {

Bitmap* BenchTexture() {
  static Bitmap* texture = [] {
    Bitmap* b = BitmapAllocate(kTextureSide, kTextureSide);
    for (int y = 0; y < kTextureSide; y++)
      for (int x = 0; x < kTextureSide; x++)
        b->Pixels()[y * kTextureSide + x] = uint32_t((x ^ y) << 16 | x << 8 | y);
    return b;
  }();
  return texture;
}

// About 5400 lit faces: a rippled body (3744 faces) in front of a floor (1682).
void BM_RenderFrame(benchmark::State& state) {
  const uint32_t mode = uint32_t(state.range(0));
  MeshMaterial material;
  memset(&material, 0, sizeof material);
  material.flags = mode;
  material.colour = 0x00C0A080;
  material.texture = BenchTexture();
  MeshTools tools;
  Mesh* body = MakeRevolvedMesh(material, 1.0f, 40, 48, 6.0f, 0.2f);
  Mesh* floor = MakeGridMesh(material, 1.0f, 1.0f, 30, 30);
  Renderer renderer(nullptr, kFrameWidth, kFrameHeight, kFrameWidth);
  std::vector<uint32_t> frame(kFramePixels, 0);
  int faces = 0;
  for (auto _ : state) {
    renderer.Reset();
    renderer.SetAmbient(0x202020);
    renderer.SetCamera(0, 15, 0, 0, 1.2f, -3.6f, 2.4f);
    renderer.AddMesh(body, 0, 10, 20, 0, 0, 0, 1, 1, 1, 0, 0, 0);
    renderer.AddMesh(floor, 0, 0, 0, 0, -1.1f, 1, -8, 1, 8, 0, 0, 0);
    renderer.AddLight(-2, 2, -1.5f, 0xFFE0C0, 1.4f, 3.5f);
    renderer.AddLight(2.5f, 1, -1, 0x6080FF, 1.4f, 3.5f);
    faces = renderer.faceCount;
    renderer.Render(frame.data());
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["faces"] = faces;
  state.counters["Mpixels/s"] =
      benchmark::Counter(double(kFramePixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  tools.Free(body);
  tools.Free(floor);
}
BENCHMARK(BM_RenderFrame)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// 15000 draw items (faces of all kinds and sprites) at scattered depths.
void BM_DepthSort(benchmark::State& state) {
  Renderer renderer(nullptr, kFrameWidth, kFrameHeight, kFrameWidth);
  Renderer& r = renderer;
  r.materialCount = 2;
  memset(&r.materials[0], 0, 2 * sizeof(MeshMaterial));
  r.materials[1].flags = kMaterialSeeThrough;
  uint32_t seed = 7;
  for (int i = 0; i < kMaxDrawItems; i++) {
    seed = seed * 1664525u + 1013904223u;
    float z = 0.125f + float(seed >> 12) / 4096.0f;
    if (r.vertexCount + 3 > kMaxRenderVertices) r.vertexCount = 0;  // reuse vertices once the list is full
    if (i % 5 == 4) {
      r.vertices[r.vertexCount] = RenderVertex{0, 0, z, 0, 0};
      r.drawItems[i] = DrawItem{kDrawSprite, 0, uint16_t(r.vertexCount++), 0, 256};
    } else {
      int base = r.vertexCount;
      for (int k = 0; k < 3; k++) r.vertices[r.vertexCount++] = RenderVertex{0, 0, z + 0.01f * k, 0, 0};
      r.faces[r.faceCount] = MeshFace{uint16_t(base), uint16_t(base + 1), uint16_t(base + 2), uint16_t(i % 3 == 0)};
      r.drawItems[i] = DrawItem{kDrawFace, 0, r.faceCount++, 0, 0};
    }
  }
  r.vertexCount = kMaxRenderVertices;
  r.drawItemCount = kMaxDrawItems;
  for (auto _ : state) {
    r.DepthSort();
    benchmark::DoNotOptimize(r.drawOrder.get());
  }
  state.SetItemsProcessed(state.iterations() * kMaxDrawItems);
}
BENCHMARK(BM_DepthSort);

}  // namespace
