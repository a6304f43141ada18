// The reference row kernels and the choice of kernel set.
#include "render3d/raster_rows.h"

#include "common/cpu_level.h"

namespace raster {
namespace {

// Modes 0 and 4: one flat value, depth tested and written per pixel.
template <bool kSeeThrough>
void FlatRow(const RowJob& job) {
  float iz = job.value[kIz];
  for (int i = 0; i < job.count; i++) {
    FlatPixel<kSeeThrough>(job, i, iz);
    iz += job.step[kIz];
  }
}

// Modes 1-3 and 5-7: runs between perspective divisions; fully hidden runs are
// skipped after one comparison per pixel.
template <int kMode>
void RunRow(const RowJob& job) {
  RunWalker walker(job);
  for (int x = 0; x < job.count; x += kRunLength) {
    const RowRun run = walker.Next(x);
    if (RunHidden(run)) continue;
    float iz = run.iz;
    for (int i = 0; i < run.n; i++) {
      RunPixel<kMode>(job, run, i, iz);
      iz += job.step[kIz];
    }
  }
}

}  // namespace

const RowKernels kReferenceKernels = {{
    FlatRow<false>, RunRow<1>, RunRow<2>, RunRow<3>,
    FlatRow<true>,  RunRow<5>, RunRow<6>, RunRow<7>,
}};

}  // namespace raster

namespace {

// The instruction set a kernel set needs; the plain reference needs none beyond SSE2.
CpuLevel LevelOf(RasterKernel kernel) {
  switch (kernel) {
    case RasterKernel::kAvx2: return CpuLevel::kAvx2;
    case RasterKernel::kAvx512: return CpuLevel::kAvx512;
    default: return CpuLevel::kSse2;
  }
}

bool CpuHas(RasterKernel kernel) { return ::CpuHas(LevelOf(kernel)); }

RasterKernel BestRasterKernel() {
  for (RasterKernel kernel : {RasterKernel::kAvx512, RasterKernel::kAvx2})
    if (CpuHas(kernel)) return kernel;
  return RasterKernel::kSse2;
}

// The kernel set in use: chosen once at start-up, switched only by SetRasterKernel.
RasterKernel gKernel = BestRasterKernel();

}  // namespace

const raster::RowKernels& RasterRowKernels(RasterKernel kernel) {
  switch (kernel) {
    case RasterKernel::kReference: return raster::kReferenceKernels;
    case RasterKernel::kSse2: return raster::kSse2Kernels;
#ifdef __x86_64__
    case RasterKernel::kAvx2: return raster::kAvx2Kernels;
    case RasterKernel::kAvx512: return raster::kAvx512Kernels;
#else
    default: break;
#endif
  }
  return raster::kSse2Kernels;
}

const raster::RowKernels& CurrentRasterRowKernels() { return RasterRowKernels(gKernel); }

bool SetRasterKernel(RasterKernel kernel) {
  if (!CpuHas(kernel)) return false;
  gKernel = kernel;
  return true;
}

RasterKernel CurrentRasterKernel() { return gKernel; }

const char* RasterKernelName(RasterKernel kernel) {
  return kernel == RasterKernel::kReference ? "reference" : CpuLevelName(LevelOf(kernel));
}
