// The display module: state, the chooser, the event handler, the key buffer, and
// the full-screen and windowed screens over a DisplayBackend.
#include "display/display.h"

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "display/backend.h"
#include "display/pacing.h"

const char* const kButtonLabels[kButtonCount] = {"Fullscreen mode", "Windowed mode"};

namespace {

constexpr int kKeyBufferSize = 200;     // characters beyond this, unread, are dropped
constexpr int kCaptionBytes = 60;       // caption buffer: the title's limit of 28 characters
constexpr uint32_t kChooserMs = 5500;   // the choice is taken after 5.5 s
// The caption counts whole seconds down from the duration rounded up (6, ..., 1).
constexpr int kChooserCountdownSeconds = int((kChooserMs + 999) / 1000);
constexpr uint32_t kChooserPassMs = 40;
constexpr uint32_t kKeyWaitMs = 100;    // DisplayGetKey's longest single wait for an event
constexpr int kCreateAttempts = 6;
constexpr int kStartLockAttempts = 14;
constexpr uint32_t kRetryMs = 500;
constexpr uint32_t kSettleMs = 1400;    // after the mode switch, before the first frame

enum ChooserStates { kWaiting = -1, kByButton = 1, kFullScreenLive = 2, kTimedOut = 5 };

constexpr const char* kDefaultTitle = "(truecolor shit)";

// Releases the FrameBuffer, a heap block from malloc in both output paths.
struct FreeBlock {
  void operator()(uint32_t* block) const { std::free(block); }
};

// Everything the module keeps, with its start values; DisplayReset assigns a fresh one.
struct DisplayState {
  // Settings and the window.
  const char* title = kDefaultTitle;  // kept by pointer, not copied
  int fullScreen = 1;
  int chooserState = kWaiting;
  int frameWidth = 0, frameHeight = 0;
  bool buttonsShown = false;  // the chooser's buttons are on the window
  int pressedButton = -1;     // chooser button held down, or -1
  bool windowClosed = false;  // closed by the user; its Esc is already buffered
  // Input.
  uint8_t keyDownTable[kKeyCodes] = {};
  uint8_t keyBuffer[kKeyBufferSize] = {};
  int keyCount = 0;
  int mouseX = 0, mouseY = 0, mouseButtons = 0;
  int savedCursor = 1;       // cursor state before the module first hid it
  bool cursorSaved = false;
  // Screen.
  std::unique_ptr<uint32_t, FreeBlock> frameBuffer;
  int chosenMode = -1;                           // row of DisplayModeTable in full screen
  PixelLayout layout = {{0, 0, 0}, {32, 32, 32}};  // zero masks until a surface is made
  int fastPath = 0;
  int clearPending = 1;  // the next full-screen present clears the whole surface first
  bool surfaceCreated = false;
  FramePacer pacer;      // set up when the screen opens
};

// Which backend the module talks to. Kept apart from DisplayState: the choice, and
// the window of a backend the module made, survive DisplayReset.
struct BackendChoice {
  DisplayBackend* current = nullptr;    // installed by DisplayUseBackend, or the automatic one
  DisplayBackend* automatic = nullptr;  // made on first use; lives to the end of the process
};

DisplayState state;
BackendChoice backends;

DisplayBackend* Backend() {
  if (backends.current) return backends.current;
  if (!backends.automatic) {
    std::string error;
    backends.automatic = PlatformDisplayCreate(&error);
    if (!backends.automatic) {
      std::printf("no video device (%s), running without a window\n", error.c_str());
      std::fflush(stdout);
      backends.automatic = HeadlessDisplayCreate();
    }
  }
  return backends.current = backends.automatic;
}

void PumpOne() {
  DisplayEvent event;
  if (Backend()->PollEvent(&event)) DisplayWindowProc(event);
}

void AppendKey(int code) {
  if (state.keyCount < kKeyBufferSize) state.keyBuffer[state.keyCount++] = uint8_t(code);
}

int ButtonAt(int x, int y) {
  if (!state.buttonsShown || y < 0 || y >= kButtonHeight || x < 0) return -1;
  const int i = x / kButtonWidth;
  return i < kButtonCount ? i : -1;
}

void DrawChooser() {
  if (state.buttonsShown) Backend()->DrawChooser({state.fullScreen ? 0 : 1, state.pressedButton});
}

// A button's click: what the chooser's buttons report to the window.
void ButtonClicked(int button) {
  state.fullScreen = button == 0 ? 1 : 0;
  state.chooserState = kByButton;
}

void SetMouse(int x, int y) {
  const DisplayRect r = Backend()->FrameRect();
  state.mouseX = DisplayScaleMouse(x, r.x, r.w, state.frameWidth);
  state.mouseY = DisplayScaleMouse(y, r.y, r.h, state.frameHeight);
}

void HideCursor() {
  const int previous = Backend()->HideCursor();
  if (!state.cursorSaved) {
    state.savedCursor = previous;
    state.cursorSaved = true;
  }
}

// Decodes an event's UTF-8 text and buffers each character that has an 8-bit
// (Latin-1) code. Reads no further than the event's text field, ended or not.
void AppendText(const DisplayEvent& event) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(event.text);
  const uint8_t* end = s + strnlen(event.text, sizeof event.text);
  while (s < end) {
    uint32_t c = *s++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) c &= 0x3F >> more;
    for (; more && s < end && (*s & 0xC0) == 0x80; --more) c = c << 6 | (*s++ & 0x3F);
    if (c < 256 && !more) AppendKey(int(c));
  }
}

