// Fitting a frame into the capture sizes parties and video sites ask for (1920x1080,
// 3840x2160): the per-frame scaling cost of `quorvelle-render --size`, beside the
// frame copy it is quoted against. A 1080p capture at twice real time leaves 8.3 ms
// per frame for the whole pass, scaling and encoding.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/bitmap.h"
#include "driver/frame_fit.h"

static void BM_FitFrame(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  std::mt19937 random(1);
  std::vector<uint32_t> frame(kFramePixels);
  for (uint32_t& p : frame) p = random() & 0xFFFFFF;
  FrameFitter fitter(FitFrame(width, height));
  std::vector<uint32_t> out(size_t(width) * height);
  for (auto _ : state) {
    fitter.Fit(frame.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FitFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
