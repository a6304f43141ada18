// Clip reader and frame decoder.
#include "clip/clip.h"

#include "clip/block_decode.h"

#include <cinttypes>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
int32_t ReadInt32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// mingw-w64's C99 printf (which vsnprintf is in C++) is gnu_printf; plain printf there means Microsoft's.
#ifdef __MINGW_PRINTF_FORMAT
bool Fail(std::string* error, const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));
#else
bool Fail(std::string* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
#endif
bool Fail(std::string* error, const char* format, ...) {
  char line[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (error) *error = line;
  return false;
}
}  // namespace

Clip::Clip(const uint8_t* data, size_t length, const char* name) {
  std::string error;
  if (!Load(data, length, &error)) {
    std::printf("'%s' damaged clip: %s\n", name, error.c_str());
    std::fflush(stdout);
    std::exit(-1);
  }
}

std::unique_ptr<Clip> Clip::TryCreate(const uint8_t* data, size_t length, std::string* error) {
  std::unique_ptr<Clip> clip(new Clip());
  if (!clip->Load(data, length, error)) return nullptr;
  return clip;
}

Clip::~Clip() {
  std::free(pixels);
  std::free(frameOffsets);
}

bool Clip::Load(const uint8_t* data, size_t length, std::string* error) {
  if (data == nullptr || length < size_t(kClipHeaderBytes))
    return Fail(error, "%zu bytes, shorter than the %d-byte header", data ? length : 0, kClipHeaderBytes);
  const int32_t w = ReadInt32(data), h = ReadInt32(data + 4), frames = ReadInt32(data + 8);
  if (w < kBlockSide || w > kClipMaxSide || w % kBlockSide != 0)
    return Fail(error, "width %" PRId32 " is not a multiple of 8 within 8..%d", w, kClipMaxSide);
  if (h < kBlockSide || h > kClipMaxSide || h % kBlockSide != 0)
    return Fail(error, "height %" PRId32 " is not a multiple of 8 within 8..%d", h, kClipMaxSide);
  if (frames < 1) return Fail(error, "frame count %" PRId32 " is below 1", frames);

  // Every record takes at least its count byte, so a frame takes at least
  // `records` bytes: check that before allocating anything sized by the header.
  const uint8_t* base = data + kClipHeaderBytes;
  const size_t available = length - kClipHeaderBytes;
  const uint64_t records = uint64_t(w) * uint64_t(h) * 3 / 64;
  if (uint64_t(frames) * records > available)
    return Fail(error, "frame data ends early: %" PRId32 " frames of %" PRIu64 " records need at least %" PRIu64
                       " bytes, %zu present",
                frames, records, uint64_t(frames) * records, available);

  int32_t* offsets = static_cast<int32_t*>(std::malloc(size_t(frames) * sizeof(int32_t)));
  if (!offsets) return Fail(error, "no memory for %" PRId32 " frame offsets", frames);
  size_t p = 0;
  for (int32_t f = 0; f < frames; ++f) {
    if (p > size_t(INT32_MAX)) {
      std::free(offsets);
      return Fail(error, "frame %" PRId32 " starts beyond 2 GiB", f);
    }
    offsets[f] = int32_t(p);
    for (uint64_t r = 0; r < records; ++r) {
      if (p >= available) {
        std::free(offsets);
        return Fail(error, "frame data ends early in frame %" PRId32 " at byte %zu", f, kClipHeaderBytes + p);
      }
      const int count = int8_t(base[p]);
      if (count < 0 || count > kBlockCoefficients) {
        std::free(offsets);
        return Fail(error, "count byte %d at byte %zu (frame %" PRId32 ") is outside 0..64", count,
                    kClipHeaderBytes + p, f);
      }
      p += 1 + size_t(count);
    }
    if (p > available) {
      std::free(offsets);
      return Fail(error, "frame data ends early in frame %" PRId32 ": %zu bytes needed, %zu present", f,
                  kClipHeaderBytes + p, length);
    }
  }
  uint32_t* picture = static_cast<uint32_t*>(std::malloc(size_t(w) * size_t(h) * sizeof(uint32_t)));
  if (!picture) {
    std::free(offsets);
    return Fail(error, "no memory for a %" PRId32 "x%" PRId32 " frame", w, h);
  }
  std::free(pixels);
  std::free(frameOffsets);
  width = w;
  height = h;
  frameCount = frames;
  asset = data;
  frameData = base;
  frameOffsets = offsets;
  dataBytes = p;
  pixels = picture;
  return true;
}

size_t Clip::FrameBytes(int f) const {
  const size_t end = f + 1 < frameCount ? size_t(frameOffsets[f + 1]) : dataBytes;
  return end - size_t(frameOffsets[f]);
}

void Clip::DecodeFrame(int n) {
  int f = n % frameCount;
  f += f < 0 ? frameCount : 0;
  if (f == decodedFrame_) return;
  decodedFrame_ = f;
  PickDecodeFrame()(transform, frameData + frameOffsets[f], dataBytes - size_t(frameOffsets[f]), pixels, width, height);
}
