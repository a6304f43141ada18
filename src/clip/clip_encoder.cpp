// Clip encoder: forward transform, count choice and the record writer.
#include "clip/clip_encoder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clip/block_transform.h"
#include "clip/clip.h"

namespace {
// Squared-error allowance per sample: (100 - quality) / 10 squared, so quality 75
// lets truncation add an MSE of 6.25 and quality 100 adds nothing.
double BudgetFor(int quality) {
  const double step = (kClipQualityMax - quality) / 10.0;
  return kBlockCoefficients * step * step;
}

void PutInt32(std::vector<uint8_t>& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// Decodes one plane of count scanned coefficients the way the clip decoder does.
void DecodePlane(BlockTransform& t, const int8_t* scanned, int count, uint8_t* out) {
  alignas(32) int32_t v[kBlockCoefficients] = {};
  for (int k = 0; k < count; ++k) v[DiagonalScan[k]] = scanned[k];
  BlockTransform::Inverse8x8(t, t, v, out, BlockExtent::ForCount(count));
}

// Squared error of the decoded plane against the samples.
int64_t PlaneError(BlockTransform& t, const uint8_t* samples, const int8_t* scanned, int count) {
  alignas(32) uint8_t out[kBlockCoefficients];
  DecodePlane(t, scanned, count, out);
  int64_t sum = 0;
  for (int i = 0; i < kBlockCoefficients; ++i) {
    const int e = int(samples[i]) - int(out[i]);
    sum += e * e;
  }
  return sum;
}

// Mean of samples minus decoded values.
double PlaneBias(BlockTransform& t, const uint8_t* samples, const int8_t* scanned, int count) {
  alignas(32) uint8_t out[kBlockCoefficients];
  DecodePlane(t, scanned, count, out);
  int sum = 0;
  for (int i = 0; i < kBlockCoefficients; ++i) sum += int(samples[i]) - int(out[i]);
  return double(sum) / kBlockCoefficients;
}

}  // namespace

const char* ClipEncoder::CheckSize(int width, int height) {
  if (width < kBlockSide || width > kClipMaxSide || width % kBlockSide != 0)
    return "width is not a multiple of 8 within 8..16384";
  if (height < kBlockSide || height > kClipMaxSide || height % kBlockSide != 0)
    return "height is not a multiple of 8 within 8..16384";
  return nullptr;
}

ClipEncoder::ClipEncoder(int width, int height, int quality)
    : width_(width),
      height_(height),
      quality_(quality < kClipQualityMin ? kClipQualityMin : quality > kClipQualityMax ? kClipQualityMax : quality),
      budget_(BudgetFor(quality_)) {
  if (const char* why = CheckSize(width, height)) {
    std::fprintf(stderr, "ClipEncoder: %dx%d: %s\n", width, height, why);
    std::exit(-1);
  }
  BlockTransform t(N);
  double weight[N];
  for (int j = 0; j < N; ++j) {
    const double s = t.absSums[j];
    for (int k = 0; k < N; ++k) forward_[j][k] = double(t.cosRows[j * N + k]) / s;
    // Squared error over N samples that a unit coefficient j leaves when dropped:
    // its samples are f(j) * S[j] * C[j][k] / N and the C[j][k]^2 sum to N (j = 0)
    // or N / 2 (j > 0).
    weight[j] = j == 0 ? s * s / N : 2.0 * s * s / N;
  }
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) dropCost_[r * N + c] = weight[r] * weight[c];
}

void ClipEncoder::Forward8x8(const uint8_t* samples, int32_t* coefficients) const {
  double centred[N * N], columns[N * N];
  for (int i = 0; i < N * N; ++i) centred[i] = double(samples[i]) - 128.0;
  // Down the columns: columns[j*8 + x] = sum over y of C[j][y] / S[j] * centred[y*8 + x].
  for (int j = 0; j < N; ++j)
    for (int x = 0; x < N; ++x) {
      double a = 0.0;
      for (int y = 0; y < N; ++y) a += forward_[j][y] * centred[y * N + x];
      columns[j * N + x] = a;
    }
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) {
      double a = 0.0;
      for (int x = 0; x < N; ++x) a += forward_[i][x] * columns[j * N + x];
      long q = std::lround(a);
      coefficients[j * N + i] = int32_t(q < -128 ? -128 : q > 127 ? 127 : q);
    }
}

int ClipEncoder::ChooseCount(const int32_t* coefficients, double budget) const {
  double tail = 0.0;
  int count = kBlockCoefficients;
  while (count > 0) {
    const int pos = DiagonalScan[count - 1];
    const double q = coefficients[pos];
    const double cost = q * q * dropCost_[pos];
    if (tail + cost > budget) break;
    tail += cost;
    --count;
  }
  return count;
}

int ClipEncoder::EncodePlane(const uint8_t* samples, int8_t* scanned) const {
  int32_t q[N * N];
  Forward8x8(samples, q);
  int count = ChooseCount(q, budget_);
  for (int k = 0; k < kBlockCoefficients; ++k) scanned[k] = int8_t(q[DiagonalScan[k]]);
  for (int k = count; k < kBlockCoefficients; ++k) scanned[k] = 0;

  // The decoder's shifts round toward minus infinity in both passes, which
  // leaves most blocks about one level dark; move the mean to take that back
  // when it lowers the error.
  BlockTransform& t = check_;
  const long shift = std::lround(PlaneBias(t, samples, scanned, count));
  if (shift != 0) {
    const int oldCount = count;
    const int8_t oldMean = scanned[0];
    const long mean = long(oldMean) + shift;
    const int64_t before = PlaneError(t, samples, scanned, count);
    scanned[0] = int8_t(mean < -128 ? -128 : mean > 127 ? 127 : mean);
    count = count == 0 ? 1 : count;
    if (PlaneError(t, samples, scanned, count) >= before) {
      scanned[0] = oldMean;
      count = oldCount;
      if (count == 0) scanned[0] = 0;
    }
  }
  return count;
}

void ClipEncoder::EncodeFrame(const uint32_t* pixels, std::vector<uint8_t>& out) const {
  uint8_t samples[3][N * N];
  int8_t scanned[kBlockCoefficients];
  for (int by = 0; by < height_; by += N)
    for (int bx = 0; bx < width_; bx += N) {
      const uint32_t* row = pixels + size_t(by) * width_ + bx;
      for (int y = 0; y < N; ++y, row += width_)
        for (int x = 0; x < N; ++x) {
          samples[0][y * N + x] = uint8_t(row[x] >> 16);
          samples[1][y * N + x] = uint8_t(row[x] >> 8);
          samples[2][y * N + x] = uint8_t(row[x]);
        }
      for (int c = 0; c < 3; ++c) {
        const int count = EncodePlane(samples[c], scanned);
        out.push_back(uint8_t(count));
        out.insert(out.end(), reinterpret_cast<uint8_t*>(scanned), reinterpret_cast<uint8_t*>(scanned) + count);
      }
    }
}

void ClipEncoder::AddFrame(const uint32_t* pixels) {
  EncodeFrame(pixels, data_);
  ++frameCount_;
}

std::vector<uint8_t> ClipEncoder::Finish() const {
  std::vector<uint8_t> clip;
  clip.reserve(kClipHeaderBytes + data_.size());
  PutInt32(clip, width_);
  PutInt32(clip, height_);
  PutInt32(clip, frameCount_);
  clip.insert(clip.end(), data_.begin(), data_.end());
  return clip;
}
