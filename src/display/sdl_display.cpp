// The display on SDL2: one window with a renderer. The chooser is drawn into a
// texture; full screen makes the window a desktop-sized full-screen window (the
// display's mode is never changed) and uses a row-sized streaming texture, 32-bit
// 0x00RRGGBB or 16-bit 5-6-5, as the lockable screen surface, scaled onto the
// window with its aspect kept; windowed output uploads the FrameBuffer unconverted
// and scales it the same way. The window asks for the display's full pixel
// density. Presents wait for the vertical blank when asked, unless SDL's own
// SDL_RENDER_VSYNC=0 says no. SDL's events are translated here into DisplayEvent,
// its key symbols into virtual-key codes; this is the only file of the module that
// sees SDL.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "display/backend.h"
#include "display/chooser_draw.h"
#include "display/x11_connection.h"

namespace {

// Virtual-key code (0..255) for an SDL key symbol, 0 when it has none.
int VirtualKeyFromSdl(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);  // VK 'A'..'Z'
  if (key >= SDLK_0 && key <= SDLK_9) return key;                  // VK '0'..'9'
  if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70 + (key - SDLK_F1);
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 0x61 + (key - SDLK_KP_1);
  switch (key) {
    case SDLK_BACKSPACE: return kKeyBackspace;
    case SDLK_TAB: return kKeyTab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kKeyEnter;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return 0x11;
    case SDLK_LALT:
    case SDLK_RALT: return 0x12;
    case SDLK_PAUSE: return 0x13;
    case SDLK_CAPSLOCK: return 0x14;
    case SDLK_ESCAPE: return kKeyEscape;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    case SDLK_KP_0: return 0x60;
    case SDLK_KP_MULTIPLY: return 0x6A;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_KP_PERIOD: return 0x6E;
    case SDLK_KP_DIVIDE: return 0x6F;
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
    default: return 0;
  }
}

int MouseBit(uint8_t button) {
  return button == SDL_BUTTON_LEFT     ? kMouseLeft
         : button == SDL_BUTTON_RIGHT  ? kMouseRight
         : button == SDL_BUTTON_MIDDLE ? kMouseMiddle
                                       : 0;
}

DisplayEvent DisplayEventFromSdl(const SDL_Event& e) {
  using Kind = DisplayEventKind;
  DisplayEvent out;
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      out.kind = e.type == SDL_KEYDOWN ? Kind::kKeyDown : Kind::kKeyUp;
      out.key = VirtualKeyFromSdl(e.key.keysym.sym);
      break;
    case SDL_TEXTINPUT:
      static_assert(sizeof out.text >= sizeof e.text.text);
      out.kind = Kind::kText;
      std::memcpy(out.text, e.text.text, sizeof e.text.text);
      out.text[sizeof out.text - 1] = 0;
      break;
    case SDL_MOUSEMOTION:
      out.kind = Kind::kMouseMove;
      out.x = e.motion.x;
      out.y = e.motion.y;
      out.buttons = (e.motion.state & SDL_BUTTON_LMASK ? kMouseLeft : 0) |
                    (e.motion.state & SDL_BUTTON_RMASK ? kMouseRight : 0) |
                    (e.motion.state & SDL_BUTTON_MMASK ? kMouseMiddle : 0);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      out.kind = e.type == SDL_MOUSEBUTTONDOWN ? Kind::kMouseDown : Kind::kMouseUp;
      out.x = e.button.x;
      out.y = e.button.y;
      out.buttons = MouseBit(e.button.button);
      break;
    case SDL_QUIT:
      out.kind = Kind::kClose;
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: out.kind = Kind::kClose; break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: out.kind = Kind::kExpose; break;
        case SDL_WINDOWEVENT_RESTORED: out.kind = Kind::kRestore; break;
        default: break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      out.kind = Kind::kSurfaceLost;
      break;
    default:
      break;
  }
  return out;
}

