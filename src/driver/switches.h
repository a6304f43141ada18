// Command-line switches of the player. Only the second character of an argument
// counts: d/D full screen, w/W window, v/V followed by a volume 0..100. Two whole
// arguments are read before that rule, because users type them: "--help" and
// "--version" print the usage or the version and end the program (exit 0).
#pragma once

struct SwitchEffect {
  enum Kind { kNone, kFullScreen, kWindowed, kVolume, kError } kind = kNone;
  int volume = 0;  // for kVolume, already limited to 0..100
};

// Reads one argument and prints its message ("starting with ddraw screen", ...).
SwitchEffect ParseSwitch(const char* argument);

// The first "--help" or "--version" among the arguments after the program name
// (the whole argument, exactly), or kNone.
enum class InfoRequest { kNone, kHelp, kVersion };
InfoRequest FindInfoRequest(int argc, char** argv);
// Prints the usage ("Usage: quorvelle ...") or the version ("quorvelle X.Y.Z") on
// standard output.
void PrintInfo(InfoRequest request);
