// Software 3D renderer: fill rate per pixel mode on a frame-filling wall, and the
// depth sort.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common/bitmap.h"
#include "common/cpu_level.h"
#include "mesh/mesh.h"
#include "render3d/raster_rows.h"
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

// One wall of large triangles that fills the whole 640x480 frame, turned about two
// axes so depth changes along rows and down columns (1/z from 0.19 to 0.31 across
// the frame: perspective matters), lit by two lights. A 5 x 5 grid: 32 faces of
// about 9600 pixels each, no face hidden behind another, so the drawn pixels are the
// frame's pixels the wall covers; the counter counts only those (measured once by
// drawing over a marker colour). Modes are the material's low bits: 0 flat, 1
// textured, 2 smooth, 3 smooth textured, 4 to 7 the same seen through.
struct WallScene {
  MeshTools tools;
  Mesh* wall;
  Renderer renderer{nullptr, kFrameWidth, kFrameHeight, kFrameWidth};

  explicit WallScene(uint32_t mode) {
    MeshMaterial material;
    memset(&material, 0, sizeof material);
    material.flags = mode;
    material.colour = 0x00C0A080;
    material.texture = renderer.AddTexture(BenchTexture());
    wall = MakeGridMesh(material, 1.0f, 1.0f, 5, 5);
  }
  ~WallScene() { tools.Free(wall); }

  void Draw(uint32_t* frame) {
    renderer.Reset();
    renderer.SetAmbient(0x202020);
    renderer.SetCamera({.position = {0, 0, -3.0f}, .zoom = 2.4f});
    renderer.AddMesh(wall, {.roll = 30, .pitch = 60, .yaw = 30, .translation = {0, 0, 1.0f}, .scale = {12, 1, 12}});
    renderer.AddLight(-2, 2, -1.5f, 0xFFE0C0, 1.4f, 3.5f);
    renderer.AddLight(2.5f, 1, -1, 0x6080FF, 1.4f, 3.5f);
    renderer.Render(frame);
  }
};

// Frames of the wall in pixel mode `mode` with the row kernels in use.
void RenderWall(benchmark::State& state, uint32_t mode) {
  constexpr uint32_t kMarker = 0xFF000000u;  // no mode writes a top byte
  std::vector<uint32_t> frame(kFramePixels, kMarker);
  int64_t drawn = 0;
  {
    WallScene once(mode);
    once.Draw(frame.data());
    for (uint32_t p : frame) drawn += p != kMarker;
  }
  WallScene scene(mode);
  for (auto _ : state) {
    scene.Draw(frame.data());
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["drawn"] = double(drawn);
  state.counters["Mpixels/s"] =
      benchmark::Counter(double(drawn) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// The kernels of the CPU level in use (the widest the CPU has, unless QUORVELLE_CPU says).
void BM_RenderFrame(benchmark::State& state) { RenderWall(state, uint32_t(state.range(0))); }
BENCHMARK(BM_RenderFrame)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// Every kernel set side by side: /mode/level, level 0 plain (the reference), 1 SSE2,
// 2 AVX2, 3 AVX-512 (skipped where the CPU lacks it).
void BM_RenderFrameKernel(benchmark::State& state) {
  const CpuLevel saved = CpuLevelInUse();
  const CpuLevel level = CpuLevel(state.range(1));
  if (!SetCpuLevel(level)) {
    state.SkipWithError("the CPU lacks this kernel set");
    return;
  }
  state.SetLabel(CpuLevelName(level));
  RenderWall(state, uint32_t(state.range(0)));
  SetCpuLevel(saved);
}
BENCHMARK(BM_RenderFrameKernel)->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// 15000 draw items (faces of all kinds and sprites) at scattered depths. The items
// outnumber what the vertex list holds, so they take turns over its vertices: the
// depths are laid out first, wrapping to the start of the list once it is full.
void BM_DepthSort(benchmark::State& state) {
  Renderer r(nullptr, kFrameWidth, kFrameHeight, kFrameWidth);
  MeshMaterial materials[2];
  memset(materials, 0, sizeof materials);
  materials[1].flags = kMaterialSeeThrough;
  for (const MeshMaterial& m : materials) r.AddMaterial(m);
  struct Item {
    int vertex;
    bool sprite;
  };
  std::vector<Item> items(kMaxDrawItems);
  std::vector<RenderVertex> vertices(kMaxRenderVertices, RenderVertex{0, 0, 0, 0, 0});
  uint32_t seed = 7;
  int next = 0;
  for (int i = 0; i < kMaxDrawItems; i++) {
    seed = seed * 1664525u + 1013904223u;
    float z = 0.125f + float(seed >> 12) / 4096.0f;
    if (next + 3 > kMaxRenderVertices) next = 0;
    items[i] = Item{next, i % 5 == 4};
    for (int k = 0; k < (items[i].sprite ? 1 : 3); k++) vertices[next++] = RenderVertex{0, 0, z + 0.01f * k, 0, 0};
  }
  for (const RenderVertex& v : vertices) r.AddVertex(v);
  for (int i = 0; i < kMaxDrawItems; i++) {
    const int v = items[i].vertex;
    if (items[i].sprite)
      r.AddSprite(v, 0, 1.0f);
    else
      r.AddFace(v, v + 1, v + 2, i % 3 == 0);
  }
  for (auto _ : state) {
    r.DepthSort();
    benchmark::DoNotOptimize(r.DrawOrder().data());
  }
  state.SetItemsProcessed(state.iterations() * kMaxDrawItems);
}
BENCHMARK(BM_DepthSort);

}  // namespace
