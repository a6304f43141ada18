// The show's spine: what it loads, the 43-slot timeline of scenes, and one pass
// of the main loop (a key command, the slots, the frame-rate measurement, the
// read-out, the present). Everything the pass touches outside the frame goes
// through ShowIo, so the real loop runs against the display and the music clock,
// and against a scripted clock and scripted keys in tests and offline rendering.
#pragma once
#include <cstdint>

#include "common/bitmap.h"
#include "common/constants.h"

class AssetTable;
class Clip;
class Font;
class RayOverlay;
class Sprite;

// The outside world of one pass.
class ShowIo {
 public:
  virtual ~ShowIo() = default;
  virtual int KeyWaiting() = 0;          // 1 when a key is buffered
  virtual int GetKey() = 0;              // last typed key first
  virtual int32_t Position() = 0;        // music position in bytes
  // The music heard now, which the seek keys step from: Position() may run ahead
  // of it to the moment the frame being drawn reaches the screen.
  virtual int32_t HeardPosition() { return Position(); }
  virtual void Seek(int32_t position) = 0;
  virtual int32_t Milliseconds() = 0;    // the millisecond clock
  virtual void Present() = 0;            // put the frame on the screen
  virtual void SaveScreenshot(const uint32_t* frame) = 0;  // the S key
};

constexpr int kClipCount = 26;
constexpr int kClipWidth = 160;
constexpr int kClipHeight = 120;
constexpr int kClipPixels = kClipWidth * kClipHeight;  // 19200
constexpr int kSlotCount = 43;

// Seek steps of the key commands, in bytes of music.
constexpr int32_t kSeekShort = 5 * kBytesPerSecond;   // 882000
constexpr int32_t kSeekLong = 30 * kBytesPerSecond;   // 5292000
constexpr int32_t kPrintStep = kBytesPerSecond / 10;  // 17640

extern const char* const kClipNames[kClipCount];

// Every long-lived object the scenes and the read-out reach. Owned for the whole run.
struct ShowAssets {
  const Bitmap* loadingPicture = nullptr;
  Font* font = nullptr;
  Clip* clips[kClipCount] = {};
  Sprite* sprites[2] = {};
  const Bitmap* s121 = nullptr;
  const Bitmap* s123 = nullptr;
  const Bitmap* title = nullptr;
  RayOverlay* rays = nullptr;
};

// Copies the loading picture "disc.jpg" into the frame (the caller presents it).
const Bitmap* ShowLoadLoadingPicture(AssetTable& assets, uint32_t* frame);
// Loads the font, the 26 clips, the sprites, the overlay and title pictures and
// builds the ray overlay, in that order. A picture or clip of the wrong size for
// the scenes ends the program with a message naming it and exit code -1.
void ShowLoadAssets(AssetTable& assets, ShowAssets* show);

// Deletes what ShowLoadAssets made (the pictures stay with the asset table). The
// player keeps its objects to the end of the process; tests and tools that load a
// show and go on use this.
void ShowReleaseAssets(ShowAssets* show);

// Scene helpers, exposed for tests.
void Upscale4x(const uint32_t* source, uint32_t* frame);
// Upscale4x for frame rows [first, first + count) only, by the kernel of the CPU level
// in use (common/cpu_level.h): the AVX-512 one at that level, the plain one at the
// plain level, else the SSE2 one (each held to the plain enlargement by the tests).
void Upscale4xRows(const uint32_t* source, uint32_t* frame, int first, int count);
void Upscale4xRowsPlain(const uint32_t* source, uint32_t* frame, int first, int count);
void Upscale4xRowsSse2(const uint32_t* source, uint32_t* frame, int first, int count);
#ifdef __x86_64__
void Upscale4xRowsAvx512(const uint32_t* source, uint32_t* frame, int first, int count);
#endif
void OverlayMasked(const uint32_t* picture, uint32_t* clipFrame);
void ShowPicture(const Bitmap* picture, uint32_t* frame);

enum class SceneKind : uint8_t { kPicture, kRays, kClip, kMaskedClip, kStop };
enum class FrameRule : uint8_t { kNone, k5x, k5xPlus15, k25Minus5x, k7x, k14Minus7x };

struct TimelineSlot {
  float start;
  float end;
  SceneKind kind;
  int8_t clip;     // index into kClipNames, -1 for none
  int8_t overlay;  // 1 = "s121.jpg", 3 = "s123.jpg", 0 for none
  FrameRule rule;
};
extern const TimelineSlot kSchedule[kSlotCount];
// Seconds of music at the show's last picture: the start of the stop slot that ends the schedule.
extern const float kShowEnd;

// Frame number of a clip scene at local time x (single precision, truncated).
int FrameNumber(FrameRule rule, float x);
// Music time in seconds of a byte position, rounded to single precision.
float MusicTime(int32_t position);

struct FrameStats {
  int32_t startMilliseconds = 0;
  int frameCount = 0;
  int framesAtLastMeasure = 0;
  float secondsAtLastMeasure = 0.0f;
  float fps = 0.0f;
  char readout[100] = {};
};

class Show {
 public:
  Show(ShowIo& io, const ShowAssets& assets, uint32_t* frame);

  // Resets the loop state just before the first pass.
  void Start();
  // One pass of the main loop.
  void RunPass();
  // Passes until the run flag clears.
  void Run();

  // Pieces of a pass.
  void HandleKey(int key);
  // Runs the slots in order; the frame holds the finished picture on return.
  void RunTimeline();
  // True when the slot drew. A clip scene decodes its frame but may leave the
  // enlargement into the frame pending (see pendingClip_): RunTimeline writes it.
  bool RunSlot(const TimelineSlot& slot);
  void MeasureFrameRate();
  void DrawReadout();

  int runFlag = 1;
  FrameStats stats;

 private:
  void RunScene(const TimelineSlot& slot, float x);
  void RunRays(float x);
  void WritePendingClip();

  ShowIo& io_;
  const ShowAssets& assets_;
  uint32_t* frame_;
  // The clip frame (160x120) whose 4x enlargement the frame is to hold but does not
  // yet. Clip scenes leave it here rather than write 1.2 MB at once: a ray scene
  // right after them enlarges it row by row as it blends, and anything else (a
  // picture covers it; another clip replaces it; the end of the timeline writes it)
  // settles it first. The frame ends each timeline exactly as if every scene had
  // written it in turn.
  const uint32_t* pendingClip_ = nullptr;
};
