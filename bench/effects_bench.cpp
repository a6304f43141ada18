// One full frame of each 2D effect, BM_Effect/<name>, with the same parameters as
// the gallery's; quote them against BM_CopyFrame from the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/bitmap.h"
#include "effects/blob_field.h"
#include "effects/flame_ring.h"
#include "effects/grid_map.h"
#include "effects/noise.h"
#include "effects/pixel_routines.h"
#include "effects/plasma.h"
#include "effects/sprite.h"
#include "effects/tunnel.h"

namespace {

// Times single frames of the effect routines, with each benchmark function drawing into its own
// Frame. Textures, grids and lookup tables are made before the timing loop and bitmaps are freed
// after it, so the loop holds the drawing work. The moving effects advance a phase t by 0.02 per
// iteration, so successive frames differ while the sequence stays repeatable. Iterations end in
// Finish, which keeps the compiler from discarding the drawn pixels. The registrar object at the
// end adds the functions to the benchmark list during static initialisation, before main runs.
struct Frame {
  // The parentheses select the count-and-value constructor; braces would make a list of two
  // numbers. Filling the buffer also touches its memory before timing starts.
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kFramePixels, 0x00202020);
  uint32_t* data() { return pixels.data(); }
};

// A given seed yields the same pixels on each run, because the output of mt19937 is fixed by the
// standard. The mask keeps the top byte zero. The caller owns the bitmap and must release it with
// BitmapFree.
Bitmap* RandomBitmap(int w, int h, uint32_t seed) {
  Bitmap* b = BitmapAllocate(w, h);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < b->PixelCount(); i++) b->Pixels()[i] = rng() & 0x00FFFFFF;
  return b;
}

// Nothing reads the frame afterwards, so without these two barriers the optimiser could drop the
// pixel writes.
void Finish(benchmark::State& state, Frame& frame) {
  benchmark::DoNotOptimize(frame.data());
  benchmark::ClobberMemory();
  (void)state;
}

void Tunnel640(benchmark::State& state) {
  Bitmap* texture = RandomBitmap(256, 256, 1);
  Tunnel tunnel(texture, kFrameWidth, kFrameHeight, kFrameWidth);
  Frame frame;
  float t = 0;
  for (auto _ : state) {
    // The casts truncate: on the second iteration t is 0.02, so 1.28 becomes 1 and 0.96 becomes 0.
    tunnel.Draw(frame.data(), int(t * 64), int(t * 48), t * 40, 1.0f);
    t += 0.02f;
    Finish(state, frame);
  }
  BitmapFree(texture);
}

// The per-channel reference span over the same 640x480 table, for the ratio.
void TunnelReference640(benchmark::State& state) {
  // Size and seed match Tunnel640, so both benchmarks sample identical texture data.
  Bitmap* texture = RandomBitmap(256, 256, 1);
  Tunnel tunnel(texture, kFrameWidth, kFrameHeight, kFrameWidth);
  TunnelFrame tables;
  // Built once ahead of the loop, so the timing covers the span routine alone.
  TunnelBuildFrame(&tables, 5, 7, 0.5f, 1.0f);
  Frame frame;
  for (auto _ : state) {
    TunnelSpanReference(frame.data(), tunnel.Table().data(), texture->Pixels(), kFramePixels, tables);
    Finish(state, frame);
  }
  BitmapFree(texture);
}

void Blobs(benchmark::State& state) {
  BlobField field(kFrameWidth, kFrameHeight, kFrameWidth);
  Frame frame;
  float t = 0;
  for (auto _ : state) {
    field.Clear();
    // Positions stay within 110 across and 70 down of the origin. At t = 0, blob 0 lands at (0,
    // 70) and blob 1 at (92, -29).
    for (int k = 0; k < 24; k++)
      field.AddBlob(int(110 * std::sin(t * (1 + 0.1f * k) + k)), int(70 * std::cos(t + 2 * k)));
    field.Render(frame.data());
    t += 0.02f;
    Finish(state, frame);
  }
}

void Strokes(benchmark::State& state) {
  Frame frame;
  // The tree receives its target here and Grow takes no frame pointer, so frame must be declared
  // first and outlive it.
  StrokeTree tree(frame.data(), kDarkenWidth, kDarkenHeight);
  float t = 0;
  for (auto _ : state) {
    tree.Grow(160, 135, t, 7, 3.5f);
    t += 0.02f;
    Finish(state, frame);
  }
}

// The sideways shift depends on the row and the vertical one on the column, each at most 6, so
// neighbours in a row stay 14 apart in x and the cells do not fold over.
std::vector<GridPoint> RippleGrid(float t) {
  std::vector<GridPoint> grid(kGridPoints);
  for (int r = 0; r < kGridRows; r++)
    for (int c = 0; c < kGridColumns; c++)
      grid[r * kGridRowStride + c] = {c * 14.0f + 6 * std::sin(r * 0.6f + t), r * 15.0f + 6 * std::cos(c * 0.4f + t)};
  return grid;
}

