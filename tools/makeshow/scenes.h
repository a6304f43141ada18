// The 26 clip scenes of the show. Each scene draws frame f of its clip at
// kSceneWidth x kSceneHeight (twice the clip size) with the effects toolkit and
// the 3D renderer; RenderClip filters every frame down to 160x120 and encodes it.
#pragma once
#include <cstdint>
#include <vector>

namespace show {

constexpr int kSceneOversample = 2;
constexpr int kSceneWidth = 160 * kSceneOversample;
constexpr int kSceneHeight = 120 * kSceneOversample;

// Renders frames 0..frames-1 of the named clip and returns the ".fat" bytes.
std::vector<uint8_t> RenderClip(const char* name, int frames, int quality);

}  // namespace show
