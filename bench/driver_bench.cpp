// One pass of the main loop's schedule at a fixed music time (the present step
// excluded), over clips encoded from a natural-looking picture. At a fixed time the
// clip frame repeats, so it is decoded once, as on the show's passes between two
// clip frames (about 11 in 12 at 60 passes and 5 clip frames a second);
// BM_CaptureRender walks the schedule and decodes on every pass.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "clip/clip.h"
#include "common/cpu_level.h"
#include "clip/clip_encoder.h"
#include "driver/capture.h"
#include "driver/show.h"
#include "overlays/font.h"
#include "overlays/ray_overlay.h"

namespace {
class StillIo final : public ShowIo {
 public:
  int32_t position = 0;
  int KeyWaiting() override { return 0; }
  int GetKey() override { return 0; }
  int32_t Position() override { return position; }
  void Seek(int32_t p) override { position = p; }
  int32_t Milliseconds() override { return 0; }
  void Present() override {}
  void SaveScreenshot(const uint32_t*) override {}
};

// Smooth gradients with some detail, 40 frames: what a rendered clip looks like to the codec.
std::vector<uint8_t> NaturalClip() {
  ClipEncoder encoder(kClipWidth, kClipHeight, kClipQualityDefault);
  std::vector<uint32_t> pixels(kClipPixels);
  for (int f = 0; f < 40; ++f) {
    for (int y = 0; y < kClipHeight; ++y)
      for (int x = 0; x < kClipWidth; ++x) {
        double v = std::sin(x * 0.07 + f * 0.2) + std::sin(y * 0.09 - f * 0.1) + std::sin((x + y) * 0.31);
        auto c = [&](double phase) { return uint32_t(127.5 + 127.0 * std::sin(v * 1.7 + phase)); };
        pixels[y * kClipWidth + x] = c(0) << 16 | c(2.1) << 8 | c(4.2);
      }
    encoder.AddFrame(pixels.data());
  }
  return encoder.Finish();
}

struct BenchShow {
  std::vector<uint8_t> clipBytes = NaturalClip();
  std::vector<std::unique_ptr<Clip>> clips;
  Bitmap* glyphs = BitmapAllocate(400, 32);
  std::unique_ptr<Font> font;
  ShowAssets assets;
  std::vector<uint32_t> frame = std::vector<uint32_t>(kFramePixels);
  StillIo io;

  BenchShow() {
    for (size_t i = 0; i < glyphs->PixelCount(); ++i) glyphs->Pixels()[i] = (i * 7 % 5) ? 0xFFFFFF : 0;
    font = std::make_unique<Font>(glyphs, 12, 16, kFrameWidth, kFrameWidth, 320);
    assets.font = font.get();
    for (int i = 0; i < kClipCount; ++i) {
      clips.push_back(std::make_unique<Clip>(clipBytes.data(), clipBytes.size(), kClipNames[i]));
      assets.clips[i] = clips.back().get();
    }
    assets.rays = new RayOverlay();
    Bitmap* title = BitmapAllocate(kFrameWidth, kFrameHeight);
    for (int i = 0; i < kFramePixels; ++i) title->Pixels()[i] = uint32_t(i) * 2654435761u >> 8;
    Bitmap* overlay = BitmapAllocate(kClipWidth, kClipHeight);
    for (int i = 0; i < kClipPixels; ++i) overlay->Pixels()[i] = (i / kClipWidth) % 20 < 10 ? 0 : 0x8040C0;
    assets.title = title;
    assets.s121 = assets.s123 = overlay;
  }
};

void BM_SchedulePass(benchmark::State& state) {
  static BenchShow bench;
  Show show(bench.io, bench.assets, bench.frame.data());
  show.Start();
  bench.io.position = int32_t(state.range(0) * kBytesPerSecond / 1000);
  for (auto _ : state) {
    show.RunTimeline();
    show.MeasureFrameRate();
    show.DrawReadout();
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string("rays ") + CpuLevelName(CpuLevelInUse()));
}
// Offline capture with the raw frames discarded: frames per second of rendering
// alone, walking the whole show at 60 frames per second.
void BM_CaptureRender(benchmark::State& state) {
  static BenchShow bench;
  CaptureRange range;
  CaptureRenderer renderer(bench.assets, bench.frame.data(), range);
  int64_t total = range.FrameCount(), i = 0;
  for (auto _ : state) {
    renderer.Render(i);
    i = (i + 7) % total;  // a stride through the schedule
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
}  // namespace

BENCHMARK(BM_SchedulePass)->Arg(50300)->Arg(79000);
BENCHMARK(BM_CaptureRender);
