// Clip frame decode against libjpeg-turbo decoding the same 160x120 picture
// (baseline JPEG, quality 75, from memory, into 0x00RRGGBB words), the same
// comparison over frames of the default show's clips, and the 8x8 inverse
// transform in each of its versions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "assets/image_codecs.h"
#include "common/cpu_level.h"
#include "assets/unpack.h"
#include "clip/block_transform.h"
#include "clip/clip.h"
#include "clip/clip_encoder.h"
#include "show_builder.h"  // the quality the default show encodes its clips at
#include "show_data.h"

namespace {
constexpr int kWidth = 160, kHeight = 120;

constexpr int kShowClipQuality = show::kClipQuality;

// A frame made the way the show makes its clip frames: a scene rendered at
// 640x480 and box-filtered 4x4 down to 160x120. The scene is a rendered still
// life: a sky graded from deep blue to a warm horizon with a sun glow, a
// perspective checkerboard floor fading into haze (hard edges that shrink to
// detail finer than a block towards the horizon), a lit sphere with a specular
// highlight and a hard silhouette casting a soft shadow, and a flat-shaded
// box whose faces meet in straight edges. Smooth shading, gradients and edges
// in roughly the proportions of the show's rendered scenes; no noise is added
// beyond what the floor's aliasing and the filter leave, since the show's
// renders carry none either.
std::vector<uint32_t> Picture() {
  constexpr int kScale = 4, kW = kWidth * kScale, kH = kHeight * kScale;
  constexpr double kHorizon = 190, kFocal = 420, kEye = 1.6;
  constexpr double sx = 300, sy = 270, sr = 110;  // sphere on screen
  const double light[3] = {-0.55, -0.6, 0.58};    // towards the light, normalised below
  const double ll = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
  std::vector<double> work(size_t(kW) * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      double rgb[3];
      if (y < kHorizon) {  // sky
        const double t = y / kHorizon, glow = std::exp(-std::hypot(x - 520.0, y - 150.0) / 60.0);
        rgb[0] = 20 + 200 * t * t + 235 * glow, rgb[1] = 40 + 110 * t * t + 200 * glow, rgb[2] = 110 + 40 * t + 120 * glow;
      } else {  // floor: checkerboard in perspective, hazier with distance, soft shadow
        const double z = kEye * kFocal / (y - kHorizon + 0.5), wx = (x - 320.0) * z / kFocal;
        const bool dark = (int(std::floor(wx / 0.8)) + int(std::floor(z / 0.8))) & 1;
        const double haze = std::min(1.0, z / 40.0);
        const double shadow = 1.0 - 0.6 * std::exp(-std::pow(std::hypot((x - 340.0) / 150.0, (y - 385.0) / 28.0), 2));
        const double base[3] = {dark ? 60.0 : 200.0, dark ? 50.0 : 185.0, dark ? 70.0 : 160.0};
        for (int c = 0; c < 3; ++c) rgb[c] = (base[c] * shadow) * (1 - haze) + (c == 0 ? 220 : c == 1 ? 150 : 150) * haze;
      }
      // Flat-shaded box: front and side faces with straight edges.
      if (x >= 450 && x < 560 && y >= 230 && y < 400) rgb[0] = 70, rgb[1] = 110, rgb[2] = 170;
      if (x >= 560 && x < 600 && y >= 210 + (600 - x) / 2 && y < 400 - (x - 560) / 4) rgb[0] = 40, rgb[1] = 60, rgb[2] = 100;
      if (y >= 210 && y < 230 && x >= 470 - (y - 210) && x < 600 - (y - 210) * 2) rgb[0] = 120, rgb[1] = 160, rgb[2] = 210;
      // Sphere: diffuse plus specular, lit from the upper left.
      const double dx = (x - sx) / sr, dy = (y - sy) / sr, d2 = dx * dx + dy * dy;
      if (d2 < 1) {
        const double nz = std::sqrt(1 - d2);
        const double diffuse = std::max(0.0, (dx * light[0] + dy * light[1] + nz * light[2]) / ll);
        const double hx = light[0] / ll, hy = light[1] / ll, hz = light[2] / ll + 1, hl = std::hypot(hx, hy, hz);
        const double spec = std::pow(std::max(0.0, (dx * hx + dy * hy + nz * hz) / hl), 40);
        rgb[0] = 30 + 200 * diffuse + 255 * spec, rgb[1] = 20 + 70 * diffuse + 255 * spec, rgb[2] = 25 + 40 * diffuse + 255 * spec;
      }
      for (int c = 0; c < 3; ++c) work[(size_t(y) * kW + x) * 3 + c] = std::clamp(rgb[c], 0.0, 255.0);
    }
  // 4x4 box filter with rounding, as the show's clip frames are made.
  std::vector<uint32_t> p(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t pixel = 0;
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int j = 0; j < kScale; ++j)
          for (int i = 0; i < kScale; ++i)
            sum += int(work[((size_t(y) * kScale + j) * kW + size_t(x) * kScale + i) * 3 + c]);
        pixel = pixel << 8 | uint32_t((sum + 8) / 16);
      }
      p[size_t(y) * kWidth + x] = pixel;
    }
  return p;
}

