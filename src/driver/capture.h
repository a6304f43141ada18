// Offline capture of the show: frame i of a capture is one pass of the main loop
// at music position floor((from + i / fps) * 44100) * 4 bytes, with the
// millisecond clock standing at the capture's own time, so the read-out shows the
// capture's frame rate. Nothing here opens a window or a sound device.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/show.h"

// A frame rate as a fraction num / den (60, 29.97 = 2997/100, 60000/1001).
struct FrameRate {
  int64_t num = 60;
  int64_t den = 1;
};
// Accepts "N", "N/D" and decimals such as "29.97"; false for anything else or a
// rate outside 1/1000 .. 1000 frames per second.
bool ParseFrameRate(const char* text, FrameRate* rate);

struct CaptureRange {
  double from = 0.0;  // seconds of music
  double to = kShowEnd;
  FrameRate rate;

  int64_t FirstSample() const;            // floor(from * 44100)
  int64_t EndSample() const;              // floor(to * 44100): the sound ends before it
  int64_t FrameCount() const;             // frames i with from + i / fps < to
  int64_t FrameSample(int64_t i) const;   // floor((from + i / fps) * 44100)
  int32_t FramePosition(int64_t i) const { return int32_t(FrameSample(i) * 4); }
  int32_t FrameMilliseconds(int64_t i) const;  // i / fps in whole milliseconds
};

// Runs passes of the show against the capture's clock.
class CaptureRenderer {
 public:
  CaptureRenderer(const ShowAssets& assets, uint32_t* frame, const CaptureRange& range);
  // Draws frame i into the frame buffer. Frames are rendered in order.
  void Render(int64_t i);

 private:
  class Clock final : public ShowIo {
   public:
    int32_t position = 0;
    int32_t milliseconds = 0;
    int KeyWaiting() override { return 0; }
    int GetKey() override { return 0; }
    int32_t Position() override { return position; }
    void Seek(int32_t p) override { position = p; }
    int32_t Milliseconds() override { return milliseconds; }
    void Present() override {}
    void SaveScreenshot(const uint32_t*) override {}
  };
  Clock clock_;
  Show show_;
  CaptureRange range_;
};

// Nearest-neighbour enlargement of a 640x480 frame by a whole factor.
void ScaleFrame(const uint32_t* frame, int scale, std::vector<uint32_t>* out);

// YUV4MPEG2 stream, 4:4:4, BT.601 studio range.
class Y4mWriter {
 public:
  Y4mWriter(FILE* file, int width, int height, FrameRate rate);
  bool WriteFrame(const uint32_t* pixels);

 private:
  FILE* file_;
  int width_, height_;
  std::vector<uint8_t> planes_;
};

// 16-bit 44.1 kHz stereo WAV file of interleaved samples.
bool WriteWav(const char* path, const int16_t* interleaved, size_t frames, std::string* error);
