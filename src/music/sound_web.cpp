// The sound layer in a web page (the web edition); see sound.h. The output is an
// AudioWorklet: the page opens the audio context and the worklet node before the
// player runs (a page may start sound only after the viewer's gesture) and hands
// them over as Module.quorvelleSound (tools/quorvelle-web/sound.js). A channel's
// sound is decoded whole here, on the main thread, as on the desktop, and handed
// to the worklet at once, which plays it from its own copy
// (tools/quorvelle-web/sound-worklet.js); the calls here send it commands and read
// its reports. Positions are those of the sample being heard: the worklet's
// played position carried forward to the frame the context says the listener
// hears, which counts the output's latency.
//
// Everything runs on the page's main thread: the end syncs are called from the
// position reads, when the worklet reports that a channel reached its end.
#include <emscripten.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "music/sound.h"
#include "music/soundtrack_decode.h"

namespace {

constexpr int kDefaultAmplify = 50;  // module amplification that leaves the sound as is

enum VolumeKind { kMusicVolume = 0, kSampleVolume = 1, kStreamVolume = 2, kVolumeKinds = 3 };

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The page's side (sound.js), through Module.quorvelleSound.
EM_JS(int, WebSoundReady, (), { return Module.quorvelleSound ? 1 : 0; });
EM_JS(int, WebSoundStart, (), { return Module.quorvelleSound.start() ? 1 : 0; });
EM_JS(void, WebSoundAddChannel, (int handle, const int16_t* pcm, double frames, int isModule, int loop), {
  const first = pcm >> 1;
  Module.quorvelleSound.addChannel(handle, HEAP16.slice(first, first + 2 * frames), !!isModule, !!loop);
});
EM_JS(void, WebSoundPlay, (int handle, int restart, int loop), {
  Module.quorvelleSound.play(handle, !!restart, !!loop);
});
EM_JS(void, WebSoundSeek, (int handle, double frame), { Module.quorvelleSound.seek(handle, frame); });
EM_JS(void, WebSoundAttributes, (int handle, int rate, int volume, int pan, int amplify), {
  Module.quorvelleSound.attributes(handle, rate, volume, pan, amplify);
});
EM_JS(void, WebSoundVolumes, (int music, int sample, int stream, int ms), {
  if (Module.quorvelleSound) Module.quorvelleSound.volumes(music, sample, stream, ms);
});
EM_JS(double, WebSoundPosition, (int handle), { return Module.quorvelleSound.position(handle); });
EM_JS(int, WebSoundEnds, (int handle), { return Module.quorvelleSound.ends(handle); });
EM_JS(void, WebSoundFree, (), {
  if (Module.quorvelleSound) Module.quorvelleSound.free();
});

// One global volume, possibly sliding from `from` to `to` over [startNs, startNs + durationNs).
struct GlobalVolume {
  float from = 100.0f;
  float to = 100.0f;
  int64_t startNs = 0;
  int64_t durationNs = 0;

  float At(int64_t ns) const {
    if (durationNs <= 0 || ns >= startNs + durationNs) return to;
    if (ns <= startNs) return from;
    return from + (to - from) * float(double(ns - startNs) / double(durationNs));
  }
  bool SlidingAt(int64_t ns) const { return durationNs > 0 && ns < startNs + durationNs; }
};

struct Sync {
  SoundSyncProc proc;
  uint32_t user;
};

struct Channel {
  bool used = false;
  bool isModule = false;
  bool loop = false;
  bool playing = false;
  uint64_t frames = 0;
  int32_t rate = kSampleRate;
  int32_t volume = 100;
  int32_t pan = 0;
  int32_t amplify = kDefaultAmplify;
  std::array<Sync, kSoundMaxSyncs> syncs{};
  int syncCount = 0;
  int endsSeen = 0;  // ends of the channel the syncs have been called for
};

// Module state: one output per page.
struct WebSound {
  bool initialised = false;
  std::array<Channel, kSoundMaxChannels> channels;
  std::array<GlobalVolume, kVolumeKinds> volumes;
  int error = kSoundOk;
  std::string detail;
};
WebSound gSound;

bool Fail(int code, std::string detail = std::string()) {
  gSound.error = code;
  gSound.detail = std::move(detail);
  return false;
}
bool Succeed() {
  gSound.error = kSoundOk;
  gSound.detail.clear();
  return true;
}

Channel* Lookup(SoundHandle handle) {
  if (handle < 1 || handle > uint32_t(kSoundMaxChannels) || !gSound.channels[handle - 1].used) {
    Fail(kSoundErrorHandle);
    return nullptr;
  }
  return &gSound.channels[handle - 1];
}

void SendAttributes(SoundHandle handle, const Channel& c) {
  WebSoundAttributes(int(handle), c.rate, c.volume, c.pan, c.amplify);
}

// The volumes as they stand, at once (the worklet starts at 100).
void SendVolumes() {
  const int64_t now = NowNs();
  WebSoundVolumes(int(gSound.volumes[kMusicVolume].At(now) + 0.5f),
                  int(gSound.volumes[kSampleVolume].At(now) + 0.5f),
                  int(gSound.volumes[kStreamVolume].At(now) + 0.5f), 0);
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

  Channel& c = gSound.channels[slot];
  c = Channel();
  c.used = true;
  c.isModule = isModule;
  c.loop = isModule && (flags & kSoundMusicLoop);
  c.frames = pcm.size() / 2;
  const SoundHandle handle = SoundHandle(slot + 1);
  // The worklet keeps its own copy; this one is not needed any more.
  WebSoundAddChannel(int(handle), pcm.data(), double(c.frames), isModule, c.loop);
  SendAttributes(handle, c);
  Succeed();
  return handle;
}

bool PlayChannel(SoundHandle handle, Channel* c, bool restart, bool loop) {
  c->loop = loop;
  c->playing = true;
  WebSoundPlay(int(handle), restart, loop);
  return Succeed();
}

}  // namespace

