#include "display/pacing.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kDefaultPeriodMs = 1000.0 / kDefaultRefreshHz;
constexpr double kShortestPeriodMs = 1000.0 / kMaxRefreshHz;  // 2 ms
}  // namespace

void FramePacer::Start(PacingMode mode, int refreshHz, uint32_t nowMs) {
  mode_ = mode;
  reported_ = refreshHz > 0;
  periodMs_ = reported_ ? 1000.0 / refreshHz : 0.0;
  sleepPeriodMs_ = reported_ ? periodMs_ : kDefaultPeriodMs;
  nextMs_ = double(nowMs);
  runStartMs_ = nowMs;
  runPresents_ = 0;
  presented_ = false;
  passes_ = 0;
  passMs_ = 0;
}

void FramePacer::BeginSleeping(uint32_t nowMs) {
  mode_ = PacingMode::kSleep;
  sleepPeriodMs_ = periodMs_ > 0 ? periodMs_ : kDefaultPeriodMs;
  nextMs_ = double(nowMs);
}

uint32_t FramePacer::AfterPresent(uint32_t nowMs) {
  const double at = double(nowMs);
  if (presented_) {
    // A pass longer than kMaxLeadMs (the show's loading, a hidden window's gap)
    // says nothing of the next present: it would hold the lead at the limit for
    // dozens of passes while the smoothing forgets it.
    const double pass = std::max(0.0, at - passStartMs_);
    if (pass <= kMaxLeadMs) passMs_ = passes_++ == 0 ? pass : passMs_ + (pass - passMs_) * kPassSmoothing;
  }
  presented_ = true;
  lastPresentMs_ = at;
  const uint32_t sleepMs = SleepAfter(nowMs);
  passStartMs_ = at + sleepMs;
  return sleepMs;
}

double FramePacer::LeadMs(uint32_t nowMs) const {
  if (!presented_) return 0;
  const double now = double(nowMs);
  if (mode_ == PacingMode::kDisplayWaits && periodMs_ > 0) {
    // The last present returned at a blank (its wait is part of the pass time
    // here, so that says nothing of the drawing): the frame drawn now goes out
    // at the next blank.
    if (now < lastPresentMs_ || now - lastPresentMs_ > kMaxLeadMs) return 0;  // no recent blank known
    double blank = lastPresentMs_ + periodMs_;
    while (blank < now) blank += periodMs_;
    return blank - now;
  }
  return std::min(passMs_, kMaxLeadMs);
}

uint32_t FramePacer::SleepAfter(uint32_t nowMs) {
  switch (mode_) {
    case PacingMode::kOff:
      return 0;
    case PacingMode::kDisplayWaits: {
      if (++runPresents_ < kSyncCheckPresents) return 0;
      const double runMs = double(nowMs - runStartMs_);
      const bool waited = reported_ ? runMs >= kSyncShortfall * kSyncCheckPresents * periodMs_
                                    : runMs >= kSyncCheckPresents * kShortestPeriodMs;
      if (waited) {
        // The shortest run is the nearest to the display's own period (a slow pass
        // makes its run longer, never shorter).
        const double average = runMs / kSyncCheckPresents;
        if (!reported_ && (periodMs_ == 0 || average < periodMs_)) periodMs_ = average;
        runStartMs_ = nowMs;  // measure the next run
        runPresents_ = 0;
        return 0;
      }
      BeginSleeping(nowMs);  // it did not: sleep from here on
      [[fallthrough]];
    }
    case PacingMode::kSleep: {
      const double slot = nextMs_ + sleepPeriodMs_;
      const double ahead = slot - double(nowMs);
      // More than a period late (a slow pass), or further ahead than a period can
      // be (the 32-bit clock wrapped): a new grid from now.
      if (ahead < -sleepPeriodMs_ || ahead > sleepPeriodMs_) {
        nextMs_ = double(nowMs);
        return 0;
      }
      nextMs_ = slot;
      return ahead > 0 ? uint32_t(std::ceil(ahead)) : 0;
    }
  }
  return 0;
}
