// The sound layer on SDL2 audio; see sound.h.
#include "music/sound.h"
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "music/pulse_output.h"
#include "music/sound_shared.h"
#include "music/soundtrack_decode.h"

namespace {

using namespace sound_shared;

constexpr uint64_t kOne = uint64_t(1) << 32;  // one source frame in 32.32 fixed point
constexpr int32_t kUnity = 65536;             // gain 1.0 in 16.16 fixed point
constexpr int64_t kNsPerSecond = 1000000000;
constexpr uint64_t kReachLimit = uint64_t(1) << 62;  // sinceSeek saturates here (never reached in practice)

// The platform's sound drivers in SDL's order of preference: when the one SDL
// chose cannot open its default device, the others are tried in turn (unless
// SDL_AUDIODRIVER names the driver to use). Windows: WASAPI, then DirectSound.
// Elsewhere SDL's own choice stands.
#ifdef _WIN32
constexpr const char* kFallbackDrivers[] = {"wasapi", "directsound"};
#else
constexpr const char* kFallbackDrivers[] = {nullptr};
#endif

// What the audio thread last handed to the device for one channel, read by
// SoundChannelGetPosition without a lock: a sequence lock whose writer (the audio
// thread, or the main thread while it holds the device lock) never waits and
// whose reader retries only if it overlapped a write.
//
// The listener hears a handed frame `delay` output frames after it was handed:
// the device buffer ahead of it and the device's own latency. The reader turns
// the snapshot into the frame being heard now: before the buffer's first frame is
// heard, the listener is still `delay - elapsed` frames back in earlier sound,
// but never further back than the last seek or restart (`reach`).
struct Published {
  std::atomic<uint32_t> sequence{0};
  std::atomic<uint64_t> phase{0};  // source position at timeNs, 32.32 frames
  std::atomic<uint64_t> step{0};   // source frames per output frame, 32.32
  std::atomic<int64_t> timeNs{0};
  std::atomic<uint32_t> handed{0};  // output frames handed to the device from timeNs on
  std::atomic<uint32_t> delay{0};   // output frames between handing and hearing
  std::atomic<uint64_t> reach{0};   // 32.32 source frames played since the last seek before phase
  std::atomic<uint32_t> epoch{0};   // seeks and restarts so far
  std::atomic<uint32_t> playing{0};
  // The sound server's number for the output frame at phase, -1 on SDL's device.
  std::atomic<int64_t> first{-1};

  void Write(uint64_t newPhase, uint64_t newStep, int64_t ns, uint32_t newHanded, uint32_t newDelay,
             uint64_t newReach, uint32_t newEpoch, bool isPlaying, int64_t newFirst = -1) {
    // Each field store is a release, so a reader that sees any new field also
    // sees the odd sequence number stored before it and retries.
    uint32_t s = sequence.load(std::memory_order_relaxed);
    sequence.store(s + 1, std::memory_order_relaxed);
    phase.store(newPhase, std::memory_order_release);
    step.store(newStep, std::memory_order_release);
    timeNs.store(ns, std::memory_order_release);
    handed.store(newHanded, std::memory_order_release);
    delay.store(newDelay, std::memory_order_release);
    reach.store(newReach, std::memory_order_release);
    epoch.store(newEpoch, std::memory_order_release);
    playing.store(isPlaying ? 1 : 0, std::memory_order_release);
    first.store(newFirst, std::memory_order_release);
    sequence.store(s + 2, std::memory_order_release);
  }
  void Clear() { Write(0, 0, 0, 0, 0, 0, 0, false); }
};

// The last position a reader of a channel's position was given (the program's
// thread only): a reading never goes back behind it until the next seek.
struct LastRead {
  uint32_t epoch = 0;
  uint64_t phase = 0;
  bool valid = false;
};

// Its attributes and end syncs are ChannelSettings (rate, volume, pan, amplify,
// syncs), read by the audio thread.
struct Channel : ChannelSettings {
  bool used = false;
  bool isModule = false;
  bool loop = false;
  std::vector<int16_t> pcm;  // frames + 1 stereo frames: a copy of the first closes the loop
  uint64_t frames = 0;
  std::atomic<uint64_t> phase{0};  // written by the audio thread while playing
  std::atomic<bool> playing{false};  // cleared by the audio thread at a non-looping end
  // Source distance (32.32) played since the last seek or restart, saturating;
  // the audio thread adds, the program's thread resets under the device lock.
  uint64_t sinceSeek = 0;
  uint32_t epoch = 0;  // counts seeks and restarts; changed under the device lock
  Published published;
  LastRead lastRead;       // SoundChannelGetPosition's
  LastRead lastReadAhead;  // SoundChannelGetPositionAhead's

