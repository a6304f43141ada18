/*
 * Supplies the parts that clips are composed from: palettes, generated textures, and layers that
 * draw into a frame of kWorkWidth by kWorkHeight packed pixels. Motion comes from the time passed
 * to each layer. Gradient, the tunnel and the blobs overwrite the whole frame and so belong at the
 * bottom, while Colourize, Darken and GlowText rework pixels that are already there and must
 * follow what they alter. TunnelLayer and MeshStage are objects because they keep textures, meshes
 * and a renderer from frame to frame; the other layers are plain functions.
 */
#include "scene_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "canvas.h"
#include "common/constants.h"
#include "effects/blob_field.h"
#include "effects/flame_ring.h"
#include "effects/grid_map.h"
#include "effects/noise.h"
#include "effects/pixel_routines.h"
#include "effects/plasma.h"

namespace show {
namespace {

// The grid lines, checks and candy stripes in MakeTexture repeat every 32, 64 or 128 texels and
// meet at the texture's edges because this is a multiple of 128.
constexpr int kTex = 256;

// Smooth 2D value noise on a 256-periodic lattice, 0..1.
float ValueNoise(float x, float y, uint32_t seed) {
  // Hashes a lattice point to a fixed value, so no table is stored. The mask makes the lattice
  // repeat after 256 cells and turns -1 into 255; the unsigned products may wrap without harm.
  auto lattice = [seed](int i, int j) {
    uint32_t h = uint32_t(i & 255) * 374761393u + uint32_t(j & 255) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
  };
  const int i = int(std::floor(x)), j = int(std::floor(y));
  float fx = x - float(i), fy = y - float(j);
  // Smoothstep flattens the slope to zero at the lattice points, which hides creases between
  // cells: 0.25 becomes 0.15625, while 0, 0.5 and 1 stay put.
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  const float a = lattice(i, j), b = lattice(i + 1, j), c = lattice(i, j + 1), d = lattice(i + 1, j + 1);
  // Bilinear blend of the four corners in expanded form; at fx = fy = 1 the terms cancel down to
  // d.
  return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
}

// Adds octaves of doubled frequency and halved weight, so the sum stays below 1: three octaves
// reach at most 0.875. Each octave has its own seed so their lattices do not line up. Thresholds
// in MakeTexture depend on this range.
float Fbm(float x, float y, uint32_t seed, int octaves, int period) {
  float sum = 0, amplitude = 0.5f;
  for (int o = 0; o < octaves; ++o) {
    // Wrap the lattice at `period` cells so the texture tiles.
    sum += amplitude * ValueNoise(std::fmod(x, float(period)), std::fmod(y, float(period)), seed + uint32_t(o));
    x *= 2, y *= 2, period *= 2;
    amplitude *= 0.5f;
  }
  return sum;
}

}  // namespace

// Clamps each channel before shifting, so callers may overshoot: 300 becomes 255 instead of
// spilling into the next channel.
uint32_t Pack(int r, int g, int b) {
  auto c = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
  return c(r) << 16 | c(g) << 8 | c(b);
}

// t = 0 gives a and t = 1 gives b. Values of t outside that range extrapolate and are then clamped
// per channel by Pack.
uint32_t Blend(uint32_t a, uint32_t b, float t) {
  auto ch = [&](int shift) {
    const float x = float((a >> shift) & 255), y = float((b >> shift) & 255);
    return int(std::lround(x + (y - x) * t));
  };
  return Pack(ch(16), ch(8), ch(0));
}

// Spreads the stops evenly over 256 entries. It needs at least two stops, since each entry blends
// a neighbouring pair.
std::vector<uint32_t> Ramp(std::initializer_list<uint32_t> stops) {
  std::vector<uint32_t> colours(stops), ramp(256);
  const int segments = int(colours.size()) - 1;
  for (int i = 0; i < 256; ++i) {
    const float u = float(i) / 255.0f * float(segments);
    // The limit matters for the last entry: with three stops, i = 255 gives u = 2, k is held at 1
    // and the fraction becomes 1, which is the last stop exactly.
    const int k = std::min(int(u), segments - 1);
    ramp[i] = Blend(colours[k], colours[k + 1], u - float(k));
  }
  return ramp;
}

// The seed feeds the noise of the neon, circuit and lava kinds; sky, tiles and candy come out the
// same whatever it is.
BitmapPtr MakeTexture(TextureKind kind, uint32_t seed) {
  BitmapPtr b(BitmapAllocate(kTex, kTex));
  uint32_t* p = b->Pixels();
  for (int y = 0; y < kTex; ++y)
    for (int x = 0; x < kTex; ++x) {
      const float fx = float(x) / kTex, fy = float(y) / kTex;
      uint32_t c = 0;
      switch (kind) {
        case TextureKind::kNeonRings: {
          // Bands along the tube (y) crossed by a few spiral stripes (x + y).
          const float band = 0.5f + 0.5f * std::sin(fy * 2 * kPiFloat * 4);
          // The sixth power narrows the wave to thin stripes: a half-height value of 0.5 drops to
          // about 0.016. Whole numbers of cycles, 6 across and 2 down, let the stripes join at the
          // texture's edges.
          const float spiral = std::pow(0.5f + 0.5f * std::sin((fx * 6 + fy * 2) * 2 * kPiFloat), 6.0f);
          const float n = Fbm(fx * 8, fy * 8, seed, 3, 8);
          c = Pack(int(40 + 200 * band * band + 60 * spiral), int(10 + 60 * band + 160 * spiral * n),
                   int(60 + 80 * (1 - band) + 190 * spiral));
          break;
        }
        case TextureKind::kCircuit: {
          const bool line = (x % 32) < 2 || (y % 32) < 2;
          const float n = Fbm(fx * 16, fy * 16, seed, 2, 16);
          // Vertical traces appear where the noise is above 0.5 and horizontal ones where it is
          // below 0.45, so the two do not cross. The offsets of 7 and 5 texels per 32-texel block
          // keep the traces from forming one regular grid.
          const bool trace = ((x + 7 * (y / 32)) % 64 < 3 && n > 0.5f) || ((y + 5 * (x / 32)) % 64 < 3 && n < 0.45f);
          // A disc round the middle of each 32-texel block, with a radius of about 4.5.
          const bool pad = ((x % 32) - 16) * ((x % 32) - 16) + ((y % 32) - 16) * ((y % 32) - 16) < 20;
          c = line ? Pack(30, 80, 160) : trace || pad ? Pack(120, 230, 255) : Pack(8, 14 + int(30 * n), 40 + int(40 * n));
          break;
        }
        case TextureKind::kLava: {
          // One noise shifts the x coordinate of another by up to 0.44 of a lattice cell, which
          // bends the blobs into flowing shapes.
          const float n = Fbm(fx * 4 + 0.5f * Fbm(fx * 4, fy * 4, seed + 9, 3, 4), fy * 4, seed, 5, 4);
          const float v = std::clamp((n - 0.25f) * 2.0f, 0.0f, 1.0f);
          // Green and blue rise with higher powers of v than red, so the colour heats from dark
          // red through orange to pale yellow: v = 0.5 gives 157, 60, 27.
          c = Pack(int(60 + 195 * v), int(10 + 200 * v * v), int(20 + 120 * v * v * v * v));
          break;
        }
        case TextureKind::kSky: {
          // Row 0 is the top, so up falls from 1 to 0. The two halves do not meet in colour at
          // 0.5, which leaves a visible horizon for the chrome to reflect.
          const float up = 1.0f - fy;
          if (up > 0.5f) {
            const float t = (up - 0.5f) * 2;
            c = Pack(int(255 - 200 * t), int(180 - 90 * t), int(140 + 100 * t));
          } else {
            // A warm, mid-bright ground, so chrome stays readable on dark backgrounds.
            const float t = up * 2;
            c = Pack(int(110 + 90 * t), int(70 + 60 * t), int(90 + 40 * t));
          }
          const float dx = fx - 0.3f, dy = fy - 0.3f, dx2 = fx - 0.75f, dy2 = fy - 0.35f;
          // Two round highlights added over the scenery, the second weaker and tighter. Pack
          // clamps the sum, so their centres can burn out to white.
          const float spot = std::exp(-(dx * dx + dy * dy) * 80) + 0.7f * std::exp(-(dx2 * dx2 + dy2 * dy2) * 160);
          c = Pack(int(((c >> 16) & 255) + 255 * spot), int(((c >> 8) & 255) + 255 * spot), int((c & 255) + 240 * spot));
          break;
        }
        case TextureKind::kTiles: {
          // Bit 6 flips every 64 texels, and the exclusive or of both directions gives a
          // checkerboard.
          const bool dark = ((x >> 6) ^ (y >> 6)) & 1;
          const float vein = std::sin(float(x + y) * 0.05f + 3 * std::sin(float(x) * 0.031f) + 2 * std::sin(float(y) * 0.043f));
          const int v = (dark ? 60 : 190) + int(25 * vein);
          const bool grout = (x & 63) < 2 || (y & 63) < 2;
          c = grout ? Pack(25, 22, 30) : dark ? Pack(v / 2, v / 2 + 8, v) : Pack(v, v - 10, v - 24);
          break;
        }
        case TextureKind::kCandy: {
          const int stripe = ((x + y) / 32) % 4;
          constexpr uint32_t kColours[4] = {0xFF7AB8, 0x7AD8FF, 0xFFE07A, 0xA07AFF};
          const bool edge = ((x + y) % 32) < 3;
          c = edge ? 0x201030 : kColours[stripe];
          break;
        }
      }
      p[y * kTex + x] = c;
    }
  return b;
}

// Dividing by kWorkHeight - 1 makes the last row exactly the bottom colour.
void Gradient(uint32_t* frame, uint32_t top, uint32_t bottom) {
  for (int y = 0; y < kWorkHeight; ++y)
    std::fill(frame + y * kWorkWidth, frame + (y + 1) * kWorkWidth, Blend(top, bottom, float(y) / (kWorkHeight - 1)));
}

// The low byte of each pixel is taken as an index, so the frame must hold grey or index values,
// and the palette needs 256 entries, as Ramp returns.
void Colourize(uint32_t* frame, const std::vector<uint32_t>& palette) {
  for (int i = 0; i < kWorkPixels; ++i) frame[i] = palette[frame[i] & 255];
}

void Darken(uint32_t* frame, float k) {
  // A scale of 256 rather than 255 stands for 1.0, so the shift by 8 leaves full brightness
  // unchanged.
  const uint32_t scale = uint32_t(std::clamp(k, 0.0f, 1.0f) * 256.0f);
  for (int i = 0; i < kWorkPixels; ++i) {
    const uint32_t p = frame[i];
    // Red and blue share one multiplication: the empty byte between them takes blue's growth,
    // since 255 * 256 still fits 16 bits, and the mask then drops the fractions. At k = 0.5 a blue
    // of 200 becomes 100.
    frame[i] = ((((p & 0xFF00FF) * scale) >> 8) & 0xFF00FF) | ((((p & 0x00FF00) * scale) >> 8) & 0x00FF00);
  }
}

void GlowText(uint32_t* frame, const char* text, float cx, float y, float cell, uint32_t colour, float strength) {
  Mask m(kWorkWidth, kWorkHeight);
  m.Text(text, cx - Mask::TextWidth(text, cell) * 0.5f, y, cell, 0.12f);
  const Mask glow = m.Blurred(int(cell));
  const Rgb c = RgbOf(colour);
  // The mask has the frame's size and row order, so one index serves both.
  for (int i = 0; i < kWorkPixels; ++i) {
    const float a = std::clamp((m.v[i] + glow.v[i] * 0.8f) * strength, 0.0f, 1.0f);
    if (a <= 0) continue;
    const Rgb p = RgbOf(frame[i]);
    // Inside the letters the colour moves up to 60 percent towards white, while the glow outside
    // keeps the pure colour, which gives a neon look.
    const Rgb core = Mix(c, Rgb{255, 255, 255}, m.v[i] * 0.6f);
    frame[i] = Pack(int(p.r + (core.r - p.r) * a), int(p.g + (core.g - p.g) * a), int(p.b + (core.b - p.b) * a));
  }
}

// The tunnel brightens texels by distance towards white at a radius of 200, so it
// is drawn at half the work size (its whole view inside that radius) and enlarged;
// the white glow of the walls is then tinted so each tunnel has its own colour.
TunnelLayer::TunnelLayer(TextureKind kind, uint32_t seed)
    : texture_(MakeTexture(kind, seed)),
      tunnel_(texture_.get(), kWorkWidth / 2, kWorkHeight / 2, kWorkWidth / 2),
      small_(kWorkPixels / 4) {}

void TunnelLayer::Draw(uint32_t* frame, float t, float speed, float spin, float fade, uint32_t tint) {
  tunnel_.Draw(small_.data(), int(t * speed), int(t * spin), t * 3.0f, fade);
  const uint32_t tr = (tint >> 16) & 255, tg = (tint >> 8) & 255, tb = tint & 255;
  for (int y = 0; y < kWorkHeight; ++y)
    for (int x = 0; x < kWorkWidth; ++x) {
      // Each small pixel fills a 2x2 block of the frame. The tint below multiplies channel by
      // channel, so white leaves the tunnel's colours as they are.
      const uint32_t p = small_[(y / 2) * (kWorkWidth / 2) + x / 2];
      frame[y * kWorkWidth + x] = ((p >> 16 & 255) * tr / 255) << 16 | ((p >> 8 & 255) * tg / 255) << 8 | (p & 255) * tb / 255;
    }
}

void PlasmaLayer(uint32_t* frame, float phase, uint32_t andMask, uint32_t xorMask) {
  Plasma(frame, phase, 0, 0, kWorkWidth, kWorkHeight, andMask, xorMask, kWorkWidth);
}

void BlobLayer(uint32_t* frame, float t, int count, const std::vector<uint32_t>& palette, uint32_t seed) {
  // The blob kernel is 100 pixels across; drawn at a quarter of the work size the
  // blobs fill the picture the way they are meant to, then each cell becomes 4x4.
  constexpr int kScale = 4, kW = kWorkWidth / kScale, kH = kWorkHeight / kScale;
  BlobField field(kW, kH, kW);
  field.Clear();
  // Reseeding on every call gives each blob the same speeds and phases in every frame; only t
  // moves it. Taking more or fewer numbers per blob would change the paths of the blobs after it.
  Random random(seed);
  for (int k = 0; k < count; ++k) {
    const float fx = 0.3f + random.Unit() * 0.5f, fy = 0.3f + random.Unit() * 0.5f;
    const float px = random.Unit() * 6.28f, py = random.Unit() * 6.28f;
    // Positions swing through negative values too, from -62 to 62 across and -44 to 44 down.
    field.AddBlob(int(62 * std::sin(t * fx + px)), int(44 * std::cos(t * fy + py)));
  }
  std::vector<uint32_t> small(kW * kH);
  field.Render(small.data());
  for (int y = 0; y < kWorkHeight; ++y)
    for (int x = 0; x < kWorkWidth; ++x) frame[y * kWorkWidth + x] = palette[small[(y / kScale) * kW + x / kScale] & 255];
}

void FlameLayer(uint32_t* frame, float t, int cx, int cy, uint32_t outer, uint32_t inner, float scale) {
  static FlameRing r;  // its tables are built once per process
  // Converts the ring's centre into the top-left pixel of its drawing area. Nothing is clipped
  // here, so cx and cy must keep the whole kFlameWidth by kFlameHeight area inside the frame.
  uint32_t* area = frame + (cy - kFlameHeight / 2) * kWorkWidth + (cx - kFlameWidth / 2);
  r.Draw(area, t, outer, inner, 14, scale);
  r.Draw(area, t + 0.05f, outer, inner, 14, scale);
}

void StrokeLayer(uint32_t* frame, float t, float energy, int seed, int cx, int cy) {
  // As with the flame, cx and cy name the centre, and the area must fit in the frame. The tree
  // then grows from the middle in area coordinates, not frame coordinates.
  uint32_t* area = frame + (cy - kDarkenHeight / 2) * kWorkWidth + (cx - kDarkenWidth / 2);
  StrokeTree tree(area, kDarkenWidth, kDarkenHeight);
  tree.Grow(kDarkenWidth / 2.0f, kDarkenHeight / 2.0f, t, seed, energy);
}

// Computes a texture position for each grid point and leaves the pixels between to the grid
// routines. b may be null, which maps a alone; a is required.
void GridLayer(uint32_t* frame, float t, const Bitmap* a, const Bitmap* b, float swirl) {
  std::vector<GridPoint> gridA(kGridPoints), gridB(kGridPoints);
  const float angle = t * 0.3f, zoom = 0.8f + 0.3f * std::sin(t * 0.5f);
  for (int r = 0; r < kGridRows; ++r)
    for (int c = 0; c < kGridColumns; ++c) {
      const float x = float(c * kGridCell) - 320.0f, y = float(r * kGridCell) - 160.0f;
      const float d = std::sqrt(x * x + y * y);
      // The swirl is strongest at the centre and fades outwards, down to about 37 percent at a
      // distance of 200, so the middle winds while the rim mostly follows the steady rotation.
      const float twist = angle + swirl * std::exp(-d / 200.0f) * std::sin(t * 0.8f);
      const float ca = std::cos(twist) * zoom, sa = std::sin(twist) * zoom;
      const float ripple = 6 * std::sin(float(r) * 0.6f + t * 3) + 6 * std::cos(float(c) * 0.4f + t * 2);
      gridA[r * kGridRowStride + c] = {x * ca - y * sa + t * 40 + ripple, x * sa + y * ca + t * 25 - ripple};
      // The signs of sa are swapped against gridA, so the second texture turns the other way; it
      // also drifts to the opposite side.
      gridB[r * kGridRowStride + c] = {x * ca + y * sa - t * 30, -x * sa + y * ca + t * 35 + ripple};
    }
  // Centres the grid's rows vertically. The halving must come before the multiplication so that
  // the offset is a whole number of rows.
  uint32_t* area = frame + (kWorkHeight - kGridTargetHeight) / 2 * kWorkWidth;
  if (b)
    GridBlend(area, gridA.data(), a->Pixels(), gridB.data(), b->Pixels());
  else
    GridMap(area, gridA.data(), a->Pixels());
}

void BurstLayer(uint32_t* frame, int x, int y, float t) {
  Burst(frame + (kWorkHeight - kBurstHeight) / 2 * kWorkWidth, x, y, t);
}

MeshStage::MeshStage(Set set)
    : set_(set), sky_(MakeTexture(TextureKind::kSky, 3)), tiles_(MakeTexture(TextureKind::kTiles, 4)) {
  renderer_ = std::make_unique<Renderer>(nullptr, kWorkWidth, kWorkHeight, kWorkWidth);
  auto material = [this](uint32_t flags, uint32_t colour, const Bitmap* texture) {
    MeshMaterial m;
    // Zeroes the fields that are not set below, so a material never carries leftover values.
    std::memset(&m, 0, sizeof m);
    m.flags = flags;
    m.colour = colour;
    m.texture = renderer_->AddTexture(texture);
    return m;
  };
  const MeshMaterial chrome = material(kMaterialTextured | kMaterialSmooth | kMaterialReflective, 0xFFFFFF, sky_.get());
  // Creates just the meshes this set draws. Draw switches on the same value and uses the same
  // members, so a change in one switch needs its match in the other.
  switch (set) {
    case Set::kChromeBody:
      body_ = std::make_unique<MeshObject>(&tools_, chrome, 40.0f, 64.0f, 1.0f, 7.0f, 0.18f);
      break;
    case Set::kKnot:
      // Smooth teal rather than chrome: it must stand out on black under the orange rays.
      body_ = std::make_unique<MeshObject>(&tools_, material(kMaterialSmooth, 0x58C0E8, nullptr), 48.0f, 72.0f, 1.0f,
                                           5.0f, 0.35f);
      break;
    case Set::kBallRing:
      ball_ = std::make_unique<MeshObject>(&tools_, material(kMaterialSmooth, 0xFF9030, nullptr), 16.0f, 24.0f, 0.35f,
                                           0.0f, 0.0f);
      floor_ = std::make_unique<MeshObject>(&tools_, material(kMaterialTextured | kMaterialSmooth, 0xFFFFFF, tiles_.get()),
                                            24.0f, 24.0f);
      floor_->ScaleUv(6.0f, 6.0f);
      break;
    case Set::kPillars:
      body_ = std::make_unique<MeshObject>(&tools_, material(kMaterialSmooth, 0x7088FF, nullptr), 24.0f, 24.0f, 1.0f,
                                           9.0f, 0.25f);
      ball_ = std::make_unique<MeshObject>(&tools_, chrome, 24.0f, 32.0f, 0.6f, 0.0f, 0.0f);
      break;
  }
}

namespace {

// Puts the camera `distance` from the focus, turned `yaw` degrees round it and
// looking down by `pitch` degrees, aimed at the focus.
void Orbit(Renderer& r, float yaw, float pitch, float distance, float fx, float fy, float fz, float zoom) {
  const float a = yaw * kPiFloat / 180.0f, p = pitch * kPiFloat / 180.0f;
  // The unit view direction, from camera to focus. The camera sits at the focus minus distance
  // times this: with pitch 24 and distance 5.9 it stands about 2.4 above the focus.
  const float dx = std::sin(a) * std::cos(p), dy = -std::sin(p), dz = std::cos(a) * std::cos(p);
  r.SetCamera({.yaw = yaw,
               .pitch = pitch,
               .position = {fx - distance * dx, fy - distance * dy, fz - distance * dz},
               .zoom = zoom});
}

}  // namespace

void MeshStage::Draw(uint32_t* frame, float t, float cameraTurn) {
  // Takes the largest view centred on the focus that still fits the frame. In a frame 640 wide
  // with focusX_ = 200, halfW is 200 and columns 0 to 399 are drawn. The focus must lie inside the
  // frame, or the size drops to zero or below.
  const int halfW = std::min(focusX_, kWorkWidth - focusX_), halfH = std::min(focusY_, kWorkHeight - focusY_);
  Renderer& r = *renderer_;
  r.SetSize(2 * halfW, 2 * halfH, kWorkWidth);
  uint32_t* target = frame + (focusY_ - halfH) * kWorkWidth + (focusX_ - halfW);
  // The scene is rebuilt for each frame: Reset comes first, then camera, meshes, lights and
  // sprites are added, and Render comes last.
  r.Reset();
  r.SetAmbient(0x282830);
  const float turn = cameraTurn * t;
  struct Lamp {
    float x, y, z;
    uint32_t colour;
  };
  switch (set_) {
    case Set::kChromeBody:
    case Set::kKnot: {
      const bool knot = set_ == Set::kKnot;
      if (knot) r.SetAmbient(0x8078A0);  // the knot also plays under the rays, which halve it
      Orbit(r, turn, 8.0f, knot ? 5.0f : 4.2f, 0, 0, 0, knot ? 1.9f : 2.4f);
      r.AddMesh(body_->Working(), {.roll = 20.0f * std::sin(t * 0.7f), .pitch = t * 40.0f, .yaw = 15.0f + t * 13.0f});
      const Lamp lamps[3] = {{-1.6f, 1.2f, -1.0f, 0xFFE0C0}, {1.8f, 0.6f, 0.2f, 0x60A0FF}, {0.4f, -1.2f, -1.4f, 0xFF5060}};
      for (int i = 0; i < 3; ++i) {
        const float a = t * 0.9f + float(i) * 2.1f;
        // Turns each lamp's starting position round the vertical axis, keeping its height and its
        // distance from the axis. The sprite uses the same position as the light, so the visible
        // glow marks the source.
        const float x = lamps[i].x * std::cos(a) - lamps[i].z * std::sin(a), z = lamps[i].x * std::sin(a) + lamps[i].z * std::cos(a);
        r.AddLight(x, lamps[i].y, z, lamps[i].colour, knot ? 2.2f : 1.5f, 4.0f);
        r.AddSprite(x, lamps[i].y, z, lamps[i].colour, 0.8f);
      }
      break;
    }
    case Set::kBallRing: {
      Orbit(r, turn, 24.0f, 5.9f, 0, -0.5f, 0, 2.4f);
      r.AddMesh(floor_->Working(), {.translation = {0.0f, -1.0f, 0.0f}, .scale = {-8.0f, 1.0f, 8.0f}});
      constexpr int kBalls = 8;
      for (int i = 0; i < kBalls; ++i) {
        const float a = t * 0.8f + float(i) * 2 * kPiFloat / kBalls;
        // The absolute sine gives sharp contacts and soft peaks, and adding i puts the balls out
        // of step. The lowest height of -0.65 is the floor at -1.0 plus 0.35, the size given to
        // the ball's mesh, so the balls touch the floor without sinking in.
        const float bounce = std::fabs(std::sin(t * 2.5f + float(i)));
        const Vec3 at{1.8f * std::cos(a), -0.65f + 0.9f * bounce, 1.8f * std::sin(a)};
        r.AddMesh(ball_->Working(), {.pitch = t * 60.0f, .translation = at});
      }
      const Lamp lamps[3] = {{0.0f, 1.4f, 0.0f, 0xFFF0D0}, {-2.5f, 0.5f, -1.0f, 0x40C0FF}, {2.5f, 0.5f, 1.0f, 0xFF40A0}};
      for (const Lamp& l : lamps) {
        r.AddLight(l.x, l.y, l.z, l.colour, 1.6f, 5.0f);
        r.AddSprite(l.x, l.y, l.z, l.colour, 1.0f);
      }
      break;
    }
    case Set::kPillars: {
      // The pitch sways between 4 and 20 degrees and the distance between 5 and 7.
      Orbit(r, turn, 12.0f + 8.0f * std::sin(t * 0.3f), 6.0f - std::sin(t * 0.4f), 0, 0, 0, 2.2f);
      constexpr int kPillars = 6;
      for (int i = 0; i < kPillars; ++i) {
        const float a = float(i) * 2 * kPiFloat / kPillars;
        r.AddMesh(body_->Working(), {.pitch = t * 30.0f + float(i) * 20,
                                     .translation = {2.2f * std::cos(a), 0, 2.2f * std::sin(a)},
                                     .scale = {0.35f, 1.6f, 0.35f}});
      }
      r.AddMesh(ball_->Working(),
                {.pitch = t * 50.0f, .yaw = t * 20.0f, .translation = {0, 0.2f * std::sin(t * 2), 0}});
      for (int i = 0; i < 3; ++i) {
        // The minus sign makes the lamps circle against the direction in which the pillars are
        // numbered, a third of a turn apart. Their orbit of 1.3 runs between the central ball and
        // the pillars at 2.2, so both are lit.
        const float a = -t * 1.1f + float(i) * 2.09f;
        const uint32_t colours[3] = {0xFFC080, 0x80FFC0, 0xC080FF};
        r.AddLight(1.3f * std::cos(a), 0.8f * std::sin(t + float(i)), 1.3f * std::sin(a), colours[i], 1.5f, 4.0f);
        r.AddSprite(1.3f * std::cos(a), 0.8f * std::sin(t + float(i)), 1.3f * std::sin(a), colours[i], 0.7f);
      }
      break;
    }
  }
  r.Render(target);
}

}  // namespace show
