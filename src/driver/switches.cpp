/*
 * Turns command-line arguments into small values for the caller to act on; its only side effect is
 * printing. FindInfoRequest scans the arguments for an exact information request, and PrintInfo
 * prints the text that belongs to it. ParseSwitch takes one argument at a time and goes by its
 * second character. It would report "--help" as an error, because that character is a dash, so the
 * scan has to come first.
 */
#include "driver/switches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    // At least two characters exist here, so argument + 2 is at worst the terminator: "-v" alone
    // gives 0, and "-v250" ends up as 100.
    case 'V': case 'v': {
      // Leading white space and a sign accepted, reading stops at the first
      // non-digit, no digits give 0; out-of-range numbers saturate before the limit.
      long volume = std::strtol(argument + 2, nullptr, 10);
      // Limiting the long before it is narrowed to int keeps a huge number from turning into an
      // unrelated volume.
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

InfoRequest FindInfoRequest(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return InfoRequest::kHelp;
    if (std::strcmp(argv[i], "--version") == 0) return InfoRequest::kVersion;
  }
  return InfoRequest::kNone;
}

void PrintInfo(InfoRequest request) {
  if (request == InfoRequest::kVersion) {
    std::printf("quorvelle %s\n", QUORVELLE_VERSION);
    return;
  }
  if (request != InfoRequest::kHelp) return;
  std::printf(
      "Usage: quorvelle [SWITCH]...\n"
      "A self-running audiovisual show. Run it in the folder that holds \"stash.pak\" and\n"
      "\"zu-bopp.mp3\" (quorvelle-show plays the installed show).\n"
      "\n"
      "Only the second character of a switch counts: -w, /w and xw are the same.\n"
      "  -d         full screen (the default)\n"
      "  -w         in a window\n"
      "  -vNN       volume NN, 0 to 100\n"
      "  --help     show this text and exit\n"
      "  --version  show the version and exit\n"
      "\n"
      "Keys: , and . 5 s back and on, k and l 30 s, r restart, s screenshot to\n"
      "\"dream.tga\", Enter print the position, Esc or q quit.\n"
      "\n"
      "Environment: QUORVELLE_CPU=plain|sse2|avx2|avx512 caps the vector code the\n"
      "drawing uses (plain: none); QUORVELLE_VSYNC=0 turns the pacing off.\n");
}
