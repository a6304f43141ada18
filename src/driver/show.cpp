/*
 * Draws the show in time with the music: a pass takes at most one key, runs the slots of a fixed
 * schedule whose time has come, adds the read-out and presents the frame. Clip slots don't draw at
 * once; they decode and leave a pointer in pendingClip_, which a later rays slot or the end of the
 * timeline enlarges into the 640x480 frame, so a clip covered by a later one costs no enlargement.
 * The assets must be loaded before a Show runs, and Start sets the clock base before the first
 * pass. Time comes through ShowIo, read again wherever it is needed.
 */
#include "driver/show.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <immintrin.h>

#include "common/cpu_level.h"

#include "assets/asset_table.h"
#include "clip/clip.h"
#include "effects/sprite.h"
#include "overlays/font.h"
#include "overlays/ray_overlay.h"

// Tied to ClipId by position alone: a name added or moved here needs the same change there. For
// example "s12.fat" is entry 12 and S12 has the value 12. ShowLoadAssets stores each clip under
// the same index.
const char* const kClipNames[kClipCount] = {
    "s01.fat",   "s0204.fat", "s03.fat",   "s03f01.fat", "s04.fat",   "s06.fat",   "s07.fat",
    "s08.fat",   "s08f2.fat", "s09.fat",   "s09f1.fat",  "s10.fat",   "s12.fat",   "s13.fat",
    "s14f1.fat", "s14f2.fat", "s14f3.fat", "s15f1.fat",  "s15f2.fat", "s15f3.fat", "s16.fat",
    "s17.fat",   "s18.fat",   "s19f1.fat", "s19f2.fat",  "s20.fat",
};

namespace {
// Indices into kClipNames, in the order the clips are loaded.
enum ClipId : int8_t {
  S01, S0204, S03, S03F01, S04, S06, S07, S08, S08F2, S09, S09F1, S10, S12, S13,
  S14F1, S14F2, S14F3, S15F1, S15F2, S15F3, S16, S17, S18, S19F1, S19F2, S20,
};

// Slot times are seconds of music, start included and end excluded. The -1 stands for no clip, so
// RunScene must not index the clips for these kinds.
constexpr TimelineSlot Picture(float s, float e) { return {s, e, SceneKind::kPicture, -1, 0, FrameRule::kNone}; }
constexpr TimelineSlot Rays(float s, float e) { return {s, e, SceneKind::kRays, -1, 0, FrameRule::kNone}; }
constexpr TimelineSlot Stop(float s, float e) { return {s, e, SceneKind::kStop, -1, 0, FrameRule::kNone}; }
constexpr TimelineSlot ClipAt(float s, float e, ClipId c, FrameRule r) { return {s, e, SceneKind::kClip, c, 0, r}; }
// The clip is fixed to S12; overlay 1 selects s121 in RunScene and any other value s123.
constexpr TimelineSlot Masked(float s, float e, int8_t overlay, FrameRule r) {
  return {s, e, SceneKind::kMaskedClip, S12, overlay, r};
}
constexpr FrameRule F5 = FrameRule::k5x, F5p15 = FrameRule::k5xPlus15, F25m5 = FrameRule::k25Minus5x,
                    F7 = FrameRule::k7x, F14m7 = FrameRule::k14Minus7x;
}  // namespace

