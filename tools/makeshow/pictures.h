// The show's still pictures, drawn at a multiple of their size and filtered down:
//   "quo.jpg"  640x480 title: the "quorvelle" logo over a night sky, and a glowing
//              core at the centre of the light rings that slot 2 lays over it
//              (screen 369,340). The rays halve everything in rows 160..479,
//              columns 185..634, so the picture is near black along that area's
//              edges and the dimming reads as the core giving its light to the rings.
//   "disc.jpg" 640x480 loading picture: the logo, a spinning-disc emblem, "LOADING".
//   "s121.jpg" 160x120 overlay: a riveted porthole panel; black where the clip shows.
//   "s123.jpg" 160x120 overlay: a film-strip frame with sprocket holes; black likewise.
// Overlay pixels meant to be opaque keep every channel >= kOpaqueFloor, so the
// driver's mask (any channel >= 4) keeps them after JPEG coding.
#pragma once
#include <cstdint>
#include <vector>

namespace show {

constexpr int kStillWidth = 640;
constexpr int kStillHeight = 480;
constexpr int kOverlayWidth = 160;
constexpr int kOverlayHeight = 120;
constexpr int kOpaqueFloor = 24;

std::vector<uint32_t> MakeTitlePicture();
std::vector<uint32_t> MakeLoadingPicture();
std::vector<uint32_t> MakePortholeOverlay();    // s121
std::vector<uint32_t> MakeFilmStripOverlay();   // s123

// Whether an overlay pixel lets the clip through (the driver's test inverted).
inline bool OverlayTransparent(uint32_t p) { return (p & 0xFCFCFC) == 0; }

}  // namespace show
