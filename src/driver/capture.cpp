/*
 * Turns frame numbers into music positions and clock times, runs show passes at them, and writes
 * pixels and sound out as a YUV4MPEG2 stream or a WAV file. CaptureRange works out each time from
 * the frame's index and the rate fraction, not by adding steps, so rounding does not build up.
 * CaptureRenderer puts those values in its clock before each pass.
 */
#include "driver/capture.h"

#include <cerrno>
#include <cmath>
#include <cstring>

// The digits are gathered into a fraction: "29.97" gives 2997/100, and "60000/1001" stays as
// written. On failure rate is left untouched.
bool ParseFrameRate(const char* text, FrameRate* rate) {
  int64_t num = 0, den = 1;
  const char* p = text;
  int digits = 0;
  while (*p >= '0' && *p <= '9' && num < 1000000000) num = num * 10 + (*p++ - '0'), ++digits;
  if (!digits) return false;
  if (*p == '/') {
    ++p;
    den = 0;
    digits = 0;
    while (*p >= '0' && *p <= '9' && den < 1000000000) den = den * 10 + (*p++ - '0'), ++digits;
    if (!digits) return false;
  } else if (*p == '.') {
    // At most six decimals are taken; a seventh stays unread and fails the end-of-text check
    // below.
    ++p;
    while (*p >= '0' && *p <= '9' && den < 1000000) num = num * 10 + (*p++ - '0'), den *= 10;
  }
  if (*p != '\0' || num <= 0 || den <= 0) return false;
  // The upper bound is tested first: past it, num is at most den * 1000, so num * 1000 stays
  // within 64 bits.
  if (num > den * 1000 || num * 1000 < den) return false;
  rate->num = num;
  rate->den = den;
  return true;
}

namespace {
// Whole samples of a time when it lies on the sample grid, which the usual
// arguments (whole or decimal seconds) do; exact arithmetic then keeps every
// frame on its sample.
bool OnSampleGrid(double seconds, int64_t* samples) {
  // The product can land a hair off a whole sample, and a plain floor could then lose one; within
  // a millionth of a sample it is rounded instead.
  double s = seconds * kSampleRate;
  double r = std::nearbyint(s);
  if (std::fabs(s - r) > 1e-6) return false;
  *samples = int64_t(r);
  return true;
}
}  // namespace

namespace {
int64_t SampleOf(double seconds) {
  int64_t samples;
  return OnSampleGrid(seconds, &samples) ? samples : int64_t(std::floor(seconds * kSampleRate));
}
}  // namespace

int64_t CaptureRange::FirstSample() const { return SampleOf(from); }
int64_t CaptureRange::EndSample() const { return SampleOf(to); }

int64_t CaptureRange::FrameSample(int64_t i) const {
  int64_t first;
  if (OnSampleGrid(from, &first)) {
    // At 2997/100 from 0, frame 1 is 4410000 / 2997, sample 1471, and frame 2 is sample 2942.
    __int128 step = __int128(i) * kSampleRate * rate.den;
    // floor division for non-negative numerators
    return first + int64_t(step / rate.num);
  }
  long double t = (long double)from + (long double)i * rate.den / rate.num;
  return int64_t(std::floor(double(t * kSampleRate)));
}

int64_t CaptureRange::FrameCount() const {
  if (!(to > from)) return 0;
  int64_t first, end;
  if (OnSampleGrid(from, &first) && OnSampleGrid(to, &end)) {
    // smallest n with n * 44100 * den >= (end - first) * num
    __int128 span = __int128(end - first) * rate.num;
    __int128 step = __int128(kSampleRate) * rate.den;
    // Rounds up: one second at 2997/100 spans 29.97 frames and gives 30, the last (i = 29)
    // starting before the end.
    return int64_t((span + step - 1) / step);
  }
  long double n = std::ceil(((long double)to - from) * rate.num / rate.den);
  return int64_t(n);
}

int32_t CaptureRange::FrameMilliseconds(int64_t i) const {
  return int32_t((__int128(i) * 1000 * rate.den) / rate.num);
}