// The schedule, in the order the slots run within a pass: later slots draw over earlier ones.
constexpr TimelineSlot kSchedule[kSlotCount] = {
    Picture(0, 23),                 // 1  title picture
    Rays(13, 24),                   // 2  rays over the title
    ClipAt(23, 32, S01, F5),        // 3
    ClipAt(32, 35, S0204, F5),      // 4
    ClipAt(35, 38, S03, F5),        // 5
    ClipAt(38, 43, S03F01, F5),     // 6
    ClipAt(43, 46, S0204, F5p15),   // 7
    ClipAt(46, 50, S04, F5),        // 8
    ClipAt(50, 57, S06, F5),        // 9
    ClipAt(57, 61, S07, F5),        // 10
    ClipAt(61, 65, S08, F5),        // 11
    ClipAt(65, 67, S09, F5),        // 12
    ClipAt(67, 75, S09F1, F5),      // 13
    ClipAt(75, 80, S10, F5),        // 14
    Rays(78, 84),                   // 15 rays over slot 14
    ClipAt(80, 82, S08, F5),        // 16
    ClipAt(82, 84, S10, F5p15),     // 17
    ClipAt(84, 86, S10, F25m5),     // 18
    ClipAt(86, 88, S10, F5p15),     // 19
    ClipAt(88, 90, S10, F25m5),     // 20
    ClipAt(90, 92, S08, F5),        // 21
    ClipAt(92, 94, S10, F5p15),     // 22
    ClipAt(94, 96, S10, F25m5),     // 23
    Masked(96, 98, 1, F7),          // 24
    Rays(98, 114),                  // 25 covered by slots 26 to 29
    Masked(98, 100, 3, F14m7),      // 26
    Masked(100, 102, 1, F7),        // 27
    Masked(102, 104, 3, F14m7),     // 28
    ClipAt(104, 127, S13, F5),      // 29
    ClipAt(127, 138, S14F1, F5),    // 30
    ClipAt(138, 155, S14F2, F5),    // 31
    ClipAt(155, 165, S14F3, F5),    // 32
    ClipAt(165, 167, S15F1, F5),    // 33
    ClipAt(167, 169, S15F2, F5),    // 34
    ClipAt(169, 171, S15F3, F5),    // 35
    ClipAt(171, 174, S16, F5),      // 36
    ClipAt(174, 180, S17, F5),      // 37
    ClipAt(180, 186, S18, F5),      // 38
    ClipAt(186, 191, S19F1, F5),    // 39
    ClipAt(191, 195, S19F2, F5),    // 40
    ClipAt(195, 199, S19F1, F5),    // 41
    ClipAt(199, 206, S20, F5),      // 42
    Stop(206, 230),                 // 43 end of the show
};
static_assert(kSchedule[kSlotCount - 1].kind == SceneKind::kStop, "the schedule ends with the stop slot");
// 206 seconds as the table stands. Taking it from the last entry is right only while that entry is
// the stop slot, which the assertion above enforces.
constexpr float kShowEnd = kSchedule[kSlotCount - 1].start;

// x is seconds since the slot began, and the conversion drops the fraction. Over a two-second slot
// k5xPlus15 gives frames 15 to 24, then k25Minus5x starts at 25 for x = 0 exactly and runs 24 down
// to 15, so the pair plays a stretch forwards and back. k7x and k14Minus7x do the same between 0
// and 14.
int FrameNumber(FrameRule rule, float x) {
  switch (rule) {
    case FrameRule::k5x: return int(x * 5.0f);
    case FrameRule::k5xPlus15: return int(x * 5.0f + 15.0f);
    case FrameRule::k25Minus5x: return int(25.0f - x * 5.0f);
    case FrameRule::k7x: return int(x * 7.0f);
    case FrameRule::k14Minus7x: return int(14.0f - x * 7.0f);
    case FrameRule::kNone: break;
  }
  return 0;
}

// Divides in double and rounds to float once at the end: a float holds whole numbers exactly only
// up to 16777216, which a 32-bit position can exceed.
float MusicTime(int32_t position) { return float(double(position) / double(kBytesPerSecond)); }

// The vector loops below take four source pixels a step and have no loop for a remainder, so the
// clip width must be a multiple of 4.
static_assert(kClipWidth % 4 == 0 && kFrameWidth == 4 * kClipWidth && kFrameHeight == 4 * kClipHeight,
              "Upscale4x maps the 160x120 clip frame onto the 640x480 frame");

// Each source pixel becomes a 4 x 4 block: destination row y is source row y / 4 with
// each pixel stored four times.
void Upscale4xRowsPlain(const uint32_t* source, uint32_t* frame, int first, int count) {
  // first and count are rows of the frame, not of the clip, and may begin inside a block: frame
  // row 5 reads clip row 5 / 4 = 1, which starts at pixel 160.
  for (int y = first; y < first + count; ++y) {
    const uint32_t* row = source + y / 4 * kClipWidth;
    uint32_t* out = frame + y * kFrameWidth;
    for (int x = 0; x < kFrameWidth; ++x) out[x] = row[x / 4];
  }
}

// The same with one 128-bit store of a broadcast pixel per source pixel, written once
// and never read back.
void Upscale4xRowsSse2(const uint32_t* source, uint32_t* frame, int first, int count) {
  for (int y = first; y < first + count; ++y) {
    const uint32_t* row = source + y / 4 * kClipWidth;
    __m128i* out = reinterpret_cast<__m128i*>(frame + y * kFrameWidth);
    for (int x = 0; x < kClipWidth; x += 4, out += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      // Each mask repeats one 2-bit lane number four times: 0x55 is 01 01 01 01, so pixel 1 fills
      // all four lanes. Four source pixels thus give 16 frame pixels, and 40 steps fill a row of
      // 640.
      _mm_storeu_si128(out + 0, _mm_shuffle_epi32(p, 0x00));
      _mm_storeu_si128(out + 1, _mm_shuffle_epi32(p, 0x55));
      _mm_storeu_si128(out + 2, _mm_shuffle_epi32(p, 0xAA));
      _mm_storeu_si128(out + 3, _mm_shuffle_epi32(p, 0xFF));
    }
  }
}