void GridMapFrame(benchmark::State& state) {
  Bitmap* texture = RandomBitmap(256, 256, 2);
  const std::vector<GridPoint> grid = RippleGrid(1.0f);
  Frame frame;
  for (auto _ : state) {
    GridMap(frame.data(), grid.data(), texture->Pixels());
    Finish(state, frame);
  }
  BitmapFree(texture);
}

void GridBlendFrame(benchmark::State& state) {
  // Seed 2 and phase 1.0 repeat the input of GridMapFrame, so the first layer here is the same
  // picture on the same grid.
  Bitmap* a = RandomBitmap(256, 256, 2);
  Bitmap* b = RandomBitmap(256, 256, 3);
  const std::vector<GridPoint> gridA = RippleGrid(1.0f), gridB = RippleGrid(2.5f);
  Frame frame;
  for (auto _ : state) {
    GridBlend(frame.data(), gridA.data(), a->Pixels(), gridB.data(), b->Pixels());
    Finish(state, frame);
  }
  BitmapFree(a);
  BitmapFree(b);
}

void PlasmaFrame(benchmark::State& state) {
  Frame frame;
  float t = 0;
  for (auto _ : state) {
    Plasma(frame.data(), t, 0, 0, kFrameWidth, kFrameHeight, 0x00FFB070, 0x00100000, kFrameWidth);
    t += 0.02f;
    Finish(state, frame);
  }
}

void Flame(benchmark::State& state) {
  FlameRing ring;
  Frame frame;
  float t = 0;
  for (auto _ : state) {
    ring.Draw(frame.data(), t, 0x00FF5A0A, 0x00FFF096, 14, 1.3f);
    t += 0.02f;
    Finish(state, frame);
  }
}

void BurstFrame(benchmark::State& state) {
  Frame frame;
  float t = 0;
  for (auto _ : state) {
    // Clearing happens off the clock, so each burst starts on black without the fill counting
    // towards its time.
    state.PauseTiming();
    FillFrame(frame.data(), 0, kFramePixels);
    state.ResumeTiming();
    Burst(frame.data(), 320, 160, t);
    t += 0.02f;
    Finish(state, frame);
  }
}

// A full-frame 640x480 picture at scale 1, half opacity.
void SpriteFrame(benchmark::State& state) {
  Bitmap* picture = RandomBitmap(kFrameWidth, kFrameHeight, 4);
  Sprite sprite(picture, kFrameWidth, kFrameHeight, kFrameWidth);
  Frame frame;
  for (auto _ : state) {
    // The loop does not reset the frame, so each half-opacity draw blends over the previous
    // result.
    sprite.Draw(frame.data(), 0, 0, 0.5f, 1.0f);
    Finish(state, frame);
  }
  BitmapFree(picture);
}

void Upscale(benchmark::State& state) {
  Bitmap* source = RandomBitmap(kUpscaleSourceWidth, kUpscaleSourceHeight, 5);
  Frame frame;
  for (auto _ : state) {
    Upscale2x(frame.data(), source->Pixels());
    Finish(state, frame);
  }
  BitmapFree(source);
}

void Fill(benchmark::State& state) {
  Frame frame;
  for (auto _ : state) {
    FillFrame(frame.data(), 0x00FFFFFF, kFramePixels);
    Finish(state, frame);
  }
}

void Mirror(benchmark::State& state) {
  Frame source, frame;
  for (auto _ : state) {
    // MirrorRow handles a single row, so a full frame includes the cost of kFrameHeight calls.
    for (int y = 0; y < kFrameHeight; y++)
      MirrorRow(frame.data() + y * kFrameWidth, source.data() + y * kFrameWidth, kFrameWidth);
    Finish(state, frame);
  }
}

// Explicit registration allows names with a slash, which the BENCHMARK macro would replace with
// the function's own name.
struct Registrar {
  Registrar() {
    benchmark::RegisterBenchmark("BM_Effect/tunnel", Tunnel640);
    benchmark::RegisterBenchmark("BM_Effect/tunnel_reference_span", TunnelReference640);
    benchmark::RegisterBenchmark("BM_Effect/blobs", Blobs);
    benchmark::RegisterBenchmark("BM_Effect/strokes", Strokes);
    benchmark::RegisterBenchmark("BM_Effect/gridmap", GridMapFrame);
    benchmark::RegisterBenchmark("BM_Effect/gridblend", GridBlendFrame);
    benchmark::RegisterBenchmark("BM_Effect/plasma", PlasmaFrame);
    benchmark::RegisterBenchmark("BM_Effect/flame", Flame);
    benchmark::RegisterBenchmark("BM_Effect/burst", BurstFrame);
    benchmark::RegisterBenchmark("BM_Effect/sprite", SpriteFrame);
    benchmark::RegisterBenchmark("BM_Effect/upscale2x", Upscale);
    benchmark::RegisterBenchmark("BM_Effect/fillframe", Fill);
    benchmark::RegisterBenchmark("BM_Effect/mirrorrow", Mirror);
  }
} registrar;

}  // namespace
