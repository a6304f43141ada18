// quorvelle-render: draws the show offline, with no window and no sound device.
// Every picture of the show is a function of the music position, so a frame is
// rendered by running one pass of the main loop against a clock held still.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/asset_table.h"
#include "driver/show.h"
#include "overlays/screenshot.h"
#include "render3d/renderer.h"

namespace {
void Usage(FILE* out) {
  std::fprintf(out,
               "usage: quorvelle-render --at SECONDS OUT.tga\n"
               "Run in the folder that holds the show's files (stash.pak). Renders the frame\n"
               "that a pass of the player presents when the music is at SECONDS\n"
               "(position floor(SECONDS * 44100) * 4 bytes; the read-out shows fps 0) and\n"
               "writes all 640x480 pixels as a 24-bit TGA.\n");
}

// A clock that stands still at one position; no keys, nothing to present.
class FixedIo final : public ShowIo {
 public:
  int32_t position = 0;
  int KeyWaiting() override { return 0; }
  int GetKey() override { return 0; }
  int32_t Position() override { return position; }
  void Seek(int32_t p) override { position = p; }
  int32_t Milliseconds() override { return 0; }
  void Present() override {}
  void SaveScreenshot(const uint32_t*) override {}
};

bool ParseSeconds(const char* text, double* seconds) {
  errno = 0;
  char* end = nullptr;
  *seconds = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && std::isfinite(*seconds);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    Usage(stdout);
    return 0;
  }
  if (argc != 4 || std::strcmp(argv[1], "--at") != 0) {
    Usage(stderr);
    return 2;
  }
  double seconds = 0;
  if (!ParseSeconds(argv[2], &seconds) || seconds < 0 || seconds * 44100.0 * 4.0 > 2147483647.0) {
    std::fprintf(stderr, "quorvelle-render: bad time '%s'\n", argv[2]);
    return 2;
  }
  const char* out = argv[3];

  // Load exactly as the player does, in the same order.
  AssetTable assets("stash.pak");
  Renderer renderer(&assets, kFrameWidth, kFrameHeight, kFrameWidth);
  std::vector<uint32_t> frame(kFramePixels);
  ShowAssets show;
  show.loadingPicture = ShowLoadLoadingPicture(assets, frame.data());
  ShowLoadAssets(assets, &show);

  FixedIo io;
  io.position = int32_t(std::floor(seconds * 44100.0)) * 4;
  Show pass(io, show, frame.data());
  pass.Start();
  pass.RunPass();

  // The writer reports nothing, so clear the way first and look for the file after.
  std::remove(out);
  SaveTga(out, frame.data(), kFrameWidth, kFrameHeight);
  FILE* check = std::fopen(out, "rb");
  if (!check) {
    std::fprintf(stderr, "quorvelle-render: cannot write %s\n", out);
    return 1;
  }
  std::fclose(check);
  return 0;
}
