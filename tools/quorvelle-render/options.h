// quorvelle-render's command line: what to draw (one frame, a video, numbered
// pictures), the range, rate and enlargement. Kept apart from the tool's main so
// the fuzzing entry for the argument handling runs exactly this code.
#pragma once
#include <string>

#include "driver/capture.h"

struct RenderOptions {
  enum Mode { kNone, kAt, kCapture, kFrames } mode = kNone;
  double at = 0;       // --at SECONDS
  std::string out;     // OUT.tga, the video file or the pictures' folder
  CaptureRange range;  // --from, --to, --fps
  int scale = 1;       // --scale K, kMinScale..kMaxScale
  int width = 0, height = 0;  // --size WxH; 0 when not given
  static constexpr int kMinScale = 1;
  static constexpr int kMaxScale = 8;
};

// Reads argv[1..argc-1]; false with a one-line reason in *error for anything it
// does not take (a mode is required; --scale and --size do not go together; --to
// must lie after --from except for --at).
bool ParseRenderOptions(int argc, char** argv, RenderOptions* options, std::string* error);

// A time in seconds of music: a finite number >= 0 whose byte position fits 31 bits.
bool ParseSeconds(const char* text, double* seconds);
