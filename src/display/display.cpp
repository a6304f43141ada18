// The display module: state, the chooser, the event handler, the key buffer, and
// the full-screen and windowed screens over a DisplayBackend.
#include "display/display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/backend.h"

const char* const kButtonLabels[kButtonCount] = {"Fullscreen mode", "Windowed mode"};

namespace {

constexpr int kKeyBufferSize = 200;     // characters beyond this, unread, are dropped
constexpr int kCaptionBytes = 60;       // caption buffer: the title's limit of 28 characters
constexpr uint32_t kChooserMs = 5500;   // the choice is taken after 5.5 s
constexpr uint32_t kChooserPassMs = 40;
constexpr int kCreateAttempts = 6;
constexpr int kStartLockAttempts = 14;
constexpr uint32_t kRetryMs = 500;
constexpr uint32_t kSettleMs = 1400;    // after the mode switch, before the first frame

enum ChooserStates { kWaiting = -1, kByButton = 1, kFullScreenLive = 2, kTimedOut = 5 };

DisplayBackend* g_backend = nullptr;
DisplayBackend* g_ownedBackend = nullptr;
HeadlessDisplay* g_fallbackHeadless = nullptr;

int g_frameWidth = 0, g_frameHeight = 0;
int g_fullScreen = 1;
int g_chooserState = kWaiting;
const char* g_title = "(truecolor shit)";
uint8_t g_keyDownTable[256];
uint8_t g_keyBuffer[kKeyBufferSize];
int g_keyCount = 0;
int g_mouseX = 0, g_mouseY = 0, g_mouseButtons = 0;
int g_savedCursor = 1;
bool g_cursorSaved = false;
bool g_buttonsShown = false;
int g_pressedButton = -1;
bool g_windowClosed = false;

uint32_t* g_frameBuffer = nullptr;
int g_chosenMode = -1;
PixelLayout g_layout = {{0, 0, 0}, {32, 32, 32}};
int g_fastPath = 0;
int g_clearPending = 1;
bool g_surfaceCreated = false;

DisplayBackend* Backend() {
  if (g_backend) return g_backend;
  std::string error;
  g_ownedBackend = SdlDisplayCreate(&error);
  if (g_ownedBackend) {
    g_backend = g_ownedBackend;
  } else {
    std::printf("no video device (%s), running without a window\n", error.c_str());
    std::fflush(stdout);
    g_fallbackHeadless = new HeadlessDisplay();
    g_fallbackHeadless->modes.clear();
    g_backend = g_fallbackHeadless;
  }
  return g_backend;
}

void PumpOne() {
  SDL_Event event;
  if (Backend()->PollEvent(&event)) DisplayWindowProc(event);
}

void AppendKey(int code) {
  if (g_keyCount < kKeyBufferSize) g_keyBuffer[g_keyCount++] = uint8_t(code);
}

int ButtonAt(int x, int y) {
  if (!g_buttonsShown || y < 0 || y >= kButtonHeight || x < 0) return -1;
  const int i = x / kButtonWidth;
  return i < kButtonCount ? i : -1;
}

void DrawChooser() {
  if (g_buttonsShown) Backend()->DrawChooser({g_fullScreen ? 0 : 1, g_pressedButton});
}

// A button's click: what the chooser's buttons report to the window.
void ButtonClicked(int button) {
  g_fullScreen = button == 0 ? 1 : 0;
  g_chooserState = kByButton;
}

void SetMouse(int x, int y) {
  const DisplayRect r = Backend()->FrameRect();
  g_mouseX = DisplayScaleMouse(x, r.x, r.w, g_frameWidth);
  g_mouseY = DisplayScaleMouse(y, r.y, r.h, g_frameHeight);
}

void HideCursor() {
  const int previous = Backend()->HideCursor();
  if (!g_cursorSaved) {
    g_savedCursor = previous;
    g_cursorSaved = true;
  }
}

// Decodes UTF-8 text and buffers each character that has an 8-bit (Latin-1) code.
void AppendText(const char* text) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  while (*s) {
    uint32_t c = *s++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) c &= 0x3F >> more;
    for (; more && (*s & 0xC0) == 0x80; --more) c = c << 6 | (*s++ & 0x3F);
    if (c < 256 && !more) AppendKey(int(c));
  }
}

