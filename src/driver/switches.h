// Command-line switches of the player. Only the second character of an argument
// counts: d/D full screen, w/W window, v/V followed by a volume 0..100.
#pragma once

struct SwitchEffect {
  enum Kind { kNone, kFullScreen, kWindowed, kVolume, kError } kind = kNone;
  int volume = 0;  // for kVolume, already limited to 0..100
};

// Reads one argument and prints its message ("starting with ddraw screen", ...).
SwitchEffect ParseSwitch(const char* argument);
