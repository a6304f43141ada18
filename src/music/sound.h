// The sound layer under the music clock: one output device on SDL2 audio, and
// channels mixed into it on SDL's audio thread. A channel is a stream (a sound
// file: MP3 through libmpg123, WAV/FLAC/Ogg/... through libsndfile) or a tracker
// module (rendered through libopenmpt). Either is decoded whole at open to 16-bit
// 44.1 kHz stereo, so positions are bytes of that sound (176400 a second, 4 a
// frame) whatever the file's own rate or channel count, seeking is exact to the
// frame, and the audio thread never touches a decoder or the file system.
//
// A channel plays at its rate attribute (44100 = as recorded) by linear
// resampling, so a lower rate lowers the pitch with the speed, as a tape does.
// Looping channels start over at their end; every time a channel reaches its end
// its end syncs are called on the audio thread.
//
// Volumes: global music (modules), sample (unused) and stream volumes 0..100, kept
// across init and free; channel volume 0..100 and pan -100..100. Amplification
// exists for modules only: 0..100, 50 = as rendered, gain amount / 50 with
// saturation (90 makes a module 1.8 times as loud). A stream has none: the call is
// refused with kSoundErrorNotAvailable.
//
// The output: on SDL's pulseaudio or pipewire driver with the default device, a
// playback stream of our own on the sound server through its Pulse interface
// (pulse_output.h); else, and if that stream cannot be opened, SDL's device.
//
// Positions are of the sound being heard: SoundChannelGetPosition subtracts what
// is still on its way to the listener. On the sound server's stream the frame
// heard is the server's own figure, from its last timing report (asked for at
// every refill); on SDL's device, SDL's buffer alone is counted.
// After a seek it holds the target until the new sound is heard, and between
// seeks it never goes back.
//
// Threads: every call here is for one thread (the program's); only the sync
// callbacks run on the audio thread (or the stand-in mixer's, between devices). SoundChannelGetPosition takes no lock: it
// reads a snapshot the audio thread publishes per buffer (a sequence lock the
// reader never waits on) and interpolates it with the steady clock, never past
// the last sample handed to the device.
#pragma once
#include <cstdint>

#include "common/constants.h"

using SoundHandle = uint32_t;  // 0 = none
using SoundSyncProc = void (*)(uint32_t sync, uint32_t channel, uint32_t data);

// Error codes of the last failing call (SoundErrorGetCode).
enum SoundErrorCode : int {
  kSoundOk = 0,
  kSoundErrorMemory = 1,
  kSoundErrorFileOpen = 2,    // the file cannot be opened at all
  kSoundErrorDriver = 3,      // no audio driver or device
  kSoundErrorHandle = 5,      // not a channel (of this kind)
  kSoundErrorFormat = 6,      // the device refused the output format
  kSoundErrorPosition = 7,    // seek target outside the sound
  kSoundErrorInit = 8,        // SoundInit has not been called
  kSoundErrorStart = 9,       // the device cannot be started
  kSoundErrorAlready = 14,    // already initialised
  kSoundErrorNoChannel = 18,  // every channel slot is taken
  kSoundErrorIllegalType = 19,
  kSoundErrorIllegalParam = 20,
  kSoundErrorFileForm = 41,   // the file opens but is not a sound of this kind
  kSoundErrorNotAvailable = 37,
};

constexpr int kSoundMixFrames = 1024;           // mixing step: 1024 / 44100 = 23 ms
// The device buffer: how much mixed sound is handed over ahead of the frame heard.
// The mixer must refill it before it runs dry; on a busy machine its thread is
// starved for tens of milliseconds at a time (8-55 ms were measured beside a
// screen recorder, and a 23 ms buffer dropped out several times a minute), and a
// virtual machine may be stalled from outside for about 100 ms every 10-20 s.
// Refills come a quarter buffer at a time, so a buffer rides out stalls of three
// quarters of it.
// - On a sound server, positions follow the server's playback clock, so a longer
//   buffer costs no sync, only a later start and seek (one buffer): 8192 / 44100 =
//   186 ms rides out stalls of 140 ms.
// - On SDL's device, no clock reports what is heard; its buffer is counted as the
//   delay, so it stays at 4096 / 44100 = 93 ms (stalls of 70 ms).
// kSoundBufferVariable sets either in milliseconds, rounded to a power of two
// frames within the limits.
constexpr int kSoundServerFrames = 8192;
constexpr int kSoundDeviceFrames = 4096;
constexpr int kSoundMinDeviceFrames = 256;      // 6 ms
constexpr int kSoundMaxDeviceFrames = 16384;    // 372 ms
constexpr int kSoundMaxBufferMs = 10000;        // larger values are refused as mistakes
constexpr const char* kSoundBufferVariable = "QUORVELLE_SOUND_BUFFER_MS";
// The buffer in frames for a value of kSoundBufferVariable (nullptr or empty:
// `defaultFrames`; unusable: `defaultFrames`, with a line on stderr).
int SoundDeviceFramesFor(const char* milliseconds, int defaultFrames = kSoundDeviceFrames);
constexpr int kSoundMaxChannels = 8;
constexpr int kSoundMaxSyncs = 4;               // per channel
constexpr int kSoundSyncEnd = 2;                // sync type: channel reached its end
constexpr uint32_t kSoundStreamExactSeek = 0x20000;  // accepted; seeking is always exact
constexpr uint32_t kSoundMusicRamp = 1;         // accepted; libopenmpt always ramps
constexpr uint32_t kSoundMusicLoop = 4;         // module: loop when played
constexpr uint32_t kSoundPlayLoop = 4;          // SoundStreamPlay: loop
constexpr int kSoundMinRate = 100;              // channel rate attribute range, Hz
constexpr int kSoundMaxRate = 4 * kSampleRate;
constexpr int kSoundKeep = -1;                  // SoundChannelSetAttributes: keep volume
constexpr int kSoundKeepPan = -101;             // SoundChannelSetAttributes: keep pan

