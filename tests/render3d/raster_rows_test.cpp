// Row kernels: every kernel set the CPU has draws the same pixels and depths as
// the reference, on random rows of every mode, on whole scenes and on the show's
// 3D stages; and the depth stepper the kernels' lanes rest on.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/bitmap.h"
#include "common/cpu_level.h"
#include "mesh/mesh.h"
#include "render3d/raster_rows.h"
#include "render3d/renderer.h"
#include "scene_parts.h"

namespace {

using raster::RowJob;

// The CPU levels above the plain one (whose kernels are the reference) that this CPU runs.
std::vector<CpuLevel> FastKernels() {
  std::vector<CpuLevel> levels;
  for (CpuLevel level : {CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512})
    if (CpuHas(level)) levels.push_back(level);
  return levels;
}

struct Random {
  uint32_t seed;
  uint32_t Next() { return seed = seed * 1664525u + 1013904223u; }
  float Uniform(float lo, float hi) { return lo + (hi - lo) * float(Next() >> 8) / 16777216.0f; }
  float Bits() {  // any float at all, NaN and infinities included
    uint32_t b = Next();
    float f;
    memcpy(&f, &b, 4);
    return f;
  }
};

constexpr int kMaxRow = 700;  // past the widest frame, odd lengths below it

// A random row: depth values a row of a real face has (1/z between 1/64 and 8,
// sometimes steps that cross binades, sometimes no step), texture coordinates
// from small to far past the wrap, colours from none to saturating, and now and
// then arbitrary bits anywhere.
RowJob RandomJob(Random& r, const uint32_t* texture) {
  RowJob job{};
  job.count = 1 + int(r.Next() % kMaxRow);
  const float iz = r.Uniform(1.0f / 64, 8.0f) * (r.Next() % 8 == 0 ? -1.0f : 1.0f);
  job.value[raster::kIz] = iz;
  switch (r.Next() % 4) {
    case 0: job.step[raster::kIz] = 0; break;
    case 1: job.step[raster::kIz] = r.Uniform(-1, 1) * iz / float(job.count); break;
    case 2: job.step[raster::kIz] = r.Uniform(-1e-6f, 1e-6f); break;
    default: job.step[raster::kIz] = float(int(r.Next() % 64) - 32) / 1048576.0f; break;  // round binary steps: ties
  }
  const float coordinateScale = (r.Next() & 1) ? 65536.0f : 1e9f;
  for (int k = raster::kU; k <= raster::kV; k++) {
    job.value[k] = r.Uniform(-1, 1) * coordinateScale * iz;
    job.step[k] = r.Uniform(-1, 1) * coordinateScale * iz / 64;
  }
  for (int k = raster::kR; k <= raster::kB; k++) {
    job.value[k] = r.Uniform(0, 300) * iz;
    job.step[k] = r.Uniform(-4, 4) * iz;
  }
  if (r.Next() % 16 == 0) job.value[r.Next() % raster::kValues] = r.Bits();
  if (r.Next() % 16 == 0) job.step[r.Next() % raster::kValues] = r.Bits();
  job.flat = r.Next() & 0xFFFFFF;
  job.texture = texture;
  job.offset = float(r.Next() % 11 * 8);
  return job;
}

// The stepper's words are the chain of additions wherever it takes a run on,
// across binade edges, exact ties and both signs; and it takes most runs on.
TEST(DepthStepper, WordsAreTheChainOfAdditions) {
  Random r{777};
  int taken = 0, runs = 0;
  for (int trial = 0; trial < 20000; trial++) {
    float iz = r.Uniform(0.01f, 10.0f) * ((trial & 1) ? -1.0f : 1.0f);
    float dIz;
    switch (trial % 5) {
      case 0: dIz = r.Uniform(-1e-3f, 1e-3f); break;
      case 1: dIz = r.Uniform(-1e-7f, 1e-7f); break;
      case 2: dIz = float(int(r.Next() % 64) - 32) * std::ldexp(1.0f, -int(r.Next() % 30)); break;  // ties
      case 3: dIz = 0; break;
      default: dIz = r.Bits(); break;
    }
    if (trial % 7 == 0) iz = r.Bits();
    raster::DepthStepper stepper(dIz);
    for (int run = 0; run < 8; run++) {
      const int n = 1 + int(r.Next() % 64);
      float chain[64];
      const float next = raster::DepthSteps(iz, dIz, n, chain);
      int32_t first, step;
      runs++;
      if (stepper.Words(iz, n, &first, &step)) {
        taken++;
        for (int i = 0; i < n; i++)
          ASSERT_EQ(uint32_t(first) + uint32_t(i) * uint32_t(step), uint32_t(raster::DepthBits(chain[i])))
              << iz << " + " << dIz << " step " << i;
      }
      iz = next;
    }
  }
  EXPECT_GT(taken, runs / 2);

  // Edges, in spacings u of [1, 2): from 1 + 2u down by 2.3u the sum lies below 1,
  // where floats are u/2 apart (1 - u/2, not the 1 the words would give); up to
  // the top edge; a step of exactly half a spacing (a tie).
  const float u = std::ldexp(1.0f, -23);
  const struct {
    float iz, dIz;
    int n;
  } edges[] = {
      {1 + 2 * u, -2.3f * u, 2}, {-(1 + 2 * u), 2.3f * u, 2}, {2 - 3 * u, 1.2f * u, 4}, {1.5f, 0.5f * u, 3},
      {1.5f, 2.5f * u, 3},       {1 + 8 * u, -u, 9},          {0.0f, u, 4},
  };
  for (const auto& e : edges) {
    float chain[16];
    raster::DepthSteps(e.iz, e.dIz, e.n, chain);
    raster::DepthStepper stepper(e.dIz);
    int32_t first, step;
    if (!stepper.Words(e.iz, e.n, &first, &step)) continue;
    for (int i = 0; i < e.n; i++)
      EXPECT_EQ(uint32_t(first) + uint32_t(i) * uint32_t(step), uint32_t(raster::DepthBits(chain[i])))
          << e.iz << " + " << e.dIz << " step " << i;
  }
}

TEST(RowKernels, AgreeWithTheReferenceOnRandomRows) {
  std::vector<uint32_t> texture(kTextureSide * kTextureSide);
  Random r{12345};
  for (uint32_t& t : texture) t = r.Next();  // top bytes set too: kernels must clear them
  const std::vector<CpuLevel> kernels = FastKernels();
  ASSERT_FALSE(kernels.empty());
  const raster::RowKernels& reference = RasterRowKernels(CpuLevel::kPlain);
  std::vector<uint32_t> pixels(kMaxRow), expectedPixels(kMaxRow);
  std::vector<int32_t> depth(kMaxRow), expectedDepth(kMaxRow);
  for (int trial = 0; trial < 3000; trial++) {
    RowJob job = RandomJob(r, texture.data());
    const int mode = trial % 8;
    // The buffer's depths straddle the row's: some pixels pass, some not, some
    // runs are hidden whole; pixels keep top bytes the see-through modes must drop.
    const float near = job.value[raster::kIz] + job.offset;
    const int pattern = int(r.Next() % 4);
    for (int i = 0; i < job.count; i++) {
      const float scale = pattern == 0 ? 2.0f : pattern == 1 ? 0.5f : r.Uniform(0.98f, 1.02f);
      depth[i] = raster::DepthBits(near * scale);
      pixels[i] = r.Next();
    }
    expectedPixels = pixels;
    expectedDepth = depth;
    job.pixels = expectedPixels.data();
    job.depth = expectedDepth.data();
    reference.rows[mode](job);
    for (CpuLevel kernel : kernels) {
      std::vector<uint32_t> p = pixels;
      std::vector<int32_t> d = depth;
      job.pixels = p.data();
      job.depth = d.data();
      RasterRowKernels(kernel).rows[mode](job);
      ASSERT_EQ(p, expectedPixels) << CpuLevelName(kernel) << " mode " << mode << " trial " << trial;
      ASSERT_EQ(d, expectedDepth) << CpuLevelName(kernel) << " mode " << mode << " trial " << trial;
    }
  }
}

// Whole frames through the renderer: a rippled body on a floor in every mode, lit
// in colour, textured with a picture that has detail at every texel, three
// frames in a row (so later frames test against the depth the first ones left).
TEST(RowKernels, AgreeWithTheReferenceOnScenes) {
  Bitmap* texture = BitmapAllocate(kTextureSide, kTextureSide);
  for (int y = 0; y < kTextureSide; y++)
    for (int x = 0; x < kTextureSide; x++) texture->Pixels()[y * kTextureSide + x] = uint32_t((x ^ y) << 16 | x << 8 | y);
  auto draw = [&](uint32_t flags) {
    Renderer renderer(nullptr, kFrameWidth, kFrameHeight, kFrameWidth);
    MeshMaterial material;
    memset(&material, 0, sizeof material);
    material.flags = flags;
    material.colour = 0x00C0A080;
    material.texture = renderer.AddTexture(texture);
    MeshTools tools;
    Mesh* body = MakeRevolvedMesh(material, 1.0f, 40, 48, 6.0f, 0.2f);
    Mesh* floor = MakeGridMesh(material, 1.0f, 1.0f, 30, 30);
    std::vector<uint32_t> frame(kFramePixels, 0x00102030);
    for (int f = 0; f < 3; f++) {
      renderer.Reset();
      renderer.SetAmbient(0x202020);
      renderer.SetCamera({.pitch = 15, .position = {0, 1.2f, -3.6f + 0.3f * float(f)}, .zoom = 2.4f});
      renderer.AddMesh(body, {.pitch = 10 + 7.0f * float(f), .yaw = 20});
      renderer.AddMesh(floor, {.translation = {0, -1.1f, 1}, .scale = {-8, 1, 8}});
      renderer.AddLight(-2, 2, -1.5f, 0xFFE0C0, 1.4f, 3.5f);
      renderer.AddLight(2.5f, 1, -1, 0x6080FF, 1.4f, 3.5f);
      renderer.Render(frame.data());
    }
    tools.Free(body);
    tools.Free(floor);
    return frame;
  };
  const CpuLevel saved = CpuLevelInUse();
  for (uint32_t flags = 0; flags < 8; flags++) {
    for (uint32_t reflective : {0u, kMaterialReflective}) {
      ASSERT_TRUE(SetCpuLevel(CpuLevel::kPlain));
      const std::vector<uint32_t> expected = draw(flags | reflective);
      for (CpuLevel level : FastKernels()) {
        ASSERT_TRUE(SetCpuLevel(level));
        EXPECT_EQ(draw(flags | reflective), expected) << CpuLevelName(level) << " flags " << flags << " "
                                                      << reflective;
      }
    }
  }
  SetCpuLevel(saved);
  BitmapFree(texture);
}

// The show's 3D stages, each as its scenes draw it (camera turn, focus), at a few
// instants: every kernel set gives the reference's frames.
TEST(RowKernels, AgreeWithTheReferenceOnTheShowsStages) {
  using show::MeshStage;
  const struct {
    MeshStage::Set set;
    float cameraTurn;
    int focusX, focusY;
  } stages[] = {
      {MeshStage::Set::kChromeBody, 25.0f, show::kWorkWidth / 2, show::kWorkHeight / 2},
      {MeshStage::Set::kBallRing, 15.0f, show::kWorkWidth / 2, show::kWorkHeight / 2},
      {MeshStage::Set::kKnot, 18.0f, 369, 340},
      {MeshStage::Set::kPillars, 12.0f, show::kWorkWidth / 2, show::kWorkHeight / 2},
  };
  const CpuLevel saved = CpuLevelInUse();
  for (const auto& s : stages) {
    auto draw = [&](CpuLevel level) {
      EXPECT_TRUE(SetCpuLevel(level));
      MeshStage stage(s.set);
      stage.SetFocus(s.focusX, s.focusY);
      std::vector<uint32_t> frames;
      for (float t : {0.0f, 1.7f, 4.3f}) {  // seconds into a clip
        std::vector<uint32_t> frame(show::kWorkWidth * show::kWorkHeight, 0);
        stage.Draw(frame.data(), t, s.cameraTurn);
        frames.insert(frames.end(), frame.begin(), frame.end());
      }
      return frames;
    };
    const std::vector<uint32_t> expected = draw(CpuLevel::kPlain);
    for (CpuLevel level : FastKernels())
      EXPECT_EQ(draw(level), expected) << CpuLevelName(level) << " stage " << int(s.set);
  }
  SetCpuLevel(saved);
}

}  // namespace