class SdlDisplay : public DisplayBackend {
 public:
  ~SdlDisplay() override { DestroyWindow(); }

  void CreateWindow(const char* caption, int width, int height) override {
    DestroyWindow();
    window_ = SDL_CreateWindow(caption, 0, 0, width, height, SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
      std::fprintf(stderr, "display: cannot create a window: %s\n", SDL_GetError());
      return;
    }
    SDL_RaiseWindow(window_);
    CreateRenderer();
    SDL_StartTextInput();
    showingFrame_ = false;
    chooserW_ = width;
    chooserH_ = height;
  }

  void SetCaption(const char* caption) override {
    if (window_) SDL_SetWindowTitle(window_, caption);
  }

  void DrawChooser(const ChooserLook& look) override {
    look_ = look;
    if (!renderer_) return;
    chooserPixels_.assign(size_t(chooserW_) * chooserH_, 0);
    DrawChooserPicture(chooserPixels_.data(), chooserW_, chooserH_, look);
    if (!chooserTexture_)
      chooserTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                          SDL_TEXTUREACCESS_STATIC, chooserW_, chooserH_);
    if (!chooserTexture_) return;
    SDL_UpdateTexture(chooserTexture_, nullptr, chooserPixels_.data(), chooserW_ * 4);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, chooserTexture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  void ShapeWindow(bool fullScreen, int width, int height) override {
    showingFrame_ = true;
    frameW_ = width;
    frameH_ = height;
    if (chooserTexture_) SDL_DestroyTexture(chooserTexture_);
    chooserTexture_ = nullptr;
    if (!window_) return;
    if (fullScreen) {
      SDL_SetWindowBordered(window_, SDL_FALSE);
      SDL_SetWindowAlwaysOnTop(window_, SDL_TRUE);
      SDL_SetWindowSize(window_, width, height);
      SDL_SetWindowPosition(window_, 0, 0);
    } else {
      SDL_SetWindowResizable(window_, SDL_TRUE);
      SDL_SetWindowSize(window_, width, height);
      int top = 0, left = 0;
      SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr);
      SDL_SetWindowPosition(window_, left, top);  // the frame, caption included, at (0, 0)
    }
    SDL_ShowWindow(window_);
    if (renderer_) {
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
      SDL_RenderPresent(renderer_);
    }
  }

  void DestroyWindow() override {
    DestroyTextures();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
  }

  void HideWindow() override {
    if (window_) SDL_HideWindow(window_);
  }

  bool PollEvent(DisplayEvent* event) override {
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return false;
    *event = DisplayEventFromSdl(e);
    return true;
  }

  // The window system delivers events while the program sleeps in the wait.
  bool WaitEvent(DisplayEvent* event, uint32_t timeoutMs) override {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, int(timeoutMs))) return false;
    *event = DisplayEventFromSdl(e);
    return true;
  }
  bool EventsArrive() override { return true; }

  void Repaint() override {
    if (!showingFrame_)
      DrawChooser(look_);
    else if (frameTexture_)
      ShowTexture(frameTexture_, frameW_, frameH_);
  }

  DisplayRect FrameRect() override {
    int w = 0, h = 0;
    if (window_) SDL_GetWindowSize(window_, &w, &h);
    if (!showingFrame_) return {0, 0, w, h};
    if (!surface_) return DisplayFitFrame(w, h, frameW_, frameH_);
    // Full screen: the mode-sized surface fills the window, the frame sits centred in it.
    const DisplayRect s = DisplayFitFrame(w, h, mode_.width, mode_.height);
    if (s.w <= 0) return s;
    return {s.x + (mode_.width - frameW_) / 2 * s.w / mode_.width,
            s.y + (mode_.height - frameH_) / 2 * s.h / mode_.height, frameW_ * s.w / mode_.width,
            frameH_ * s.h / mode_.height};
  }

  uint32_t Ticks() override { return SDL_GetTicks(); }
  void Delay(uint32_t ms) override { SDL_Delay(ms); }

  int HideCursor() override {
    const int previous = SDL_ShowCursor(SDL_QUERY);
    SDL_ShowCursor(SDL_DISABLE);
    return previous;
  }
  void ShowCursor(int state) override { SDL_ShowCursor(state ? SDL_ENABLE : SDL_DISABLE); }

  void MessageBox(const char* text, const char* caption) override {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
  }

  bool OpenDevice() override {
    SDL_DisplayMode desktop;
    return window_ != nullptr && SDL_GetDesktopDisplayMode(Display(), &desktop) == 0;
  }

  // The desktop at both depths: SDL presents a texture of either layout.
  void EnumerateModes(int (*callback)(const DisplayModeDesc*, void*)) override {
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(Display(), &desktop) != 0) return;
    for (uint32_t bits : {32u, 16u}) {
      const DisplayModeDesc desc = {uint32_t(desktop.w), uint32_t(desktop.h), bits};
      callback(&desc, nullptr);
    }
  }

  // The window covers the display: placed and sized to its bounds (which is all
  // there is to it without a window manager), then in the desktop's full-screen
  // state (a window manager then keeps panels and other windows off it).
  void SetMode(const DisplayMode& mode) override {
    mode_ = mode;
    if (!window_) return;
    SDL_Rect bounds = {0, 0, 0, 0};
    if (SDL_GetDisplayBounds(Display(), &bounds) == 0) {
      SDL_SetWindowBordered(window_, SDL_FALSE);
      SDL_SetWindowPosition(window_, bounds.x, bounds.y);
      SDL_SetWindowSize(window_, bounds.w, bounds.h);
    }
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  bool CreateSurface(const DisplayMode& mode, uint32_t masks[3]) override {
    if (!renderer_ && !CreateRenderer()) return false;
    surfaceFormat_ = mode.bitsPerPixel == 32 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB565;
    surface_ = SDL_CreateTexture(renderer_, surfaceFormat_, SDL_TEXTUREACCESS_STREAMING,
                                 mode.width, mode.height);
    if (!surface_) return false;
    int bpp;
    uint32_t alpha;
    SDL_PixelFormatEnumToMasks(surfaceFormat_, &bpp, &masks[0], &masks[1], &masks[2], &alpha);
    return true;
  }

  LockResult Lock(SurfaceLock* lock) override {
    if (lost_ || !surface_) return LockResult::kLost;
    void* pixels;
    int pitch;
    if (SDL_LockTexture(surface_, nullptr, &pixels, &pitch) != 0) return LockResult::kBusy;
    lock->pixels = static_cast<uint8_t*>(pixels);
    lock->pitch = pitch;
    return LockResult::kOk;
  }

  // A lost device takes every texture with it: build the renderer and textures anew.
  void Restore() override {
    if (!lost_ && surface_) return;
    const bool hadFrame = frameTexture_ != nullptr;
    const bool hadSurface = surface_ != nullptr || lost_;
    DestroyTextures();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    lost_ = false;
    if (!CreateRenderer()) return;
    if (hadSurface)
      surface_ = SDL_CreateTexture(renderer_, surfaceFormat_, SDL_TEXTUREACCESS_STREAMING,
                                   mode_.width, mode_.height);
    if (hadFrame) CreateFrameTexture();
  }

  void Unlock() override {
    SDL_UnlockTexture(surface_);
    ShowTexture(surface_, mode_.width, mode_.height);
  }

  void ReleaseSurface() override {
    if (surface_) SDL_DestroyTexture(surface_);
    surface_ = nullptr;
  }

  void SurfaceLost() override { lost_ = true; }

  bool CreateFrameBitmap(uint32_t* frameBuffer, int width, int height) override {
    frameBuffer_ = frameBuffer;
    frameW_ = width;
    frameH_ = height;
    if (!renderer_ && !CreateRenderer()) return false;
    return CreateFrameTexture();
  }

  void PresentFrame() override {
    if (lost_) Restore();
    if (!frameTexture_) return;
    SDL_UpdateTexture(frameTexture_, nullptr, frameBuffer_, frameW_ * 4);
    ShowTexture(frameTexture_, frameW_, frameH_);
  }

  bool SetPresentSync(bool on) override {
    wantSync_ = on && SDL_GetHintBoolean(SDL_HINT_RENDER_VSYNC, SDL_TRUE);
    return ApplySync();
  }

  int RefreshRate() override {
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(Display(), &mode) != 0) return 0;
    return mode.refresh_rate;
  }

 private:
  int Display() const {
    const int d = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    return d < 0 ? 0 : d;
  }

  bool CreateRenderer() {
    if (!window_) return false;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
      std::fprintf(stderr, "display: cannot create a renderer: %s\n", SDL_GetError());
      return false;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    ApplySync();
    return true;
  }

  // Sets the renderer's wait for the vertical blank (a renderer made anew gets it
  // too); true when the renderer says its presents wait.
  bool ApplySync() {
    if (!renderer_) return false;
    SDL_RenderSetVSync(renderer_, wantSync_ ? 1 : 0);
    SDL_RendererInfo info;
    return SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
  }

  bool CreateFrameTexture() {
    frameTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                      SDL_TEXTUREACCESS_STREAMING, frameW_, frameH_);
    return frameTexture_ != nullptr;
  }

  // Draws a texture of width x height into the window with its aspect kept; sharp
  // (nearest pixel) at whole multiples, smoothed in between.
  void ShowTexture(SDL_Texture* texture, int width, int height) {
    if (!renderer_ || !texture) return;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const DisplayRect r = DisplayFitFrame(w, h, width, height);
    const bool whole = r.w % width == 0 && r.h % height == 0;
    SDL_SetTextureScaleMode(texture, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    const SDL_Rect dst = {r.x, r.y, r.w, r.h};
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture, nullptr, &dst);
    SDL_RenderPresent(renderer_);
  }

  void DestroyTextures() {
    for (SDL_Texture** t : {&chooserTexture_, &surface_, &frameTexture_}) {
      if (*t) SDL_DestroyTexture(*t);
      *t = nullptr;
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* chooserTexture_ = nullptr;
  SDL_Texture* surface_ = nullptr;
  SDL_Texture* frameTexture_ = nullptr;
  std::vector<uint32_t> chooserPixels_;
  ChooserLook look_ = {0, -1};
  int chooserW_ = 0, chooserH_ = 0;
  bool showingFrame_ = false;
  int frameW_ = 0, frameH_ = 0;
  uint32_t* frameBuffer_ = nullptr;
  DisplayMode mode_ = {0, 0, 0, 0};
  uint32_t surfaceFormat_ = SDL_PIXELFORMAT_RGB888;
  bool lost_ = false;
  bool wantSync_ = false;
};

}  // namespace

DisplayBackend* PlatformDisplayCreate(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  // When no window system answers (an X server that refuses or drops the
  // connection, no Wayland), SDL quietly falls back to a driver that draws
  // nowhere; the show would then play its sound to an invisible window. Only
  // those who name such a driver (SDL_VIDEODRIVER, or its hint) get it.
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  for (const char* drawsNowhere : {"offscreen", "dummy"}) {
    if (driver && std::strcmp(driver, drawsNowhere) == 0 && !(asked && std::strstr(asked, drawsNowhere))) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      const char* display = SDL_getenv("DISPLAY");
      if (error) *error = std::string("no window system answered") + (display ? " on DISPLAY=" : "") + (display ? display : "");
      return nullptr;
    }
  }
  if (driver && std::strcmp(driver, "x11") == 0) X11WatchConnection();
  return new SdlDisplay();
}
