// The 26 clip scenes of the show. Each scene draws frame f of its clip (at the
// frame rate its slots play it) into a 640x480 work frame with the effects toolkit
// and the 3D renderer; RenderClip filters every frame down 4x4 to 160x120 and
// encodes it with the clip encoder.
#pragma once
#include <cstdint>
#include <vector>

namespace show {

// Renders frames 0..frames-1 of the named clip and returns the ".fat" bytes;
// empty for a name without a scene.
std::vector<uint8_t> RenderClip(const char* name, int frames, int quality);

// The names of every clip that has a scene.
const char* const* SceneClipNames(int* count);

}  // namespace show