void FallBackToWindow() {
  Backend()->DestroyWindow();  // a window the program closes itself buffers no Esc
  g_fullScreen = 0;
  DisplayOpenWindow(g_frameWidth, g_frameHeight);
  DisplayOpenScreen();
}

[[noreturn]] void FailedBitmap() {
  Backend()->MessageBox("PErkele.. something fucked up", "Brastem TrueColor");
  std::exit(-1);
}

void OpenWindowed() {
  if (!g_frameBuffer) {
    g_frameBuffer = static_cast<uint32_t*>(std::malloc(size_t(g_frameWidth) * g_frameHeight * 4));
    if (!g_frameBuffer) FailedBitmap();
    std::memset(g_frameBuffer, 0, size_t(g_frameWidth) * g_frameHeight * 4);
  }
  if (!Backend()->CreateFrameBitmap(g_frameBuffer, g_frameWidth, g_frameHeight)) FailedBitmap();
}

void ClearSurface(const SurfaceLock& lock) {
  DisplayClearSurface(lock.pixels, lock.pitch, DisplayModeTable[g_chosenMode]);
}

void OpenFullScreen() {
  g_chosenMode = DisplayChooseMode();
  if (g_chosenMode < 0) {
    std::printf("failure at modeset\n");
    std::fflush(stdout);
    FallBackToWindow();
    return;
  }
  const DisplayMode& row = DisplayModeTable[g_chosenMode];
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
    FallBackToWindow();
    return;
  }
  g_surfaceCreated = true;
  g_frameBuffer = static_cast<uint32_t*>(std::malloc(size_t(g_frameWidth) * g_frameHeight * 4));
  if (!g_frameBuffer) FailedBitmap();

  SurfaceLock lock;
  LockResult result = b->Lock(&lock);
  g_chooserState = kFullScreenLive;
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
  g_layout = PixelLayout::FromMasks(masks[0], masks[1], masks[2]);
  g_fastPath = DisplayFastPath(row.bitsPerPixel, g_layout);
  b->Delay(kSettleMs);
}

}  // namespace

// ---- settings and window --------------------------------------------------------

void DisplaySetTitle(const char* title) { g_title = title ? title : ""; }

void DisplaySetWindowed(int windowed) { g_fullScreen = windowed == 0 ? 1 : 0; }

void DisplayOpenWindow(int width, int height) {
  DisplayBackend* b = Backend();
  g_frameWidth = width;
  g_frameHeight = height;
  std::memset(g_keyDownTable, 0, sizeof g_keyDownTable);
  g_windowClosed = false;

  b->CreateWindow(g_title, kChooserWidth, kChooserHeight);
  b->Delay(100);
  g_buttonsShown = true;
  g_pressedButton = -1;
  DrawChooser();

  const uint32_t start = b->Ticks();
  std::string shown;
  while (g_chooserState == kWaiting) {
    PumpOne();
    const uint32_t elapsed = b->Ticks() - start;
    char caption[kCaptionBytes];
    std::snprintf(caption, sizeof caption, "%s : Select mode : %i seconds left", g_title,
                  int(6 - elapsed / 1000));
    if (shown != caption) {
      b->SetCaption(caption);
      shown = caption;
    }
    if (b->Ticks() - start > kChooserMs) g_chooserState = kTimedOut;
    b->Delay(kChooserPassMs);
  }

  b->SetCaption(g_title);
  g_buttonsShown = false;
  g_pressedButton = -1;
  b->ShapeWindow(g_fullScreen != 0, width, height);
  if (g_fullScreen) {
    if (b->OpenDevice())
      b->EnumerateModes(DisplayModeCallback);
    else
      g_fullScreen = 0;
  }
}

