// toolkit-example: a program of its own built on the installed quorvelle toolkit.
// It renders a lit, rippled body of revolution with the software 3D renderer into
// OUTDIR/mesh.tga and draws a sine plasma into OUTDIR/plasma.tga (640x480 each).
#include <cstdio>
#include <string>
#include <vector>

#include "assets/image_codecs.h"  // EncodeTga
#include "common/bitmap.h"        // kFrameWidth, kFrameHeight, kFramePixels
#include "effects/plasma.h"
#include "mesh/mesh.h"
#include "render3d/renderer.h"

namespace {

bool WriteTga(const std::string& path, const std::vector<uint32_t>& frame) {
  const std::vector<uint8_t> tga = EncodeTga(frame.data(), kFrameWidth, kFrameHeight);
  FILE* file = std::fopen(path.c_str(), "wb");
  bool ok = file && std::fwrite(tga.data(), 1, tga.size(), file) == tga.size();
  if (file && std::fclose(file) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "toolkit-example: cannot write %s\n", path.c_str());
  return ok;
}

// An orange, smooth-shaded body with eight ripples around each ring, turned towards
// the camera and lit by a warm and a cold light, over a dark blue background.
std::vector<uint32_t> RenderMesh() {
  std::vector<uint32_t> frame(kFramePixels, 0x101028);
  MeshMaterial material{};
  material.flags = kMaterialSmooth;
  material.colour = 0xFF9030;
  Mesh* body = MakeRevolvedMesh(material, 1.0f, 32, 48, 8.0f, 0.12f);
  if (!body) return {};

  Renderer renderer(nullptr, kFrameWidth, kFrameHeight, kFrameWidth);
  renderer.Reset();
  renderer.SetAmbient(0x282830);
  renderer.SetDistanceOnly(0);
  renderer.SetCamera({.position = {0.0f, 0.0f, -5.0f}, .zoom = 2.6f});
  renderer.AddMesh(body, {.roll = 25.0f, .pitch = 30.0f});
  renderer.AddLight(-1.6f, 1.4f, -1.6f, 0xFFE0C0, 1.4f, 3.5f);
  renderer.AddLight(1.8f, -0.8f, -1.2f, 0x4080FF, 1.4f, 3.5f);
  renderer.Render(frame.data());
  MeshTools().Free(body);
  return frame;
}

// The plasma at phase 1.5, tinted warm.
std::vector<uint32_t> DrawPlasma() {
  std::vector<uint32_t> frame(kFramePixels);
  Plasma(frame.data(), 1.5f, 0, 0, kFrameWidth, kFrameHeight, 0xFFB070, 0x100000, kFrameWidth);
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: toolkit-example OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<uint32_t> mesh = RenderMesh();
  if (mesh.empty()) {
    std::fprintf(stderr, "toolkit-example: the mesh generator refused its arguments\n");
    return 1;
  }
  if (!WriteTga(dir + "/mesh.tga", mesh) || !WriteTga(dir + "/plasma.tga", DrawPlasma())) return 1;
  std::printf("toolkit-example: wrote %s/mesh.tga and %s/plasma.tga\n", dir.c_str(), dir.c_str());
  return 0;
}
