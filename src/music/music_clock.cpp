// The soundtrack player and the show's clocks; see music_clock.h.
#include "music/music_clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "music/sound.h"

namespace {

// Module state: one soundtrack per process.
SoundHandle gStream = 0;
SoundHandle gModule = 0;
int32_t gRateSetting = kSampleRate;
const char* gFailedFileName = nullptr;
// Set by the main thread and, at every end of the soundtrack, by the audio thread.
std::atomic<uint32_t> gMillisecondBase{0};

// The slow-down under way: the rates to set, the next one, when it began.
struct Fade {
  std::vector<int32_t> rates;
  size_t next = 0;
  uint32_t startMs = 0;
  bool sliding = false;
};
Fade gFade;

// The stream if there is one, else the module; chosen anew each time.
SoundHandle MusicChannel() { return gStream ? gStream : gModule; }

// A free-running millisecond counter on the steady clock, wrapping at 32 bits.
uint32_t TickMs() {
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

}  // namespace

namespace MusicClock {

void SetGlobalVolume(int volume) { SoundSetGlobalVolumes(volume, volume, volume); }

void Load(const char* fileName) {
  gRateSetting = kSampleRate;
  if (!SoundInit(-1, gRateSetting, 0)) Fail("Can't initialize device");
  gStream = SoundStreamCreateFile(fileName, kSoundStreamExactSeek);
  if (!gStream) {
    gModule = SoundMusicLoad(fileName, kSoundMusicRamp | kSoundMusicLoop);
    if (!gModule) {
      gFailedFileName = fileName;
      Fail("Can't play the file");
    }
  }
  SoundChannelSetSync(MusicChannel(), kSoundSyncEnd, 0, OnChannelEnd, 0);
}

void Play() {
  // A device that opened but does not run would hold the show at its first
  // picture for ever: that ends the show like a device that cannot open.
  if (!SoundStart()) Fail("Can't start the device");
  if (gStream)
    SoundStreamPlay(gStream, false, kSoundPlayLoop);
  else
    SoundMusicPlay(gModule);
  gMillisecondBase.store(TickMs(), std::memory_order_relaxed);
}

void Seek(int32_t bytePosition) {
  SoundChannelSetPosition(MusicChannel(), uint32_t(bytePosition));
  if (bytePosition == 0) gMillisecondBase.store(TickMs(), std::memory_order_relaxed);
}

void SetAmplify(int32_t amount) {
  if (!SoundMusicSetAmplify(MusicChannel(), uint32_t(amount))) std::printf("error at setamplication\n");
}

int32_t Position() { return int32_t(SoundChannelGetPosition(MusicChannel())); }

int32_t PositionAhead(int aheadMs) {
  return int32_t(SoundChannelGetPositionAhead(MusicChannel(), uint32_t(aheadMs > 0 ? aheadMs : 0)));
}

int32_t Milliseconds() {
  return int32_t(TickMs() - gMillisecondBase.load(std::memory_order_relaxed));
}

std::vector<int32_t> SlowDownRates(int32_t channelRate) {
  std::vector<int32_t> rates;
  const int32_t step = channelRate / 40;
  for (int32_t rate = channelRate; rate > kSlowDownFloorHz; rate -= step) rates.push_back(rate);
  return rates;
}

void FadeOutBegin() {
  SoundChannelGetAttributes(MusicChannel(), &gRateSetting, nullptr, nullptr);
  gFade = Fade{SlowDownRates(gRateSetting), 0, TickMs(), false};
}

bool FadeOutStep() {
  // Rate i is due kSlowDownStepMs * i after the start; the slide follows one step
  // after the last rate.
  const size_t due = (TickMs() - gFade.startMs) / kSlowDownStepMs + 1;
  while (gFade.next < gFade.rates.size() && gFade.next < due)
    SoundChannelSetAttributes(MusicChannel(), gFade.rates[gFade.next++], kSoundKeep, kSoundKeepPan);
  if (due <= gFade.rates.size()) return false;
  if (!gFade.sliding) {
    SoundSlideVolume(0, 0, 0, kFadeSlideMs);
    gFade.sliding = true;
  }
  if (SoundIsSliding()) return false;
  SoundFree();
  gStream = 0;
  gModule = 0;
  return true;
}

void Stop() {
  SoundFree();
  gStream = 0;
  gModule = 0;
}

void FadeOutAndClose() {
  FadeOutBegin();
  while (!FadeOutStep()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Fail(const char* message) {
  std::printf("BASS Error(%d): %s\n", SoundErrorGetCode(), message);
  if (*SoundErrorDetail()) std::fprintf(stderr, "%s\n", SoundErrorDetail());
  SoundFree();
  FILE* file = gFailedFileName ? std::fopen(gFailedFileName, "rb") : nullptr;
  if (file)
    std::fclose(file);
  else
    std::printf("the file could not be found!\n");
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(kFailExitCode);
}

void Watch() {
  switch (SoundCheckDevice()) {
    case SoundDeviceEvent::kBack:
      std::printf("sound: the output device went away; playing on after %d ms\n", SoundLastOutageMs());
      std::fflush(stdout);
      break;
    case SoundDeviceEvent::kGone:
      std::printf("BASS Error(%d): the sound output went away and no device came back within %d s\n",
                  SoundErrorGetCode(), kSoundDeviceWaitMs / 1000);
      std::fflush(stdout);
      SoundFree();
      std::_Exit(kFailExitCode);
    default:
      break;
  }
}

void OnChannelEnd(uint32_t, uint32_t, uint32_t) {
  gMillisecondBase.store(TickMs(), std::memory_order_relaxed);
}

}  // namespace MusicClock
