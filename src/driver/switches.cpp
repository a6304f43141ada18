#include "driver/switches.h"

#include <cstdio>
#include <cstdlib>

SwitchEffect ParseSwitch(const char* argument) {
  SwitchEffect effect;
  if (argument[0] == '\0' || argument[1] == '\0') return effect;  // too short: ignored
  switch (static_cast<signed char>(argument[1])) {
    case 'D': case 'd':
      std::printf("starting with ddraw screen\n");
      effect.kind = SwitchEffect::kFullScreen;
      break;
    case 'W': case 'w':
      std::printf("starting in windowed mode\n");
      effect.kind = SwitchEffect::kWindowed;
      break;
    case 'V': case 'v': {
      // Leading white space and a sign accepted, reading stops at the first
      // non-digit, no digits give 0; out-of-range numbers saturate before the limit.
      long volume = std::strtol(argument + 2, nullptr, 10);
      if (volume < 0) volume = 0;
      if (volume > 100) volume = 100;
      effect.kind = SwitchEffect::kVolume;
      effect.volume = int(volume);
      std::printf("setting volume to %i\n", effect.volume);
      break;
    }
    default:
      std::printf("Errornous parameter '%s'\n", argument);
      effect.kind = SwitchEffect::kError;
      break;
  }
  return effect;
}
