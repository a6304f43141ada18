// The sound output on PulseAudio; see pulse_output.h.
#include "music/pulse_output.h"

#include <cstring>

#ifdef QUORVELLE_HAVE_PULSE
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/constants.h"

namespace {

constexpr int kFrameBytes = 4;  // 16-bit stereo

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One context and one playback stream on a mainloop thread of their own.
// Everything but Alive runs on that thread, or on the owner's under its lock.
class PulseStream final : public PulseOutput {
 public:
  PulseStream(PulseMixProc mix, PulseThreadProc onThread) : mix_(mix), onThread_(onThread) {}

  ~PulseStream() override {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (topUp_) pa_threaded_mainloop_get_api(loop_)->time_free(topUp_);
    if (stream_) pa_stream_disconnect(stream_);
    if (context_) pa_context_disconnect(context_);
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    if (stream_) pa_stream_unref(stream_);
    if (context_) pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
  }

  bool Open(int bufferFrames, std::string* why) {
    targetFrames_ = bufferFrames;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return Refuse(why, "no libpulse main loop");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "quorvelle");
    if (!context_) return Refuse(why, "no libpulse context");
    pa_context_set_state_callback(context_, ContextChanged, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return Refuse(why, pa_strerror(pa_context_errno(context_)));
    if (pa_threaded_mainloop_start(loop_) != 0) return Refuse(why, "the libpulse thread did not start");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPulseOpenTimeoutMs);
    pa_threaded_mainloop_lock(loop_);
    const bool connected = WaitFor([this] { return pa_context_get_state(context_); }, deadline);
    if (!connected) {
      const int error = pa_context_errno(context_);
      pa_threaded_mainloop_unlock(loop_);
      return Refuse(why, error ? pa_strerror(error) : "the sound server did not answer");
    }
    const pa_sample_spec spec{PA_SAMPLE_S16NE, uint32_t(kSampleRate), 2};
    stream_ = pa_stream_new(context_, "quorvelle music", &spec, nullptr);
    if (!stream_) {
      pa_threaded_mainloop_unlock(loop_);
      return Refuse(why, pa_strerror(pa_context_errno(context_)));
    }
    pa_stream_set_state_callback(stream_, StreamChanged, this);
    pa_stream_set_write_callback(stream_, Requested, this);
    pa_stream_set_latency_update_callback(stream_, Reported, this);
    // tlength is the whole latency (ADJUST_LATENCY); the rest the server chooses.
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(bufferFrames * kFrameBytes);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY |
                                         PA_STREAM_START_CORKED);
    bool ready = pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) == 0 &&
                 WaitFor([this] { return StreamState(); }, deadline);
    std::string error = ready ? "" : pa_strerror(pa_context_errno(context_));
    if (ready) {
      const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_);
      bufferFrames_ = granted ? int(granted->tlength / kFrameBytes) : bufferFrames;
      alive_.store(true, std::memory_order_release);
      topUp_ = pa_context_rttime_new(context_, pa_rtclock_now() + TopUpPeriodUs(), TopUpTick, this);
    }
    pa_threaded_mainloop_unlock(loop_);
    return ready || Refuse(why, error);
  }

  bool Start() override {
    pa_threaded_mainloop_lock(loop_);
    started_ = true;
    if (alive_.load(std::memory_order_acquire)) {
      Fill(std::max(pa_stream_writable_size(stream_), Missing()));
      Forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
    }
    pa_threaded_mainloop_unlock(loop_);
    return alive_.load(std::memory_order_acquire);
  }

  bool Alive() const override { return alive_.load(std::memory_order_acquire); }
  int BufferFrames() const override { return bufferFrames_; }

 private:
  static bool Refuse(std::string* why, const std::string& reason) {
    *why = "PulseAudio: " + reason;
    return false;
  }
  static void Forget(pa_operation* op) {
    if (op) pa_operation_unref(op);
  }

  // The stream's state in the context's terms (both READY, FAILED, TERMINATED).
  pa_context_state_t StreamState() const {
    switch (pa_stream_get_state(stream_)) {
      case PA_STREAM_READY: return PA_CONTEXT_READY;
      case PA_STREAM_FAILED: return PA_CONTEXT_FAILED;
      case PA_STREAM_TERMINATED: return PA_CONTEXT_TERMINATED;
      default: return PA_CONTEXT_CONNECTING;
    }
  }

  // Under the loop's lock: waits (the loop thread signals each change) until
  // `state` is ready (true), has failed, or the deadline passed (false).
  template <typename State>
  bool WaitFor(State state, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const pa_context_state_t now = state();
      if (now == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(now) || std::chrono::steady_clock::now() >= deadline) return false;
      // No timed wait in libpulse: look again every millisecond.
      pa_threaded_mainloop_unlock(loop_);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      pa_threaded_mainloop_lock(loop_);
    }
  }

  static void ContextChanged(pa_context* context, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) me->alive_.store(false, std::memory_order_release);
  }
  static void StreamChanged(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) me->alive_.store(false, std::memory_order_release);
  }
  static void Requested(pa_stream*, size_t bytes, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    if (!me->onThreadDone_) {
      me->onThreadDone_ = true;
      if (me->onThread_) me->onThread_();
    }
    if (me->started_) me->Fill(std::max(bytes, me->Missing()));
  }
  // The server asks for sound only while less than the buffer it granted is
  // queued. PULSE_LATENCY_MSEC, or a server that caps its buffers, may grant far
  // less than ours; a stall longer than what is queued is then heard as a gap (on
  // a virtual machine stalled from outside for 100 ms at a time, a 25 ms buffer
  // dropped out every few seconds). So the stream keeps our own buffer's worth
  // written ahead whatever was granted, topped up every quarter of it: the server
  // holds more than it asked for, and the heard frame still follows its reports.
  static void TopUpTick(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    if (me->started_ && me->alive_.load(std::memory_order_acquire)) {
      if (const size_t missing = me->Missing()) me->Fill(missing);
    }
    pa_context_rttime_restart(me->context_, event, pa_rtclock_now() + me->TopUpPeriodUs());
  }
  pa_usec_t TopUpPeriodUs() const { return pa_usec_t(targetFrames_) * 1000000 / kSampleRate / 4; }
  // The bytes our buffer lacks: the frames written but not heard yet, against it
  // (before the first report, everything written).
  size_t Missing() const {
    int64_t heard = 0;
    const int64_t queued = HeardFrame(SteadyNs(), &heard) ? written_ - std::min(heard, written_) : written_;
    return queued < targetFrames_ ? size_t(targetFrames_ - queued) * kFrameBytes : 0;
  }
  // A timing report from the server: at the moment it was made (the server's
  // wall clock), the stream's read index and the sink's latency, and whether the
  // stream was playing. The frame heard then is the read index less what the sink
  // holds; it moves on at the output rate while the stream plays, and while it
  // waits (an underrun) only until the sink has played what it read.
  static void Reported(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    if (!info || info->read_index_corrupt) return;
    const int64_t wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
    const int64_t madeNs = int64_t(info->timestamp.tv_sec) * 1000000000 + int64_t(info->timestamp.tv_usec) * 1000;
    const int64_t readFrame = info->read_index / kFrameBytes;
    me->report_.Write(SteadyNs() - (wallNs - madeNs),
                      readFrame - int64_t(info->sink_usec) * kSampleRate / 1000000, readFrame,
                      info->playing != 0);
  }

  bool HeardFrame(int64_t nowNs, int64_t* frame) const override {
    int64_t atNs, heard, read;
    bool playing;
    if (!report_.Read(&atNs, &heard, &read, &playing)) return false;
    const int64_t since = nowNs > atNs ? (nowNs - atNs) * kSampleRate / 1000000000 : 0;
    *frame = heard + since;
    if (!playing && *frame > read) *frame = read;
    return true;
  }

  // Hands `bytes` of mixed sound to the server (loop thread, or under its lock).
  void Fill(size_t bytes) {
    // The delay of the first frame written now: all written before it that is
    // not heard yet. Until the server's first report, nothing has played.
    int64_t heard = 0;
    int64_t delay = written_;
    if (HeardFrame(SteadyNs(), &heard)) delay = written_ > heard ? written_ - heard : 0;
    while (bytes >= size_t(kFrameBytes)) {
      void* data = nullptr;
      size_t size = bytes;
      if (pa_stream_begin_write(stream_, &data, &size) < 0 || !data) return;
      size -= size % kFrameBytes;
      if (size == 0) {
        pa_stream_cancel_write(stream_);
        return;
      }
      const int frames = int(size / kFrameBytes);
      mix_(static_cast<int16_t*>(data), frames, uint32_t(delay), written_);
      if (pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      written_ += frames;
      delay += frames;
      bytes -= size;
    }
    // A fresh report for the next fill (Reported takes it).
    Forget(pa_stream_update_timing_info(stream_, nullptr, nullptr));
  }

  const PulseMixProc mix_;
  const PulseThreadProc onThread_;
  bool onThreadDone_ = false;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool started_ = false;
  int64_t written_ = 0;       // frames
  int targetFrames_ = 0;      // our buffer: frames kept written ahead of the frame heard
  pa_time_event* topUp_ = nullptr;
  // The last report, written on the loop thread and read on any: a sequence
  // lock whose writer never waits and whose reader retries only if it overlapped
  // a write.
  struct Report {
    std::atomic<uint32_t> sequence{0};
    std::atomic<int64_t> atNs{0};   // steady clock
    std::atomic<int64_t> heard{0};  // output frame heard then
    std::atomic<int64_t> read{0};   // the read index, in frames
    std::atomic<bool> playing{false};
    std::atomic<bool> valid{false};

    void Write(int64_t newAtNs, int64_t newHeard, int64_t newRead, bool newPlaying) {
      const uint32_t s = sequence.load(std::memory_order_relaxed);
      sequence.store(s + 1, std::memory_order_relaxed);
      atNs.store(newAtNs, std::memory_order_release);
      heard.store(newHeard, std::memory_order_release);
      read.store(newRead, std::memory_order_release);
      playing.store(newPlaying, std::memory_order_release);
      valid.store(true, std::memory_order_release);
      sequence.store(s + 2, std::memory_order_release);
    }
    bool Read(int64_t* outAtNs, int64_t* outHeard, int64_t* outRead, bool* outPlaying) const {
      for (;;) {
        const uint32_t s = sequence.load(std::memory_order_acquire);
        const bool isValid = valid.load(std::memory_order_acquire);
        *outAtNs = atNs.load(std::memory_order_acquire);
        *outHeard = heard.load(std::memory_order_acquire);
        *outRead = read.load(std::memory_order_acquire);
        *outPlaying = playing.load(std::memory_order_acquire);
        if (!(s & 1) && sequence.load(std::memory_order_relaxed) == s) return isValid;
      }
    }
  } report_;
  int bufferFrames_ = 0;
  std::atomic<bool> alive_{false};
};

}  // namespace

