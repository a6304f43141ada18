// Fitting a frame into the capture sizes parties and video sites ask for (1920x1080,
// 3840x2160) and converting it to the 4:2:0 planes the H.264 encoder takes: the
// per-frame cost of `quorvelle-render --size` on our side of the pipe. A 1080p
// capture at twice real time leaves 8.3 ms per frame for the whole pass, scaling,
// conversion and encoding, on both cores together.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/bitmap.h"
#include "common/cpu_level.h"
#include "common/yuv420.h"
#include "driver/frame_fit.h"

namespace {
std::vector<uint32_t> Noise(size_t pixels, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> out(pixels);
  for (uint32_t& p : out) p = random() & 0xFFFFFF;
  return out;
}
}  // namespace

static void BM_FitFrame(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const std::vector<uint32_t> frame = Noise(kFramePixels, 1);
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

// The conversion of a whole 1920x1080 picture; argument 0 is the plain reference,
// 1 the vector kernel.
static void BM_RgbToYuv420(benchmark::State& state) {
  const CpuLevel initial = CpuLevelInUse();
  SetCpuLevel(state.range(0) ? CpuLevel::kSse2 : CpuLevel::kPlain);
  const std::vector<uint32_t> picture = Noise(size_t(1920) * 1080, 2);
  std::vector<uint8_t> planes(Yuv420Bytes(1920, 1080));
  for (auto _ : state) {
    RgbToYuv420(picture.data(), 1920, 1080, planes.data());
    benchmark::DoNotOptimize(planes.data());
    benchmark::ClobberMemory();
  }
  SetCpuLevel(initial);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RgbToYuv420)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 1080p capture's frames through Yuv420Fitter: argument 1 alternates two unlike
// frames (every row redone, the cost of a moving picture); argument 0 changes only
// the read-out's rows over a still picture, as a clip shown at 5 frames per second
// does on 11 frames of 12.
static void BM_Yuv420Fit(benchmark::State& state) {
  const bool moving = state.range(0) != 0;
  std::vector<uint32_t> a = Noise(kFramePixels, 3), b = moving ? Noise(kFramePixels, 4) : a;
  if (!moving)
    for (int y = 1; y < 15; ++y)
      for (int x = 8; x < 340; ++x) b[size_t(y) * kFrameWidth + x] ^= 0x101010;
  Yuv420Fitter fitter(FitFrame(1920, 1080));
  bool odd = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fitter.Fit((odd = !odd) ? a.data() : b.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Yuv420Fit)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
