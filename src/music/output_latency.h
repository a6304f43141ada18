// How long sound handed to SDL takes to be heard, as the sound server reports it.
//
// On PulseAudio (and PipeWire's Pulse interface) SDL hands each buffer to a
// stream in the server, which holds it with earlier sound until the device plays
// it. The server knows both parts: the stream's buffer latency and the latency of
// the sink it plays on. A thread of libpulse asks the server for them every
// kOutputLatencyPollMs and keeps the mean of the last kOutputLatencySamples answers
// (the buffer level saws up and down by SDL's write size between answers). Where
// no server reports (another SDL driver, no server, no libpulse at build time)
// there is no figure and the sound layer counts SDL's buffer alone.
#pragma once
#include <cstdint>

constexpr int kOutputLatencyPollMs = 100;
constexpr int kOutputLatencySamples = 8;

// Whether the sound server behind SDL's driver `driver` offers an output now: for
// "pulseaudio", the server answers within kSoundServerProbeMs and names a default
// sink (SDL's own start-up cannot take a server without one); any other driver is
// taken to offer one (SDL finds out when it opens the device).
constexpr int kSoundServerProbeMs = 300;
bool SoundServerOffersOutput(const char* driver);

class OutputLatency {
 public:
  // Starts asking when SDL's current audio driver is `driver` "pulseaudio" and the
  // server answers; nullptr otherwise. The caller owns the result.
  static OutputLatency* Start(const char* driver);
  virtual ~OutputLatency() = default;
  // The latest mean in nanoseconds, -1 until the server has answered; any thread.
  virtual int64_t Nanoseconds() const = 0;
};
