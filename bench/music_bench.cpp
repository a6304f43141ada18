// MusicClock::Position, read 44 times a pass by the timeline, against the steady
// clock read it is built on, while the audio thread mixes and publishes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "music/mp3_writer.h"
#include "music/music_clock.h"
#include "music/sound.h"

namespace {

constexpr int kReadsPerPass = 44;  // 43 timeline slots and the read-out

// Loads and plays a 10 s tone on SDL's dummy driver (no sound card needed).
bool StartPlaying() {
  static bool playing = false;
  if (playing) return true;
#ifdef _WIN32
  if (!std::getenv("SDL_AUDIODRIVER")) _putenv_s("SDL_AUDIODRIVER", "dummy");
#else
  setenv("SDL_AUDIODRIVER", "dummy", 0);
#endif
  std::vector<int16_t> pcm(44100 * 10 * 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(8000 * std::sin(double(i) * 0.02));
  std::string path = (std::filesystem::temp_directory_path() / "quorvelle-bench-music.mp3").string();
  if (!WriteMp3(path.c_str(), pcm.data(), pcm.size() / 2, 128, nullptr)) return false;
  static std::string keep = path;
  MusicClock::Load(keep.c_str());
  MusicClock::Play();
  playing = true;
  return true;
}

void BM_SteadyClockPass(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < kReadsPerPass; ++i) benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
BENCHMARK(BM_SteadyClockPass);

void BM_MusicClockPositionPass(benchmark::State& state) {
  if (!StartPlaying()) {
    state.SkipWithError("cannot make the test soundtrack");
    return;
  }
  for (auto _ : state)
    for (int i = 0; i < kReadsPerPass; ++i) benchmark::DoNotOptimize(MusicClock::Position());
}
BENCHMARK(BM_MusicClockPositionPass);

// A tape-speed channel: the audio thread interpolates every frame.
void BM_MusicClockPositionPassSlowed(benchmark::State& state) {
  if (!StartPlaying()) {
    state.SkipWithError("cannot make the test soundtrack");
    return;
  }
  SoundChannelSetAttributes(1, 30000, kSoundKeep, kSoundKeepPan);
  for (auto _ : state)
    for (int i = 0; i < kReadsPerPass; ++i) benchmark::DoNotOptimize(MusicClock::Position());
  SoundChannelSetAttributes(1, 44100, kSoundKeep, kSoundKeepPan);
}
BENCHMARK(BM_MusicClockPositionPassSlowed);

}  // namespace
