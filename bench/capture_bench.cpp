// Fitting a frame into the capture sizes parties and video sites ask for (1920x1080,
// 3840x2160) and converting it to the 4:2:0 planes the H.264 encoder takes: the
// per-frame cost of `quorvelle-render --size` on our side of the pipe. A 1080p
// capture at twice real time leaves 8.3 ms per frame for the whole pass, scaling,
// conversion and encoding, on both cores together.
#include <benchmark/benchmark.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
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

#ifndef _WIN32
// The whole 1920x1080 .mp4 capture as a user runs it, through ffmpeg, over 4 s of
// the default show (a clip with its read-out): quorvelle-render --capture --size,
// less a one-frame capture's cost (loading the show, decoding the soundtrack,
// starting ffmpeg and finishing the file). Counters: seconds of show per second of
// wall time (the target is 2, twice real time) and CPU seconds of both processes per
// second of show, which a loaded machine moves much less (two cores give twice real
// time at 1.0 or less, if nothing else runs). It runs them through the POSIX shell
// and reads the children's resource usage: not in the Windows build.
namespace {
double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

struct CaptureCost {
  double wall = 0, cpu = 0;
  bool ok = false;
};

CaptureCost RunCapture(const std::string& dir, double from, double to) {
  rusage before, after;
  getrusage(RUSAGE_CHILDREN, &before);
  const auto start = std::chrono::steady_clock::now();
  char command[1024];
  std::snprintf(command, sizeof command,
                "cd '%s' && '%s/quorvelle-render' --capture out.mp4 --size 1920x1080 --from %g --to %g "
                ">/dev/null 2>&1",
                dir.c_str(), QUORVELLE_BIN_DIR, from, to);
  const int status = std::system(command);
  CaptureCost cost;
  cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_CHILDREN, &after);
  cost.cpu = Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_stime);
  cost.ok = status == 0;
  return cost;
}
}  // namespace

static void BM_CaptureMp4(benchmark::State& state) {
  constexpr double kFrom = 30, kSeconds = 4;
  // A build without the generated show, or a machine without ffmpeg, has nothing to
  // measure: the benchmark says so in its label rather than failing.
  const std::string show = QUORVELLE_SHOW_DIR;
  if (access((show + "/stash.pak").c_str(), R_OK) != 0 || std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
    for (auto _ : state) state.SetIterationTime(0);
    state.SetLabel("not measured: needs the default show and ffmpeg");
    return;
  }
  char folder[] = "/tmp/quorvelle-bench-capture-XXXXXX";
  if (!mkdtemp(folder)) return state.SkipWithError("cannot make a folder in /tmp");
  const std::string dir = folder;
  for (const char* f : {"stash.pak", "zu-bopp.mp3"})
    if (symlink((show + "/" + f).c_str(), (dir + "/" + f).c_str()) != 0)
      state.SkipWithError("cannot link the default show");
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const CaptureCost one = RunCapture(dir, kFrom, kFrom + 1.0 / 60);
    const CaptureCost whole = RunCapture(dir, kFrom, kFrom + kSeconds);
    if (!one.ok || !whole.ok) {
      state.SkipWithError("quorvelle-render --capture out.mp4 --size 1920x1080 failed");
      break;
    }
    wall += whole.wall - one.wall;
    cpu += whole.cpu - one.cpu;
    state.SetIterationTime(whole.wall - one.wall);
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  const double shown = kSeconds * double(state.iterations());
  state.counters["show_s_per_wall_s"] = wall > 0 ? shown / wall : 0;
  state.counters["cpu_s_per_show_s"] = shown > 0 ? cpu / shown : 0;
}
BENCHMARK(BM_CaptureMp4)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
#endif