// clock_ is declared before show_ in the class, so it exists when show_ is built on it.
CaptureRenderer::CaptureRenderer(const ShowAssets& assets, uint32_t* frame, const CaptureRange& range)
    : show_(clock_, assets, frame), range_(range) {
  show_.Start();
}

void CaptureRenderer::Render(int64_t i) {
  clock_.position = range_.FramePosition(i);
  clock_.milliseconds = range_.FrameMilliseconds(i);
  show_.RunPass();
}

void ScaleFrame(const uint32_t* frame, int scale, std::vector<uint32_t>* out) {
  int width = kFrameWidth * scale;
  out->resize(size_t(width) * kFrameHeight * scale);
  uint32_t* dst = out->data();
  for (int y = 0; y < kFrameHeight * scale; ++y) {
    const uint32_t* row = frame + (y / scale) * kFrameWidth;
    for (int x = 0; x < width; ++x) *dst++ = row[x / scale];
  }
}

// The stream header goes out here, ahead of any frame; the file stays the caller's to close.
Y4mWriter::Y4mWriter(FILE* file, int width, int height, FrameRate rate)
    : file_(file), width_(width), height_(height), planes_(size_t(width) * height * 3) {
  std::fprintf(file_, "YUV4MPEG2 W%d H%d F%lld:%lld Ip A1:1 C444\n", width, height, (long long)rate.num,
               (long long)rate.den);
}

bool Y4mWriter::WriteFrame(const uint32_t* pixels) {
  size_t n = size_t(width_) * height_;
  uint8_t* y = planes_.data();
  uint8_t* cb = y + n;
  uint8_t* cr = cb + n;
  for (size_t i = 0; i < n; ++i) {
    // BT.601 studio range in 8-bit fixed point (coefficients scaled by 256).
    int r = (pixels[i] >> 16) & 255, g = (pixels[i] >> 8) & 255, b = pixels[i] & 255;
    // White gives (220 * 255 + 128) >> 8 = 219, plus 16 is 235; black gives 16. The coefficients
    // of cb and of cr sum to zero, so greys land on 128.
    y[i] = uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    cb[i] = uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    cr[i] = uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
  }
  return std::fputs("FRAME\n", file_) >= 0 && std::fwrite(planes_.data(), 1, planes_.size(), file_) == planes_.size();
}

namespace {
void PutLe(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

bool WriteWav(const char* path, const int16_t* interleaved, size_t frames, std::string* error) {
  FILE* f = std::fopen(path, "wb");
  if (!f) {
    *error = std::string("cannot create ") + path + ": " + std::strerror(errno);
    return false;
  }
  uint32_t dataBytes = uint32_t(frames * 4);
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  // Counts what follows this field: the other 36 header bytes and the samples.
  PutLe(h + 4, 36 + dataBytes, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, 16, 4);              // fmt chunk size
  PutLe(h + 20, 1, 2);               // PCM
  PutLe(h + 22, 2, 2);               // channels
  PutLe(h + 24, kSampleRate, 4);
  PutLe(h + 28, kSampleRate * 4, 4); // bytes per second
  PutLe(h + 32, 4, 2);               // bytes per frame
  PutLe(h + 34, 16, 2);              // bits per sample
  std::memcpy(h + 36, "data", 4);
  PutLe(h + 40, dataBytes, 4);
  bool ok = std::fwrite(h, 1, 44, f) == 44;
  // Samples are written little-endian whatever the host.
  std::vector<uint8_t> bytes(dataBytes);
  for (size_t i = 0; i < frames * 2; ++i) PutLe(bytes.data() + 2 * i, uint16_t(interleaved[i]), 2);
  ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Saved before fclose, which may overwrite errno.
  int writeError = ok ? 0 : errno;
  // Closing flushes buffered bytes, so a full disk may show only here.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    writeError = errno;
  }
  if (!ok) *error = std::string("cannot write ") + path + ": " + std::strerror(writeError);
  return ok;
}
