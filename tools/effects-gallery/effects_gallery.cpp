// effects-gallery: draws one effect of the 2D toolkit into a 640x480 picture at a
// given time and writes it as a 24-bit TGA. Every effect runs with fixed parameters
// that move with TIME (listed by --help), so a series of times gives an animation
// and the same arguments always give the same picture.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/bitmap.h"
#include "common/constants.h"
#include "effects/blob_field.h"
#include "effects/flame_ring.h"
#include "effects/grid_map.h"
#include "effects/noise.h"
#include "effects/pixel_routines.h"
#include "effects/plasma.h"
#include "effects/sprite.h"
#include "effects/tunnel.h"
#include "overlays/screenshot.h"

namespace {

// Lets unique_ptr release bitmaps through BitmapFree, the counterpart of the BitmapAllocate calls
// below, instead of a plain delete. A null pointer never reaches it.
struct BitmapDeleter {
  void operator()(Bitmap* b) const { BitmapFree(b); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// Clamps each channel before packing it as 0x00RRGGBB, because a negative or too large value would
// spill into its neighbours. Rgb(300, -5, 16) gives 0xFF0010. Callers rely on this and pass
// unclamped sums.
uint32_t Rgb(int r, int g, int b) {
  auto c = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

// Vertical gradient from top to bottom colour over the whole frame.
void Gradient(uint32_t* frame, uint32_t top, uint32_t bottom) {
  for (int y = 0; y < kFrameHeight; y++) {
    // The weight of the bottom colour in 256ths, constant along a row. Row 240 has w = 128, so 250
    // over 200 mixes to 225; the last row gets 255, a hair short of the pure bottom colour.
    const int w = y * 256 / kFrameHeight;
    auto mix = [&](int shift) {
      return ((int((top >> shift) & 255) * (256 - w) + int((bottom >> shift) & 255) * w) >> 8);
    };
    FillFrame(frame + y * kFrameWidth, Rgb(mix(16), mix(8), mix(0)), kFrameWidth);
  }
}

// A 256x256 texture: bevelled tiles of 32 texels in two hues with an XOR grain,
// kept darkish because the tunnel brightens what it shows.
BitmapPtr MakeTexture() {
  BitmapPtr b(BitmapAllocate(256, 256));
  for (int v = 0; v < 256; v++) {
    for (int u = 0; u < 256; u++) {
      const int tu = u & 31, tv = v & 31;
      // Distance in texels to the nearest side of the 32x32 tile, 0 on the outermost ring. The
      // bevel takes 120, 80 and 40 off the three outer rings and nothing further in; results below
      // zero are left to Rgb to clamp.
      const int edge = std::min(std::min(tu, 31 - tu), std::min(tv, 31 - tv));
      const int bevel = edge < 3 ? 40 * (3 - edge) : 0;
      // The low six bits of u XOR v, halved, give 0..31. The brightest channel is thus 70 + 31 =
      // 101, and DrawGridMap depends on that headroom when it doubles the colours.
      const int grain = ((u ^ v) & 63) >> 1;
      const bool odd = (((u >> 5) + (v >> 5)) & 1) != 0;
      const int r = odd ? 40 + grain : 15 + grain / 2;
      const int g = odd ? 18 + grain / 2 : 35 + grain;
      const int bl = odd ? 30 : 70 + grain;
      b->Pixels()[v * 256 + u] = Rgb(r - bevel, g - bevel, bl - bevel);
    }
  }
  return b;
}

// A 64x64 shaded ball on black corners (transparent under the default key mask).
BitmapPtr MakeBall() {
  constexpr int kSide = 64;
  BitmapPtr b(BitmapAllocate(kSide, kSide));
  for (int y = 0; y < kSide; y++) {
    for (int x = 0; x < kSide; x++) {
      // 31.5 is the middle of pixel indices 0..63, and dividing by 30 makes the ball's rim the
      // unit circle. Corner pixel (0, 0) has dx = dy = -1.05, so rr is about 2.2 and it stays 0.
      const float dx = (x - 31.5f) / 30.0f, dy = (y - 31.5f) / 30.0f;
      const float rr = dx * dx + dy * dy;
      uint32_t p = 0;
      if (rr < 1.0f) {
        // Height of the unit sphere above this pixel, so (dx, dy, z) is also the surface normal.
        // Its dot product with a light from the upper left front gives the brightness, floored at
        // 0 for parts turned away.
        const float z = std::sqrt(1.0f - rr);
        const float light = std::max(0.0f, -0.4f * dx - 0.5f * dy + 0.77f * z);
        const float highlight = std::pow(light, 24.0f);
        // Near full light the sums reach 440, 310 and 440, which Rgb clamps to a white highlight.
        // Without any light the colour is still (60, 20, 90), so no pixel of the ball becomes the
        // 0 used for the corners.
        p = Rgb(int(60 + 180 * light + 200 * highlight), int(20 + 90 * light + 200 * highlight),
                int(90 + 150 * light + 200 * highlight));
      }
      b->Pixels()[y * kSide + x] = p;
    }
  }
  return b;
}

void DrawTunnel(uint32_t* frame, float t) {
  BitmapPtr texture = MakeTexture();
  // The texture is declared before the tunnel and so is destroyed after it; keep that order, since
  // the tunnel is given only a raw pointer.
  Tunnel tunnel(texture.get(), kFrameWidth, kFrameHeight, kFrameWidth);
  const float fade = std::min(1.0f, t / 2.0f);
  tunnel.Draw(frame, int(t * 64), int(t * 48), t * 40, fade);
}

void DrawBlobs(uint32_t* frame, float t) {
  BlobField field(kFrameWidth, kFrameHeight, kFrameWidth);
  // The field is cleared, then filled blob by blob, and only then rendered into the frame.
  field.Clear();
  for (int k = 0; k < 24; k++) {
    // A higher k swings faster and starts at another phase, which keeps the blobs apart: the x
    // rate is 0.5 for k = 0 and 1.0 for k = 10. Positions stay within 110 across and 70 down of
    // the origin.
    const float x = 110 * std::sin(t * 0.5f * (1 + 0.1f * k) + k * 1.7f);
    const float y = 70 * std::cos(t * 0.4f * (1 + 0.07f * k) + k * 2.3f);
    field.AddBlob(int(x), int(y));
  }
  field.Render(frame);
}

void DrawStrokes(uint32_t* frame, float t) {
  // The gradient overwrites the whole frame, so it has to come before the tree.
  Gradient(frame, Rgb(250, 236, 200), Rgb(200, 170, 140));
  // The darkened area is 320x270 from the target pointer: centre it in the frame.
  uint32_t* area = frame + (kFrameHeight - kDarkenHeight) / 2 * kFrameWidth +
                   (kFrameWidth - kDarkenWidth) / 2;
  // The area begins at row (480 - 270) / 2 = 105 and column (640 - 320) / 2 = 160. Coordinates
  // given to the tree count from there, not from the frame's corner.
  StrokeTree tree(area, kDarkenWidth, kDarkenHeight);
  tree.Grow(kDarkenWidth / 2.0f, kDarkenHeight / 2.0f, t, 7, 3.5f);
}

void DrawGridMap(uint32_t* frame, float t) {
  // The map covers only the middle 320 rows; this leaves the 80 rows above and the 80 below black.
  FillFrame(frame, 0, kFramePixels);
  BitmapPtr texture = MakeTexture();
  std::vector<GridPoint> grid(kGridPoints);
  const float angle = t * 0.3f, zoom = 0.8f + 0.3f * std::sin(t * 0.5f);
  const float ca = std::cos(angle) * zoom, sa = std::sin(angle) * zoom;
  for (int r = 0; r < kGridRows; r++) {
    for (int c = 0; c < kGridColumns; c++) {
      // Moves the origin to the middle of the 640x320 band, so that the rotation and zoom below
      // turn about the centre and not about a corner.
      const float x = c * kGridCell - 320.0f, y = r * kGridCell - 160.0f;
      const float ripple = 6 * std::sin(r * 0.6f + t * 3) + 6 * std::cos(c * 0.4f + t * 2);
      // Rotates by angle, with the zoom already multiplied into ca and sa, then adds the drift.
      // The ripple enters the two coordinates with opposite signs, so it pushes points along a
      // diagonal, by at most 12 in each coordinate.
      grid[r * kGridRowStride + c] = {x * ca - y * sa + t * 40 + ripple, x * sa + y * ca + t * 25 - ripple};
    }
  }
  // Brighten the dark tiles for display, then map into the middle 640x320.
  for (size_t i = 0; i < texture->PixelCount(); i++) {
    const uint32_t p = texture->Pixels()[i];
    // The mask drops each channel's top bit so that the shift cannot carry into the next channel.
    // The addition cannot either: the texture's largest channel value, 101, becomes 202 + 32 =
    // 234.
    texture->Pixels()[i] = ((p & 0x7F7F7F) << 1) + 0x202020;
  }
  GridMap(frame + (kFrameHeight - kGridTargetHeight) / 2 * kFrameWidth, grid.data(), texture->Pixels());
}

void DrawPlasma(uint32_t* frame, float t) {
  // Four quadrants, four masks: plain, warm tint, inverted, red only.
  struct Quad {
    int x0, y0;
    uint32_t andMask, xorMask;
  };
  // XOR with 0x00FFFFFF turns a channel value v into 255 - v, for example 0x40 into 0xBF. The four
  // origins, with the fixed 320x240 size used in the loop, tile the frame exactly.
  const Quad quads[] = {{0, 0, 0x00FFFFFF, 0},
                        {320, 0, 0x00FFB070, 0x00100000},
                        {0, 240, 0x00FFFFFF, 0x00FFFFFF},
                        {320, 240, 0x00FE0000, 0x00000030}};
  for (const Quad& q : quads)
    Plasma(frame, t, q.x0, q.y0, q.x0 + 320, q.y0 + 240, q.andMask, q.xorMask, kFrameWidth);
}

void DrawFlame(uint32_t* frame, float t) {
  Gradient(frame, Rgb(10, 4, 30), Rgb(40, 10, 10));
  FlameRing ring;
  // Row (480 - 256) / 2 = 112 and column (640 - 320) / 2 = 160. The halving must come before the
  // multiplication by the frame width, or the start would not fall on a row boundary.
  uint32_t* area = frame + (kFrameHeight - kFlameHeight) / 2 * kFrameWidth + (kFrameWidth - kFlameWidth) / 2;
  const float scale = 1.3f + 0.4f * std::sin(t * 0.8f);
  ring.Draw(area, t, Rgb(255, 90, 10), Rgb(255, 240, 150), 14, scale);
  ring.Draw(area, t + 0.05f, Rgb(255, 90, 10), Rgb(255, 240, 150), 14, scale);  // twice: brighter
}

void DrawBurst(uint32_t* frame, float t) {
  FillFrame(frame, 0, kFramePixels);
  uint32_t* area = frame + (kFrameHeight - kBurstHeight) / 2 * kFrameWidth;
  // Lit discs that block the rays whose midpoints land on them.
  for (int k = 0; k < 9; k++) {
    // Coordinates are relative to the band. Radii run from 14 to 28 and centres are 62 apart, so
    // neighbouring discs never touch, and with these numbers all of them lie inside the band.
    const int cx = 70 + k * 62, cy = 160 + int(90 * std::sin(k * 1.9f)), radius = 14 + (k * 7) % 15;
    const uint32_t colour = Rgb(60 + (k * 40) % 160, 40 + (k * 70) % 120, 120 + (k * 30) % 120);
    for (int y = cy - radius; y <= cy + radius; y++)
      for (int x = cx - radius; x <= cx + radius; x++)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius && x >= 0 && x < 640 && y >= 0 &&
            y < 320)
          area[y * kBurstPitch + x] = colour;
  }
  // Runs after the discs are drawn, since they have to be in the band to block rays.
  Burst(area, 320 + int(140 * std::sin(t * 0.5f)), 160 + int(60 * std::cos(t * 0.7f)), t);
}

void DrawSprites(uint32_t* frame, float t) {
  Gradient(frame, Rgb(20, 30, 70), Rgb(90, 40, 60));
  BitmapPtr ball = MakeBall();
  Sprite sprite(ball.get(), kFrameWidth, kFrameHeight, kFrameWidth);
  constexpr int kBalls = 14;
  for (int k = 0; k < kBalls; k++) {
    // Spreads the balls evenly over one turn, 2 pi / 14 apart, while time moves them all along the
    // same path.
    const float a = t * 0.6f + k * 2 * kPiFloat / kBalls;
    const float depth = std::sin(a * 2 + t);  // -1 far .. 1 near
    const int cx = 320 + int(250 * std::cos(a)), cy = 240 + int(150 * std::sin(a * 1.5f));
    // Size and opacity follow depth together: the farthest ball has scale 0.5 and alpha 0.1, the
    // nearest 2.3 and 1.0.
    sprite.DrawCentred(frame, cx, cy, 1.4f + 0.9f * depth, 0.55f + 0.45f * depth);
  }
}

// One row of the table that both the help and the name lookup in main() walk, so a new effect
// needs only a draw function and a row. The parameters text is plain prose: change it by hand
// along with the constants in the draw function.
struct Effect {
  const char* name;
  void (*draw)(uint32_t* frame, float t);
  const char* parameters;
};

const Effect kEffects[] = {
    {"tunnel", DrawTunnel,
     "640x480 tunnel over a tiled 256x256 texture; scroll 64t, rotation 48t, phase 40t,\n"
     "              fade min(1, t/2) (white at t = 0)"},
    {"blobs", DrawBlobs,
     "640x480 field, 24 blobs on Lissajous paths: x = 110 sin(0.5t(1 + 0.1k) + 1.7k),\n"
     "              y = 70 cos(0.4t(1 + 0.07k) + 2.3k)"},
    {"strokes", DrawStrokes,
     "stroke tree in the centred 320x270 area over a warm gradient; start at its centre,\n"
     "              time t, seed 7, energy 3.5"},
    {"gridmap", DrawGridMap,
     "middle 640x320 band; grid rotated by 0.3t, zoom 0.8 + 0.3 sin(0.5t), moved (40t, 25t),\n"
     "              ripple 6 sin(0.6r + 3t) + 6 cos(0.4c + 2t)"},
    {"plasma", DrawPlasma,
     "phase t; quadrants with masks plain, warm (AND 0xFFB070 XOR 0x100000), inverted\n"
     "              (XOR 0xFFFFFF), red (AND 0xFE0000 XOR 0x000030)"},
    {"flame", DrawFlame,
     "ring in the centred 320x256 area, drawn twice (t, t + 0.05); orange with yellow tips\n"
     "              (14 deep), scale 1.3 + 0.4 sin(0.8t)"},
    {"burst", DrawBurst,
     "middle 640x320 band with 9 lit discs; burst at (320 + 140 sin(0.5t), 160 + 60 cos(0.7t))"},
    {"sprite", DrawSprites,
     "14 shaded balls on a loop (angle 0.6t + k 2pi/14) over a gradient; scale\n"
     "              1.4 + 0.9 d and alpha 0.55 + 0.45 d with d = sin(2 angle + t)"},
};

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "Usage: effects-gallery EFFECT TIME OUT.tga\n"
               "Draws one effect of the 2D toolkit at TIME seconds into a 640x480 picture and\n"
               "writes it to OUT.tga (24-bit TGA). The same arguments give the same picture.\n\n"
               "Effects (t is TIME, k counts from 0):\n");
  // The prefix is 2 + 10 + 2 = 14 characters wide, which is why continuation lines in the table
  // start with 14 spaces.
  for (const Effect& e : kEffects) std::fprintf(out, "  %-10s  %s\n", e.name, e.parameters);
  std::fprintf(out, "\nOptions:\n  -h, --help  show this help\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Help is looked for before the argument count is checked, so it works at any position and with
  // any number of arguments. Exit codes are 2 for a bad command line and 1 for a file problem.
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintHelp(stdout);
      return 0;
    }
  }
  if (argc != 4) {
    std::fprintf(stderr, "effects-gallery: expected EFFECT TIME OUT.tga (see --help)\n");
    return 2;
  }
  const Effect* effect = nullptr;
  for (const Effect& e : kEffects)
    if (std::strcmp(argv[1], e.name) == 0) effect = &e;
  if (effect == nullptr) {
    std::fprintf(stderr, "effects-gallery: unknown effect '%s' (see --help)\n", argv[1]);
    return 2;
  }
  char* end = nullptr;
  errno = 0;
  const float t = std::strtof(argv[2], &end);
  // Rejects text without a number, trailing characters as in "1.5s", and values out of range. The
  // isfinite test is needed because strtof accepts "inf" and "nan" without setting errno.
  if (end == argv[2] || *end != '\0' || errno != 0 || !std::isfinite(t)) {
    std::fprintf(stderr, "effects-gallery: bad TIME '%s'\n", argv[2]);
    return 2;
  }
  const char* outName = argv[3];
  // SaveTga is silent on failure: find out beforehand whether the file can be written.
  FILE* probe = std::fopen(outName, "wb");
  // Opening with "wb" has also emptied any earlier picture of that name, so an old file of the
  // right size cannot pass the check after saving.
  if (probe == nullptr) {
    std::fprintf(stderr, "effects-gallery: %s: %s\n", outName, std::strerror(errno));
    return 1;
  }
  std::fclose(probe);

  std::vector<uint32_t> frame(kFramePixels, 0);
  effect->draw(frame.data(), t);
  for (uint32_t& p : frame) p &= 0x00FFFFFF;  // the tunnel leaves 0xFF in the top byte
  SaveTga(outName, frame.data(), kFrameWidth, kFrameHeight);

  struct stat info;
  // 640 * 480 * 3 = 921600 bytes of pixels plus the header; a shorter file means that writing
  // stopped early.
  const off_t expected = off_t(kTgaHeaderBytes) + off_t(kFramePixels) * 3;
  if (stat(outName, &info) != 0 || info.st_size != expected) {
    std::fprintf(stderr, "effects-gallery: %s: could not write the picture\n", outName);
    return 1;
  }
  std::printf("%s: %s at t = %g\n", outName, effect->name, double(t));
  return 0;
}
