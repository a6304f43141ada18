// Clip encoder: turns same-sized 0x00RRGGBB pictures into ".fat" clip bytes that
// Clip decodes (layout in clip.h).
//
// Every 8x8 plane (red, green, blue of one block) goes through the forward
// cosine transform matching BlockTransform: q(j,i) = X(j,i) / (S[j] * S[i]),
// X the plain 2D DCT-II sum of the samples minus 128, rounded to nearest and
// limited to a signed byte. The coefficients are stored in DiagonalScan order;
// trailing ones are dropped while the squared error they would add to the plane
// stays within the budget the quality allows (quality 100: only trailing zeros).
// After choosing the count, the mean coefficient is nudged so the decoder's
// floor shifts do not darken the block.
#pragma once
#include <cstdint>
#include <vector>

#include "clip/block_transform.h"

constexpr int kClipQualityMin = 0;
constexpr int kClipQualityMax = 100;
constexpr int kClipQualityDefault = 75;

class ClipEncoder {
 public:
  // width and height: positive multiples of 8 (see CheckSize); quality is limited
  // to kClipQualityMin..kClipQualityMax. A bad size ends the program with a message
  // on stderr and exit code -1; callers that take sizes from users check first.
  ClipEncoder(int width, int height, int quality);

  // Null when a clip of this size can be made, else a one-line reason.
  static const char* CheckSize(int width, int height);

  // Appends one frame: width*height pixels 0x00RRGGBB, rows from the top.
  void AddFrame(const uint32_t* pixels);
  int FrameCount() const { return frameCount_; }
  // The whole clip: 12-byte header then every frame added so far. The encoder
  // stays usable; further frames extend the same clip.
  std::vector<uint8_t> Finish() const;

  // Pieces, public for tools and tests.
  // Appends the block records of one frame to out.
  void EncodeFrame(const uint32_t* pixels, std::vector<uint8_t>& out) const;
  // Encodes one plane of 64 samples (index y*8+x): writes the coefficients in
  // scan order to scanned and returns the count L (0..64).
  int EncodePlane(const uint8_t* samples, int8_t* scanned) const;
  // Forward transform of 64 samples into 64 coefficients, index row*8+column,
  // each within -128..127.
  void Forward8x8(const uint8_t* samples, int32_t* coefficients) const;
  // Smallest count whose dropped tail (scan positions count..63) adds a squared
  // error, summed over the 64 samples, of at most budget.
  int ChooseCount(const int32_t* coefficients, double budget) const;

  int width() const { return width_; }
  int height() const { return height_; }
  int quality() const { return quality_; }
  // Squared-error budget per plane (64 samples) for this quality.
  double PlaneBudget() const { return budget_; }

 private:
  static constexpr int N = 8;
  int width_, height_, quality_;
  int frameCount_ = 0;
  double budget_;
  double forward_[N][N];       // forward_[j][k] = C[j][k] / S[j]
  double dropCost_[N * N];     // squared error of a unit coefficient at a position
  std::vector<uint8_t> data_;  // frame records added so far
  mutable BlockTransform check_{kBlockSide};  // decodes planes to check the mean shift
};
