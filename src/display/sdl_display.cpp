// The display on SDL2: one window with a renderer. The chooser is drawn into a
// texture; full screen switches the display mode and uses a mode-sized streaming
// texture as the lockable screen surface; windowed output uploads the FrameBuffer
// unconverted and scales it to the window with its aspect kept.
#include <SDL2/SDL.h>

#include <cstdio>
#include <vector>

#include "display/backend.h"
#include "display/chooser_draw.h"

namespace {

class SdlDisplay : public DisplayBackend {
 public:
  ~SdlDisplay() override { DestroyWindow(); }

  void CreateWindow(const char* caption, int width, int height) override {
    DestroyWindow();
    window_ = SDL_CreateWindow(caption, 0, 0, width, height, SDL_WINDOW_SHOWN);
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

  bool PollEvent(SDL_Event* event) override { return SDL_PollEvent(event) != 0; }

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

  bool OpenDevice() override { return window_ != nullptr && SDL_GetNumDisplayModes(Display()) > 0; }

  void EnumerateModes(int (*callback)(const DisplayModeDesc*, void*)) override {
    const int display = Display();
    for (int i = 0, n = SDL_GetNumDisplayModes(display); i < n; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(display, i, &m) != 0) continue;
      const DisplayModeDesc desc = {uint32_t(m.w), uint32_t(m.h),
                                    uint32_t(SDL_BYTESPERPIXEL(m.format)) * 8};
      callback(&desc, nullptr);
    }
  }

  void SetMode(const DisplayMode& mode) override {
    mode_ = mode;
    modeFormat_ = 0;
    const int display = Display();
    for (int i = 0, n = SDL_GetNumDisplayModes(display); i < n; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(display, i, &m) != 0) continue;
      if (m.w == mode.width && m.h == mode.height &&
          int(SDL_BYTESPERPIXEL(m.format)) * 8 == mode.bitsPerPixel) {
        modeFormat_ = m.format;
        SDL_SetWindowDisplayMode(window_, &m);  // the first match has the highest refresh
        break;
      }
    }
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN);
  }

  bool CreateSurface(const DisplayMode& mode, uint32_t masks[3]) override {
    if (!renderer_ && !CreateRenderer()) return false;
    surfaceFormat_ = SurfaceFormat(mode);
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
    return true;
  }

  bool CreateFrameTexture() {
    frameTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                      SDL_TEXTUREACCESS_STREAMING, frameW_, frameH_);
    return frameTexture_ != nullptr;
  }

  // The mode's own layout where it is a plain RGB one, else the usual one of that depth.
  uint32_t SurfaceFormat(const DisplayMode& mode) const {
    const bool packed = SDL_ISPIXELFORMAT_PACKED(modeFormat_) && !SDL_ISPIXELFORMAT_ALPHA(modeFormat_);
    if (packed && int(SDL_BYTESPERPIXEL(modeFormat_)) * 8 == mode.bitsPerPixel) return modeFormat_;
    return mode.bitsPerPixel == 32 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB565;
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
  uint32_t modeFormat_ = 0;
  uint32_t surfaceFormat_ = SDL_PIXELFORMAT_RGB888;
  bool lost_ = false;
};

}  // namespace

DisplayBackend* SdlDisplayCreate(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  return new SdlDisplay();
}
