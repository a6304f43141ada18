// quorvelle-render's command line: see options.h.
#include "tools/quorvelle-render/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "common/constants.h"
#include "driver/frame_fit.h"

// Turns the command line into a RenderOptions in one left-to-right pass, then checks the
// combinations that no single argument can settle. Values are stored as soon as they are read, so
// a repeated option keeps its last value, and a failed parse can leave the target partly filled.
// Each refusal puts its reason in *error before returning false.
bool ParseSeconds(const char* text, double* seconds) {
  errno = 0;
  char* end = nullptr;
  *seconds = std::strtod(text, &end);
  // strtod takes "inf" and "nan" without an error, hence the isfinite test, and *end must be the
  // terminator so that "5s" is refused. At 44100 samples a second the byte limit falls near 12173
  // s.
  return errno == 0 && end != text && *end == '\0' && std::isfinite(*seconds) && *seconds >= 0 &&
         *seconds * kSampleRate * 4 <= 2147483647.0;
}

bool ParseRenderOptions(int argc, char** argv, RenderOptions* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i onto the value, so the loop never reads it as an option. When nothing follows,
    // *error is already set and the caller only has to return false.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        *error = a + " needs " + what;
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--at") {
      const char* s = value("SECONDS OUT.tga");
      if (!s) return false;
      // The comma operator sets *error, then yields false as the result.
      if (!ParseSeconds(s, &o->at)) return *error = std::string("bad time '") + s + "'", false;
      const char* out = value("OUT.tga");
      if (!out) return false;
      o->mode = RenderOptions::kAt;
      o->out = out;
    } else if (a == "--capture" || a == "--frames") {
      const char* out = value(a == "--capture" ? "OUT" : "DIR");
      if (!out) return false;
      o->mode = a == "--capture" ? RenderOptions::kCapture : RenderOptions::kFrames;
      o->out = out;
    } else if (a == "--fps") {
      const char* s = value("RATE");
      if (!s) return false;
      if (!ParseFrameRate(s, &o->range.rate)) return *error = std::string("bad frame rate '") + s + "'", false;
    } else if (a == "--from" || a == "--to") {
      const char* s = value("SECONDS");
      if (!s) return false;
      double& target = a == "--from" ? o->range.from : o->range.to;
      if (!ParseSeconds(s, &target)) return *error = std::string("bad time '") + s + "'", false;
    } else if (a == "--scale") {
      const char* s = value("K");
      if (!s) return false;
      char* end = nullptr;
      long k = std::strtol(s, &end, 10);
      // No errno check is needed: strtol clamps an overflowing number to the ends of long, which
      // this range refuses. "4x" fails because end stops at the x.
      if (*s == '\0' || *end != '\0' || k < RenderOptions::kMinScale || k > RenderOptions::kMaxScale)
        return *error = std::string("bad scale '") + s + "' (1 to 8)", false;
      o->scale = int(k);
    } else if (a == "--size") {
      const char* s = value("WxH");
      if (!s) return false;
      if (!ParseFitSize(s, &o->width, &o->height))
        return *error = std::string("bad size '") + s + "' (WxH, sides 1 to " + std::to_string(kMaxFitSide) + ")", false;
    } else {
      *error = "unknown argument '" + a + "'";
      return false;
    }
  }
  // These checks wait for the end of the loop because options may come in any order.
  if (o->mode == RenderOptions::kNone) return *error = "nothing to do", false;
  // Width 0 means no --size was given; an explicit --scale 1 looks the same as the default and
  // passes.
  if (o->width && o->scale != 1) return *error = "--scale and --size do not go together", false;
  if (o->mode != RenderOptions::kAt && !(o->range.to > o->range.from))
    return *error = "--to must lie after --from", false;
  return true;
}
