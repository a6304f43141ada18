// The tests' scripted platform: see fake_display.h.
#include "fake_display.h"

#include <cstdio>
#include <cstring>

void FakeDisplay::CreateWindow(const char* caption, int width, int height) {
  windowOpen = true;
  windowHidden = false;
  fullScreenShape = false;
  // Until ShapeWindow runs again, FrameRect reports the whole client area instead of a fitted
  // frame.
  showingFrame_ = false;
  clientW = width;
  clientH = height;
  captions.push_back(caption);
}

void FakeDisplay::SetCaption(const char* caption) { captions.push_back(caption); }

void FakeDisplay::ShapeWindow(bool fullScreen, int width, int height) {
  fullScreenShape = fullScreen;
  showingFrame_ = true;
  frameW_ = width;
  frameH_ = height;
  clientW = width;
  clientH = height;
}

bool FakeDisplay::PollEvent(DisplayEvent* event) {
  if (events.empty()) return false;
  *event = events.front();
  events.pop_front();
  return true;
}

// A wait passes its whole timeout on the clock unless an event comes.
bool FakeDisplay::WaitEvent(DisplayEvent* event, uint32_t timeoutMs) {
  if (PollEvent(event)) return true;
  // With eventsArrive false, an empty queue returns at once: the clock stays put and eventWaits
  // gets no entry.
  if (!eventsArrive) return false;
  eventWaits.push_back(timeoutMs);
  clock += timeoutMs;
  // eventWaits already counts this wait. With quietWaits at 2, the first two waits time out and
  // the third takes the first late event, after its full timeout has passed on the clock.
  if (int(eventWaits.size()) <= quietWaits || lateEvents.empty()) return false;
  *event = lateEvents.front();
  lateEvents.pop_front();
  return true;
}

DisplayRect FakeDisplay::FrameRect() {
  if (!showingFrame_) return {0, 0, clientW, clientH};
  return DisplayFitFrame(clientW, clientH, frameW_, frameH_);
}

int FakeDisplay::HideCursor() {
  // The old state goes back to the caller, who can hand it to ShowCursor later.
  const int previous = cursorState;
  cursorState = 0;
  return previous;
}

void FakeDisplay::MessageBox(const char* text, const char* caption) {
  messageBox = std::string(caption) + ": " + text;
  std::fprintf(stderr, "%s\n", messageBox.c_str());
}

void FakeDisplay::EnumerateModes(int (*callback)(const DisplayModeDesc*, void*)) {
  for (const DisplayModeDesc& mode : modes) callback(&mode, nullptr);
}

bool FakeDisplay::CreateSurface(const DisplayMode& mode, uint32_t masks[3]) {
  // A scripted failure leaves pitch, surface and masks as they were.
  if (createFailures > 0) {
    --createFailures;
    return false;
  }
  // A 640-pixel row at 32 bits takes 2560 + 64 = 2624 bytes, so code that steps by width instead
  // of pitch lands on wrong pixels.
  pitch = ptrdiff_t(mode.width) * mode.bitsPerPixel / 8 + 64;  // padded, as video memory often is
  surface.assign(size_t(pitch) * mode.height, 0xAB);           // not cleared: garbage to find
  const uint32_t* m = mode.bitsPerPixel == 32 ? masks32 : masks16;
  std::memcpy(masks, m, 3 * sizeof(uint32_t));
  return true;
}

LockResult FakeDisplay::Lock(SurfaceLock* lock) {
  // Loss is tested first, so a lost surface uses up none of the busyLocks.
  if (lost) return LockResult::kLost;
  if (busyLocks > 0) {
    --busyLocks;
    return LockResult::kBusy;
  }
  locked = true;
  lock->pixels = surface.data();
  lock->pitch = pitch;
  return LockResult::kOk;
}

void FakeDisplay::Restore() {
  // Calls are counted even when nothing was lost.
  ++restores;
  if (lost) {
    lost = false;
    std::memset(surface.data(), 0xAB, surface.size());  // contents are gone
  }
}

void FakeDisplay::Unlock() {
  locked = false;
  ++unlocks;
}

bool FakeDisplay::CreateFrameBitmap(uint32_t* frameBuffer, int, int) {
  if (frameBitmapFails) return false;
  // Only the pointer is kept, so the caller's buffer must outlive its use here.
  frameBitmap = frameBuffer;
  return true;
}

uint32_t FakeDisplay::SurfacePixel(int x, int y) const {
  const uint8_t* p = surface.data() + ptrdiff_t(y) * pitch;
  // The depth comes from the last SetMode, which must match the mode given to CreateSurface.
  if (setMode.bitsPerPixel == 16) {
    uint16_t v;
    std::memcpy(&v, p + x * 2, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, p + x * 4, 4);
  return v;
}
