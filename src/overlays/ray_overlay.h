// Light-ray overlay: four rotating, broken rings of light blended over the lower part
// of the frame.
//
// The geometry is worked out once, at construction, into the polar table
// (ray_polar.h): the distance ring (band) and angle step of every pixel of the
// overlay area. Each frame then lights (band, angle) cells with SetArc, and Draw
// blends the area row by row by the lit state of each pixel's cell and of the cell
// 17 columns to its right (ray_blend.h), then clears every cell again, so nothing
// carries over to the next frame.
//
// The overlay's source files, one concern each:
//   ray_polar.cpp         the polar table
//   ray_blend.cpp         the blend: plain reference, SSE2/AVX2/AVX-512 kernels, dispatch
//   ray_plan.cpp          Draw's plan: the table cut into runs and chunks, the cell
//                         scan, rows looked up by runs
//   ray_plan_avx512.cpp   rows looked up by vector permutes
//   ray_overlay.cpp       the overlay object: SetArc, Draw, DrawReference
//   ray_scene.cpp         the timeline scene
#pragma once
#include <cstdint>

#include "overlays/ray_blend.h"
#include "overlays/ray_polar.h"

constexpr int kRayDrawColumns = 450;       // columns blended per row
constexpr int kRayDestinationPitch = 640;  // destination row length: the frame's
// Where the scene puts the overlay area in the 640x480 frame.
constexpr int kRaySceneColumn = 185;
constexpr int kRaySceneRow = 160;

// Lets Draw's caller write each destination row just before Draw blends it, so that
// the blend finds the row in the nearest cache: fill(context, i) is called for table
// rows i = 0..319 in order, each right before row i is blended (when there is a
// destination to blend into).
struct RayRowSource {
  void (*fill)(void* context, int row);
  void* context;
};

class RayDrawPlan;

class RayOverlay {
 public:
  RayOverlay();
  ~RayOverlay();
  RayOverlay(const RayOverlay&) = delete;
  RayOverlay& operator=(const RayOverlay&) = delete;

  // Sets cells [from, to) of band (taken modulo 18, also for negative bands) to
  // value, wrapping past angle 1023 to 0; from and to are taken modulo 1024, and
  // from == to sets nothing. A value outside 0..kRayMaxCellValue sets nothing.
  void SetArc(int band, int from, int to, int value);
  // Blends 320 rows of 450 pixels, kRayDestinationPitch apart, starting at
  // destination, then clears every cell; same pixels as DrawReference. With kAvx512
  // it looks every pixel's cell up with vector permutes, band by band; otherwise it
  // looks up only the pixels whose cells are not all lit or all unlit over a short
  // run. A null destination only clears the cells.
  void Draw(uint32_t* destination, const RayRowSource* source = nullptr);
  // The plain version of Draw: BlendRayRow on every row, then clears every cell.
  void DrawReference(uint32_t* destination, const RayRowSource* source = nullptr);

  const int32_t* PolarTable() const { return polar_.Entries(); }
  // The lit state of every (band, angle) cell at band * 1024 + angle, as SetArc left
  // it since the last Draw: 0 not lit, 1 lit (2..kRayMaxCellValue blend as the table's
  // zero records). A polar table entry indexes it directly.
  const int32_t* Cells() const { return cells_; }

 private:
  RayPolarTable polar_;
  RayDrawPlan* plan_;  // the polar table cut for Draw's lookups, and its per-frame scratch
  int32_t cells_[kRayCellCount] = {};
};

// Lights the scene's arcs for local time x (seconds): bands 1, 3, 5 and 7 turning
// at +50, -30, +20 and -10 angle steps a second.
void RaySceneArcs(RayOverlay* overlay, float x);

// The timeline scene: lights this frame's arcs for local time x and draws them
// into the 640x480 frame (overlay area from column 185 of row 160); source, when
// given, fills frame rows 160..479 as Draw reaches them.
void RayScene(RayOverlay* overlay, uint32_t* frameBuffer, float x, const RayRowSource* source = nullptr);