bool SoundServerOffersOutput(const char* driver) {
  if (!driver || std::strcmp(driver, "pulseaudio") != 0) return true;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return false;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "quorvelle output probe");
  struct Answer {
    bool done = false;
    bool hasSink = false;
  } answer;
  bool asked = false;
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSoundServerProbeMs);
    while (!answer.done && std::chrono::steady_clock::now() < deadline) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      if (state == PA_CONTEXT_READY && !asked) {
        asked = true;
        auto onInfo = [](pa_context*, const pa_server_info* info, void* data) {
          auto* a = static_cast<Answer*>(data);
          a->hasSink = info && info->default_sink_name && *info->default_sink_name;
          a->done = true;
        };
        if (pa_operation* op = pa_context_get_server_info(context, onInfo, &answer)) pa_operation_unref(op);
      }
      if (pa_mainloop_iterate(loop, 0, nullptr) == 0) usleep(1000);
    }
  }
  if (context) {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_mainloop_free(loop);
  return answer.hasSink;
}

PulseOutput* PulseOutput::Open(int bufferFrames, PulseMixProc mix, PulseThreadProc onThread,
                               std::string* why) {
  auto* output = new PulseStream(mix, onThread);
  if (output->Open(bufferFrames, why)) return output;
  delete output;
  return nullptr;
}

#else

bool SoundServerOffersOutput(const char*) { return true; }
PulseOutput* PulseOutput::Open(int, PulseMixProc, PulseThreadProc, std::string* why) {
  *why = "PulseAudio: not built in";
  return nullptr;
}

#endif
