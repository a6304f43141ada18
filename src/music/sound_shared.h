// What the two sound outputs share (sound.cpp on SDL's audio, sound_web.cpp on a
// web page's AudioWorklet): the global volumes and their slides, a channel's
// attributes (rate, volume, pan, amplification) with their checks, and its end
// syncs. Each output keeps them in its one state object and applies them its own
// way (under its device lock; sent on to the worklet). Internal to src/music/.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <utility>

#include "music/sound.h"

namespace sound_shared {

constexpr int kDefaultAmplify = 50;  // module amplification that leaves the sound as is

enum VolumeKind { kMusicVolume = 0, kSampleVolume = 1, kStreamVolume = 2, kVolumeKinds = 3 };

inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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

// The music, sample and stream volumes 0..100 (-1 in a call keeps one).
class GlobalVolumes {
 public:
  const GlobalVolume& operator[](int kind) const { return volumes_[kind]; }

  void Set(int music, int sample, int stream) {
    const int values[kVolumeKinds] = {music, sample, stream};
    for (int k = 0; k < kVolumeKinds; ++k) {
      if (values[k] < 0) continue;
      const float v = float(values[k] > 100 ? 100 : values[k]);
      volumes_[k] = GlobalVolume{v, v, 0, 0};
    }
  }
  // Each rounded to a whole number as it stands at `ns`; any pointer may be null.
  void Get(int* music, int* sample, int* stream, int64_t ns) const {
    int* out[kVolumeKinds] = {music, sample, stream};
    for (int k = 0; k < kVolumeKinds; ++k)
      if (out[k]) *out[k] = int(volumes_[k].At(ns) + 0.5f);
  }
  // From where each stands at `ns` to its value over `milliseconds`.
  void Slide(int music, int sample, int stream, uint32_t milliseconds, int64_t ns) {
    const int values[kVolumeKinds] = {music, sample, stream};
    for (int k = 0; k < kVolumeKinds; ++k) {
      if (values[k] < 0) continue;
      const float to = float(values[k] > 100 ? 100 : values[k]);
      volumes_[k] = GlobalVolume{volumes_[k].At(ns), to, ns, int64_t(milliseconds) * 1000000};
    }
  }
  bool Sliding(int64_t ns) const {
    for (const GlobalVolume& v : volumes_)
      if (v.SlidingAt(ns)) return true;
    return false;
  }
  // Every slide ended where it stands at `ns`.
  void Hold(int64_t ns) {
    for (GlobalVolume& v : volumes_) {
      const float current = v.At(ns);
      v = GlobalVolume{current, current, 0, 0};
    }
  }
  void Reset() { volumes_.fill(GlobalVolume{}); }

 private:
  std::array<GlobalVolume, kVolumeKinds> volumes_{};
};

// A channel's attributes and its end syncs, kept in the output's channel.
struct ChannelSettings {
  int32_t rate = kSampleRate;
  int32_t volume = 100;
  int32_t pan = 0;
  int32_t amplify = kDefaultAmplify;
  std::array<std::pair<SoundSyncProc, uint32_t>, kSoundMaxSyncs> syncs{};  // proc, user
  int syncCount = 0;

  // SoundChannelSetAttributes's values: rate 0, volume kSoundKeep and pan
  // kSoundKeepPan keep one; anything else out of range refuses the call.
  static bool AttributesValid(int32_t rate, int32_t volume, int32_t pan) {
    return (rate == 0 || (rate >= kSoundMinRate && rate <= kSoundMaxRate)) &&
           (volume == kSoundKeep || (volume >= 0 && volume <= 100)) &&
           (pan == kSoundKeepPan || (pan >= -100 && pan <= 100));
  }
  void SetAttributes(int32_t newRate, int32_t newVolume, int32_t newPan) {
    if (newRate != 0) rate = newRate;
    if (newVolume != kSoundKeep) volume = newVolume;
    if (newPan != kSoundKeepPan) pan = newPan;
  }
  void GetAttributes(int32_t* outRate, int32_t* outVolume, int32_t* outPan) const {
    if (outRate) *outRate = rate;
    if (outVolume) *outVolume = volume;
    if (outPan) *outPan = pan;
  }
  // SoundMusicSetAmplify's checks: kSoundOk, or the error code with its line in *detail.
  static int AmplifyRefusal(bool isModule, uint32_t amount, const char** detail) {
    *detail = "";
    if (!isModule) {
      *detail = "a stream has no amplification";
      return kSoundErrorNotAvailable;
    }
    return amount > 100 ? kSoundErrorIllegalParam : kSoundOk;
  }
  // SoundChannelSetSync's checks and the sync's handle (1-based), or 0 with the
  // error code in *error.
  uint32_t AddSync(int type, SoundSyncProc proc, uint32_t user, int* error) {
    if (type != kSoundSyncEnd) return *error = kSoundErrorIllegalType, 0;
    if (!proc || syncCount == kSoundMaxSyncs) return *error = kSoundErrorIllegalParam, 0;
    syncs[syncCount] = {proc, user};
    *error = kSoundOk;
    return uint32_t(++syncCount);
  }
  // Calls each end sync (sync handle, channel, data 0).
  void CallSyncs(SoundHandle channel) const {
    for (int s = 0; s < syncCount; ++s) syncs[s].first(uint32_t(s + 1), channel, 0);
  }
};

}  // namespace sound_shared