// ---- input ----------------------------------------------------------------------

void DisplayPump() { PumpOne(); }

int DisplayKeyWaiting() {
  PumpOne();
  return g_keyCount > 0 ? 1 : 0;
}

int DisplayGetKey() {
  while (g_keyCount == 0) PumpOne();
  return int(int8_t(g_keyBuffer[--g_keyCount]));
}

int DisplayMouseX() { return g_mouseX; }
int DisplayMouseY() { return g_mouseY; }
int DisplayMouseButtons() { return g_mouseButtons; }

int DisplayKeyDown(int virtualKey) {
  return int(int8_t(g_keyDownTable[uint8_t(virtualKey)]));
}

int DisplayWindowProc(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const bool motion = e.type == SDL_MOUSEMOTION;
      const int x = motion ? e.motion.x : e.button.x;
      const int y = motion ? e.motion.y : e.button.y;
      // The chooser's buttons take the mouse over them, like child windows.
      const int over = ButtonAt(x, y);
      if (g_buttonsShown && (over >= 0 || g_pressedButton >= 0)) {
        Backend()->ShowCursor(1);
        const bool left = !motion && e.button.button == SDL_BUTTON_LEFT;
        if (left && e.type == SDL_MOUSEBUTTONDOWN && over >= 0) {
          g_pressedButton = over;
          DrawChooser();
        } else if (left && e.type == SDL_MOUSEBUTTONUP && g_pressedButton >= 0) {
          const int pressed = g_pressedButton;
          g_pressedButton = -1;
          DrawChooser();
          if (over == pressed) ButtonClicked(pressed);
        }
        return 0;
      }
      HideCursor();
      SetMouse(x, y);
      if (motion) {
        const uint32_t s = e.motion.state;
        g_mouseButtons = (s & SDL_BUTTON_LMASK ? 1 : 0) | (s & SDL_BUTTON_RMASK ? 2 : 0) |
                         (s & SDL_BUTTON_MMASK ? 4 : 0);
      } else {
        const int bit = e.button.button == SDL_BUTTON_LEFT    ? 1
                        : e.button.button == SDL_BUTTON_RIGHT ? 2
                        : e.button.button == SDL_BUTTON_MIDDLE ? 4
                                                               : 0;
        if (e.type == SDL_MOUSEBUTTONDOWN)
          g_mouseButtons |= bit;
        else
          g_mouseButtons &= ~bit;
      }
      return 0;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const int vk = VirtualKeyFromSdl(e.key.keysym.sym);
      g_keyDownTable[vk] = e.type == SDL_KEYDOWN ? 1 : 0;
      // Keys that type a control character (text input carries only printable ones).
      if (e.type == SDL_KEYDOWN) {
        switch (e.key.keysym.sym) {
          case SDLK_ESCAPE: AppendKey(27); break;
          case SDLK_RETURN:
          case SDLK_KP_ENTER: AppendKey(13); break;
          case SDLK_BACKSPACE: AppendKey(8); break;
          case SDLK_TAB: AppendKey(9); break;
          default: break;
        }
      }
      return 0;
    }
    case SDL_TEXTINPUT:
      AppendText(e.text.text);
      return 0;
    case SDL_QUIT:
      if (g_windowClosed) return 0;
      [[fallthrough]];
    case SDL_WINDOWEVENT:
      if (e.type == SDL_QUIT || e.window.event == SDL_WINDOWEVENT_CLOSE) {
        // Closing the window ends the show: it buffers Esc, as a destroyed window does.
        if (!g_windowClosed) {
          g_windowClosed = true;
          Backend()->HideWindow();
          AppendKey(27);
        }
        return 0;
      }
      switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // While full-screen output is live the surface is ours; no repainting.
          if (g_chooserState != kFullScreenLive) Backend()->Repaint();
          break;
        case SDL_WINDOWEVENT_RESTORED:
          if (g_chooserState == kFullScreenLive) Backend()->SurfaceLost();
          break;
        default: break;
      }
      return 0;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      Backend()->SurfaceLost();
      return 0;
    default:
      return 0;
  }
}

