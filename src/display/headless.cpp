// The display without a window system, the fallback when there is no video
// device: nothing is shown and no event arrives. The clock is virtual and moves
// only when the module waits, so the chooser's countdown passes at once. The
// platform offers full screen but no mode, so a full-screen start falls back to
// windowed output ("failure at modeset") whose frames go nowhere.
#include <cstdio>

#include "display/backend.h"

namespace {

class HeadlessDisplay final : public DisplayBackend {
 public:
  void CreateWindow(const char*, int width, int height) override {
    clientW_ = width;
    clientH_ = height;
  }
  void SetCaption(const char*) override {}
  void DrawChooser(const ChooserLook&) override {}
  void ShapeWindow(bool, int width, int height) override {
    clientW_ = width;
    clientH_ = height;
  }
  void DestroyWindow() override {}
  void HideWindow() override {}
  bool PollEvent(DisplayEvent*) override { return false; }
  void Repaint() override {}
  // The window is always the chooser's or the frame's own size.
  DisplayRect FrameRect() override { return {0, 0, clientW_, clientH_}; }
  uint32_t Ticks() override { return clock_; }
  void Delay(uint32_t ms) override { clock_ += ms; }
  int HideCursor() override {
    const int previous = cursor_;
    cursor_ = 0;
    return previous;
  }
  void ShowCursor(int state) override { cursor_ = state; }
  void MessageBox(const char* text, const char* caption) override {
    std::fprintf(stderr, "%s: %s\n", caption, text);
  }

  bool OpenDevice() override { return true; }
  void EnumerateModes(int (*)(const DisplayModeDesc*, void*)) override {}
  void SetMode(const DisplayMode&) override {}
  bool CreateSurface(const DisplayMode&, uint32_t[3]) override { return false; }
  LockResult Lock(SurfaceLock*) override { return LockResult::kLost; }
  void Restore() override {}
  void Unlock() override {}
  void ReleaseSurface() override {}
  void SurfaceLost() override {}

  bool CreateFrameBitmap(uint32_t*, int, int) override { return true; }
  void PresentFrame() override {}
  // No display to wait for: the pacer's sleeps go to the virtual clock.
  bool SetPresentSync(bool) override { return false; }
  int RefreshRate() override { return 0; }

 private:
  int clientW_ = 0, clientH_ = 0;
  uint32_t clock_ = 0;
  int cursor_ = 1;
};

}  // namespace

DisplayBackend* HeadlessDisplayCreate() { return new HeadlessDisplay(); }
