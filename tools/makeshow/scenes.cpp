#include "scenes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>

#include "clip/clip_encoder.h"
#include "scene_parts.h"
#include "show_plan.h"

namespace show {
namespace {

constexpr int kDownsample = kWorkWidth / kClipWidth;  // 4: 640x480 work frame to 160x120

using DrawFrame = std::function<void(uint32_t* frame, float t)>;

struct ClipScene {
  const char* name;
  float framesPerSecond;  // the rate the clip's slots play it at
  std::function<DrawFrame()> build;  // builds the scene's tables, returns its frame drawer
};

const std::vector<uint32_t>& HotBlobs() {
  static const std::vector<uint32_t> p = Ramp({0xFFFFFF, 0xFFE080, 0xFF6020, 0x801040, 0x200828, 0x080410});
  return p;
}
const std::vector<uint32_t>& IceBlobs() {
  static const std::vector<uint32_t> p = Ramp({0xFFFFFF, 0x80FFF0, 0x2080FF, 0x3010A0, 0x100830, 0x04040C});
  return p;
}
const std::vector<uint32_t>& AcidBlobs() {
  static const std::vector<uint32_t> p = Ramp({0xF0FFE0, 0xA0FF40, 0x20A060, 0x104030, 0x08140C, 0x020604});
  return p;
}

// The scenes, one per clip. Frame f of a clip is drawn at t = f / framesPerSecond.
const ClipScene kScenes[] = {
    // The drop: a hot tunnel with a chrome body riding in it.
    {"s01.fat", 5, [] {
       auto tunnel = std::make_shared<TunnelLayer>(TextureKind::kNeonRings, 1);
       auto stage = std::make_shared<MeshStage>(MeshStage::Set::kChromeBody);
       return DrawFrame([=](uint32_t* f, float t) {
         tunnel->Draw(f, t, 90.0f, 30.0f, std::min(1.0f, t / 1.5f), 0xFF90C0);
         stage->Draw(f, t, 25.0f);
       });
     }},
    // Half-time: a flame ring over a slow violet plasma; the second visit continues it.
    {"s0204.fat", 5, [] {
       return DrawFrame([](uint32_t* f, float t) {
         PlasmaLayer(f, t * 0.6f, 0x7F3FBF, 0x100020);
         FlameLayer(f, t, 320, 240, Pack(255, 90, 10), Pack(255, 240, 150), 1.3f + 0.4f * std::sin(t * 0.8f));
       });
     }},
    {"s03.fat", 5, [] {
       return DrawFrame([](uint32_t* f, float t) { BlobLayer(f, t * 1.6f + 2.0f, 14, HotBlobs(), 3); });
     }},
    // Blobs in ice colours with light bursts breaking from the dark between them.
    {"s03f01.fat", 5, [] {
       return DrawFrame([](uint32_t* f, float t) {
         BlobLayer(f, t * 1.3f + 5.0f, 10, IceBlobs(), 4);
         for (int i = 0; i < kWorkPixels; ++i) f[i] = ((f[i] >> 1) & 0x7F7F7F);
         BurstLayer(f, 320 + int(200 * std::sin(t * 0.9f)), 160 + int(80 * std::cos(t * 1.3f)), t * 2.0f);
       });
     }},
    {"s04.fat", 5, [] {
       auto candy = std::make_shared<BitmapPtr>(MakeTexture(TextureKind::kCandy, 5));
       return DrawFrame([=](uint32_t* f, float t) {
         Gradient(f, 0x180830, 0x301040);
         GridLayer(f, t * 1.5f, candy->get(), nullptr, 2.5f);
       });
     }},
    // Chrome body between coloured lights, the camera circling.
    {"s06.fat", 5, [] {
       auto stage = std::make_shared<MeshStage>(MeshStage::Set::kChromeBody);
       return DrawFrame([=](uint32_t* f, float t) {
         Gradient(f, 0x0A1030, 0x301828);
         stage->Draw(f, t, 20.0f);
       });
     }},
    // Ink trees growing over pale paper.
    {"s07.fat", 5, [] {
       return DrawFrame([](uint32_t* f, float t) {
         Gradient(f, Pack(250, 236, 200), Pack(200, 160, 130));
         StrokeLayer(f, t * 0.5f, 2.0f + t * 0.6f, 7, 320, 240);
       });
     }},
    {"s08.fat", 5, [] {
       auto tunnel = std::make_shared<TunnelLayer>(TextureKind::kCircuit, 2);
       return DrawFrame([=](uint32_t* f, float t) { tunnel->Draw(f, t, 120.0f, -60.0f, 1.0f, 0x70C0FF); });
     }},
    // Loaded by the show but never scheduled: a blue flame ring.
    {"s08f2.fat", 5, [] {
       return DrawFrame([](uint32_t* f, float t) {
         Gradient(f, 0x000010, 0x100020);
         FlameLayer(f, t, 320, 240, Pack(30, 80, 255), Pack(200, 240, 255), 1.5f);
       });
     }},
    // The snare roll: bursts flaring faster and faster.
    {"s09.fat", 5, [] {
       return DrawFrame([](uint32_t* f, float t) {
         Gradient(f, 0x000000, 0x000000);
         BurstLayer(f, 320, 160, t * t * 3.0f);
         BurstLayer(f, 160 + int(t * 80), 100, t * 4.0f + 1.0f);
         BurstLayer(f, 480 - int(t * 80), 220, t * 4.0f + 2.0f);
       });
     }},
    {"s09f1.fat", 5, [] {
       auto stage = std::make_shared<MeshStage>(MeshStage::Set::kBallRing);
       return DrawFrame([=](uint32_t* f, float t) {
         Gradient(f, 0x101838, 0x000000);
         stage->Draw(f, t, 15.0f);
       });
     }},
    // The knot, centred where the light rings turn (screen 369,340), alone in the
    // dark so the rings' dimmed area shows no edge. Frames 15..25 swing back and
    // forth in the quick cuts.
    {"s10.fat", 5, [] {
       auto stage = std::make_shared<MeshStage>(MeshStage::Set::kKnot);
       stage->SetFocus(369, 340);
       return DrawFrame([=](uint32_t* f, float t) {
         std::memset(f, 0, kWorkPixels * 4);
         stage->Draw(f, t, 18.0f);
       });
     }},
    // Behind the porthole and the film strip: a racing circuit tunnel.
    {"s12.fat", 7, [] {
       auto tunnel = std::make_shared<TunnelLayer>(TextureKind::kNeonRings, 8);
       return DrawFrame([=](uint32_t* f, float t) { tunnel->Draw(f, t, 150.0f, 40.0f, 1.0f, 0xFFC060); });
     }},
    // The main theme: pillars round a chrome ball, lit, over a lava tunnel far away.
    {"s13.fat", 5, [] {
       auto tunnel = std::make_shared<TunnelLayer>(TextureKind::kLava, 6);
       auto stage = std::make_shared<MeshStage>(MeshStage::Set::kPillars);
       return DrawFrame([=](uint32_t* f, float t) {
         tunnel->Draw(f, t, 40.0f, 10.0f, 1.0f, 0xFF8040);
         Darken(f, 0.45f);
         stage->Draw(f, t, 12.0f);
       });
     }},
    // Breakdown: strokes of light growing slowly over a dim plasma night.
    {"s14f1.fat", 5, [] {
       auto ink = std::make_shared<std::vector<uint32_t>>(kWorkPixels);
       return DrawFrame([=](uint32_t* f, float t) {
         std::fill(ink->begin(), ink->end(), 0xFFFFFFu);
         StrokeLayer(ink->data(), t * 0.2f, 1.5f + t * 0.25f, 11, 320, 240);
         PlasmaLayer(f, t * 0.3f, 0x0F1F3F, 0);
         for (int i = 0; i < kWorkPixels; ++i) {
           const uint32_t amount = 255 - ((*ink)[i] & 255);  // how much the strokes darkened it
           f[i] = PixelAdd(f[i], (amount * 0x90 / 255) << 16 | (amount * 0xE0 / 255) << 8 | amount);
         }
       });
     }},
    // Build: two textures on swirling grids, mixed.
    {"s14f2.fat", 5, [] {
       auto lava = std::make_shared<BitmapPtr>(MakeTexture(TextureKind::kLava, 12));
       auto circuit = std::make_shared<BitmapPtr>(MakeTexture(TextureKind::kCircuit, 13));
       return DrawFrame([=](uint32_t* f, float t) {
         Gradient(f, 0x100000, 0x000010);
         GridLayer(f, t * (0.6f + t * 0.05f), lava->get(), circuit->get(), 1.0f + t * 0.15f);
       });
     }},
    // Full: a circuit tunnel with the chrome body and bursts.
    {"s14f3.fat", 5, [] {
       auto tunnel = std::make_shared<TunnelLayer>(TextureKind::kCircuit, 14);
       auto stage = std::make_shared<MeshStage>(MeshStage::Set::kChromeBody);
       return DrawFrame([=](uint32_t* f, float t) {
         tunnel->Draw(f, t, 140.0f, 50.0f, 1.0f, 0x60FFC0);
         stage->Draw(f, t + 3.0f, -30.0f);
       });
     }},
    {"s15f1.fat", 5, [] {
       return DrawFrame([](uint32_t* f, float t) {
         Gradient(f, 0x200000, 0x000000);
         FlameLayer(f, t * 2.0f, 320, 240, Pack(255, 40, 80), Pack(255, 220, 240), 2.0f);
       });
     }},
    {"s15f2.fat", 5, [] { return DrawFrame([](uint32_t* f, float t) { BlobLayer(f, t * 3.0f, 16, AcidBlobs(), 15); }); }},
    {"s15f3.fat", 5, [] {
       return DrawFrame([](uint32_t* f, float t) { PlasmaLayer(f, t * 3.0f + 1.0f, 0x3FFF7F, 0x200000); });
     }},
    {"s16.fat", 5, [] {
       auto stage = std::make_shared<MeshStage>(MeshStage::Set::kPillars);
       return DrawFrame([=](uint32_t* f, float t) {
         Gradient(f, 0x200818, 0x000000);
         stage->Draw(f, t + 10.0f, -25.0f);
       });
     }},
    // A grid warp with the flame ring burning over it.
    {"s17.fat", 5, [] {
       auto circuit = std::make_shared<BitmapPtr>(MakeTexture(TextureKind::kCircuit, 17));
       return DrawFrame([=](uint32_t* f, float t) {
         std::memset(f, 0, kWorkPixels * 4);
         GridLayer(f, t, circuit->get(), nullptr, 3.0f);
         FlameLayer(f, t, 320, 240, Pack(255, 120, 20), Pack(255, 255, 200), 1.1f + 0.3f * std::sin(t * 2));
       });
     }},
    {"s18.fat", 5, [] {
       auto tunnel = std::make_shared<TunnelLayer>(TextureKind::kLava, 18);
       auto stage = std::make_shared<MeshStage>(MeshStage::Set::kKnot);
       return DrawFrame([=](uint32_t* f, float t) {
         tunnel->Draw(f, t, -80.0f, 40.0f, 1.0f, 0xC070FF);
         stage->Draw(f, t + 5.0f, 30.0f);
       });
     }},
    {"s19f1.fat", 5, [] {
       return DrawFrame([](uint32_t* f, float t) {
         BlobLayer(f, t * 1.5f + 9.0f, 12, AcidBlobs(), 19);
         for (int i = 0; i < kWorkPixels; ++i) f[i] = ((f[i] >> 1) & 0x7F7F7F);
         BurstLayer(f, 320, 160, t * 1.5f);
       });
     }},
    {"s19f2.fat", 5, [] {
       auto stage = std::make_shared<MeshStage>(MeshStage::Set::kBallRing);
       return DrawFrame([=](uint32_t* f, float t) {
         PlasmaLayer(f, t, 0x1F0F3F, 0);
         stage->Draw(f, t + 4.0f, -20.0f);
       });
     }},
    // Finale: the tunnel opens on the name.
    {"s20.fat", 5, [] {
       auto tunnel = std::make_shared<TunnelLayer>(TextureKind::kNeonRings, 20);
       return DrawFrame([=](uint32_t* f, float t) {
         tunnel->Draw(f, t, 60.0f, 20.0f, 1.0f, 0x8090FF);
         Darken(f, 0.7f);
         FlameLayer(f, t, 320, 240, Pack(255, 90, 10), Pack(255, 240, 150), 1.2f + 0.1f * t);
         GlowText(f, "QUORVELLE", 320.0f, 222.0f, 6.0f, 0x60A0FF, std::min(1.0f, t / 2.0f));
       });
     }},
};

// 4x4 box filter of the work frame into the clip frame, with rounding.
void FilterDown(const uint32_t* work, uint32_t* clip) {
  for (int y = 0; y < kClipHeight; ++y)
    for (int x = 0; x < kClipWidth; ++x) {
      uint32_t r = 0, g = 0, b = 0;
      for (int j = 0; j < kDownsample; ++j) {
        const uint32_t* row = work + (y * kDownsample + j) * kWorkWidth + x * kDownsample;
        for (int i = 0; i < kDownsample; ++i) {
          r += (row[i] >> 16) & 255;
          g += (row[i] >> 8) & 255;
          b += row[i] & 255;
        }
      }
      constexpr uint32_t kCount = kDownsample * kDownsample, kHalf = kCount / 2;
      clip[y * kClipWidth + x] = (r + kHalf) / kCount << 16 | (g + kHalf) / kCount << 8 | (b + kHalf) / kCount;
    }
}

}  // namespace

const char* const* SceneClipNames(int* count) {
  static const char* names[sizeof kScenes / sizeof kScenes[0]];
  for (size_t i = 0; i < sizeof kScenes / sizeof kScenes[0]; ++i) names[i] = kScenes[i].name;
  *count = int(sizeof kScenes / sizeof kScenes[0]);
  return names;
}

std::vector<uint8_t> RenderClip(const char* name, int frames, int quality) {
  const ClipScene* scene = nullptr;
  for (const ClipScene& s : kScenes)
    if (!std::strcmp(s.name, name)) scene = &s;
  if (!scene) return {};
  DrawFrame draw = scene->build();
  ClipEncoder encoder(kClipWidth, kClipHeight, quality);
  std::vector<uint32_t> work(kWorkPixels), clip(kClipWidth * kClipHeight);
  for (int f = 0; f < frames; ++f) {
    draw(work.data(), float(f) / scene->framesPerSecond);
    FilterDown(work.data(), clip.data());
    encoder.AddFrame(clip.data());
  }
  return encoder.Finish();
}

}  // namespace show
