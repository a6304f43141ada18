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

const raster::RowKernels& RasterRowKernels(CpuLevel level) {
  switch (level) {
    case CpuLevel::kPlain: return raster::kReferenceKernels;
    case CpuLevel::kSse2: return raster::kSse2Kernels;
#ifdef __x86_64__
    case CpuLevel::kAvx2: return raster::kAvx2Kernels;
    case CpuLevel::kAvx512: return raster::kAvx512Kernels;
#else
    default: break;
#endif
  }
  return raster::kSse2Kernels;
}

const raster::RowKernels& CurrentRasterRowKernels() { return RasterRowKernels(CpuLevelInUse()); }
