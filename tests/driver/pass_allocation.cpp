// A pass of the main loop allocates nothing. malloc is replaced for this whole
// program (glibc lets a program interpose it; its own calls, printf's included,
// then come here too) and counts while a pass runs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "clip/clip.h"
#include "driver/show.h"
#include "overlays/font.h"
#include "overlays/ray_overlay.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

static bool counting = false;
static int allocations = 0;

void* malloc(size_t n) {
  if (counting) ++allocations;
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  if (counting) ++allocations;
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  if (counting) ++allocations;
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}

namespace {
class StillIo final : public ShowIo {
 public:
  int32_t position = 0;
  int32_t milliseconds = 0;
  int key = 0;
  int KeyWaiting() override { return key ? 1 : 0; }
  int GetKey() override { return std::exchange(key, 0); }
  int32_t Position() override { return position; }
  void Seek(int32_t p) override { position = p; }
  int32_t Milliseconds() override { return milliseconds; }
  void Present() override {}
  void SaveScreenshot(const uint32_t*) override {}
};
}  // namespace

TEST(PassAllocation, NoPassAllocates) {
  // One clip of 160x120 frames with a little detail, shared by all 26 slots' clips.
  std::vector<uint8_t> bytes(12);
  int32_t header[3] = {kClipWidth, kClipHeight, 4};
  std::memcpy(bytes.data(), header, 12);
  for (int f = 0; f < 4; ++f)
    for (int r = 0; r < kClipPixels * 3 / 64; ++r) {
      bytes.push_back(3);
      for (int k = 0; k < 3; ++k) bytes.push_back(uint8_t((r * 31 + k * 7 + f) % 60 - 30));
    }
  std::vector<std::unique_ptr<Clip>> clips;
  ShowAssets assets;
  for (int i = 0; i < kClipCount; ++i) {
    clips.push_back(std::make_unique<Clip>(bytes.data(), bytes.size(), kClipNames[i]));
    assets.clips[i] = clips.back().get();
  }
  Bitmap* glyphs = BitmapAllocate(400, 32);
  for (size_t i = 0; i < glyphs->PixelCount(); ++i) glyphs->Pixels()[i] = 0xFFFFFF;
  Font font(glyphs, 12, 16, kFrameWidth, kFrameWidth, 320);
  assets.font = &font;
  Bitmap* title = BitmapAllocate(kFrameWidth, kFrameHeight);
  Bitmap* overlay = BitmapAllocate(kClipWidth, kClipHeight);
  std::memset(title->Pixels(), 0x40, kFrameBytes);
  std::memset(overlay->Pixels(), 0, kClipPixels * 4);
  assets.title = title;
  assets.s121 = assets.s123 = overlay;
  RayOverlay rays;
  assets.rays = &rays;
  std::vector<uint32_t> frame(kFramePixels);

  StillIo io;
  Show show(io, assets, frame.data());
  show.Start();
  // Every kind of scene, the seek keys, the frame-rate measurement and the read-out.
  const double times[] = {5.0, 20.0, 50.3, 79.0, 85.0, 97.0, 99.0, 150.0, 210.0, 240.0};
  const int keys[] = {0, ',', '.', 'k', 'l', 0, 'x', 0, 0, 0};
  for (size_t i = 0; i < std::size(times); ++i) {
    io.position = int32_t(times[i] * kBytesPerSecond);
    io.milliseconds += 150;
    io.key = keys[i];
    counting = true;
    show.RunPass();
    counting = false;
    EXPECT_EQ(allocations, 0) << times[i] << " s";
  }
  EXPECT_NE(show.stats.fps, 0.0f);
}
