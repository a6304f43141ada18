// Presenting one 640x480 frame into a 640x480 surface in memory, by each route; the
// converting routes run the kernel chosen at start-up (the label names it).
#include <benchmark/benchmark.h>

#include <vector>

#include "common/bitmap.h"
#include "common/cpu_level.h"
#include "display/present.h"

// Times one route per registered benchmark: the route number fixes the surface's pixel size and
// picks the presenting call, which rewrites the same surface from an unchanging frame on each
// iteration.
static void BM_Present(benchmark::State& state, int route) {
  std::vector<uint32_t> frame(kFramePixels);
  uint32_t seed = 1;
  // The fixed seed gives every route the same noise; the mask clears the top byte, leaving 24-bit
  // colour.
  for (uint32_t& p : frame) p = (seed = seed * 1664525u + 1013904223u) & 0x00FFFFFF;
  // Must agree with the switch below, since pitch and surface size follow from it: 640 pixels take
  // 2560 bytes a row at 4 bytes, 1280 at 2.
  const int bytesPerPixel = route <= 1 ? 4 : 2;
  const ptrdiff_t pitch = ptrdiff_t(kFrameWidth) * bytesPerPixel;
  std::vector<uint8_t> surface(size_t(pitch) * kFrameHeight);
  const PixelLayout swapped = PixelLayout::FromMasks(0xFF, 0xFF00, 0xFF0000);
  const PixelLayout rgb555 = PixelLayout::FromMasks(0x7C00, 0x03E0, 0x001F);
  for (auto _ : state) {
    switch (route) {
      case 0: PresentCopy32(surface.data(), pitch, frame.data(), kFrameWidth, kFrameHeight); break;
      case 1: PresentConvert32(surface.data(), pitch, frame.data(), kFrameWidth, kFrameHeight, swapped); break;
      case 2: PresentConvert16(surface.data(), pitch, frame.data(), kFrameWidth, kFrameHeight, rgb555); break;
      default: PresentPack565(surface.data(), pitch, frame.data(), kFrameWidth, kFrameHeight); break;
    }
    // Makes the surface's contents count as used, so the compiler cannot drop the writes.
    benchmark::DoNotOptimize(surface.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFramePixels);
  if (route != 0) state.SetLabel(CpuLevelName(CpuLevelInUse()));
}
BENCHMARK_CAPTURE(BM_Present, copy32, 0);
BENCHMARK_CAPTURE(BM_Present, convert32, 1);
BENCHMARK_CAPTURE(BM_Present, convert16, 2);
BENCHMARK_CAPTURE(BM_Present, pack565, 3);
