// The timeline's ray scene: four rings of broken arcs, each turning at its own speed,
// lit for the scene's local time and drawn over the lower part of the frame.
#include <cmath>

#include "common/bitmap.h"
#include "overlays/ray_overlay.h"

namespace {
// Truncates a scene product toward zero and reduces it modulo 1024 (keeping its
// sign), which leaves SetArc's AND 1023 unchanged and keeps the int conversion
// and the later additions defined for any time.
int ArcStart(float product) {
  if (std::isnan(product)) return 0;
  return int(std::fmod(std::trunc(product), float(kRayAngles)));
}
}  // namespace

void RaySceneArcs(RayOverlay* overlay, float x) {
  const int b = ArcStart(x * 50.0f);
  overlay->SetArc(1, b, b + 200, 1);
  overlay->SetArc(1, b + 400, b + 700, 1);
  const int c = ArcStart(x * -30.0f);
  overlay->SetArc(3, c, c + 200, 1);
  overlay->SetArc(3, c + 400, c + 700, 1);
  const int d = ArcStart(x * 20.0f);
  overlay->SetArc(5, d, d + 200, 1);
  overlay->SetArc(5, d + 400, d + 600, 1);
  overlay->SetArc(5, d + 700, d + 900, 1);
  const int e = ArcStart(x * -10.0f);
  overlay->SetArc(7, e, e + 200, 1);
  overlay->SetArc(7, e + 400, e + 600, 1);
  overlay->SetArc(7, e + 700, e + 900, 1);
}

void RayScene(RayOverlay* overlay, uint32_t* frameBuffer, float x, const RayRowSource* source) {
  if (!overlay || !frameBuffer) return;
  RaySceneArcs(overlay, x);
  overlay->Draw(frameBuffer + kRaySceneRow * kFrameWidth + kRaySceneColumn, source);
}
