// Paces the presents of the main loop to the display.
//
// Where presents wait for the display's vertical blank, that is the pacing, and
// nothing more is done: but a display that says it waits and lets presents through
// faster than its refresh (a hidden window, a driver that ignores the request) is
// caught by measuring each run of kSyncCheckPresents presents, and from then on the
// pacer sleeps. Sleeping holds each pass to its slot on a fixed grid of refresh
// periods (60 Hz when the display does not say), so the rate is exact on average;
// a pass that overruns its slot by more than a whole period restarts the grid from
// now rather than hurrying to catch up. Off (QUORVELLE_VSYNC=0), passes run as fast
// as they can, for measurements.
//
// Pure arithmetic over a millisecond clock: the display module feeds it the
// backend's clock and sleeps with the backend's delay.
#pragma once
#include <cstdint>

constexpr int kDefaultRefreshHz = 60;
constexpr int kSyncCheckPresents = 30;
// A run of presents that waited for the display takes its refresh periods; one
// that took less than this share of them did not wait.
constexpr double kSyncShortfall = 0.75;
// The environment variable that turns pacing off when it is "0".
constexpr const char* kVsyncVariable = "QUORVELLE_VSYNC";

enum class PacingMode : int { kOff = 0, kDisplayWaits = 1, kSleep = 2 };

class FramePacer {
 public:
  // refreshHz 0 or less: the display does not say (kDefaultRefreshHz).
  void Start(PacingMode mode, int refreshHz, uint32_t nowMs);
  // After a present at nowMs: milliseconds to sleep before the next pass.
  uint32_t AfterPresent(uint32_t nowMs);
  PacingMode mode() const { return mode_; }
  double periodMs() const { return periodMs_; }

 private:
  PacingMode mode_ = PacingMode::kOff;
  double periodMs_ = 1000.0 / kDefaultRefreshHz;
  double nextMs_ = 0;        // kSleep: the next slot on the grid
  uint32_t runStartMs_ = 0;  // kDisplayWaits: the present that began the measured run
  int runPresents_ = 0;
};
