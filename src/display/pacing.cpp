#include "display/pacing.h"

#include <cmath>

void FramePacer::Start(PacingMode mode, int refreshHz, uint32_t nowMs) {
  mode_ = mode;
  periodMs_ = 1000.0 / (refreshHz > 0 ? refreshHz : kDefaultRefreshHz);
  nextMs_ = double(nowMs);
  runStartMs_ = nowMs;
  runPresents_ = 0;
}

uint32_t FramePacer::AfterPresent(uint32_t nowMs) {
  switch (mode_) {
    case PacingMode::kOff:
      return 0;
    case PacingMode::kDisplayWaits:
      if (++runPresents_ < kSyncCheckPresents) return 0;
      if (double(nowMs - runStartMs_) >= kSyncShortfall * kSyncCheckPresents * periodMs_) {
        runStartMs_ = nowMs;  // the display waited: measure the next run
        runPresents_ = 0;
        return 0;
      }
      mode_ = PacingMode::kSleep;  // it did not: sleep from here on
      nextMs_ = double(nowMs);
      [[fallthrough]];
    case PacingMode::kSleep: {
      const double slot = nextMs_ + periodMs_;
      const double ahead = slot - double(nowMs);
      // More than a period late (a slow pass), or further ahead than a period can
      // be (the 32-bit clock wrapped): a new grid from now.
      if (ahead < -periodMs_ || ahead > periodMs_) {
        nextMs_ = double(nowMs);
        return 0;
      }
      nextMs_ = slot;
      return ahead > 0 ? uint32_t(std::ceil(ahead)) : 0;
    }
  }
  return 0;
}
