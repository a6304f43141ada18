// The sound layer in a web page (the web edition); see sound.h. The output is an
// AudioWorklet: the page opens the audio context and the worklet node before the
// player runs (a page may start sound only after the viewer's gesture) and hands
// them over as Module.quorvelleSound (tools/quorvelle-web/sound.js). A channel's
// sound is decoded here, on the main thread, and handed to the worklet in pieces,
// which it plays from its own copy (tools/quorvelle-web/sound-worklet.js); the
// calls here send it commands and read its reports. Decoding a whole song takes
// seconds on the page's only thread, so a stream opens with its first
// kOpenDecodeFrames decoded and the rest follows a slice a frame (SoundCheckDevice,
// kDecodeSliceNs, more while little is decoded ahead of the music); a seek past
// what is decoded decodes up to there first. Positions are those of the sample being heard: the worklet's
// played position carried forward to the frame the context says the listener
// hears, which counts the output's latency.
//
// Everything runs on the page's main thread: the end syncs are called from the
// position reads, when the worklet reports that a channel reached its end.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "music/sound.h"
#include "music/sound_shared.h"
#include "music/soundtrack_decode.h"

namespace {

using namespace sound_shared;

// Decoded when a stream opens: 4 s, which a page thread busy for seconds right
// after the start does not outrun; past a seek's target before it is taken, 1 s.
constexpr uint64_t kOpenDecodeFrames = 4 * kSampleRate;
constexpr uint64_t kSeekDecodeFrames = kSampleRate;
constexpr size_t kDecodePieceFrames = 4096;  // one piece handed over: 93 ms, 16 KiB
// A frame's decoding: 2 ms of a 16.7 ms frame, which decodes several times as
// fast as the music plays even on a loaded machine, and leaves the rest of the
// machine to the browser's audio thread (which, starved of it, skips blocks).
constexpr int64_t kDecodeSliceNs = 2000000;
// Less than this decoded ahead of the music: a frame decodes for kDecodeHurryNs.
constexpr uint64_t kDecodeLowFrames = 10 * kSampleRate;
constexpr int64_t kDecodeHurryNs = 4000000;


// The page's side (sound.js), through Module.quorvelleSound.
EM_JS(int, WebSoundReady, (), { return Module.quorvelleSound ? 1 : 0; });
EM_JS(int, WebSoundStart, (), { return Module.quorvelleSound.start() ? 1 : 0; });
EM_JS(void, WebSoundAddChannel, (int handle, double frames, int isModule, int loop), {
  Module.quorvelleSound.addChannel(handle, frames, !!isModule, !!loop);
});
EM_JS(void, WebSoundSamples, (int handle, double at, const int16_t* pcm, double frames), {
  const first = pcm >> 1;
  Module.quorvelleSound.samples(handle, at, HEAP16.slice(first, first + 2 * frames));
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
EM_JS(double, WebSoundPosition, (int handle, int aheadMs), {
  return Module.quorvelleSound.position(handle, aheadMs);
});
EM_JS(int, WebSoundEnds, (int handle), { return Module.quorvelleSound.ends(handle); });
EM_JS(void, WebSoundFree, (), {
  if (Module.quorvelleSound) Module.quorvelleSound.free();
});

struct Channel : ChannelSettings {
  bool used = false;
  bool isModule = false;
  bool loop = false;
  bool playing = false;
  uint64_t frames = 0;
  int endsSeen = 0;  // ends of the channel the syncs have been called for
  std::unique_ptr<StreamDecoder> decoder;  // the frames still to hand over (null: all handed over)
};

// Module state: one output per page.
struct WebSound {
  bool initialised = false;
  std::array<Channel, kSoundMaxChannels> channels;
  GlobalVolumes volumes;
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
  int music, sample, stream;
  gSound.volumes.Get(&music, &sample, &stream, NowNs());
  WebSoundVolumes(music, sample, stream, 0);
}

// Hands the worklet the channel's frames up to `frame` (or its end).
void DecodeUpTo(SoundHandle handle, Channel& c, uint64_t frame) {
  std::vector<int16_t> piece;
  while (c.decoder && c.decoder->Decoded() < std::min(frame, c.frames)) {
    const uint64_t at = c.decoder->Decoded();
    piece.clear();
    std::string error;
    // A file damaged past its headers plays on in silence from there, said once.
    if (!c.decoder->Next(kDecodePieceFrames, &piece, &error)) std::fprintf(stderr, "sound: %s\n", error.c_str());
    WebSoundSamples(int(handle), double(at), piece.data(), double(piece.size() / 2));
    if (c.decoder->Done()) c.decoder.reset();
  }
}

// One frame's share of decoding ahead (`budgetNs` 0: kDecodeSliceNs, or
// kDecodeHurryNs while little is decoded ahead): the channel with the least
// decoded ahead of its position first.
void DecodeAhead(int64_t budgetNs = 0) {
  const int64_t start = NowNs();
  for (;;) {
    Channel* next = nullptr;
    SoundHandle nextHandle = 0;
    uint64_t nextAhead = 0;
    for (int slot = 0; slot < kSoundMaxChannels; ++slot) {
      Channel& c = gSound.channels[slot];
      if (!c.used || !c.decoder) continue;
      const double at = WebSoundPosition(slot + 1, 0);
      const uint64_t position = at > 0 ? uint64_t(at) : 0;
      const uint64_t decoded = c.decoder->Decoded();
      const uint64_t ahead = decoded > position ? decoded - position : 0;
      if (!next || ahead < nextAhead) {
        next = &c;
        nextHandle = SoundHandle(slot + 1);
        nextAhead = ahead;
      }
    }
    if (!next) return;
    const int64_t budget = budgetNs > 0 ? budgetNs : nextAhead < kDecodeLowFrames ? kDecodeHurryNs : kDecodeSliceNs;
    if (NowNs() - start >= budget) return;
    DecodeUpTo(nextHandle, *next, next->decoder->Decoded() + kDecodePieceFrames);
  }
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
  // A module is rendered whole (there is no libopenmpt in this build: it is
  // refused); a stream is decoded as it is needed.
  std::vector<int16_t> pcm;
  std::string error;
  auto decoder = std::make_unique<StreamDecoder>();
  bool ok = isModule ? DecodeModuleFile(path, &pcm, &error) : decoder->Open(path, &error);
  if (!ok) return Fail(kSoundErrorFileForm, error), 0;

  Channel& c = gSound.channels[slot];
  c = Channel();
  c.used = true;
  c.isModule = isModule;
  c.loop = isModule && (flags & kSoundMusicLoop);
  c.frames = isModule ? pcm.size() / 2 : decoder->Frames();
  const SoundHandle handle = SoundHandle(slot + 1);
  WebSoundAddChannel(int(handle), double(c.frames), isModule, c.loop);
  if (isModule) {
    WebSoundSamples(int(handle), 0, pcm.data(), double(c.frames));
  } else {
    c.decoder = std::move(decoder);
    DecodeUpTo(handle, c, kOpenDecodeFrames);
  }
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
  gSound.volumes.Set(music, sample, stream);
  if (gSound.initialised) SendVolumes();
  Succeed();
}

void SoundGetGlobalVolumes(int* music, int* sample, int* stream) {
  gSound.volumes.Get(music, sample, stream, NowNs());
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
  gSound.volumes.Hold(NowNs());
  for (Channel& c : gSound.channels) c = Channel();
}

// The page's audio context is the device; the browser keeps it (moving to another
// output when one goes away), so the page never sees it go. Called once a frame,
// it decodes the streams' next stretch.
SoundDeviceEvent SoundCheckDevice() {
  if (gSound.initialised) DecodeAhead();
  return SoundDeviceEvent::kPlaying;
}

int SoundLastOutageMs() { return 0; }

void SoundReset() {
  SoundFree();
  gSound = WebSound();
}

// A hidden page gets no animation frames, so no passes call SoundCheckDevice
// while its sound plays on; the page calls this from a timer meanwhile, which the
// browser runs about once a second for a hidden page: each call decodes for
// kHiddenDecodeNs, several seconds of sound.
constexpr int64_t kHiddenDecodeNs = 50000000;
extern "C" EMSCRIPTEN_KEEPALIVE void quorvelle_sound_decode_hidden() {
  if (gSound.initialised) DecodeAhead(kHiddenDecodeNs);
}

SoundHandle SoundStreamCreateFile(const char* path, uint32_t flags) {
  return AddChannel(path, false, flags);
}

SoundHandle SoundMusicLoad(const char* path, uint32_t flags) { return AddChannel(path, true, flags); }

uint32_t SoundChannelSetSync(SoundHandle handle, int type, uint32_t, SoundSyncProc proc, uint32_t user) {
  Channel* c = Lookup(handle);
  if (!c) return 0;
  int error = kSoundOk;
  const uint32_t sync = c->AddSync(type, proc, user, &error);
  if (!sync) return Fail(error), 0;
  Succeed();
  return sync;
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
  DecodeUpTo(handle, *c, frame + kSeekDecodeFrames);
  WebSoundSeek(int(handle), double(frame));
  return Succeed();
}

uint32_t SoundChannelGetPositionAhead(SoundHandle handle, uint32_t aheadMs) {
  if (handle < 1 || handle > uint32_t(kSoundMaxChannels) || !gSound.channels[handle - 1].used) {
    gSound.error = kSoundErrorHandle;
    return 0xFFFFFFFFu;
  }
  Channel& c = gSound.channels[handle - 1];
  // The end syncs the worklet's reports owe.
  for (const int ends = WebSoundEnds(int(handle)); c.endsSeen < ends; ++c.endsSeen) c.CallSyncs(handle);
  const double frame = WebSoundPosition(int(handle), int(aheadMs));
  if (frame < 0) return 0;
  return uint32_t(uint64_t(frame) * 4);
}

uint32_t SoundChannelGetPosition(SoundHandle handle) { return SoundChannelGetPositionAhead(handle, 0); }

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
  c->amplify = int32_t(amount);
  SendAttributes(handle, *c);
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
  c->SetAttributes(rate, volume, pan);
  SendAttributes(handle, *c);
  return Succeed();
}

bool SoundSlideVolume(int music, int sample, int stream, uint32_t milliseconds) {
  gSound.volumes.Slide(music, sample, stream, milliseconds, NowNs());
  // The worklet slides from where it stands to the same values (-1 keeps one).
  auto to = [](int v) { return v < 0 ? -1 : v > 100 ? 100 : v; };
  if (gSound.initialised) WebSoundVolumes(to(music), to(sample), to(stream), int(milliseconds));
  return Succeed();
}

bool SoundIsSliding() { return gSound.volumes.Sliding(NowNs()); }
