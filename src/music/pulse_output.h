// The sound output on PulseAudio (and PipeWire's Pulse interface): a playback
// stream of our own on the sound server, so that the server's own timing of that
// stream says when each frame we hand over is heard.
//
// The server asks for sound as its buffer for the stream drains; the mixer then
// fills what it asked for, and each fill asks the server for a timing report. A
// report states, for the moment the server made it (its wall clock), the stream's
// read index, how long the sink takes to play what it has read, and whether the
// stream was playing: the frame heard then is the read index less the sink's
// latency, and from there it moves on at the output rate (while the stream waits
// for sound after an underrun, only until the sink has played what it read).
// Just before each fill, the frames written so far less the frame heard now is
// the delay of the first frame written, and HeardFrame names the frame heard at
// any moment: a buffer of any size is followed as it drains and refills, not as
// an average. The reports are used as they are, not
// through libpulse's smoothed interpolation, whose rate estimate drifts by a per
// cent or two when the server answers late (measured on a loaded machine).
//
// The stream asks for a total latency (the stream's buffer and the sink's own
// together) of the buffer size it is opened with; PULSE_LATENCY_MSEC, libpulse's
// own variable, overrides what it asks. Whatever the server grants, the stream
// keeps that buffer size written ahead of the frame heard (topped up on a timer
// where the server asks for less), so a server run with small buffers does not
// make it drop out. The sound is 44.1 kHz 16-bit stereo, as the mixer makes it.
//
// Threads: the stream runs on a libpulse mainloop thread of its own, which calls
// the mixer; the owner's calls take that thread's lock.
#pragma once
#include <cstdint>
#include <string>

// Whether the sound server behind SDL's driver `driver` offers an output now: for
// "pulseaudio", the server answers within kSoundServerProbeMs and names a default
// sink (SDL's own start-up cannot take a server without one); any other driver is
// taken to offer one (SDL finds out when it opens the device).
constexpr int kSoundServerProbeMs = 300;
bool SoundServerOffersOutput(const char* driver);

// How long opening a stream may take (connecting, then the server's answer).
constexpr int kPulseOpenTimeoutMs = 2000;

// Fills `frames` stereo frames at `out`; `delayFrames` is how many output frames
// pass between handing the first of them over and its being heard, and
// `firstFrame` is that frame's number on the stream (frames written before it).
using PulseMixProc = void (*)(int16_t* out, int frames, uint32_t delayFrames, int64_t firstFrame);
// Called once on the stream's thread, before the server's first request is met
// there (to give that thread the priority of an audio thread).
using PulseThreadProc = void (*)();

class PulseOutput {
 public:
  // Connects to the server and opens a playback stream on its default sink,
  // silent until Start; nullptr with the reason in *why when there is no server,
  // no sink, or libpulse was not there at build time.
  static PulseOutput* Open(int bufferFrames, PulseMixProc mix, PulseThreadProc onThread, std::string* why);
  virtual ~PulseOutput() = default;
  // The mixer fills the stream from now on; false when the stream is gone.
  virtual bool Start() = 0;
  // False once the server, or the stream on it, has gone away (any thread).
  virtual bool Alive() const = 0;
  // The stream's part of the latency the server granted, in frames.
  virtual int BufferFrames() const = 0;
  // The number of the frame heard at steady-clock time nowNs, from the last
  // report (so it follows each report, not only each fill); false before the
  // first. Any thread.
  virtual bool HeardFrame(int64_t nowNs, int64_t* frame) const = 0;
};