void BM_ClipDecodeFrame(benchmark::State& state) {
  std::vector<uint32_t> picture = Picture();
  ClipEncoder encoder(kWidth, kHeight, kShowClipQuality);
  encoder.AddFrame(picture.data());
  std::vector<uint8_t> bytes = encoder.Finish();
  Clip clip(bytes.data(), bytes.size(), "bench.fat");
  for (auto _ : state) {
    clip.PixelsChanged();  // a clip skips a frame it already holds: decode it every time
    clip.DecodeFrame(0);
    benchmark::DoNotOptimize(clip.pixels);
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = double(bytes.size() - kClipHeaderBytes);
  state.SetLabel(BlockTransform::Inverse8x8Version());
}
BENCHMARK(BM_ClipDecodeFrame);

// libjpeg-turbo decoding whole pictures from memory into 0x00RRGGBB words.
class JpegDecoder {
 public:
  JpegDecoder() {
    cinfo_.err = jpeg_std_error(&jerr_);
    jpeg_create_decompress(&cinfo_);
  }
  ~JpegDecoder() { jpeg_destroy_decompress(&cinfo_); }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // out: room for the picture's width * height words.
  void Decode(const std::vector<uint8_t>& jpeg, uint32_t* out) {
    jpeg_mem_src(&cinfo_, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo_, TRUE);
    cinfo_.out_color_space = JCS_EXT_BGRX;  // 0x00RRGGBB words on a little-endian machine
    jpeg_start_decompress(&cinfo_);
    while (cinfo_.output_scanline < cinfo_.output_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(&out[size_t(cinfo_.output_scanline) * cinfo_.output_width]);
      jpeg_read_scanlines(&cinfo_, &row, 1);
    }
    jpeg_finish_decompress(&cinfo_);
  }

 private:
  jpeg_decompress_struct cinfo_;
  jpeg_error_mgr jerr_;
};

void BM_JpegDecodeFrame(benchmark::State& state) {
  std::vector<uint32_t> picture = Picture();
  std::vector<uint8_t> jpeg = EncodeJpeg(picture.data(), kWidth, kHeight, 75);
  if (jpeg.empty()) {
    state.SkipWithError("EncodeJpeg failed");
    return;
  }
  std::vector<uint32_t> out(size_t(kWidth) * kHeight);
  JpegDecoder decoder;
  for (auto _ : state) {
    decoder.Decode(jpeg, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = double(jpeg.size());
}
BENCHMARK(BM_JpegDecodeFrame);

// Frames of every clip of the default show, evenly spaced through each clip.
constexpr int kShowFramesPerClip = 8;

struct ShowClip {
  std::vector<uint8_t> asset;
  std::unique_ptr<Clip> clip;
  std::vector<int> frames;
  std::vector<std::vector<uint8_t>> jpegs;  // each frame at JPEG quality 75
};

std::vector<ShowClip>& ShowClips() {
  static std::vector<ShowClip> clips = [] {
    std::vector<ShowClip> list;
    for (const bench::StoredEntry& e : bench::ShowEntries()) {
      if (e.name.size() < 4 || e.name.compare(e.name.size() - 4, 4, ".fat") != 0) continue;
      ShowClip c;
      if (e.packed) {
        size_t n = 0;
        uint8_t* out = UnpackEntry(e.stored.data(), e.stored.size(), &n, nullptr);
        if (!out) continue;
        c.asset.assign(out, out + n);
        std::free(out);
      } else {
        c.asset = e.stored;
      }
      c.clip = Clip::TryCreate(c.asset.data(), c.asset.size(), nullptr);
      if (!c.clip) continue;
      for (int k = 0; k < kShowFramesPerClip; ++k) {
        const int f = int(int64_t(k) * c.clip->frameCount / kShowFramesPerClip);
        if (!c.frames.empty() && c.frames.back() == f) continue;
        c.frames.push_back(f);
        c.clip->DecodeFrame(f);
        c.jpegs.push_back(EncodeJpeg(c.clip->pixels, c.clip->width, c.clip->height, 75));
      }
      list.push_back(std::move(c));
    }
    return list;
  }();
  return clips;
}

// The show's clip frames decoded by Clip::DecodeFrame (the timed work, in CPU
// time), then the same frames as JPEGs decoded by libjpeg-turbo in the same iteration.
// x_jpeg75 is our time over libjpeg-turbo's (below 1: we are faster).
void BM_ClipDecodeShow(benchmark::State& state) {
  std::vector<ShowClip>& clips = ShowClips();
  if (clips.empty()) {
    state.SkipWithError("no clips: build the default show (target default_show)");
    return;
  }
  size_t frames = 0, pixels = 0;
  for (const ShowClip& c : clips) {
    frames += c.frames.size();
    pixels = std::max(pixels, size_t(c.clip->width) * size_t(c.clip->height));
  }
  std::vector<uint32_t> out(pixels);
  JpegDecoder decoder;
  double ours = 0, jpeg = 0;
  for (auto _ : state) {
    const double t = bench::CpuSecondsOf([&] {
      for (ShowClip& c : clips)
        for (int f : c.frames) {
          c.clip->PixelsChanged();  // decode even a frame the clip already holds
          c.clip->DecodeFrame(f);
          benchmark::DoNotOptimize(c.clip->pixels);
          benchmark::ClobberMemory();
        }
    });
    state.SetIterationTime(t);
    ours += t;
    jpeg += bench::CpuSecondsOf([&] {
      for (const ShowClip& c : clips)
        for (const std::vector<uint8_t>& j : c.jpegs) {
          decoder.Decode(j, out.data());
          benchmark::DoNotOptimize(out.data());
          benchmark::ClobberMemory();
        }
    });
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames));
  state.counters["x_jpeg75"] = ours / jpeg;
  state.counters["frames"] = double(frames);
  state.SetLabel(BlockTransform::Inverse8x8Version());
}
BENCHMARK(BM_ClipDecodeShow)->UseManualTime()->Unit(benchmark::kMillisecond);

// One plane of a typical block: a dozen coefficients.
template <void (*Inverse)(BlockTransform&, BlockTransform&, int32_t*, uint8_t*, const BlockExtent&)>
void BM_Inverse8x8(benchmark::State& state) {
  if (Inverse == BlockTransform::Inverse8x8Avx2 && !CpuHas(CpuLevel::kAvx2)) {
    state.SkipWithError("no AVX2 on this CPU");
    return;
  }
  BlockTransform t(kBlockSide);
  const int count = int(state.range(0));
  const BlockExtent extent = BlockExtent::ForCount(count);
  alignas(32) int32_t v[kBlockCoefficients];
  alignas(32) uint8_t out[kBlockCoefficients];
  for (auto _ : state) {
    for (int k = 0; k < kBlockCoefficients; ++k) v[k] = 0;
    for (int k = 0; k < count; ++k) v[DiagonalScan[k]] = (k * 37) % 101 - 50;
    Inverse(t, t, v, out, extent);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Inverse8x8<BlockTransform::Inverse8x8Scalar>)->Name("BM_Inverse8x8Scalar")->Arg(12)->Arg(64);
BENCHMARK(BM_Inverse8x8<BlockTransform::Inverse8x8Sse2>)->Name("BM_Inverse8x8Sse2")->Arg(12)->Arg(64);
BENCHMARK(BM_Inverse8x8<BlockTransform::Inverse8x8Avx2>)->Name("BM_Inverse8x8Avx2")->Arg(12)->Arg(64);

void BM_ClipEncodeFrame(benchmark::State& state) {
  std::vector<uint32_t> picture = Picture();
  ClipEncoder encoder(kWidth, kHeight, kShowClipQuality);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    encoder.EncodeFrame(picture.data(), out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ClipEncodeFrame);
}  // namespace