#ifdef __x86_64__
// GCC 12's permute intrinsic passes an undefined vector through unused lanes, which
// -Wmaybe-uninitialized takes for a read of it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The same with one 64-byte store per four source pixels: a permute spreads them
// over the sixteen lanes.
__attribute__((target("avx512f"))) void Upscale4xRowsAvx512(const uint32_t* source, uint32_t* frame, int first,
                                                            int count) {
  // The arguments run from the highest lane down, so the zeros at the end land in lanes 0 to 3,
  // the leftmost four pixels.
  const __m512i spread = _mm512_set_epi32(3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0);
  for (int y = first; y < first + count; ++y) {
    const uint32_t* row = source + y / 4 * kClipWidth;
    uint32_t* out = frame + y * kFrameWidth;
    for (int x = 0; x < kClipWidth; x += 4, out += 16) {
      // The cast leaves the upper twelve lanes undefined; that does no harm because the indices in
      // spread stay within 0 to 3.
      const __m512i p = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
      _mm512_storeu_si512(out, _mm512_permutexvar_epi32(spread, p));
    }
  }
}
#pragma GCC diagnostic pop
#endif

void Upscale4xRows(const uint32_t* source, uint32_t* frame, int first, int count) {
  switch (CpuLevelInUse()) {
    case CpuLevel::kPlain: Upscale4xRowsPlain(source, frame, first, count); return;
#ifdef __x86_64__
    case CpuLevel::kAvx512: Upscale4xRowsAvx512(source, frame, first, count); return;
#endif
    // Any level without a case of its own takes the SSE2 rows. The variants must write identical
    // pixels, as the choice depends on the machine.
    default: Upscale4xRowsSse2(source, frame, first, count); return;
  }
}

void Upscale4x(const uint32_t* source, uint32_t* frame) { Upscale4xRows(source, frame, 0, kFrameHeight); }

// Writes into the clip's own pixels, not a copy, so the caller has to tell the clip afterwards.
// With the mask, 0x030303 leaves the clip's pixel and 0x040000 replaces it.
void OverlayMasked(const uint32_t* picture, uint32_t* clipFrame) {
  for (int i = 0; i < kClipPixels; ++i) {
    // Pixels whose three channels are all below 4 let the clip show through.
    if (picture[i] & 0xFCFCFC) clipFrame[i] = picture[i];
  }
}

// Copies a whole frame without looking at the picture's size; GetPicture checked it at load time.
void ShowPicture(const Bitmap* picture, uint32_t* frame) {
  std::memcpy(frame, picture->Pixels(), kFrameBytes);
}

namespace {
// Ends the program, as for a missing asset, when a picture does not have the size
// the scenes copy from it.
void RequireSize(const char* name, const Bitmap* picture, int width, int height) {
  if (picture->width == width && picture->height == height) return;
  std::printf("'%s' is %i x %i pixels, the show needs %i x %i exit\n", name, int(picture->width),
              int(picture->height), width, height);
  std::fflush(stdout);
  std::exit(-1);
}

// The picture still belongs to the asset table; callers keep the pointer but must not delete it.
const Bitmap* GetPicture(AssetTable& assets, const char* name, int width, int height) {
  auto* picture = static_cast<const Bitmap*>(assets.Get(name));
  RequireSize(name, picture, width, height);
  return picture;
}
}  // namespace

// Kept apart from ShowLoadAssets so that the caller can present this picture before the longer
// loading starts. It fills the frame but does not present it.
const Bitmap* ShowLoadLoadingPicture(AssetTable& assets, uint32_t* frame) {
  const Bitmap* loading = GetPicture(assets, "disc.jpg", kFrameWidth, kFrameHeight);
  std::memcpy(frame, loading->Pixels(), kFrameBytes);
  return loading;
}

