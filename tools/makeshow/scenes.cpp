#include "scenes.h"

#include <cstddef>

#include "clip/clip_encoder.h"

namespace show {

std::vector<uint8_t> RenderClip(const char* name, int frames, int quality) {
  (void)name;
  ClipEncoder encoder(160, 120, quality);
  std::vector<uint32_t> frame(160 * 120);
  for (int f = 0; f < frames; ++f) {
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint32_t(f * 9) << 8 | uint32_t(i % 160);
    encoder.AddFrame(frame.data());
  }
  return encoder.Finish();
}

}  // namespace show