// Full screen could not be had: the window is made again (the choice is made, so
// it takes the windowed shape at once) for the windowed output that follows.
void FallBackToWindow() {
  Backend()->DestroyWindow();  // a window the program closes itself buffers no Esc
  state.fullScreen = 0;
  DisplayOpenWindow(state.frameWidth, state.frameHeight);
}

// Presents wait for the display where it offers that; otherwise the pacer sleeps.
// QUORVELLE_VSYNC=0 turns both off.
void StartPacing() {
  DisplayBackend* b = Backend();
  const char* vsync = std::getenv(kVsyncVariable);
  const bool paced = !(vsync && std::strcmp(vsync, "0") == 0);
  const bool displayWaits = b->SetPresentSync(paced);
  state.pacer.Start(!paced ? PacingMode::kOff : displayWaits ? PacingMode::kDisplayWaits : PacingMode::kSleep,
                    b->RefreshRate(), b->Ticks());
}

void Pace() {
  DisplayBackend* b = Backend();
  if (const uint32_t ms = state.pacer.AfterPresent(b->Ticks())) b->Delay(ms);
}

[[noreturn]] void FailedBitmap() {
  Backend()->MessageBox("PErkele.. something fucked up", "Brastem TrueColor");
  std::exit(-1);
}

// The FrameBuffer's heap block, uncleared; a failed allocation ends as a failed bitmap does.
void AllocateFrameBuffer() {
  state.frameBuffer.reset(
      static_cast<uint32_t*>(std::malloc(size_t(state.frameWidth) * state.frameHeight * 4)));
  if (!state.frameBuffer) FailedBitmap();
}

void OpenWindowed() {
  if (!state.frameBuffer) {
    AllocateFrameBuffer();
    std::memset(state.frameBuffer.get(), 0, size_t(state.frameWidth) * state.frameHeight * 4);
  }
  if (!Backend()->CreateFrameBitmap(state.frameBuffer.get(), state.frameWidth, state.frameHeight))
    FailedBitmap();
}

void ClearSurface(const SurfaceLock& lock) {
  DisplayClearSurface(lock.pixels, lock.pitch, DisplayModeTable[state.chosenMode]);
}

// False when full screen cannot be had ("failure at modeset" or "failure at
// create" printed); the caller falls back to a window.
bool OpenFullScreen() {
  state.chosenMode = DisplayChooseMode();
  if (state.chosenMode < 0) {
    std::printf("failure at modeset\n");
    std::fflush(stdout);
    return false;
  }
  const DisplayMode& row = DisplayModeTable[state.chosenMode];
  DisplayBackend* b = Backend();
  b->SetMode(row);
  uint32_t masks[3] = {0, 0, 0};
  bool created = b->CreateSurface(row, masks);
  for (int attempt = 1; !created && attempt < kCreateAttempts; ++attempt) {
    b->Delay(kRetryMs);
    created = b->CreateSurface(row, masks);
  }
  if (!created) {
    std::printf("failure at create\n");
    std::fflush(stdout);
    return false;
  }
  state.surfaceCreated = true;
  AllocateFrameBuffer();

  SurfaceLock lock;
  LockResult result = b->Lock(&lock);
  state.chooserState = kFullScreenLive;
  for (int attempt = 1; result != LockResult::kOk && attempt < kStartLockAttempts; ++attempt) {
    b->Delay(kRetryMs);
    if (result == LockResult::kLost) b->Restore();
    result = b->Lock(&lock);
  }
  if (result == LockResult::kOk) {
    ClearSurface(lock);
    b->Unlock();
  }
  // The masks are those the surface was created with, known even when no lock
  // succeeded (so later presents convert correctly once one does).
  state.layout = PixelLayout::FromMasks(masks[0], masks[1], masks[2]);
  state.fastPath = DisplayFastPath(row.bitsPerPixel, state.layout);
  b->Delay(kSettleMs);
  return true;
}

}  // namespace