void ShowLoadAssets(AssetTable& assets, ShowAssets* show) {
  show->font = new Font(static_cast<const Bitmap*>(assets.Get("font.tga")), 12, 16, kFrameWidth,
                        kFrameWidth, 320);
  for (int i = 0; i < kClipCount; ++i) {
    const char* name = kClipNames[i];
    auto* bytes = static_cast<const uint8_t*>(assets.Get(name));
    Clip* clip = new Clip(bytes, assets.GetSize(name), name);
    // Upscale4x and OverlayMasked walk fixed 160x120 buffers, so a clip of another size would be
    // read or written out of bounds.
    if (clip->width != kClipWidth || clip->height != kClipHeight) {
      std::printf("'%s' is %i x %i pixels, the show needs %i x %i exit\n", name, int(clip->width),
                  int(clip->height), kClipWidth, kClipHeight);
      std::fflush(stdout);
      std::exit(-1);
    }
    show->clips[i] = clip;
  }
  show->sprites[0] = new Sprite(static_cast<const Bitmap*>(assets.Get("s121.jpg")), 640, 480, 680);
  show->sprites[1] = new Sprite(static_cast<const Bitmap*>(assets.Get("s123.jpg")), 640, 120, 680);
  // Clip-sized because OverlayMasked pairs these pixels one to one with a clip frame, before the
  // enlargement.
  show->s121 = GetPicture(assets, "s121.jpg", kClipWidth, kClipHeight);
  show->s123 = GetPicture(assets, "s123.jpg", kClipWidth, kClipHeight);
  show->title = GetPicture(assets, "quo.jpg", kFrameWidth, kFrameHeight);
  show->rays = new RayOverlay();
}

// Deletes what ShowLoadAssets made with new. The title, loading and overlay pictures are left to
// the asset table, which must be freed after this, and the Show that uses these objects must be
// gone already.
void ShowReleaseAssets(ShowAssets* show) {
  delete show->font;
  for (Clip*& clip : show->clips) delete clip;
  for (Sprite*& sprite : show->sprites) delete sprite;
  delete show->rays;
  *show = ShowAssets();
}

// The frame pointer and io are kept and used in every pass, so both must outlive the Show.
Show::Show(ShowIo& io, const ShowAssets& assets, uint32_t* frame) : io_(io), assets_(assets), frame_(frame) {}

void Show::Start() {
  stats = FrameStats();
  // The base for the elapsed time that the Enter key prints.
  stats.startMilliseconds = io_.Milliseconds();
}

void Show::HandleKey(int key) {
  switch (key) {
    case 13:
      // Elapsed time in tenths of a second, 12345 ms printing as 123, then the music position in
      // units of kPrintStep.
      std::printf("%i,%i :::", (io_.Milliseconds() - stats.startMilliseconds) / 100,
                  io_.Position() / kPrintStep);
      std::fflush(stdout);
      break;
    // Clearing the flag does not cut the pass short: it still draws and presents, and the loop
    // ends before the next one.
    case 27: case 'Q': case 'q': runFlag = 0; break;
    // Seek targets are plain 32-bit sums, passed on unclamped (wrapping, not overflowing).
    case ',': io_.Seek(int32_t(uint32_t(io_.HeardPosition()) - uint32_t(kSeekShort))); break;
    // Relative seeks start from the position heard, not from Position, which may run ahead to the
    // moment the frame is shown; otherwise that lead would be added to the jump.
    case '.': io_.Seek(int32_t(uint32_t(io_.HeardPosition()) + uint32_t(kSeekShort))); break;
    case 'k': io_.Seek(int32_t(uint32_t(io_.HeardPosition()) - uint32_t(kSeekLong))); break;
    case 'l': io_.Seek(int32_t(uint32_t(io_.HeardPosition()) + uint32_t(kSeekLong))); break;
    case 'R': case 'r': io_.Seek(0); break;
    // Keys are handled before the timeline, so this saves the frame as the previous pass left it,
    // read-out included.
    case 'S': case 's': io_.SaveScreenshot(frame_); break;
    default: break;
  }
}

bool Show::RunSlot(const TimelineSlot& slot) {
  float t = MusicTime(io_.Position());  // read afresh for every slot
  // With the end excluded, 23.0 belongs to slot 3 and no longer to the title. Since time is read
  // per slot, a boundary crossed in mid-pass can run both neighbours, and the later one covers the
  // earlier; while time moves forward neither is missed.
  if (!(t >= slot.start && t < slot.end)) return false;
  RunScene(slot, t - slot.start);
  return true;
}

