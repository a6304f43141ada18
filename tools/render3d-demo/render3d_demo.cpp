// render3d-demo: renders a lit, textured, reflective scene built from the mesh
// generators (a rippled reflective body, a smooth-shaded ball, a tiled floor, a
// see-through pane and glowing lights) into a 640x480 TGA picture.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/bitmap.h"
#include "mesh/mesh.h"
#include "mesh/mesh_object.h"
#include "overlays/screenshot.h"
#include "render3d/renderer.h"

namespace {

// Paints three textures in code, builds four meshes and draws them with a Renderer into a memory
// frame, which is saved once after the last pass. Material ties the parts together: it registers a
// texture with the renderer and stores the result in the material, so the renderer and textures
// must exist before the mesh objects are built. Each pass then repaints the background, resets the
// renderer, sets ambient light, camera, meshes, lights and sprites, and renders. Only the camera's
// yaw and the body's pitch change between passes.
void Usage(FILE* out) {
  fprintf(out,
          "Usage: render3d-demo OUT.tga [--frames N]\n"
          "Renders the sample 3D scene into a 640x480 24-bit TGA.\n"
          "\n"
          "Options:\n"
          "  --frames N  animate N frames (default 1) and write the last one\n"
          "  --help      show this text\n");
}

// Packs 0xRRGGBB after clamping each channel to 0..255, so the painters below may overshoot:
// Rgb(300, -5, 16) gives 0xFF0010.
uint32_t Rgb(int r, int g, int b) {
  auto c = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  return c(r) << 16 | c(g) << 8 | c(b);
}

// Marble-veined tiles for the floor.
Bitmap* MakeFloorTexture() {
  Bitmap* b = BitmapAllocate(kTextureSide, kTextureSide);
  for (int y = 0; y < kTextureSide; y++) {
    for (int x = 0; x < kTextureSide; x++) {
      // Tiles are 64 pixels wide, and one is dark when exactly one of its column and row numbers
      // is odd: (70, 10) gives 1 ^ 0, dark; (70, 70) gives 1 ^ 1, light.
      bool dark = ((x >> 6) ^ (y >> 6)) & 1;
      // The inner sines bend the diagonal bands of x + y. The result lies in -1..1, so v stays
      // within 45..95 on dark tiles and 175..225 on light ones.
      float vein = std::sin((x + y) * 0.05f + 3.0f * std::sin(x * 0.031f) + 2.0f * std::sin(y * 0.043f));
      int base = dark ? 70 : 200;
      int v = base + int(25 * vein);
      bool grout = (x & 63) < 2 || (y & 63) < 2;
      b->Pixels()[y * kTextureSide + x] = grout ? Rgb(30, 28, 26) : dark ? Rgb(v / 2, v / 2 + 10, v) : Rgb(v, v - 8, v - 20);
    }
  }
  return b;
}

// A sphere map: sky above a warm horizon and dark ground, with two bright windows.
Bitmap* MakeEnvironmentTexture() {
  Bitmap* b = BitmapAllocate(kTextureSide, kTextureSide);
  for (int y = 0; y < kTextureSide; y++) {
    for (int x = 0; x < kTextureSide; x++) {
      // fy runs upwards from the bottom row: y = 255 gives 0 and y = 0 gives 1.
      float fy = 1.0f - y / 255.0f, fx = x / 255.0f;
      int r, g, bl;
      // This half blends from (40, 80, 200) at fy 0 towards (255, 200, 140) at the middle; the
      // other half starts there at (120, 70, 50) and darkens to (20, 20, 20), which leaves a sharp
      // horizon.
      if (fy < 0.5f) {
        float t = fy / 0.5f;
        r = int(40 + 215 * t * t);
        g = int(80 + 120 * t);
        bl = int(200 - 60 * t);
      } else {
        float t = (fy - 0.5f) / 0.5f;
        r = int(120 - 100 * t);
        g = int(70 - 50 * t);
        bl = int(50 - 30 * t);
      }
      float dx = fx - 0.3f, dy = fy - 0.3f;
      // The glow is 1 at its centre and falls to about 0.37 at a distance of 0.105; the second one
      // is dimmer and narrower.
      float spot = std::exp(-(dx * dx + dy * dy) * 90.0f);
      dx = fx - 0.72f, dy = fy - 0.38f;
      spot += 0.7f * std::exp(-(dx * dx + dy * dy) * 200.0f);
      // Near the glows the sums pass 255 and rely on the clamp in Rgb.
      b->Pixels()[y * kTextureSide + x] = Rgb(r + int(255 * spot), g + int(255 * spot), bl + int(235 * spot));
    }
  }
  return b;
}

// Stained glass: coloured diamonds with lead lines.
Bitmap* MakeGlassTexture() {
  Bitmap* b = BitmapAllocate(kTextureSide, kTextureSide);
  for (int y = 0; y < kTextureSide; y++) {
    for (int x = 0; x < kTextureSide; x++) {
      // The mask also works for a negative difference: x - y = -1 gives 63, so the lead lines run
      // on across the diagonal.
      int a = (x + y) & 63, c = (x - y) & 63;
      bool lead = a < 3 || c < 3;
      // Adding 256, four whole cells, keeps the shifted value from going negative down to x - y =
      // -256, so the remainder is a valid index 0..3. At (0, 255) it is (3 + 3 * 0) % 4 = 3.
      int cell = (((x + y) >> 6) + 3 * ((x - y + 256) >> 6)) % 4;
      static const uint32_t kColours[4] = {0x3060F0, 0xF04040, 0x40D060, 0xF0C030};
      b->Pixels()[y * kTextureSide + x] = lead ? 0x101010 : kColours[cell];
    }
  }
  return b;
}

// A material whose picture (if any) the renderer's texture table holds.
MeshMaterial Material(Renderer& renderer, uint32_t flags, uint32_t colour, const Bitmap* texture) {
  MeshMaterial m;
  // Clears the fields that are not set below, which would otherwise hold indeterminate values.
  memset(&m, 0, sizeof m);
  m.flags = flags;
  m.colour = colour;
  m.texture = renderer.AddTexture(texture);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const char* outName = nullptr;
  int frames = 1;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      Usage(stdout);
      return 0;
    }
    if (!strcmp(argv[i], "--frames")) {
      char* end = nullptr;
      // A missing value becomes 0 and leaves end null, so the test below refuses it along with "0"
      // and "5x".
      frames = i + 1 < argc ? int(strtol(argv[++i], &end, 10)) : 0;
      if (frames < 1 || !end || *end) {
        fprintf(stderr, "render3d-demo: --frames needs a whole number of at least 1\n");
        return 2;
      }
    } else if (!outName) {
      outName = argv[i];
    } else {
      Usage(stderr);
      return 2;
    }
  }
  if (!outName) {
    Usage(stderr);
    return 2;
  }

  Bitmap* floorTexture = MakeFloorTexture();
  Bitmap* environment = MakeEnvironmentTexture();
  Bitmap* glass = MakeGlassTexture();

  Renderer renderer(nullptr, kFrameWidth, kFrameHeight, kFrameWidth);
  // Declared before the mesh objects, which are given its address, so it is destroyed after them.
  MeshTools tools;
  MeshMaterial chrome = Material(renderer, kMaterialTextured | kMaterialSmooth | kMaterialReflective, 0xFFFFFF, environment);
  MeshObject body(&tools, chrome, 40.0f, 64.0f, 1.0f, 7.0f, 0.18f);
  MeshMaterial orange = Material(renderer, kMaterialSmooth, 0xFF9030, nullptr);
  MeshObject ball(&tools, orange, 20.0f, 32.0f, 0.55f, 0.0f, 0.0f);
  MeshMaterial tiles = Material(renderer, kMaterialTextured | kMaterialSmooth, 0xFFFFFF, floorTexture);
  MeshObject floorGrid(&tools, tiles, 30.0f, 30.0f);
  floorGrid.ScaleUv(6.0f, 6.0f);
  MeshMaterial pane = Material(renderer, kMaterialTextured | kMaterialSeeThrough, 0xFFFFFF, glass);
  MeshObject paneGrid(&tools, pane, 2.0f, 2.0f);
  paneGrid.Scale(2.0f, 1.0f, 2.0f);
  paneGrid.ScaleUv(2.0f, 2.0f);
  if (!body.Valid() || !ball.Valid() || !floorGrid.Valid() || !paneGrid.Valid()) {
    fprintf(stderr, "render3d-demo: building the meshes failed\n");
    return 1;
  }

  std::vector<uint32_t> frame(kFramePixels);
  for (int f = 0; f < frames; f++) {
    // Runs from 0 on the first frame to 1 on the last: with 5 frames, f = 2 gives 0.5 and a camera
    // yaw of 0. A single frame uses 0, which avoids dividing by zero.
    float time = frames > 1 ? float(f) / float(frames - 1) : 0.0f;
    std::fill(frame.begin(), frame.end(), 0x0A0A14u);
    // Background gradient: deep blue at the top fading to near-black.
    for (int y = 0; y < kFrameHeight; y++) {
      // Integer division steps the colour from (10, 12, 40) in row 0 to (29, 41, 87) in row 479.
      uint32_t c = Rgb(10 + y / 24, 12 + y / 16, 40 + y / 10);
      std::fill(frame.begin() + y * kFrameWidth, frame.begin() + (y + 1) * kFrameWidth, c);
    }
    renderer.Reset();
    renderer.SetAmbient(0x303038);
    renderer.SetCamera({.yaw = -6.0f + 12.0f * time, .pitch = 17.0f, .position = {0.0f, 1.7f, -5.2f}, .zoom = 2.6f});
    renderer.AddMesh(body.Working(), {.pitch = 20.0f * time, .yaw = 15.0f, .translation = {-0.3f, 0.0f, 0.9f}});
    renderer.AddMesh(ball.Working(), {.translation = {1.45f, -0.65f, -0.2f}});
    // Mirrored in x so its faces turn up towards the camera.
    renderer.AddMesh(floorGrid.Working(), {.translation = {0.0f, -1.2f, 1.5f}, .scale = {-9.0f, 1.0f, 9.0f}});
    renderer.AddMesh(paneGrid.Working(), {.pitch = 90.0f, .yaw = -35.0f, .translation = {-1.6f, -0.2f, -0.6f}});
    struct {
      float x, y, z;
      uint32_t colour;
    } const lights[] = {
        {-1.3f, 1.5f, -0.6f, 0xFFE0C0},
        {2.3f, 0.9f, 0.4f, 0x60A0FF},
        {0.6f, 0.3f, -1.8f, 0xFF5060},
    };
    // Each entry makes both a light and a sprite at the same place and in the same colour, so the
    // glow marks where the light comes from.
    for (const auto& l : lights) {
      renderer.AddLight(l.x, l.y, l.z, l.colour, 1.4f, 3.5f);
      renderer.AddSprite(l.x, l.y, l.z, l.colour, 0.9f);
    }
    renderer.Render(frame.data());
    // The carriage return rewrites one line on stderr; the newline after the loop ends it.
    if (frames > 1) fprintf(stderr, "\rrender3d-demo: frame %d/%d", f + 1, frames);
  }
  if (frames > 1) fprintf(stderr, "\n");
  SaveTga(outName, frame.data(), kFrameWidth, kFrameHeight);
  printf("render3d-demo: wrote %s\n", outName);
  // The meshes and the renderer only point at the textures; none reads them on its way out.
  BitmapFree(glass);
  BitmapFree(environment);
  BitmapFree(floorTexture);
  return 0;
}
