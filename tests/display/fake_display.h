// A scripted platform under the display module, for its tests: it offers the
// desktop sizes, presentation sync, refresh rate, pixel masks and failures a test
// sets, delivers the events a
// test queues, keeps the screen surface in memory, and records what the module
// asked of it. Its clock is virtual and advances only when the module waits.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "display/backend.h"

class FakeDisplay : public DisplayBackend {
 public:
  // What the fake platform offers; tests set these before opening the display.
  std::vector<DisplayModeDesc> modes;       // the desktop, once per depth; empty: none
  bool deviceAvailable = true;              // OpenDevice result
  uint32_t masks32[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  uint32_t masks16[3] = {0xF800, 0x07E0, 0x001F};
  int createFailures = 0;                   // CreateSurface fails this many times first
  int busyLocks = 0;                        // Lock reports busy this many times
  bool frameBitmapFails = false;
  bool offersSync = false;                  // presents can wait for the vertical blank
  int refreshHz = 0;                        // RefreshRate: 0 = the display does not say
  std::deque<DisplayEvent> events;          // delivered one per PollEvent
  bool eventsArrive = false;                // events can come while the module waits
  std::deque<DisplayEvent> lateEvents;      // eventsArrive: one comes per wait after quietWaits
  int quietWaits = 0;
  int clientW = 0, clientH = 0;             // window client size
  // What happened.
  uint32_t clock = 0;
  std::vector<std::string> captions;        // every caption change, in order
  std::vector<ChooserLook> chooserDraws;
  bool windowOpen = false, windowHidden = false, fullScreenShape = false;
  int cursorState = 1;
  DisplayMode setMode = {0, 0, 0, 0};
  std::vector<uint8_t> surface;             // the mode-sized screen surface
  ptrdiff_t pitch = 0;
  bool lost = false, locked = false;
  int restores = 0, presents = 0, unlocks = 0;
  const uint32_t* frameBitmap = nullptr;
  std::string messageBox;
  bool syncRequested = false;
  int syncRequests = 0;                     // SetPresentSync calls (pacing starts)
  std::vector<uint32_t> eventWaits;         // every WaitEvent that waited, its timeout
  std::vector<uint32_t> delays;             // every wait the module asked for, in order

  void CreateWindow(const char* caption, int width, int height) override;
  void SetCaption(const char* caption) override;
  void DrawChooser(const ChooserLook& look) override { chooserDraws.push_back(look); }
  void ShapeWindow(bool fullScreen, int width, int height) override;
  void DestroyWindow() override { windowOpen = false; }
  void HideWindow() override { windowHidden = true; }
  bool PollEvent(DisplayEvent* event) override;
  bool WaitEvent(DisplayEvent* event, uint32_t timeoutMs) override;
  bool EventsArrive() override { return eventsArrive; }
  void Repaint() override {}
  DisplayRect FrameRect() override;
  uint32_t Ticks() override { return clock; }
  void Delay(uint32_t ms) override {
    clock += ms;
    delays.push_back(ms);
  }
  int HideCursor() override;
  void ShowCursor(int state) override { cursorState = state; }
  void MessageBox(const char* text, const char* caption) override;
  bool OpenDevice() override { return deviceAvailable; }
  void EnumerateModes(int (*callback)(const DisplayModeDesc*, void*)) override;
  void SetMode(const DisplayMode& mode) override { setMode = mode; }
  bool CreateSurface(const DisplayMode& mode, uint32_t masks[3]) override;
  LockResult Lock(SurfaceLock* lock) override;
  void Restore() override;
  void Unlock() override;
  void ReleaseSurface() override { surface.clear(); }
  void SurfaceLost() override { lost = true; }
  bool CreateFrameBitmap(uint32_t* frameBuffer, int width, int height) override;
  void PresentFrame() override { ++presents; }
  bool SetPresentSync(bool on) override {
    syncRequested = on;
    ++syncRequests;
    return on && offersSync;
  }
  int RefreshRate() override { return refreshHz; }

  // Reads back the surface pixel at (x, y) for a 16- or 32-bit mode.
  uint32_t SurfacePixel(int x, int y) const;

 private:
  bool showingFrame_ = false;
  int frameW_ = 0, frameH_ = 0;
};