void Show::RunScene(const TimelineSlot& slot, float x) {
  switch (slot.kind) {
    case SceneKind::kPicture:
      pendingClip_ = nullptr;  // covered
      ShowPicture(assets_.title, frame_);
      break;
    case SceneKind::kRays:
      RunRays(x);
      break;
    case SceneKind::kClip: {
      Clip* clip = assets_.clips[slot.clip];
      clip->DecodeFrame(FrameNumber(slot.rule, x));
      // A pointer into the clip's buffer, not a copy: it must be drawn before that clip decodes
      // another frame for a later pass. It also replaces any clip left pending by an earlier slot.
      pendingClip_ = clip->pixels;
      break;
    }
    case SceneKind::kMaskedClip: {
      Clip* clip = assets_.clips[slot.clip];
      clip->DecodeFrame(FrameNumber(slot.rule, x));
      OverlayMasked((slot.overlay == 1 ? assets_.s121 : assets_.s123)->Pixels(), clip->pixels);
      // The buffer now holds the overlay too and no longer matches the frame just decoded, so this
      // has to follow OverlayMasked.
      clip->PixelsChanged();
      pendingClip_ = clip->pixels;
      break;
    }
    case SceneKind::kStop:
      runFlag = 0;
      break;
  }
}

void Show::RunRays(float x) {
  // With no clip waiting, the rays go over what the frame already holds, such as the title. At 79
  // s slot 14 has left a clip and the path below is taken; at 81 s none is pending yet, and slot
  // 16's clip then covers the rays.
  if (!pendingClip_ || !assets_.rays) {
    WritePendingClip();
    RayScene(assets_.rays, frame_, x);
    return;
  }
  // The clip goes into the frame around and under the overlay: the rows above its
  // area first, then each row of the area just before the overlay blends it (while
  // the row is still in the nearest cache), then any rows below.
  static_assert(kRaySceneRow + kRayTableRows <= kFrameHeight, "the ray area lies inside the frame");
  struct Fill {
    const uint32_t* clip;
    uint32_t* frame;
  } fill{pendingClip_, frame_};
  // The lambda captures nothing so that it converts to a plain function pointer; the clip and
  // frame reach it through context. fill is on the stack, which is enough because the source is
  // used during the RayScene call below.
  const RayRowSource source{
      [](void* context, int row) {
        const Fill* f = static_cast<const Fill*>(context);
        // row counts from the top of the ray area, hence the offset to a frame row.
        Upscale4xRows(f->clip, f->frame, kRaySceneRow + row, 1);
      },
      &fill};
  Upscale4xRows(pendingClip_, frame_, 0, kRaySceneRow);
  RayScene(assets_.rays, frame_, x, &source);
  // If the area ends at the bottom of the frame the count is 0 and nothing is written; the
  // assertion keeps it from going negative.
  Upscale4xRows(pendingClip_, frame_, kRaySceneRow + kRayTableRows, kFrameHeight - kRaySceneRow - kRayTableRows);
  // Without this, WritePendingClip at the end of the timeline would enlarge the clip again over
  // the finished rays.
  pendingClip_ = nullptr;
}

void Show::WritePendingClip() {
  if (!pendingClip_) return;
  Upscale4x(pendingClip_, frame_);
  pendingClip_ = nullptr;
}

void Show::RunTimeline() {
  for (const TimelineSlot& slot : kSchedule) RunSlot(slot);
  // Whatever clip is still waiting was set by the last drawing slot, so it may overwrite the whole
  // frame.
  WritePendingClip();
}

void Show::MeasureFrameRate() {
  double now = io_.Milliseconds() * 0.001;
  // Averages over more than a tenth of a second, which steadies the figure and keeps the divisor
  // away from zero: 7 frames in 0.125 s give 56.
  if (now - stats.secondsAtLastMeasure > 0.1) {
    stats.fps = float(double(stats.frameCount - stats.framesAtLastMeasure) /
                      (io_.Milliseconds() * 0.001 - stats.secondsAtLastMeasure));
    stats.secondsAtLastMeasure = float(io_.Milliseconds() * 0.001);
    stats.framesAtLastMeasure = stats.frameCount;
  }
}

void Show::DrawReadout() {
  int32_t position = io_.Position();
  // snprintf cuts the text to the size of the buffer and terminates it, however long the numbers
  // get.
  std::snprintf(stats.readout, sizeof stats.readout, "fps: %f time:%f", double(stats.fps),
                double(position) / double(kBytesPerSecond));
  assets_.font->DrawText(frame_, stats.readout, 0, 0);
}

// The order matters: a seek takes effect in the same pass, and the read-out comes after the
// timeline because an enlarged clip would cover it. One key is taken per pass; others wait for the
// next. The frame is counted once it has been presented.
void Show::RunPass() {
  if (io_.KeyWaiting() == 1) HandleKey(io_.GetKey());
  RunTimeline();
  MeasureFrameRate();
  DrawReadout();
  io_.Present();
  ++stats.frameCount;
}

void Show::Run() {
  while (runFlag) RunPass();
}
