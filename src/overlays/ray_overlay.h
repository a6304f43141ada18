// Light-ray overlay: rotating broken rings blended over the lower part of the frame.
//
// The geometry is worked out once, at construction, into a polar table of
// kRayTableRows x kRayTableColumns entries, band * 1024 + angle: the distance ring
// (band, 19 table units wide) and the angle step (0..1023, 0 straight below the
// centre, 256 left, 768 right, 1023 straight above) of every pixel of the overlay
// area, seen through a squeeze that tilts the rings into a disc. Each frame then
// lights (band, angle) cells with SetArc and Draw blends the area row by row:
//   own cell lit       -> half the pixel plus 0x271504 (dim, warm tint)
//   own cell not lit   -> the pixel with the lowest bit of each channel cleared
//   cell 17 columns to the right lit -> solid 0xFC8B1C (the orange shadow copy)
// and clears every cell again, so nothing carries over to the next frame.
#pragma once
#include <cstdint>

constexpr int kRayTableRows = 320;
constexpr int kRayTableColumns = 550;
constexpr int kRayTableEntries = kRayTableRows * kRayTableColumns;  // 176000
constexpr int kRayDrawColumns = 450;       // columns blended per row
constexpr int kRayNeighbourOffset = 17;    // the orange copy sits this far to the left
constexpr int kRayDestinationPitch = 640;  // destination row length: the frame's
constexpr int kRayCentreColumn = 184;
constexpr int kRayCentreRow = 180;
constexpr int kRayBandWidth = 19;          // table units per distance ring
constexpr int kRayBands = 18;
constexpr int kRayAngles = 1024;           // angle steps per full turn
constexpr int kRayAngleMask = kRayAngles - 1;
constexpr int kRayCellCount = kRayBands * kRayAngles;  // 18432
// Cell values 0 (not lit) and 1 (lit) are the blend modes in use; values up to
// kRayMaxCellValue select the table's all-zero records and stay inside it.
constexpr int kRayMaxCellValue = 5;
// Where the scene puts the overlay area in the 640x480 frame.
constexpr int kRaySceneColumn = 185;
constexpr int kRaySceneRow = 160;

// Lit state of every (band, angle) cell, at band * 1024 + angle; a polar table
// entry indexes it directly. One overlay per process, so module state.
extern int32_t RayCells[kRayCellCount];

// Blends count destination pixels by the cells of polarRow[c] and
// polarRow[c + kRayNeighbourOffset]; polarRow must hold count + 17 entries.
// Branch-free. The plain reference for the fast Draw.
void BlendRayRow(uint32_t* destination, const int32_t* polarRow, int count);

// The same blend for cells that hold only 0 or 1, from the lit state already looked
// up per column: lit[c] is 0xFF where the cell of column c is lit, else 0, and must
// hold count + 17 bytes. Runs the SIMD kernel chosen by SetRayKernel.
void BlendRayRowLit(uint32_t* destination, const uint8_t* lit, int count);

// SIMD kernels of BlendRayRowLit and Draw; the widest the CPU has is picked at
// start-up. With kAvx512 (AVX-512 F, BW and VL) Draw also looks up every pixel's cell
// bit with vector permutes instead of walking runs.
enum class RayKernel { kSse2, kAvx2, kAvx512 };
// Switches kernel; returns false and keeps the current one when the CPU lacks it.
bool SetRayKernel(RayKernel kernel);
RayKernel CurrentRayKernel();
const char* RayKernelName(RayKernel kernel);

// Lets Draw's caller write each destination row just before Draw blends it, so that
// the blend finds the row in the nearest cache: fill(context, i) is called for table
// rows i = 0..319 in order, each right before row i is blended (when there is a
// destination to blend into).
struct RayRowSource {
  void (*fill)(void* context, int row);
  void* context;
};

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
  // destination, then clears RayCells; same pixels as DrawReference. With kAvx512
  // it looks every pixel's cell up with vector permutes, band by band; otherwise it
  // looks up only the pixels whose cells are not all lit or all unlit over a short run.
  void Draw(uint32_t* destination, const RayRowSource* source = nullptr);
  // The plain version of Draw: BlendRayRow on every row, then clears RayCells.
  void DrawReference(uint32_t* destination, const RayRowSource* source = nullptr);

  const int32_t* PolarTable() const { return polar_; }

  struct Plan;  // Draw's tables and scratch, private to the implementation

 private:
  int32_t* polar_;
  Plan* plan_;  // the polar table cut for Draw's lookups, and its per-frame scratch
};

// Lights the scene's arcs for local time x (seconds): bands 1, 3, 5 and 7 turning
// at +50, -30, +20 and -10 angle steps a second.
void RaySceneArcs(RayOverlay* overlay, float x);

// The timeline scene: lights this frame's arcs for local time x and draws them
// into the 640x480 frame (overlay area from column 185 of row 160); source, when
// given, fills frame rows 160..479 as Draw reaches them.
void RayScene(RayOverlay* overlay, uint32_t* frameBuffer, float x, const RayRowSource* source = nullptr);
