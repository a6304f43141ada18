// The soundtrack player, which is also the show's clock: its byte position
// (176400 bytes per second of music) drives every scene.
//
// It plays one soundtrack on the sound layer (sound.h): the file as a stream
// first, as a tracker module second, looped. Positions are bytes of 44.1 kHz
// 16-bit stereo sound whatever the file's own format. A second clock counts
// milliseconds from the start of play, the last seek to 0 or the last time the
// soundtrack reached its end. Amplification works on modules only (gain
// amount / 50); for a stream it is refused and "error at setamplication" printed.
#pragma once
#include <cstdint>
#include <vector>

namespace MusicClock {
void SetGlobalVolume(int volume);  // 0..100, before Load
void Load(const char* fileName);   // ends the process (Fail) on failure
void Play();                       // ends the process as Load does when the device will not start
void Seek(int32_t bytePosition);   // outside the soundtrack: refused, position unchanged
void SetAmplify(int32_t amount);
int32_t Position();
// The position that will be heard aheadMs from now (held at a seek's target until
// its sound will be heard).
int32_t PositionAhead(int aheadMs);
int32_t Milliseconds();
void FadeOutAndClose();
// Stops the sound at once and releases it (no slow-down): for an ending that
// cannot wait. On the program's thread; safe at any time.
void Stop();
// FadeOutAndClose in steps, for a host that must not block (the web player, whose
// sound is fed between its frames): FadeOutBegin, then FadeOutStep until it returns
// true (every frame): each call sets the rates that have fallen due, then starts
// the volume slide, and frees the sound once the slide is over.
void FadeOutBegin();
bool FadeOutStep();

// Keeps the music going when its output device goes away; call once a frame. While
// no device plays, the music moves on in silence; when one plays again it prints
// "sound: the output device went away; playing on after <n> ms". When none
// comes back within kSoundDeviceWaitMs it ends the process like Fail, with one line.
void Watch();

// A sound failure ends the process with this code, as a missing asset does: a
// failure is never reported as success (0).
constexpr int kFailExitCode = -1;
// Prints "BASS Error(<code>): <message>", releases the device, prints "the file
// could not be found!" unless the remembered soundtrack file opens, and ends the
// process with kFailExitCode.
[[noreturn]] void Fail(const char* message);
// End-of-channel sync: restarts the millisecond clock. Runs on the audio thread.
void OnChannelEnd(uint32_t sync, uint32_t channel, uint32_t data);

// The rates the slow-down sets, one every kSlowDownStepMs, from the channel's
// rate down in steps of rate / 40 while above kSlowDownFloorHz.
constexpr int32_t kSlowDownFloorHz = 2000;
constexpr int kSlowDownStepMs = 5;
constexpr uint32_t kFadeSlideMs = 100;  // the volume slide to silence after it
std::vector<int32_t> SlowDownRates(int32_t channelRate);
}  // namespace MusicClock
