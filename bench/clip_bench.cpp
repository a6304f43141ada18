// Clip frame decode against libjpeg-turbo decoding the same 160x120 picture
// (baseline JPEG, quality 75, from memory, into 0x00RRGGBB words), and the
// 8x8 inverse transform in each of its versions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "assets/image_codecs.h"
#include "clip/block_transform.h"
#include "clip/clip.h"
#include "clip/clip_encoder.h"

namespace {
constexpr int kWidth = 160, kHeight = 120;

// Smooth lighting, a shaded disc with a hard rim, a striped corner, mild noise:
// a picture with the mix of flat and detailed blocks of a real clip frame.
std::vector<uint32_t> Picture() {
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0.0, 2.0);
  std::vector<uint32_t> p(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double light = 0.5 + 0.35 * std::sin(x * 0.031) * std::cos(y * 0.047);
      double rgb[3] = {40 + 170 * light, 60 + 120 * light * light, 150 - 90 * light};
      const double d = std::hypot(x - 60.0, y - 60.0);
      if (d < 36) {
        const double shade = 1.0 - 0.6 * d / 36;
        rgb[0] = 230 * shade, rgb[1] = 180 * shade, rgb[2] = 60 * shade;
      }
      if (x > 120 && y > 90)
        for (double& c : rgb) c += 30 * std::sin(x * 0.9 + y * 0.4);
      uint32_t pixel = 0;
      for (double c : rgb) pixel = pixel << 8 | uint32_t(std::clamp(std::lround(c + noise(rng)), 0L, 255L));
      p[size_t(y) * kWidth + x] = pixel;
    }
  return p;
}

void BM_ClipDecodeFrame(benchmark::State& state) {
  std::vector<uint32_t> picture = Picture();
  ClipEncoder encoder(kWidth, kHeight, kClipQualityDefault);
  encoder.AddFrame(picture.data());
  std::vector<uint8_t> bytes = encoder.Finish();
  Clip clip(bytes.data(), bytes.size(), "bench.fat");
  for (auto _ : state) {
    clip.DecodeFrame(0);
    benchmark::DoNotOptimize(clip.pixels);
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = double(bytes.size() - kClipHeaderBytes);
  state.SetLabel(BlockTransform::Inverse8x8Version());
}
BENCHMARK(BM_ClipDecodeFrame);

void BM_JpegDecodeFrame(benchmark::State& state) {
  std::vector<uint32_t> picture = Picture();
  std::vector<uint8_t> jpeg = EncodeJpeg(picture.data(), kWidth, kHeight, 75);
  if (jpeg.empty()) {
    state.SkipWithError("EncodeJpeg failed");
    return;
  }
  std::vector<uint32_t> out(size_t(kWidth) * kHeight);
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  for (auto _ : state) {
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRX;  // 0x00RRGGBB words on a little-endian machine
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(&out[size_t(cinfo.output_scanline) * kWidth]);
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  jpeg_destroy_decompress(&cinfo);
  state.counters["bytes"] = double(jpeg.size());
}
BENCHMARK(BM_JpegDecodeFrame);

// One plane of a typical block: a dozen coefficients.
template <void (*Inverse)(BlockTransform&, BlockTransform&, int32_t*, uint8_t*, const BlockExtent&)>
void BM_Inverse8x8(benchmark::State& state) {
  if (Inverse == BlockTransform::Inverse8x8Avx2 && !BlockTransform::CpuHasAvx2()) {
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
  ClipEncoder encoder(kWidth, kHeight, kClipQualityDefault);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    encoder.EncodeFrame(picture.data(), out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ClipEncodeFrame);
}  // namespace
