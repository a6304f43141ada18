#include "show_builder.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "music/mp3_writer.h"
#include "show_plan.h"
#include "soundtrack.h"

namespace show {
namespace {

std::mutex progressLock;

void Progress(const char* what, const char* detail, double seconds) {
  std::lock_guard<std::mutex> hold(progressLock);
  std::printf("makeshow: %-12s %s (%.2f s)\n", what, detail, seconds);
  std::fflush(stdout);
}

double Since(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

bool BuildMusic(const std::string& outDir, std::string* error) {
  auto begin = std::chrono::steady_clock::now();
  const std::vector<int16_t> pcm = SynthesizeSoundtrack(SceneBoundaries());
  char detail[96];
  std::snprintf(detail, sizeof detail, "%d s of 44.1 kHz stereo synthesised", kSoundtrackSeconds);
  Progress("soundtrack", detail, Since(begin));
  begin = std::chrono::steady_clock::now();
  const std::string path = outDir + "/zu-bopp.mp3";
  if (!WriteMp3(path.c_str(), pcm.data(), pcm.size() / 2, kSoundtrackKbps, error)) return false;
  std::snprintf(detail, sizeof detail, "encoded at %d kbit/s", kSoundtrackKbps);
  Progress("zu-bopp.mp3", detail, Since(begin));
  return true;
}

}  // namespace

bool BuildShow(const std::string& outDir, const BuildOptions& options, std::string* error) {
  bool musicOk = true;
  std::string musicError;
  std::thread music;
  if (options.music) music = std::thread([&] { musicOk = BuildMusic(outDir, &musicError); });
  bool archiveOk = true;
  if (music.joinable()) music.join();
  if (!musicOk) {
    *error = musicError;
    return false;
  }
  return archiveOk;
}

}  // namespace show