void SoundSetGlobalVolumes(int music, int sample, int stream) {
  const int values[kVolumeKinds] = {music, sample, stream};
  for (int k = 0; k < kVolumeKinds; ++k) {
    if (values[k] < 0) continue;
    float v = float(values[k] > 100 ? 100 : values[k]);
    gSound.volumes[k] = GlobalVolume{v, v, 0, 0};
  }
  if (gSound.initialised) SendVolumes();
  Succeed();
}

void SoundGetGlobalVolumes(int* music, int* sample, int* stream) {
  int64_t now = NowNs();
  if (music) *music = int(gSound.volumes[kMusicVolume].At(now) + 0.5f);
  if (sample) *sample = int(gSound.volumes[kSampleVolume].At(now) + 0.5f);
  if (stream) *stream = int(gSound.volumes[kStreamVolume].At(now) + 0.5f);
}

bool SoundInit(int device, int rate, uint32_t) {
  if (gSound.initialised) return Fail(kSoundErrorAlready, "the sound device is already initialised");
  if (rate != kSampleRate || device != -1)
    return Fail(kSoundErrorIllegalParam,
                "only the " + std::to_string(kSampleRate) + " Hz output of the page is offered");
  if (!WebSoundReady()) return Fail(kSoundErrorDriver, "sound: the page has no sound output (AudioWorklet)");
  gSound.initialised = true;
  SendVolumes();
  return Succeed();
}

bool SoundStart() {
  if (!gSound.initialised) return Fail(kSoundErrorInit);
  if (!WebSoundStart()) return Fail(kSoundErrorStart, "sound: the page's audio context is closed");
  return Succeed();
}

void SoundFree() {
  if (gSound.initialised) WebSoundFree();
  gSound.initialised = false;
  int64_t now = NowNs();
  for (auto& v : gSound.volumes) {
    float current = v.At(now);
    v = GlobalVolume{current, current, 0, 0};
  }
  for (Channel& c : gSound.channels) c = Channel();
}

// The page's audio context is the device; the browser keeps it (moving to another
// output when one goes away), so the page never sees it go.
SoundDeviceEvent SoundCheckDevice() { return SoundDeviceEvent::kPlaying; }

int SoundLastOutageMs() { return 0; }

void SoundReset() {
  SoundFree();
  gSound = WebSound();
}

SoundHandle SoundStreamCreateFile(const char* path, uint32_t flags) {
  return AddChannel(path, false, flags);
}

SoundHandle SoundMusicLoad(const char* path, uint32_t flags) { return AddChannel(path, true, flags); }

uint32_t SoundChannelSetSync(SoundHandle handle, int type, uint32_t, SoundSyncProc proc, uint32_t user) {
  Channel* c = Lookup(handle);
  if (!c) return 0;
  if (type != kSoundSyncEnd) return Fail(kSoundErrorIllegalType), 0;
  if (!proc || c->syncCount == kSoundMaxSyncs) return Fail(kSoundErrorIllegalParam), 0;
  c->syncs[c->syncCount] = Sync{proc, user};
  ++c->syncCount;
  Succeed();
  return uint32_t(c->syncCount);
}

