// The sound server's latency report; see output_latency.h.
#include "music/output_latency.h"

#include <cstring>

#ifdef QUORVELLE_HAVE_PULSE
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

namespace {

// One libpulse context on a mainloop thread of its own. Everything but
// Nanoseconds runs on that thread, or on the owner's while the thread is stopped.
class PulseLatency final : public OutputLatency {
 public:
  PulseLatency() : pid_(long(getpid())) {}

  // Stopping the thread first means no callback can run during the teardown, so no lock is taken.
  // The loop goes last because the timer and context were made from its API. Each handle is tested
  // because Connect may have failed partway.
  ~PulseLatency() override {
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (timer_) pa_threaded_mainloop_get_api(loop_)->time_free(timer_);
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
  }

  // True means the connection is under way, not that the server is ready; StateChanged learns that
  // later. The callback is set before connecting and the thread starts last, so no state change is
  // missed. After a failure the destructor releases what was made.
  bool Connect() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "quorvelle output latency");
    if (!context_) return false;
    pa_context_set_state_callback(context_, StateChanged, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    return pa_threaded_mainloop_start(loop_) == 0;
  }

  int64_t Nanoseconds() const override { return ns_.load(std::memory_order_relaxed); }

 private:
  static void StateChanged(pa_context* context, void* self) {
    auto* me = static_cast<PulseLatency*>(self);
    // The timer is created once, due at once, because requests can only be sent on a ready
    // context.
    if (pa_context_get_state(context) == PA_CONTEXT_READY && !me->timer_)
      me->timer_ = pa_context_rttime_new(context, pa_rtclock_now(), Tick, me);
  }

  static void Tick(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* self) {
    auto* me = static_cast<PulseLatency*>(self);
    // The unref drops only our reference; the request still runs and calls SinkInput for each
    // stream.
    if (pa_operation* op = pa_context_get_sink_input_info_list(me->context_, SinkInput, me))
      pa_operation_unref(op);
    // A time event fires once, so each tick sets the next one.
    pa_context_rttime_restart(me->context_, event,
                              pa_rtclock_now() + pa_usec_t(kOutputLatencyPollMs) * PA_USEC_PER_MSEC);
  }

  // Each stream playing on the server; ours is the one of this process (SDL's).
  static void SinkInput(pa_context*, const pa_sink_input_info* info, int last, void* self) {
    if (last || !info) return;
    auto* me = static_cast<PulseLatency*>(self);
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid || std::strtol(pid, nullptr, 10) != me->pid_) return;
    // Microseconds become nanoseconds: 20000 in the buffer plus 30000 in the sink give 50000000.
    me->samples_[me->next_] = int64_t(info->buffer_usec + info->sink_usec) * 1000;
    me->next_ = (me->next_ + 1) % kOutputLatencySamples;
    if (me->count_ < kOutputLatencySamples) ++me->count_;
    int64_t sum = 0;
    // Until the ring is full only the filled slots count: answers of 40, 50 and 60 ms average 50.
    // The ninth answer overwrites the first.
    for (int i = 0; i < me->count_; ++i) sum += me->samples_[i];
    me->ns_.store(sum / me->count_, std::memory_order_relaxed);
  }

  const long pid_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* timer_ = nullptr;
  int64_t samples_[kOutputLatencySamples] = {};
  int count_ = 0, next_ = 0;
  std::atomic<int64_t> ns_{-1};
};

}  // namespace

// Runs its own loop on the calling thread, so the callback can write to the answer on this stack
// only while the loop is iterated here. A timeout or failed connection leaves hasSink false.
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
      // A failed or ended connection stops the wait before the deadline.
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      if (state == PA_CONTEXT_READY && !asked) {
        asked = true;
        auto onInfo = [](pa_context*, const pa_server_info* info, void* data) {
          auto* a = static_cast<Answer*>(data);
          a->hasSink = info && info->default_sink_name && *info->default_sink_name;
          // Set even when info is null, so a refused request ends the wait too.
          a->done = true;
        };
        if (pa_operation* op = pa_context_get_server_info(context, onInfo, &answer)) pa_operation_unref(op);
      }
      // Iterating without blocking lets the loop recheck the deadline; the 1 ms sleep avoids
      // spinning when nothing was dispatched.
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

OutputLatency* OutputLatency::Start(const char* driver) {
  if (!driver || std::strcmp(driver, "pulseaudio") != 0) return nullptr;
  auto* probe = new PulseLatency();
  // The caller may get an object that has no figure yet, and must be ready for -1 from
  // Nanoseconds.
  if (probe->Connect()) return probe;
  delete probe;
  return nullptr;
}

#else

// Without libpulse both functions answer as they do above for a driver other than "pulseaudio".
bool SoundServerOffersOutput(const char*) { return true; }
OutputLatency* OutputLatency::Start(const char*) { return nullptr; }

#endif
