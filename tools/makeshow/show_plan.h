// What the generator derives from the show's schedule (the driver's 43 timeline
// slots, their windows, clips and frame rules): how many frames each clip needs
// and where the soundtrack's sections change.
#pragma once
#include <vector>

#include "driver/show.h"

namespace show {

// Highest frame number any slot asks of the clip, scanning every window finely;
// -1 when no slot shows it.
int HighestFrame(const char* clip);

// Frames the generator renders for a clip: the highest frame reached plus one,
// plus one frame of margin so float rounding at a window's end never wraps.
// Clips no slot shows get kUnshownClipFrames.
constexpr int kUnshownClipFrames = 10;
int FramesNeeded(const char* clip);

// Times at which what the show draws changes (slot starts and ends below the stop),
// sorted and without duplicates; the soundtrack's sections begin on these.
std::vector<float> SceneBoundaries();

// Every asset name the driver asks the archive for, in its loading order.
std::vector<const char*> DriverAssetNames();

}  // namespace show
