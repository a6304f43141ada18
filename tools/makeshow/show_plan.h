// The show's schedule as the generator sees it: the 43 timeline slots with their
// windows, assets and frame rules, from which the generator derives how many frames
// each clip needs and where the soundtrack's sections change.
//
// The slot table mirrors the driver's timeline; the generator never reads the
// driver, so a test checks the two agree on every name the driver asks for.
#pragma once
#include <vector>

namespace show {

enum class SlotKind { kPicture, kRays, kClip, kMaskedClip, kStop };

// Frame rules of the clip scenes, evaluated on local time x (seconds).
enum class FrameRule { kNone, k5x, k5xPlus15, k25Minus5x, k7x, k14Minus7x };

struct Slot {
  float start;
  float end;
  SlotKind kind;
  const char* asset;    // clip or picture name, nullptr for rays and stop
  const char* overlay;  // masked-overlay picture, nullptr otherwise
  FrameRule rule;
};

constexpr int kSlotCount = 43;
extern const Slot kSlots[kSlotCount];

constexpr int kClipCount = 26;
// The clips in the order the driver loads them.
extern const char* const kClipNames[kClipCount];

constexpr int kClipWidth = 160;
constexpr int kClipHeight = 120;
constexpr float kShowEnd = 206.0f;  // the stop slot's start

// Frame number of a rule at local time x, single precision and truncated as the
// driver computes it.
int FrameAt(FrameRule rule, float x);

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