// ---- settings and window --------------------------------------------------------

void DisplaySetTitle(const char* title) { state.title = title ? title : ""; }

void DisplaySetWindowed(int windowed) { state.fullScreen = windowed == 0 ? 1 : 0; }

void DisplayOpenWindow(int width, int height) {
  DisplayBackend* b = Backend();
  state.frameWidth = width;
  state.frameHeight = height;
  std::memset(state.keyDownTable, 0, sizeof state.keyDownTable);
  state.windowClosed = false;

  b->CreateWindow(state.title, kChooserWidth, kChooserHeight);
  b->Delay(100);
  state.buttonsShown = true;
  state.pressedButton = -1;
  DrawChooser();

  const uint32_t start = b->Ticks();
  std::string shown;
  while (state.chooserState == kWaiting) {
    PumpOne();
    const uint32_t elapsed = b->Ticks() - start;
    char caption[kCaptionBytes];
    std::snprintf(caption, sizeof caption, "%s : Select mode : %i seconds left", state.title,
                  int(kChooserCountdownSeconds - elapsed / 1000));
    if (shown != caption) {
      b->SetCaption(caption);
      shown = caption;
    }
    if (b->Ticks() - start > kChooserMs) state.chooserState = kTimedOut;
    b->Delay(kChooserPassMs);
  }

  b->SetCaption(state.title);
  state.buttonsShown = false;
  state.pressedButton = -1;
  b->ShapeWindow(state.fullScreen != 0, width, height);
  if (state.fullScreen) {
    if (b->OpenDevice())
      b->EnumerateModes(DisplayModeCallback);
    else
      state.fullScreen = 0;
  }
}

// ---- input ----------------------------------------------------------------------

void DisplayPump() { PumpOne(); }

int DisplayKeyWaiting() {
  PumpOne();
  return state.keyCount > 0 ? 1 : 0;
}

int DisplayGetKey() {
  DisplayBackend* b = Backend();
  while (state.keyCount == 0) {
    DisplayEvent event;
    if (b->WaitEvent(&event, kKeyWaitMs))
      DisplayWindowProc(event);
    else if (!b->EventsArrive())
      AppendKey(kKeyEscape);  // no key can ever come: as when the window is closed
  }
  return int(int8_t(state.keyBuffer[--state.keyCount]));
}

int DisplayMouseX() { return state.mouseX; }
int DisplayMouseY() { return state.mouseY; }
int DisplayMouseButtons() { return state.mouseButtons; }

int DisplayKeyDown(int virtualKey) {
  return int(int8_t(state.keyDownTable[uint8_t(virtualKey)]));
}