  // Back to an empty slot (no device open, or under the device lock).
  void Clear() {
    used = false;
    isModule = false;
    loop = false;
    std::vector<int16_t>().swap(pcm);
    frames = 0;
    static_cast<ChannelSettings&>(*this) = ChannelSettings();
    phase.store(0, std::memory_order_relaxed);
    playing.store(false, std::memory_order_relaxed);
    sinceSeek = 0;
    epoch = 0;
    published.Clear();
    lastRead = LastRead();
    lastReadAhead = LastRead();
  }
};

// Module state: one device per process. While the device runs, the audio thread
// reads the channels, the volumes and the buffer size and owns the mix buffer; the program's thread changes them only under the
// device lock, or while no device is open. Reset puts everything back to its
// state at program start; SoundFree keeps the global volumes (they outlive a device).
struct SoundState {
  // The output: SDL's device, or our own stream on the sound server.
  SDL_AudioDeviceID device = 0;
  PulseOutput* pulse = nullptr;
  bool initialised = false;
  std::array<Channel, kSoundMaxChannels> channels;
  GlobalVolumes volumes;
  std::atomic<int> error{kSoundOk};
  std::string detail;
  std::array<int32_t, 2 * kSoundMixFrames> mix{};  // audio thread only
  // The device buffer in frames, set when the device opens.
  std::atomic<uint32_t> bufferFrames{0};

  // What SoundInit was asked for, to open the same output again after a loss: the
  // device's name (empty: the default output).
  std::string deviceName;
  std::string driverName;  // SDL's audio driver when the device first opened
  bool running = false;  // SoundStart succeeded: a device opened again is started
  // The device went away at lostNs (0: it is there); the next attempt to open
  // one is due at retryNs.
  int64_t lostNs = 0;
  int64_t retryNs = 0;
  int64_t lastOutageNs = 0;  // how long the last loss lasted
  // While no device is open after a loss, the stand-in runs the mixer at the
  // device's pace into nothing, so the music goes on in silence. standInLock is
  // held by the stand-in and by the sound server's stream around each mix, and by
  // the program's thread wherever it holds the device lock.
  std::thread standIn;
  std::atomic<bool> standInStop{false};
  std::mutex standInLock;

