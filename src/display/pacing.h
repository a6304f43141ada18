// Paces the presents of the main loop to the display.
//
// Where presents wait for the display's vertical blank, that is the pacing, and
// nothing more is done: but a display that says it waits and lets presents through
// faster than its refresh (a hidden window, a driver that ignores the request) is
// caught by measuring each run of kSyncCheckPresents presents, and from then on the
// pacer sleeps.
//
// A display that reports its refresh rate is held to it: a run that took less than
// kSyncShortfall of its periods did not wait. One that does not report it (or
// reports 0) is measured instead: a run of waiting presents takes the display's own
// period per present, so the shortest run average seen is its period, whatever the
// rate (60, 120, 144, 240 Hz...); only a run faster than any display refreshes
// (kMaxRefreshHz) did not wait. Assuming 60 Hz there would catch every faster
// display as not waiting and hold it to 60 Hz on top of its own waits (judder).
//
// Sleeping holds each pass to its slot on a fixed grid of refresh periods (the
// reported one, else the one measured, else kDefaultRefreshHz), so the rate is
// exact on average; a pass that overruns its slot by more than a whole period
// restarts the grid from now rather than hurrying to catch up. Off
// (QUORVELLE_VSYNC=0), passes run as fast as they can, for measurements.
//
// The pass draws the music for the moment its frame reaches the screen, not for
// the moment it starts: LeadMs says how far ahead that is. Where presents wait for
// the display, the next refresh after the last present;
// elsewhere the present shows the frame at once, so the pass's own drawing time
// (the time from the end of a sleep to the present, smoothed by kPassSmoothing).
//
// Pure arithmetic over a millisecond clock: the display module feeds it the
// backend's clock and sleeps with the backend's delay.
#pragma once
#include <cstdint>

constexpr int kDefaultRefreshHz = 60;
// Faster than any display refreshes: a run of presents at a higher rate did not wait.
constexpr int kMaxRefreshHz = 500;
constexpr int kSyncCheckPresents = 30;
// A run of presents that waited for a display of known rate takes its refresh
// periods; one that took less than this share of them did not wait.
constexpr double kSyncShortfall = 0.75;
// Share of each new pass time taken into the smoothed one (LeadMs).
constexpr double kPassSmoothing = 0.1;
// The furthest ahead a pass draws: a pass or a gap longer than this says nothing
// of the next present.
constexpr double kMaxLeadMs = 100;
// The environment variable that turns pacing off when it is "0".
constexpr const char* kVsyncVariable = "QUORVELLE_VSYNC";

enum class PacingMode : int { kOff = 0, kDisplayWaits = 1, kSleep = 2 };

class FramePacer {
 public:
  // refreshHz 0 or less: the display does not say (its period is measured).
  void Start(PacingMode mode, int refreshHz, uint32_t nowMs);
  // After a present at nowMs: milliseconds to sleep before the next pass.
  uint32_t AfterPresent(uint32_t nowMs);
  PacingMode mode() const { return mode_; }
  // The refresh period: the reported one; else the one measured so far (0 before a
  // run of waiting presents has been measured).
  double periodMs() const { return periodMs_; }
  bool rateReported() const { return reported_; }
  // From nowMs, the start of a pass, until the frame it draws is expected on the
  // screen (see above); 0 before the first present.
  double LeadMs(uint32_t nowMs) const;

 private:
  uint32_t SleepAfter(uint32_t nowMs);
  // The display did not wait: sleep from nowMs on, on the grid of the period known.
  void BeginSleeping(uint32_t nowMs);

  PacingMode mode_ = PacingMode::kOff;
  bool reported_ = false;
  double periodMs_ = 0;      // see periodMs()
  double sleepPeriodMs_ = 0; // kSleep: the grid's period
  double nextMs_ = 0;        // kSleep: the next slot on the grid
  uint32_t runStartMs_ = 0;  // kDisplayWaits: the present that began the measured run
  int runPresents_ = 0;
  bool presented_ = false;
  int passes_ = 0;            // pass times measured
  double lastPresentMs_ = 0;  // when the last present returned
  double passStartMs_ = 0;    // when the pass after it was due to start
  double passMs_ = 0;         // smoothed time from a pass's start to its present
};