int DisplayWindowProc(const DisplayEvent& e) {
  using Kind = DisplayEventKind;
  switch (e.kind) {
    case Kind::kMouseMove:
    case Kind::kMouseDown:
    case Kind::kMouseUp: {
      // The chooser's buttons take the mouse over them, like child windows.
      const int over = ButtonAt(e.x, e.y);
      if (state.buttonsShown && (over >= 0 || state.pressedButton >= 0)) {
        Backend()->ShowCursor(1);
        const bool left = e.kind != Kind::kMouseMove && e.buttons == kMouseLeft;
        if (left && e.kind == Kind::kMouseDown && over >= 0) {
          state.pressedButton = over;
          DrawChooser();
        } else if (left && e.kind == Kind::kMouseUp && state.pressedButton >= 0) {
          const int pressed = state.pressedButton;
          state.pressedButton = -1;
          DrawChooser();
          if (over == pressed) ButtonClicked(pressed);
        }
        return 0;
      }
      HideCursor();
      SetMouse(e.x, e.y);
      if (e.kind == Kind::kMouseMove)
        state.mouseButtons = e.buttons;
      else if (e.kind == Kind::kMouseDown)
        state.mouseButtons |= e.buttons;
      else
        state.mouseButtons &= ~e.buttons;
      return 0;
    }
    case Kind::kKeyDown:
    case Kind::kKeyUp:
      state.keyDownTable[uint8_t(e.key)] = e.kind == Kind::kKeyDown ? 1 : 0;
      // Keys that type a control character (text events carry only printable ones).
      if (e.kind == Kind::kKeyDown && (e.key == kKeyEscape || e.key == kKeyEnter ||
                                       e.key == kKeyBackspace || e.key == kKeyTab))
        AppendKey(e.key);
      return 0;
    case Kind::kText:
      AppendText(e);
      return 0;
    case Kind::kClose:
      // Closing the window ends the show: it buffers Esc, as a destroyed window does.
      if (!state.windowClosed) {
        state.windowClosed = true;
        Backend()->HideWindow();
        AppendKey(27);
      }
      return 0;
    case Kind::kExpose:
      // While full-screen output is live the surface is ours; no repainting.
      if (state.chooserState != kFullScreenLive) Backend()->Repaint();
      return 0;
    case Kind::kRestore:
      if (state.chooserState == kFullScreenLive) Backend()->SurfaceLost();
      return 0;
    case Kind::kSurfaceLost:
      Backend()->SurfaceLost();
      return 0;
    case Kind::kNone:
      return 0;
  }
  return 0;
}

int DisplayModeCallback(const DisplayModeDesc* mode, void*) {
  return DisplayModeCallback(mode, uint32_t(state.frameWidth), uint32_t(state.frameHeight));
}

// ---- screen ---------------------------------------------------------------------

void DisplayOpenScreen() {
  HideCursor();
  if (state.fullScreen && !OpenFullScreen()) FallBackToWindow();
  if (!state.fullScreen) OpenWindowed();
  StartPacing();
}

uint32_t* DisplayFrameBuffer() { return state.frameBuffer.get(); }

void DisplayPresent() {
  PumpOne();
  if (!state.frameBuffer) return;
  DisplayBackend* b = Backend();
  const uint32_t* frame = state.frameBuffer.get();
  if (!state.fullScreen) {
    b->PresentFrame();
    Pace();
    return;
  }
  SurfaceLock lock;
  LockResult result = b->Lock(&lock);
  if (result == LockResult::kLost) {
    b->Restore();
    state.clearPending = 1;
    result = b->Lock(&lock);
  }
  if (result != LockResult::kOk) {  // this frame is dropped; the pass is still paced
    Pace();
    return;
  }
  const DisplayMode& row = DisplayModeTable[state.chosenMode];
  if (state.clearPending) {
    ClearSurface(lock);
    state.clearPending = 0;
  }
  uint8_t* dst = lock.pixels + DisplayCentreOffset(row, state.frameWidth, state.frameHeight, lock.pitch);
  if (row.bitsPerPixel == 32) {
    if (state.fastPath)
      PresentCopy32(dst, lock.pitch, frame, state.frameWidth, state.frameHeight);
    else
      PresentConvert32(dst, lock.pitch, frame, state.frameWidth, state.frameHeight, state.layout);
  } else {
    if (state.fastPath)
      PresentPack565(dst, lock.pitch, frame, state.frameWidth, state.frameHeight);
    else
      PresentConvert16(dst, lock.pitch, frame, state.frameWidth, state.frameHeight, state.layout);
  }
  b->Unlock();
  Pace();
}

void DisplayClose() {
  DisplayBackend* b = Backend();
  if (state.fullScreen && state.surfaceCreated) b->ReleaseSurface();
  b->ShowCursor(state.savedCursor);
  b->DestroyWindow();
}

// ---- backend choice and module state ------------------------------------------

void DisplayUseBackend(DisplayBackend* backend) { backends.current = backend; }
DisplayBackend* DisplayCurrentBackend() { return Backend(); }

void DisplayReset() {
  state = DisplayState{};
  DisplayModeTableReset();
}

int DisplayFullScreen() { return state.fullScreen; }
int DisplayChooserState() { return state.chooserState; }
int DisplayChosenMode() { return state.chosenMode; }
int DisplayFastPathActive() { return state.fastPath; }
int DisplayClearPending() { return state.clearPending; }
int DisplayPacing() { return int(state.pacer.mode()); }
int DisplayPresentLeadMs() {
  if (!state.frameBuffer) return 0;  // no screen yet
  return int(std::lround(state.pacer.LeadMs(Backend()->Ticks())));
}
