// Light-ray overlay: rotating broken rings blended over the lower part of the frame.
#pragma once
#include <cstdint>

class RayOverlay {
 public:
  RayOverlay();
  void SetArc(int band, int from, int to, int value);
  void Draw(uint32_t* destination);
};

// The timeline scene: lights this frame's arcs for local time x and draws them
// into the 640x480 frame (overlay area from column 185 of row 160).
void RayScene(RayOverlay* overlay, uint32_t* frameBuffer, float x);