int SoundErrorGetCode() { return gSound.error; }

const char* SoundErrorDetail() { return gSound.detail.c_str(); }

bool SoundStreamPlay(SoundHandle handle, bool flush, uint32_t flags) {
  Channel* c = Lookup(handle);
  if (!c) return false;
  if (c->isModule) return Fail(kSoundErrorHandle);
  return PlayChannel(handle, c, flush, (flags & kSoundPlayLoop) != 0);
}

bool SoundMusicPlay(SoundHandle handle) {
  Channel* c = Lookup(handle);
  if (!c) return false;
  if (!c->isModule) return Fail(kSoundErrorHandle);
  return PlayChannel(handle, c, false, c->loop);
}

bool SoundChannelIsPlaying(SoundHandle handle) {
  Channel* c = Lookup(handle);
  if (!c) return false;
  // A channel that does not loop stops at its end.
  if (!c->loop && c->playing && WebSoundEnds(int(handle)) > 0) c->playing = false;
  return c->playing;
}

bool SoundChannelSetPosition(SoundHandle handle, uint32_t bytePosition) {
  Channel* c = Lookup(handle);
  if (!c) return false;
  const uint64_t frame = bytePosition / 4;
  if (bytePosition > 0x7FFFFFFFu || frame >= c->frames) return Fail(kSoundErrorPosition);
  WebSoundSeek(int(handle), double(frame));
  return Succeed();
}

uint32_t SoundChannelGetPosition(SoundHandle handle) {
  if (handle < 1 || handle > uint32_t(kSoundMaxChannels) || !gSound.channels[handle - 1].used) {
    gSound.error = kSoundErrorHandle;
    return 0xFFFFFFFFu;
  }
  Channel& c = gSound.channels[handle - 1];
  // The end syncs the worklet's reports owe.
  for (const int ends = WebSoundEnds(int(handle)); c.endsSeen < ends; ++c.endsSeen)
    for (int s = 0; s < c.syncCount; ++s) c.syncs[s].proc(uint32_t(s + 1), handle, 0);
  const double frame = WebSoundPosition(int(handle));
  if (frame < 0) return 0;
  return uint32_t(uint64_t(frame) * 4);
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
  if (!c->isModule) return Fail(kSoundErrorNotAvailable, "a stream has no amplification");
  if (amount > 100) return Fail(kSoundErrorIllegalParam);
  c->amplify = int32_t(amount);
  SendAttributes(handle, *c);
  return Succeed();
}

bool SoundChannelGetAttributes(SoundHandle handle, int32_t* rate, int32_t* volume, int32_t* pan) {
  Channel* c = Lookup(handle);
  if (!c) return false;
  if (rate) *rate = c->rate;
  if (volume) *volume = c->volume;
  if (pan) *pan = c->pan;
  return Succeed();
}

bool SoundChannelSetAttributes(SoundHandle handle, int32_t rate, int32_t volume, int32_t pan) {
  Channel* c = Lookup(handle);
  if (!c) return false;
  if ((rate != 0 && (rate < kSoundMinRate || rate > kSoundMaxRate)) ||
      (volume != kSoundKeep && (volume < 0 || volume > 100)) ||
      (pan != kSoundKeepPan && (pan < -100 || pan > 100)))
    return Fail(kSoundErrorIllegalParam);
  if (rate != 0) c->rate = rate;
  if (volume != kSoundKeep) c->volume = volume;
  if (pan != kSoundKeepPan) c->pan = pan;
  SendAttributes(handle, *c);
  return Succeed();
}

bool SoundSlideVolume(int music, int sample, int stream, uint32_t milliseconds) {
  const int values[kVolumeKinds] = {music, sample, stream};
  const int64_t now = NowNs();
  int sent[kVolumeKinds];
  for (int k = 0; k < kVolumeKinds; ++k) {
    sent[k] = -1;
    if (values[k] < 0) continue;
    const float from = gSound.volumes[k].At(now);
    const int to = values[k] > 100 ? 100 : values[k];
    gSound.volumes[k] = GlobalVolume{from, float(to), now, int64_t(milliseconds) * 1000000};
    sent[k] = to;
  }
  if (gSound.initialised) WebSoundVolumes(sent[0], sent[1], sent[2], int(milliseconds));
  return Succeed();
}

bool SoundIsSliding() {
  const int64_t now = NowNs();
  for (const GlobalVolume& v : gSound.volumes)
    if (v.SlidingAt(now)) return true;
  return false;
}