// Global volumes 0..100; -1 keeps one. Allowed before SoundInit.
void SoundSetGlobalVolumes(int music, int sample, int stream);
void SoundGetGlobalVolumes(int* music, int* sample, int* stream);
// device -1 = the default output, n >= 1 = SDL's output device n - 1; rate must
// be 44100; flags are unused. The device is silent until SoundStart.
bool SoundInit(int device, int rate, uint32_t flags);
bool SoundStart();

// A device that goes away while playing (the sound server ends, the device is
// unplugged) is replaced: SoundCheckDevice, called regularly (once a frame) on the
// program's thread, notices the loss, keeps the channels moving at the device's
// pace in silence, and opens the output again (the default one, or the device
// SoundInit named) every kSoundDeviceRetryMs until one plays: the channels go on
// from where they are. After kSoundDeviceWaitMs without a device it gives up.
constexpr int kSoundDeviceRetryMs = 200;
constexpr int kSoundDeviceWaitMs = 10000;
enum class SoundDeviceEvent {
  kPlaying,  // the device plays (or nothing is started)
  kLost,     // it has just gone away; the channels go on in silence
  kWaiting,  // still no device
  kBack,     // a device plays again (SoundLastOutageMs says after how long)
  kGone,     // none came back in time; the error is kSoundErrorDriver
};
SoundDeviceEvent SoundCheckDevice();
int SoundLastOutageMs();
// Closes the device and releases every channel. Safe to call at any time.
void SoundFree();
// SoundFree, and every setting back to its value at program start (global volumes
// 100, no error): for tests and tools that use the layer more than once.
void SoundReset();

SoundHandle SoundStreamCreateFile(const char* path, uint32_t flags);
SoundHandle SoundMusicLoad(const char* path, uint32_t flags);
// Returns a nonzero sync handle. Only kSoundSyncEnd is offered; param is unused.
uint32_t SoundChannelSetSync(SoundHandle channel, int type, uint32_t param, SoundSyncProc proc,
                             uint32_t user);

int SoundErrorGetCode();
// One line about the last failure, naming the file or device ("" when none).
const char* SoundErrorDetail();

bool SoundStreamPlay(SoundHandle stream, bool flush, uint32_t flags);
bool SoundMusicPlay(SoundHandle module);
bool SoundChannelIsPlaying(SoundHandle channel);
// Byte position; refused (position unchanged) unless 0 <= position < length.
bool SoundChannelSetPosition(SoundHandle channel, uint32_t bytePosition);
// Byte position, 0xFFFFFFFF when the handle is not a channel.
uint32_t SoundChannelGetPosition(SoundHandle channel);
// The byte position that will be heard aheadMs from now (a frame drawn now for
// the moment it reaches the screen): as the position, read at that moment. Held
// at a seek's target until its sound will be heard, like the position; its
// readings never go back between seeks either, apart from the position's.
uint32_t SoundChannelGetPositionAhead(SoundHandle channel, uint32_t aheadMs);
uint32_t SoundChannelGetLength(SoundHandle channel);  // bytes, 0xFFFFFFFF on failure
bool SoundMusicSetAmplify(SoundHandle channel, uint32_t amount);
// Any pointer may be null.
bool SoundChannelGetAttributes(SoundHandle channel, int32_t* rate, int32_t* volume, int32_t* pan);
// rate 0 keeps the rate, volume kSoundKeep and pan kSoundKeepPan keep those.
bool SoundChannelSetAttributes(SoundHandle channel, int32_t rate, int32_t volume, int32_t pan);
// Slides the global volumes (-1 keeps one) to the given values over `milliseconds`.
bool SoundSlideVolume(int music, int sample, int stream, uint32_t milliseconds);
bool SoundIsSliding();
