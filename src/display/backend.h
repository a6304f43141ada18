// The platform under the display module: one window with a caption, its events,
// the chooser's drawing, a clock, full-screen modes and a lockable screen surface,
// and windowed output of the FrameBuffer. Two implementations: SdlDisplay (a real
// window through SDL2) and HeadlessDisplay (no window system; events are queued by
// hand, the clock is virtual and advances only when the display waits). The
// display module picks SDL at start-up and falls back to headless when there is
// no video device; DisplayUseBackend overrides that before DisplayOpenWindow.
//
// DisplayWindowProc is the one place where events turn into key buffer, key table,
// mouse and chooser effects; backends only deliver them.
#pragma once
#include <SDL2/SDL_events.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "display/present.h"

// The chooser's two buttons, laid out in a 606x45 window.
constexpr int kChooserWidth = 606;
constexpr int kChooserHeight = 45;
constexpr int kButtonWidth = 300;
constexpr int kButtonHeight = 20;
constexpr int kButtonCount = 2;
extern const char* const kButtonLabels[kButtonCount];  // "Fullscreen mode", "Windowed mode"

struct ChooserLook {
  int defaultButton;  // 0 full screen, 1 windowed: drawn with the heavy frame
  int pressedButton;  // button drawn pushed in, or -1
};

// A locked screen surface.
struct SurfaceLock {
  uint8_t* pixels;
  ptrdiff_t pitch;
};
enum class LockResult { kOk, kLost, kBusy };

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  // Window: the chooser shape at (0, 0), then reshaped for the show.
  virtual void CreateWindow(const char* caption, int width, int height) = 0;
  virtual void SetCaption(const char* caption) = 0;
  virtual void DrawChooser(const ChooserLook& look) = 0;
  // fullScreen: borderless, topmost, frame-sized; else a resizable window that
  // shows width x height frame pixels.
  virtual void ShapeWindow(bool fullScreen, int width, int height) = 0;
  virtual void DestroyWindow() = 0;
  virtual void HideWindow() = 0;
  // Removes one pending event without waiting; false when there is none.
  virtual bool PollEvent(SDL_Event* event) = 0;
  // Redraws after an exposure (the chooser, or the last windowed frame).
  virtual void Repaint() = 0;
  // Where the frame is shown in the window (the whole client area during the chooser).
  virtual DisplayRect FrameRect() = 0;
  virtual uint32_t Ticks() = 0;
  virtual void Delay(uint32_t ms) = 0;
  virtual int HideCursor() = 0;  // returns the previous cursor state
  virtual void ShowCursor(int state) = 0;
  virtual void MessageBox(const char* text, const char* caption) = 0;

  // Full screen. OpenDevice may fail (no full-screen support): the show then
  // stays in the window as already shaped.
  virtual bool OpenDevice() = 0;
  virtual void EnumerateModes(int (*callback)(const DisplayModeDesc*, void*)) = 0;
  virtual void SetMode(const DisplayMode& mode) = 0;
  // Creates a mode-sized surface; fills in its red, green and blue masks.
  virtual bool CreateSurface(const DisplayMode& mode, uint32_t masks[3]) = 0;
  virtual LockResult Lock(SurfaceLock* lock) = 0;
  virtual void Restore() = 0;
  virtual void Unlock() = 0;  // and show the surface
  virtual void ReleaseSurface() = 0;
  // Marks the surface lost (a device or render-target reset, a switch away and back).
  virtual void SurfaceLost() = 0;

  // Windowed output: the "window bitmap" over the FrameBuffer memory, then one
  // present per frame, unconverted.
  virtual bool CreateFrameBitmap(uint32_t* frameBuffer, int width, int height) = 0;
  virtual void PresentFrame() = 0;
};

// SDL2 window. Init fails when SDL has no video device.
DisplayBackend* SdlDisplayCreate(std::string* error);

class HeadlessDisplay : public DisplayBackend {
 public:
  // What the fake platform offers; tests set these before opening the display.
  std::vector<DisplayModeDesc> modes;       // empty: no full-screen modes
  bool deviceAvailable = true;              // OpenDevice result
  uint32_t masks32[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  uint32_t masks16[3] = {0xF800, 0x07E0, 0x001F};
  int createFailures = 0;                   // CreateSurface fails this many times first
  int busyLocks = 0;                        // Lock reports busy this many times
  bool frameBitmapFails = false;
  std::deque<SDL_Event> events;             // delivered one per PollEvent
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

  void CreateWindow(const char* caption, int width, int height) override;
  void SetCaption(const char* caption) override;
  void DrawChooser(const ChooserLook& look) override { chooserDraws.push_back(look); }
  void ShapeWindow(bool fullScreen, int width, int height) override;
  void DestroyWindow() override { windowOpen = false; }
  void HideWindow() override { windowHidden = true; }
  bool PollEvent(SDL_Event* event) override;
  void Repaint() override {}
  DisplayRect FrameRect() override;
  uint32_t Ticks() override { return clock; }
  void Delay(uint32_t ms) override { clock += ms; }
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

  // Reads back the surface pixel at (x, y) for a 16- or 32-bit mode.
  uint32_t SurfacePixel(int x, int y) const;

 private:
  bool showingFrame_ = false;
  int frameW_ = 0, frameH_ = 0;
};

// Installs a backend (not owned) before DisplayOpenWindow; nullptr returns to the
// automatic choice.
void DisplayUseBackend(DisplayBackend* backend);
DisplayBackend* DisplayCurrentBackend();
// Puts the module back to its state at program start (tests and tools that open
// the display more than once). Does not touch the backend's window.
void DisplayReset();

// The event handler: key buffer, key table, mouse, chooser buttons, close, paint.
int DisplayWindowProc(const SDL_Event& event);
// The mode enumeration callback with the module's frame size; context ignored.
int DisplayModeCallback(const DisplayModeDesc* mode, void* context);
// Windows virtual-key code (0..255) for an SDL key, 0 when it has none.
int VirtualKeyFromSdl(SDL_Keycode key);

// Module state readable by tests and tools.
int DisplayFullScreen();
int DisplayChooserState();
int DisplayChosenMode();
int DisplayFastPathActive();
int DisplayClearPending();
