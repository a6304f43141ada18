// The default show's generator: how fast the soundtrack is synthesised against
// the length of music it makes, and what one clip frame of each kind of scene
// costs (draw at 640x480, filter down, encode), so the whole generation stays
// well inside its minute.
#include <benchmark/benchmark.h>

#include "scenes.h"
#include "show_plan.h"
#include "soundtrack.h"

namespace {

// One whole soundtrack per iteration; the counter is seconds of music made per
// second of work (the real-time factor).
void BM_ShowSoundtrack(benchmark::State& state) {
  const std::vector<float> boundaries = show::SceneBoundaries();
  for (auto _ : state) benchmark::DoNotOptimize(show::SynthesizeSoundtrack(boundaries).data());
  state.counters["music_s_per_s"] =
      benchmark::Counter(double(show::kSoundtrackSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShowSoundtrack)->Unit(benchmark::kMillisecond)->Iterations(1);

// Five frames of one clip: tunnel (s08), blob field (s03), plasma and flame
// (s0204), grid warp (s04), strokes (s07), 3D stage (s09f1), tunnel with 3D (s13).
void BM_ShowClipFrames(benchmark::State& state, const char* clip) {
  constexpr int kFrames = 5;
  for (auto _ : state) benchmark::DoNotOptimize(show::RenderClip(clip, kFrames, 50).data());
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK_CAPTURE(BM_ShowClipFrames, tunnel, "s08.fat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowClipFrames, blobs, "s03.fat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowClipFrames, plasma_flame, "s0204.fat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowClipFrames, grid, "s04.fat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowClipFrames, strokes, "s07.fat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowClipFrames, stage3d, "s09f1.fat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowClipFrames, tunnel_stage3d, "s13.fat")->Unit(benchmark::kMillisecond);

}  // namespace
