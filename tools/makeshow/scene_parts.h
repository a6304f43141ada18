// Building blocks of the clip scenes: procedural textures and layers that draw
// one effect of the toolkit or the 3D renderer into a 640x480 work frame (pitch
// 640). Scenes stack layers; the clip renderer filters the frame down 4x4 to 160x120.
// Layers that own tables (tunnel, meshes, renderer) are classes built once per clip.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "common/bitmap.h"
#include "effects/tunnel.h"
#include "mesh/mesh_object.h"
#include "render3d/renderer.h"

namespace show {

constexpr int kWorkWidth = 640;
constexpr int kWorkHeight = 480;
constexpr int kWorkPixels = kWorkWidth * kWorkHeight;

struct BitmapDeleter {
  void operator()(Bitmap* b) const { BitmapFree(b); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

enum class TextureKind {
  kNeonRings,    // concentric bands of hot colour (tunnels)
  kCircuit,      // blue grid with glowing traces (tunnels, grids)
  kLava,         // value-noise swirl in reds and golds
  kSky,          // sphere map: sky over a warm horizon (chrome)
  kTiles,        // marble tiles (floors)
  kCandy,        // diagonal stripes in pastel colours (grids)
};
BitmapPtr MakeTexture(TextureKind kind, uint32_t seed);

uint32_t Pack(int r, int g, int b);
// Linear interpolation of 0x00RRGGBB colours, t in 0..1.
uint32_t Blend(uint32_t a, uint32_t b, float t);

// A 256-entry colour ramp through evenly spaced stops.
std::vector<uint32_t> Ramp(std::initializer_list<uint32_t> stops);

void Gradient(uint32_t* frame, uint32_t top, uint32_t bottom);
// Replaces every pixel by palette[its blue channel] (for grey pictures).
void Colourize(uint32_t* frame, const std::vector<uint32_t>& palette);
// Scales every channel by k (0..1) towards black.
void Darken(uint32_t* frame, float k);
// Adds a glowing text line, centred at (cx, y), cell size `cell` pixels.
void GlowText(uint32_t* frame, const char* text, float cx, float y, float cell, uint32_t colour, float strength);

class TunnelLayer {
 public:
  explicit TunnelLayer(TextureKind kind, uint32_t seed = 1);
  void Draw(uint32_t* frame, float t, float speed, float spin, float fade, uint32_t tint);

 private:
  BitmapPtr texture_;
  Tunnel tunnel_;
  std::vector<uint32_t> small_;
};

void PlasmaLayer(uint32_t* frame, float phase, uint32_t andMask, uint32_t xorMask);
// Blobs moving on Lissajous paths, coloured through the palette (index 0 = core).
void BlobLayer(uint32_t* frame, float t, int count, const std::vector<uint32_t>& palette, uint32_t seed);
// The flame ring centred at (cx, cy) of the work frame.
void FlameLayer(uint32_t* frame, float t, int cx, int cy, uint32_t outer, uint32_t inner, float scale);
// Ink-stroke trees grown from a point; energy grows with t.
void StrokeLayer(uint32_t* frame, float t, float energy, int seed, int cx, int cy);
// A texture on a warped grid over the middle 640x320; two textures blended when b is set.
void GridLayer(uint32_t* frame, float t, const Bitmap* a, const Bitmap* b, float swirl);
// Light bursts from (x, y) over the middle 640x320 (lights near-black pixels only).
void BurstLayer(uint32_t* frame, int x, int y, float t);

// A lit 3D stage: the renderer, a few meshes and their textures.
class MeshStage {
 public:
  enum class Set {
    kChromeBody,  // a rippled chrome body turning between three coloured lights
    kBallRing,    // smooth balls circling over a tiled floor, lights with flares
    kKnot,        // a deeply rippled teal knot, bright enough to sit alone in the dark
    kPillars,     // a ring of bumpy pillars with a ball inside, camera flying round
  };
  explicit MeshStage(Set set);
  // Draws over what the frame holds (the caller paints the background).
  void Draw(uint32_t* frame, float t, float cameraTurn);
  // Centres the view on pixel (x, y) of the frame instead of the frame's middle:
  // the renderer draws into the largest window around that point.
  void SetFocus(int x, int y) { focusX_ = x, focusY_ = y; }

 private:
  Set set_;
  MeshTools tools_;
  BitmapPtr sky_, tiles_;
  std::unique_ptr<MeshObject> body_, ball_, floor_;
  std::unique_ptr<Renderer> renderer_;
  int focusX_ = kWorkWidth / 2, focusY_ = kWorkHeight / 2;
};

}  // namespace show
