// Fitting the 640x480 frame into a video picture of any size (1920x1080, 3840x2160):
// the frame fills the picture's height (or its width, for a picture narrower than
// 4:3) with its aspect kept, centred, with black bars around it. Pixels stay crisp
// and even: the frame is enlarged by the smallest whole multiple that reaches the
// fitted size (nearest neighbour), then reduced to it with an area (box) filter; at
// a whole multiple that is the plain enlargement.
//
// FitFrameReference does exactly those two steps. FrameFitter gets the same pixels
// in one pass over the frame itself: enlarging by a whole multiple does not change
// the picture as a function of position, so the area average of the enlargement is
// the area average of the frame, and with integer weights the rounding agrees too
// (every weight and the total carry the same factor multiple^2).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/area_scale.h"

// Largest side of a fitted picture: 8K UHD's width.
constexpr int kMaxFitSide = 7680;

struct FrameFit {
  int width = 0, height = 0;                // the whole picture
  int pictureWidth = 0, pictureHeight = 0;  // the frame inside it
  int left = 0, top = 0;                    // where the frame starts; the rest is black
  int multiple = 1;                         // whole enlargement before the reduction
};

// The fit of the frame into width x height (each 1 to kMaxFitSide).
FrameFit FitFrame(int width, int height);

// Parses "WxH" (sides 1 to kMaxFitSide); false for anything else.
bool ParseFitSize(const char* text, int* width, int* height);

// The plain two steps: nearest-neighbour enlargement by fit.multiple, area reduction
// to the fitted size, placed on black. out gets width x height pixels 0x00RRGGBB.
void FitFrameReference(const uint32_t* frame, const FrameFit& fit, std::vector<uint32_t>* out);

// The same picture from weights worked out once per size.
class FrameFitter {
 public:
  explicit FrameFitter(const FrameFit& fit);
  const FrameFit& fit() const { return fit_; }
  // Writes fit.width x fit.height pixels to out (rows from the top, no padding).
  void Fit(const uint32_t* frame, uint32_t* out);
  // The same for out holding the picture Fit (or Refit) made of `previous`: redoes
  // only the frame rows that differ from it and the picture rows they reach, and
  // flags those in changedRows (fit.height entries, 1 for a row redone).
  void Refit(const uint32_t* frame, const uint32_t* previous, uint32_t* out, std::vector<uint8_t>* changedRows);

 private:
  void Across(const uint32_t* frame, int y);  // frame row y into across_
  void Down(uint32_t* out, int ty);           // picture row ty from across_
  FrameFit fit_;
  std::vector<AxisSpan> columns_, rows_;  // over the frame's 640 columns and 480 rows
  std::vector<uint32_t> across_;          // each frame row filtered across: 3 sums per column
  std::vector<uint32_t> sums_;            // one output row's sums, 3 per column
  std::vector<uint8_t> sourceChanged_;    // Refit's frame rows that differ, one per row
  std::vector<uint8_t> sameAsAbove_;      // picture rows whose span is the row above's: a copy of it
};

// The fitted picture as yuv420p (common/yuv420.h), carried from frame to frame: a
// frame that differs from the one before in a few rows (the read-out over a still
// picture) costs only those rows' scaling and conversion.
class Yuv420Fitter {
 public:
  // fit.width and fit.height are even.
  explicit Yuv420Fitter(const FrameFit& fit);
  // The planes of the frame's picture, Yuv420Bytes(fit.width, fit.height) bytes,
  // valid until the next call.
  const uint8_t* Fit(const uint32_t* frame);

 private:
  FrameFitter fitter_;
  bool primed_ = false;  // picture_ and planes_ hold previous_'s picture
  std::vector<uint32_t> previous_, picture_;
  std::vector<uint8_t> changedRows_, planes_;
};