  void Reset() {
    for (Channel& c : channels) c.Clear();
    volumes.Reset();
    error.store(kSoundOk, std::memory_order_relaxed);
    detail.clear();
    mix.fill(0);
    bufferFrames.store(0, std::memory_order_relaxed);
    deviceName.clear();
    driverName.clear();
    running = false;
    lostNs = retryNs = lastOutageNs = 0;
  }
};
SoundState gSound;

bool Fail(int code, std::string detail = std::string()) {
  gSound.error.store(code, std::memory_order_relaxed);
  gSound.detail = std::move(detail);
  return false;
}
bool Succeed() {
  gSound.error.store(kSoundOk, std::memory_order_relaxed);
  gSound.detail.clear();
  return true;
}

// Holds the device lock (SDL's, and the one the stand-in and the sound server's
// stream take), so the mixer neither runs nor starts meanwhile.
struct DeviceLock {
  DeviceLock() {
    if (gSound.device) SDL_LockAudioDevice(gSound.device);
    gSound.standInLock.lock();
  }
  ~DeviceLock() {
    gSound.standInLock.unlock();
    if (gSound.device) SDL_UnlockAudioDevice(gSound.device);
  }
};

uint64_t StepFor(int32_t rate) { return (uint64_t(uint32_t(rate)) << 32) / kSampleRate; }

Channel* Lookup(SoundHandle handle) {
  if (handle < 1 || handle > uint32_t(kSoundMaxChannels) || !gSound.channels[handle - 1].used) {
    Fail(kSoundErrorHandle);
    return nullptr;
  }
  return &gSound.channels[handle - 1];
}

// Publishes a channel's state as it stands, with nothing handed yet (main thread,
// under the device lock).
void PublishStill(Channel& c) {
  c.published.Write(c.phase.load(std::memory_order_relaxed), StepFor(c.rate), NowNs(), 0, 0,
                    c.sinceSeek, c.epoch, c.playing.load(std::memory_order_relaxed));
}

// A seek or restart: the sound heard from now on starts at the channel's phase
// (main thread, under the device lock).
void StartOver(Channel& c) {
  c.sinceSeek = 0;
  ++c.epoch;
}

// 16.16 gains of a channel for its left and right output at time ns.
void ChannelGains(const Channel& c, int64_t ns, int32_t* left, int32_t* right) {
  float global = gSound.volumes[c.isModule ? kMusicVolume : kStreamVolume].At(ns) / 100.0f;
  float gain = global * float(c.volume) / 100.0f;
  if (c.isModule) gain *= float(c.amplify) / float(kDefaultAmplify);
  float l = c.pan > 0 ? float(100 - c.pan) / 100.0f : 1.0f;
  float r = c.pan < 0 ? float(100 + c.pan) / 100.0f : 1.0f;
  *left = int32_t(gain * l * float(kUnity) + 0.5f);
  *right = int32_t(gain * r * float(kUnity) + 0.5f);
}

// Mixes n frames of channel c into mix, gains ramping linearly from (l0, r0) to
// (l1, r1). Returns the frames consumed (n, or fewer at a non-looping end) and
// the number of times the end was reached in *ends.
int MixChannel(Channel& c, int32_t* mix, int n, int32_t l0, int32_t r0, int32_t l1, int32_t r1,
               int* ends) {
  const int16_t* pcm = c.pcm.data();
  const uint64_t length = c.frames << 32;
  const uint64_t step = StepFor(c.rate);
  uint64_t phase = c.phase.load(std::memory_order_relaxed);
  int64_t gl = int64_t(l0) << 16, gr = int64_t(r0) << 16;
  const int64_t dl = ((int64_t(l1) - l0) << 16) / n, dr = ((int64_t(r1) - r0) << 16) / n;
  int i = 0;
  *ends = 0;
  while (i < n) {
    const uint64_t index = phase >> 32;
    // 15-bit fraction: the largest product, 65535 * 32767, stays inside 32 bits.
    const int32_t frac = int32_t((phase >> 17) & 0x7FFF);
    const int16_t* a = pcm + 2 * index;  // a[2], a[3]: the next frame (the copy of frame 0 at the end)
    const int32_t left = a[0] + (((a[2] - a[0]) * frac) >> 15);
    const int32_t right = a[1] + (((a[3] - a[1]) * frac) >> 15);
    mix[2 * i] += int32_t((int64_t(left) * (gl >> 16)) >> 16);
    mix[2 * i + 1] += int32_t((int64_t(right) * (gr >> 16)) >> 16);
    gl += dl;
    gr += dr;
    ++i;
    phase += step;
    if (phase >= length) {
      ++*ends;
      if (!c.loop) {
        phase = length;
        c.playing.store(false, std::memory_order_relaxed);
        break;
      }
      while (phase >= length) phase -= length;
    }
  }
  c.phase.store(phase, std::memory_order_relaxed);
  return i;
}

// Mixes `total` output frames into out; the first is heard `delay` output
// frames after it is handed over, and is the sound server's frame `first` (-1:
// not on the server's stream).
void Mix(int16_t* out, int total, uint32_t delay, int64_t first = -1) {
  const int64_t now = NowNs();
  const int64_t bufferNs = int64_t(total) * kNsPerSecond / kSampleRate;
  std::array<uint64_t, kSoundMaxChannels> startPhase{}, startReach{};
  std::array<uint32_t, kSoundMaxChannels> handed{};
  std::array<int, kSoundMaxChannels> ends{};
  for (int k = 0; k < kSoundMaxChannels; ++k) {
    startPhase[k] = gSound.channels[k].phase.load(std::memory_order_relaxed);
    startReach[k] = gSound.channels[k].sinceSeek;
  }

  for (int done = 0; done < total;) {
    const int n = total - done < kSoundMixFrames ? total - done : kSoundMixFrames;
    const int64_t t0 = now + bufferNs * done / total, t1 = now + bufferNs * (done + n) / total;
    std::fill(gSound.mix.begin(), gSound.mix.begin() + 2 * n, 0);
    for (int k = 0; k < kSoundMaxChannels; ++k) {
      Channel& c = gSound.channels[k];
      if (!c.used || !c.playing.load(std::memory_order_relaxed)) continue;
      int32_t l0, r0, l1, r1;
      ChannelGains(c, t0, &l0, &r0);
      ChannelGains(c, t1, &l1, &r1);
      int chunkEnds = 0;
      handed[k] += uint32_t(MixChannel(c, gSound.mix.data(), n, l0, r0, l1, r1, &chunkEnds));
      ends[k] += chunkEnds;
    }
    for (int i = 0; i < 2 * n; ++i) {
      const int32_t s = gSound.mix[i];
      out[2 * done + i] = int16_t(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
    }
    done += n;
  }

  for (int k = 0; k < kSoundMaxChannels; ++k) {
    Channel& c = gSound.channels[k];
    if (!c.used) continue;
    const uint64_t step = StepFor(c.rate);
    if (handed[k] > 0) {
      c.published.Write(startPhase[k], step, now, handed[k], delay, startReach[k], c.epoch, true, first);
      const uint64_t played = uint64_t(handed[k]) * step;
      c.sinceSeek = c.sinceSeek > kReachLimit - played ? kReachLimit : c.sinceSeek + played;
    } else {
      c.published.Write(c.phase.load(std::memory_order_relaxed), step, now, 0, 0, c.sinceSeek,
                        c.epoch, c.playing.load(std::memory_order_relaxed));
    }
    for (int e = 0; e < ends[k]; ++e)
      c.CallSyncs(uint32_t(k + 1));
  }
}

// SDL's device: what SDL knows of the delay is its own buffer.
void AudioCallback(void*, Uint8* stream, int len) {
  Mix(reinterpret_cast<int16_t*>(stream), len / 4, gSound.bufferFrames.load(std::memory_order_relaxed));
}

// The sound server's stream, on its own thread: the server's figure for the delay.
void PulseMix(int16_t* out, int frames, uint32_t delay, int64_t first) {
  std::lock_guard<std::mutex> lock(gSound.standInLock);
  Mix(out, frames, delay, first);
}

// The sound server's stream thread fills the sound as a desktop's audio threads
// do: realtime where the system grants it (root, or a realtime limit such as the
// audio group's), else the priority SDL gives its own audio thread (nice -20
// where allowed, else through the desktop's realtime service). A starved filler
// is a dropout: under load, beside the other sessions' work, a nice -20 thread
// was measured waiting up to 450 ms for the CPU, a realtime one at most 100 ms.
// One below PulseAudio's own realtime threads (its default priority 5), so the
// server runs first.
constexpr int kMixerRealtimePriority = 4;
void RaiseMixerThread() {
#ifdef __linux__
  sched_param param{};
  param.sched_priority = kMixerRealtimePriority;
  if (pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return;
#endif
  SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
}

SoundHandle AddChannel(const char* path, bool isModule, uint32_t flags) {
  if (!gSound.initialised) return Fail(kSoundErrorInit, "the sound device is not initialised"), 0;
  if (!path) return Fail(kSoundErrorIllegalParam, "no file name"), 0;
  int slot = 0;
  while (slot < kSoundMaxChannels && gSound.channels[slot].used) ++slot;
  if (slot == kSoundMaxChannels) return Fail(kSoundErrorNoChannel, "every channel is taken"), 0;
  if (FILE* file = std::fopen(path, "rb")) {
    std::fclose(file);
  } else {
    return Fail(kSoundErrorFileOpen, std::string(path) + ": cannot be opened"), 0;
  }
  std::vector<int16_t> pcm;
  std::string error;
  bool ok = isModule ? DecodeModuleFile(path, &pcm, &error) : DecodeStreamFile(path, &pcm, &error);
  if (!ok) return Fail(kSoundErrorFileForm, error), 0;
  const uint64_t frames = pcm.size() / 2;
  pcm.push_back(pcm[0]);
  pcm.push_back(pcm[1]);

  DeviceLock lock;
  Channel& c = gSound.channels[slot];
  c.pcm.swap(pcm);
  c.frames = frames;
  c.isModule = isModule;
  c.loop = isModule && (flags & kSoundMusicLoop);
  static_cast<ChannelSettings&>(c) = ChannelSettings();
  c.phase.store(0, std::memory_order_relaxed);
  c.playing.store(false, std::memory_order_relaxed);
  StartOver(c);
  c.lastRead = LastRead();
  PublishStill(c);
  c.used = true;
  Succeed();
  return SoundHandle(slot + 1);
}

}  // namespace

void SoundSetGlobalVolumes(int music, int sample, int stream) {
  DeviceLock lock;
  gSound.volumes.Set(music, sample, stream);
  Succeed();
}

int SoundDeviceFramesFor(const char* milliseconds, int defaultFrames) {
  if (!milliseconds || !*milliseconds) return defaultFrames;
  char* end = nullptr;
  const long ms = std::strtol(milliseconds, &end, 10);
  if (*end != '\0' || ms <= 0 || ms > kSoundMaxBufferMs) {
    std::fprintf(stderr, "%s=%s: not a number of milliseconds from 1 to %d; the sound buffer stays at %d ms\n",
                 kSoundBufferVariable, milliseconds, kSoundMaxBufferMs,
                 defaultFrames * 1000 / kSampleRate);
    return defaultFrames;
  }
  // The power of two nearest (in ratio) to what was asked, within the limits.
  const long wanted = ms * kSampleRate / 1000;
  int frames = kSoundMinDeviceFrames;
  while (frames < kSoundMaxDeviceFrames && long(frames) * 3 / 2 < wanted) frames *= 2;
  return frames;
}

void SoundGetGlobalVolumes(int* music, int* sample, int* stream) {
  gSound.volumes.Get(music, sample, stream, NowNs());
}

namespace {

// Opens the output (silent until started) on an initialised audio subsystem:
// where SDL's driver is a sound server's (PulseAudio, or PipeWire, which offers
// the Pulse interface too) and the default output is asked for, a stream of our
// own on the server, whose timing says when each frame is heard; else (or if that
// fails) SDL's device. False with the reason in *why.
bool OpenOutput(std::string* why) {
  const char* asked = std::getenv(kSoundBufferVariable);
  const char* driver = SDL_GetCurrentAudioDriver();
  const bool server = driver && (std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pipewire") == 0);
  if (gSound.deviceName.empty() && server) {
    std::string pulseWhy;
    const int frames = SoundDeviceFramesFor(asked, kSoundServerFrames);
    if (PulseOutput* pulse = PulseOutput::Open(frames, PulseMix, RaiseMixerThread, &pulseWhy)) {
      gSound.bufferFrames.store(uint32_t(pulse->BufferFrames()), std::memory_order_relaxed);
      gSound.pulse = pulse;
      return true;
    }
  }
  const int frames = SoundDeviceFramesFor(asked);
  SDL_AudioSpec want{}, have{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = uint16_t(frames);
  want.callback = AudioCallback;
  // No changes allowed: SDL converts to whatever the hardware takes, so the
  // callback always produces 44.1 kHz 16-bit stereo.
  const char* name = gSound.deviceName.empty() ? nullptr : gSound.deviceName.c_str();
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
  if (!device) {
    *why = SDL_GetError();
    return false;
  }
  // The device's callback does not run before it is unpaused; the stand-in may be
  // mixing (a device opened again after a loss) and reads the buffer size.
  {
    std::lock_guard<std::mutex> lock(gSound.standInLock);
    gSound.bufferFrames.store(have.samples, std::memory_order_relaxed);
  }
  gSound.device = device;
  return true;
}

// Starts the open output; false when it does not play.
bool StartOutput() {
  if (gSound.pulse) return gSound.pulse->Start();
  SDL_PauseAudioDevice(gSound.device, 0);
  return SDL_GetAudioDeviceStatus(gSound.device) == SDL_AUDIO_PLAYING;
}

bool OutputPlays() {
  if (gSound.pulse) return gSound.pulse->Alive();
  return SDL_GetAudioDeviceStatus(gSound.device) == SDL_AUDIO_PLAYING;
}

// Closes the output and the audio subsystem (joins SDL's audio thread, or the
// sound server's stream thread).
void CloseOutput() {
  if (gSound.device) SDL_CloseAudioDevice(gSound.device);
  gSound.device = 0;
  delete gSound.pulse;
  gSound.pulse = nullptr;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void StandInRun() {
  const int64_t period = int64_t(kSoundMixFrames) * kNsPerSecond / kSampleRate;
  std::array<int16_t, 2 * kSoundMixFrames> scratch;
  auto next = std::chrono::steady_clock::now();
  while (!gSound.standInStop.load(std::memory_order_relaxed)) {
    {
      std::lock_guard<std::mutex> lock(gSound.standInLock);
      Mix(scratch.data(), kSoundMixFrames, gSound.bufferFrames.load(std::memory_order_relaxed));
    }
    next += std::chrono::nanoseconds(period);
    std::this_thread::sleep_until(next);
  }
}

void StandInStart() {
  gSound.standInStop.store(false, std::memory_order_relaxed);
  gSound.standIn = std::thread(StandInRun);
}

void StandInStop() {
  if (!gSound.standIn.joinable()) return;
  gSound.standInStop.store(true, std::memory_order_relaxed);
  gSound.standIn.join();
}

}  // namespace

bool SoundInit(int device, int rate, uint32_t) {
  if (gSound.initialised) return Fail(kSoundErrorAlready, "the sound device is already initialised");
  if (rate != kSampleRate || device == 0 || device < -1)
    return Fail(kSoundErrorIllegalParam,
                "only the " + std::to_string(kSampleRate) + " Hz output of a device is offered");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return Fail(kSoundErrorDriver, std::string("sound: ") + SDL_GetError());
  gSound.deviceName.clear();
  if (device >= 1) {
    const char* name = SDL_GetAudioDeviceName(device - 1, 0);
    if (!name) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return Fail(kSoundErrorDriver, "sound: no output device " + std::to_string(device));
    }
    gSound.deviceName = name;
  }
  std::string why;
  bool open = OpenOutput(&why);
  if (!open && device == -1 && !SDL_GetHint(SDL_HINT_AUDIODRIVER)) {
    // The default device of another driver of the platform.
    const std::string failed = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
    for (const char* other : kFallbackDrivers) {
      if (!other || failed == other) continue;
      std::printf("sound: %s cannot open its device (%s); trying %s\n", failed.c_str(), why.c_str(), other);
      std::fflush(stdout);
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      SDL_SetHint(SDL_HINT_AUDIODRIVER, other);
      const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
      SDL_ResetHint(SDL_HINT_AUDIODRIVER);
      if (!started) return Fail(kSoundErrorDriver, std::string("sound: ") + SDL_GetError());
      open = OpenOutput(&why);
      if (open) break;
    }
  }
  if (!open) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return Fail(kSoundErrorDriver, "sound: " + why);
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  gSound.driverName = driver ? driver : "";
  gSound.initialised = true;
  gSound.running = false;
  gSound.lostNs = 0;
  return Succeed();
}

bool SoundStart() {
  if (!gSound.initialised) return Fail(kSoundErrorInit);
  if (gSound.lostNs) {  // between devices: the stand-in plays
    gSound.running = true;
    return Succeed();
  }
  if (!StartOutput())
    return Fail(kSoundErrorStart, std::string("sound: ") + (gSound.pulse ? "the sound server's stream is gone" : SDL_GetError()));
  gSound.running = true;
  return Succeed();
}

SoundDeviceEvent SoundCheckDevice() {
  if (!gSound.initialised || !gSound.running) return SoundDeviceEvent::kPlaying;
  const int64_t now = NowNs();
  if (!gSound.lostNs) {
    if (OutputPlays()) return SoundDeviceEvent::kPlaying;
    // Gone (a sound server that ended, a device unplugged): SDL's thread stops
    // mixing for good, so the stand-in takes over until another device opens.
    {
      DeviceLock lock;
      for (Channel& c : gSound.channels)
        if (c.used) PublishStill(c);
    }
    CloseOutput();
    StandInStart();
    gSound.lostNs = now;
    gSound.retryNs = now;
    return SoundDeviceEvent::kLost;
  }
  if (now < gSound.retryNs) return SoundDeviceEvent::kWaiting;
  // Try the output again: a new connection to whatever is there now. The stand-in
  // mixes on meanwhile; the new device opens paused and takes over from it.
  std::string why;
  if (SoundServerOffersOutput(gSound.driverName.c_str()) && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 &&
      OpenOutput(&why)) {
    StandInStop();
    {
      DeviceLock lock;
      for (Channel& c : gSound.channels)
        if (c.used) PublishStill(c);
    }
    if (StartOutput()) {
      gSound.lastOutageNs = NowNs() - gSound.lostNs;
      gSound.lostNs = 0;
      return SoundDeviceEvent::kBack;
    }
    CloseOutput();
    StandInStart();
  } else if (SDL_WasInit(SDL_INIT_AUDIO)) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  if (now - gSound.lostNs >= int64_t(kSoundDeviceWaitMs) * 1000000)
    return Fail(kSoundErrorDriver, "sound: no output device came back within " +
                                       std::to_string(kSoundDeviceWaitMs / 1000) + " s"),
           SoundDeviceEvent::kGone;
  gSound.retryNs = NowNs() + int64_t(kSoundDeviceRetryMs) * 1000000;
  return SoundDeviceEvent::kWaiting;
}

int SoundLastOutageMs() { return int(gSound.lastOutageNs / 1000000); }

void SoundFree() {
  StandInStop();
  if (gSound.device) SDL_CloseAudioDevice(gSound.device);  // joins the audio thread
  delete gSound.pulse;  // joins the stream's thread
  gSound.pulse = nullptr;
  if (gSound.initialised && !gSound.lostNs) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  gSound.device = 0;
  gSound.initialised = false;
  gSound.running = false;
  gSound.lostNs = 0;
  gSound.volumes.Hold(NowNs());
  for (Channel& c : gSound.channels) c.Clear();
}

void SoundReset() {
  SoundFree();
  gSound.Reset();
}

SoundHandle SoundStreamCreateFile(const char* path, uint32_t flags) {
  return AddChannel(path, false, flags);
}

SoundHandle SoundMusicLoad(const char* path, uint32_t flags) {
  return AddChannel(path, true, flags);
}

uint32_t SoundChannelSetSync(SoundHandle handle, int type, uint32_t, SoundSyncProc proc,
                             uint32_t user) {
  Channel* c = Lookup(handle);
  if (!c) return 0;
  DeviceLock lock;
  int error = kSoundOk;
  const uint32_t sync = c->AddSync(type, proc, user, &error);
  if (!sync) return Fail(error), 0;
  Succeed();
  return sync;
}

int SoundErrorGetCode() { return gSound.error.load(std::memory_order_relaxed); }

const char* SoundErrorDetail() { return gSound.detail.c_str(); }

static bool PlayChannel(Channel* c, bool restart, bool loop) {
  DeviceLock lock;
  if (restart) c->phase.store(0, std::memory_order_relaxed);
  if (restart || !c->playing.load(std::memory_order_relaxed)) StartOver(*c);
  c->loop = loop;
  c->playing.store(true, std::memory_order_relaxed);
  PublishStill(*c);
  return Succeed();
}

bool SoundStreamPlay(SoundHandle handle, bool flush, uint32_t flags) {
  Channel* c = Lookup(handle);
  if (!c) return false;
  if (c->isModule) return Fail(kSoundErrorHandle);
  return PlayChannel(c, flush, (flags & kSoundPlayLoop) != 0);
}

bool SoundMusicPlay(SoundHandle handle) {
  Channel* c = Lookup(handle);
  if (!c) return false;
  if (!c->isModule) return Fail(kSoundErrorHandle);
  return PlayChannel(c, false, c->loop);
}

bool SoundChannelIsPlaying(SoundHandle handle) {
  Channel* c = Lookup(handle);
  return c && c->playing.load(std::memory_order_relaxed);
}

bool SoundChannelSetPosition(SoundHandle handle, uint32_t bytePosition) {
  Channel* c = Lookup(handle);
  if (!c) return false;
  const uint64_t frame = bytePosition / 4;
  if (bytePosition > 0x7FFFFFFFu || frame >= c->frames) return Fail(kSoundErrorPosition);
  DeviceLock lock;
  c->phase.store(frame << 32, std::memory_order_relaxed);
  StartOver(*c);
  PublishStill(*c);
  return Succeed();
}

namespace {
// The byte position heard at steady-clock time atNs, from the channel's last
// snapshot, never behind the reader's last reading since the seek.
uint32_t HeardPositionAt(Channel& c, int64_t atNs, LastRead& last) {
  const Published& p = c.published;
  uint64_t phase, step, reach;
  int64_t timeNs, first;
  uint32_t handed, delay, epoch, playing;
  for (;;) {
    const uint32_t s = p.sequence.load(std::memory_order_acquire);
    phase = p.phase.load(std::memory_order_acquire);
    step = p.step.load(std::memory_order_acquire);
    timeNs = p.timeNs.load(std::memory_order_acquire);
    handed = p.handed.load(std::memory_order_acquire);
    delay = p.delay.load(std::memory_order_acquire);
    reach = p.reach.load(std::memory_order_acquire);
    epoch = p.epoch.load(std::memory_order_acquire);
    playing = p.playing.load(std::memory_order_acquire);
    first = p.first.load(std::memory_order_acquire);
    if (!(s & 1) && p.sequence.load(std::memory_order_relaxed) == s) break;
  }
  const uint64_t length = c.frames << 32;
  if (playing && handed > 0) {
    // Output frames played since the snapshot, less those still on their way to
    // the listener; never past what was handed over, never back before the seek.
    // On the sound server's stream, the frame its last report says is heard;
    // elsewhere, the frames played since the snapshot less the delay.
    int64_t heardFrame = 0, heard;
    if (first >= 0 && gSound.pulse && gSound.pulse->HeardFrame(atNs, &heardFrame)) {
      heard = heardFrame - first;
    } else {
      const int64_t elapsedNs = atNs - timeNs;
      const int64_t played = elapsedNs > 0 ? elapsedNs * kSampleRate / kNsPerSecond : 0;
      heard = played - int64_t(delay);
    }
    if (heard >= 0) {
      phase += uint64_t(heard > int64_t(handed) ? handed : heard) * step;
    } else {
      uint64_t back = uint64_t(-heard) * step;
      if (back > reach) back = reach;
      if (back <= phase)
        phase -= back;
      else  // the listener is still in the previous pass of a loop
        phase = c.loop ? phase + length - back : 0;
    }
  }
  if (phase >= length) phase = c.loop ? phase % length : length;
  // Between seeks a reading never goes back (a new snapshot or latency figure may
  // place the listener a little behind the last reading).
  if (last.valid && last.epoch == epoch) {
    // How far the new reading lies behind the last; for a loop, forward across
    // the end is not behind.
    const uint64_t behind = c.loop ? (last.phase + length - phase) % length
                            : last.phase > phase ? last.phase - phase : 0;
    if (behind != 0 && (!c.loop || behind < length / 2)) phase = last.phase;
  }
  last = LastRead{epoch, phase, true};
  return uint32_t((phase >> 32) * 4);
}

Channel* PositionChannel(SoundHandle handle) {
  if (handle < 1 || handle > uint32_t(kSoundMaxChannels) || !gSound.channels[handle - 1].used) {
    gSound.error.store(kSoundErrorHandle, std::memory_order_relaxed);
    return nullptr;
  }
  return &gSound.channels[handle - 1];
}
}  // namespace

uint32_t SoundChannelGetPosition(SoundHandle handle) {
  Channel* c = PositionChannel(handle);
  return c ? HeardPositionAt(*c, NowNs(), c->lastRead) : 0xFFFFFFFFu;
}

uint32_t SoundChannelGetPositionAhead(SoundHandle handle, uint32_t aheadMs) {
  Channel* c = PositionChannel(handle);
  return c ? HeardPositionAt(*c, NowNs() + int64_t(aheadMs) * (kNsPerSecond / 1000), c->lastReadAhead)
           : 0xFFFFFFFFu;
}

uint32_t SoundChannelGetLength(SoundHandle handle) {
  Channel* c = Lookup(handle);
  if (!c) return 0xFFFFFFFFu;
  Succeed();
  return uint32_t(c->frames * 4);
}

bool SoundMusicSetAmplify(SoundHandle handle, uint32_t amount) {
  Channel* c = Lookup(handle);
  if (!c) return false;
  const char* detail = "";
  if (const int refusal = ChannelSettings::AmplifyRefusal(c->isModule, amount, &detail)) return Fail(refusal, detail);
  DeviceLock lock;
  c->amplify = int32_t(amount);
  return Succeed();
}

bool SoundChannelGetAttributes(SoundHandle handle, int32_t* rate, int32_t* volume, int32_t* pan) {
  Channel* c = Lookup(handle);
  if (!c) return false;
  c->GetAttributes(rate, volume, pan);
  return Succeed();
}

bool SoundChannelSetAttributes(SoundHandle handle, int32_t rate, int32_t volume, int32_t pan) {
  Channel* c = Lookup(handle);
  if (!c) return false;
  if (!ChannelSettings::AttributesValid(rate, volume, pan)) return Fail(kSoundErrorIllegalParam);
  DeviceLock lock;
  c->SetAttributes(rate, volume, pan);
  return Succeed();
}

bool SoundSlideVolume(int music, int sample, int stream, uint32_t milliseconds) {
  DeviceLock lock;
  gSound.volumes.Slide(music, sample, stream, milliseconds, NowNs());
  return Succeed();
}

bool SoundIsSliding() { return gSound.volumes.Sliding(NowNs()); }
