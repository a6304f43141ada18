// The default show's builder: renders every asset the driver loads, packs them into
// "stash.pak", and synthesises and encodes "zu-bopp.mp3". Prints one progress line
// per asset on stdout. The soundtrack is made on a second thread while the clips
// render; each job writes only its own outputs, so the bytes do not depend on timing.
#pragma once
#include <string>

namespace show {

constexpr int kClipQuality = 50;      // clip encoder quality: about 7 MB of clips, no visible loss at 4x
constexpr int kPictureQuality = 90;   // JPEG quality of the stills
constexpr int kOverlayQuality = 100;  // overlays: keeps their black mask black
constexpr int kSoundtrackKbps = 160;

struct BuildOptions {
  bool archive = true;  // write stash.pak
  bool clips = true;    // include the 26 clips in it
  bool music = true;    // write zu-bopp.mp3
  bool loose = false;   // also write every archive entry as a loose file
  int clipQuality = kClipQuality;
};

bool BuildShow(const std::string& outDir, const BuildOptions& options, std::string* error);

}  // namespace show