int DisplayModeCallback(const DisplayModeDesc* mode, void*) {
  return DisplayModeCallback(mode, uint32_t(g_frameWidth), uint32_t(g_frameHeight));
}

// ---- screen ---------------------------------------------------------------------

void DisplayOpenScreen() {
  HideCursor();
  if (g_fullScreen)
    OpenFullScreen();
  else
    OpenWindowed();
}

uint32_t* DisplayFrameBuffer() { return g_frameBuffer; }

void DisplayPresent() {
  PumpOne();
  if (!g_frameBuffer) return;
  DisplayBackend* b = Backend();
  if (!g_fullScreen) {
    b->PresentFrame();
    return;
  }
  SurfaceLock lock;
  LockResult result = b->Lock(&lock);
  if (result == LockResult::kLost) {
    b->Restore();
    g_clearPending = 1;
    result = b->Lock(&lock);
  }
  if (result != LockResult::kOk) return;  // this frame is dropped
  const DisplayMode& row = DisplayModeTable[g_chosenMode];
  if (g_clearPending) {
    ClearSurface(lock);
    g_clearPending = 0;
  }
  uint8_t* dst = lock.pixels + DisplayCentreOffset(row, g_frameWidth, g_frameHeight, lock.pitch);
  if (row.bitsPerPixel == 32) {
    if (g_fastPath)
      PresentCopy32(dst, lock.pitch, g_frameBuffer, g_frameWidth, g_frameHeight);
    else
      PresentConvert32(dst, lock.pitch, g_frameBuffer, g_frameWidth, g_frameHeight, g_layout);
  } else {
    if (g_fastPath)
      PresentPack565(dst, lock.pitch, g_frameBuffer, g_frameWidth, g_frameHeight);
    else
      PresentConvert16(dst, lock.pitch, g_frameBuffer, g_frameWidth, g_frameHeight, g_layout);
  }
  b->Unlock();
}

void DisplayClose() {
  DisplayBackend* b = Backend();
  if (g_fullScreen && g_surfaceCreated) b->ReleaseSurface();
  b->ShowCursor(g_savedCursor);
  b->DestroyWindow();
}

// ---- backend choice and module state ------------------------------------------

void DisplayUseBackend(DisplayBackend* backend) { g_backend = backend; }
DisplayBackend* DisplayCurrentBackend() { return Backend(); }

void DisplayReset() {
  g_frameWidth = g_frameHeight = 0;
  g_fullScreen = 1;
  g_chooserState = kWaiting;
  g_title = "(truecolor shit)";
  std::memset(g_keyDownTable, 0, sizeof g_keyDownTable);
  g_keyCount = 0;
  g_mouseX = g_mouseY = g_mouseButtons = 0;
  g_savedCursor = 1;
  g_cursorSaved = false;
  g_buttonsShown = false;
  g_pressedButton = -1;
  g_windowClosed = false;
  std::free(g_frameBuffer);
  g_frameBuffer = nullptr;
  g_chosenMode = -1;
  g_layout = {{0, 0, 0}, {32, 32, 32}};
  g_fastPath = 0;
  g_clearPending = 1;
  g_surfaceCreated = false;
  DisplayModeTableReset();
}

int DisplayFullScreen() { return g_fullScreen; }
int DisplayChooserState() { return g_chooserState; }
int DisplayChosenMode() { return g_chosenMode; }
int DisplayFastPathActive() { return g_fastPath; }
int DisplayClearPending() { return g_clearPending; }
