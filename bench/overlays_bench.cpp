// Per-frame overlay costs: the light-ray scene over a full frame, the read-out
// text, and the ray table build done once at start-up. Quote against BM_CopyFrame.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/bitmap.h"
#include "common/cpu_level.h"
#include "overlays/font.h"
#include "overlays/ray_overlay.h"

// Runs the fast Draw with the kernel the CPU offers (its name in the label).
static void BM_RayScene(benchmark::State& state) {
  static RayOverlay* overlay = new RayOverlay();  // one per process, as in the show
  std::vector<uint32_t> frame(kFramePixels, 0x00808080);
  float time = 0.0f;
  for (auto _ : state) {
    RayScene(overlay, frame.data(), time);
    time += 1.0f / 60.0f;
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRayTableRows * kRayDrawColumns);
  state.SetLabel(CpuLevelName(CpuLevelInUse()));
}
BENCHMARK(BM_RayScene);

// The plain per-pixel lookups of every row, for comparison with BM_RayScene.
static void BM_RaySceneReference(benchmark::State& state) {
  static RayOverlay* overlay = new RayOverlay();
  std::vector<uint32_t> frame(kFramePixels, 0x00808080);
  float time = 0.0f;
  for (auto _ : state) {
    RaySceneArcs(overlay, time);
    overlay->DrawReference(frame.data() + kRaySceneRow * kFrameWidth + kRaySceneColumn);
    time += 1.0f / 60.0f;
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRayTableRows * kRayDrawColumns);
}
BENCHMARK(BM_RaySceneReference);

static void BM_RayOverlayBuild(benchmark::State& state) {
  for (auto _ : state) {
    RayOverlay overlay;
    benchmark::DoNotOptimize(overlay.PolarTable());
  }
}
BENCHMARK(BM_RayOverlayBuild)->Unit(benchmark::kMillisecond);

static void BM_FontReadout(benchmark::State& state) {
  Bitmap* glyphs = BitmapAllocate(kFontPictureRowLength, 32);
  for (size_t i = 0; i < glyphs->PixelCount(); i++) glyphs->Pixels()[i] = (i * 2654435761u) & 0x00FFFFFF;
  Font font(glyphs, 12, 16, kFrameWidth, kFrameWidth, 320);
  std::vector<uint32_t> frame(kFramePixels, 0);
  for (auto _ : state) {
    font.DrawText(frame.data(), "fps: 123.456789 time:50.300000", 0, 0);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  BitmapFree(glyphs);
}
BENCHMARK(BM_FontReadout);
