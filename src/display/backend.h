// The platform under the display module: one window with a caption, its events,
// the chooser's drawing, a clock, full-screen modes and a lockable screen surface,
// and windowed output of the FrameBuffer. The interface speaks only the module's
// own types, so the module's core builds without any window library. Backends are
// sibling files: sdl_display.cpp (the desktop window, and the one file that sees
// its library) and headless.cpp (no window system). The display module picks the
// window at start-up and falls back to headless when there is no video device;
// DisplayUseBackend installs another backend (the tests' fake platform, say)
// before DisplayOpenWindow.
//
// A backend translates its platform's events into DisplayEvent and only delivers
// them; DisplayWindowProc is the one place where events turn into key buffer, key
// table, mouse and chooser effects.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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

// Key codes: the Windows virtual-key numbering, 0..255, which DisplayKeyDown takes
// too. Letters and digits are their upper-case ASCII codes; the four keys that type
// a control character have that character's code.
constexpr int kKeyCodes = 256;
constexpr int kKeyBackspace = 0x08;
constexpr int kKeyTab = 0x09;
constexpr int kKeyEnter = 0x0D;  // both Enter keys
constexpr int kKeyEscape = 0x1B;

// Mouse button bits, as DisplayMouseButtons reports them.
constexpr int kMouseLeft = 1;
constexpr int kMouseRight = 2;
constexpr int kMouseMiddle = 4;

// Bytes of typed text one event carries, its terminating zero included.
constexpr int kEventTextBytes = 32;

enum class DisplayEventKind : uint8_t {
  kNone,         // a platform event the display has no use for
  kKeyDown,      // key
  kKeyUp,        // key
  kText,         // text
  kMouseMove,    // x, y; buttons: those held
  kMouseDown,    // x, y; buttons: the one pressed (0 for a button without a bit)
  kMouseUp,      // x, y; buttons: the one released
  kClose,        // the window's close box, or the platform asks the program to end
  kExpose,       // the window's content must be drawn again (uncovered or resized)
  kRestore,      // the window is back after being minimised or switched away from
  kSurfaceLost,  // the rendering device lost its surfaces
};

// One event in the display's own terms; the kind says which fields mean something.
struct DisplayEvent {
  DisplayEventKind kind = DisplayEventKind::kNone;
  int key = 0;       // key code 0..255, 0 for a key that has none
  int x = 0, y = 0;  // mouse position in the window, in the units of FrameRect
  int buttons = 0;   // kMouse* bits
  char text[kEventTextBytes] = {};  // UTF-8, zero-terminated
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
  // Removes one pending platform event without waiting and translates it (kNone
  // when the display has no use for it); false when none is pending.
  virtual bool PollEvent(DisplayEvent* event) = 0;
  // Waits up to timeoutMs for one platform event, without spinning, and translates
  // it as PollEvent does; false when none came. Where no event can arrive while the
  // program waits (no window system; a web page, whose events come between its
  // frames) there is nothing to wait for: the default takes only a pending event,
  // and EventsArrive says false.
  virtual bool WaitEvent(DisplayEvent* event, uint32_t timeoutMs) {
    (void)timeoutMs;
    return PollEvent(event);
  }
  virtual bool EventsArrive() { return false; }
  // Redraws after an exposure (the chooser, or the last windowed frame).
  virtual void Repaint() = 0;
  // Where the frame is shown in the window (the whole client area during the chooser).
  virtual DisplayRect FrameRect() = 0;
  virtual uint32_t Ticks() = 0;
  virtual void Delay(uint32_t ms) = 0;
  virtual int HideCursor() = 0;  // returns the previous cursor state
  virtual void ShowCursor(int state) = 0;
  virtual void MessageBox(const char* text, const char* caption) = 0;

  // Full screen never changes the display's mode. OpenDevice may fail (no
  // full-screen support): the show then stays in the window as already shaped.
  virtual bool OpenDevice() = 0;
  // Offers what can be shown without a mode switch: the desktop's size, once for
  // each depth the platform can present.
  virtual void EnumerateModes(int (*callback)(const DisplayModeDesc*, void*)) = 0;
  // Takes a table row for full screen: the window becomes a desktop-sized full-screen
  // window that shows the row-sized surface scaled with its aspect kept.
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

  // Pacing. Asks that each present wait for the display's vertical blank (or not);
  // returns whether presents will wait.
  virtual bool SetPresentSync(bool on) = 0;
  // The display's refresh rate in Hz, 0 when it does not say.
  virtual int RefreshRate() = 0;
};

// The platform's window (sdl_display.cpp on the desktop); the caller owns it.
// Returns nullptr with the reason in *error when there is no video device.
DisplayBackend* PlatformDisplayCreate(std::string* error);

// The no-window fallback: nothing is shown and no event arrives; the clock is
// virtual. The caller owns it.
DisplayBackend* HeadlessDisplayCreate();

// Installs a backend (not owned) before DisplayOpenWindow; nullptr returns to the
// automatic one (the window, or the fallback), made once on first use.
void DisplayUseBackend(DisplayBackend* backend);
DisplayBackend* DisplayCurrentBackend();
// Puts the module back to its state at program start (tests and tools that open
// the display more than once). Does not touch the backend's window.
void DisplayReset();

// The event handler: key buffer, key table, mouse, chooser buttons, close, paint.
int DisplayWindowProc(const DisplayEvent& event);
// The mode enumeration callback with the module's frame size; context ignored.
int DisplayModeCallback(const DisplayModeDesc* mode, void* context);

// Module state readable by tests and tools.
int DisplayFullScreen();
int DisplayChooserState();
int DisplayChosenMode();
int DisplayFastPathActive();
int DisplayClearPending();
// How presents are paced (pacing.h).
int DisplayPacing();
