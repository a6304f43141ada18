// The display in a web page (the web edition): the page's canvas, "#frame", is
// the window. The mode chooser is the page's own start control, shown before the
// player runs (a page may start sound only after a click); the choice made there
// reaches the chooser as a click on its button. Full screen is the page's
// Fullscreen API, asked for inside that click, so the platform offers no display
// mode of its own: the module takes the windowed path, and each present converts
// the FrameBuffer to the canvas's RGBA bytes and puts them on the canvas (a 2D
// context, no GPU needed). Keyboard and mouse arrive as the page's DOM events,
// queued here until the module polls them; the page's touch controls type the
// same keys through WebDisplayType. The clock is the browser's own: a page cannot
// sleep, and the browser's animation frames pace the passes, so a wait returns
// at once and leaves the clock alone (a clock moved on by waits would drift from
// real time).
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <deque>
#include <vector>

#include "display/backend.h"
#include "display/web_display.h"

namespace {

constexpr const char* kCanvas = "#frame";  // the page's canvas, by CSS selector
constexpr int kNoChoice = -1;

int gChoice = kNoChoice;
class WebDisplay;
WebDisplay* gListening = nullptr;  // the display whose window takes events, if any
std::vector<uint8_t> gRgba;  // the last presented frame, as the canvas holds it
bool gPresented = false;

// Puts width x height RGBA bytes on the canvas at (0, 0); the canvas keeps its
// own size (the frame's), the page scales it.
EM_JS(void, WebPutFrame, (const char* selector, const uint8_t* rgba, int width, int height), {
  const canvas = document.querySelector(UTF8ToString(selector));
  if (!canvas) return;
  if (!canvas.quorvelleContext) canvas.quorvelleContext = canvas.getContext('2d', {alpha : false});
  const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
  canvas.quorvelleContext.putImageData(new ImageData(pixels, width, height), 0, 0);
});

EM_JS(void, WebSetTitle, (const char* caption), { document.title = UTF8ToString(caption); });

EM_JS(void, WebSetCursorHidden, (const char* selector, int hidden), {
  const canvas = document.querySelector(UTF8ToString(selector));
  if (canvas) canvas.style.cursor = hidden ? "none" : "";
});

// The number of code points in UTF-8 text.
int CodePoints(const char* text) {
  int n = 0;
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s; ++s)
    if ((*s & 0xC0) != 0x80) ++n;
  return n;
}

int MouseBit(unsigned short domButton) {
  return domButton == 0 ? kMouseLeft : domButton == 2 ? kMouseRight : domButton == 1 ? kMouseMiddle : 0;
}

class WebDisplay final : public DisplayBackend {
 public:
  void CreateWindow(const char* caption, int, int) override {
    WebSetTitle(caption);
    Listen(true);
    if (gChoice != kNoChoice) {
      // The page's start control: a click on the chooser's button, at its middle.
      DisplayEvent press;
      press.kind = DisplayEventKind::kMouseDown;
      press.x = gChoice * kButtonWidth + kButtonWidth / 2;
      press.y = kButtonHeight / 2;
      press.buttons = kMouseLeft;
      DisplayEvent release = press;
      release.kind = DisplayEventKind::kMouseUp;
      events_.push_back(press);
      events_.push_back(release);
      gChoice = kNoChoice;
    }
  }
  void SetCaption(const char* caption) override { WebSetTitle(caption); }
  void DrawChooser(const ChooserLook&) override {}
  void ShapeWindow(bool, int, int) override {}
  void DestroyWindow() override {
    Listen(false);
    events_.clear();
  }
  void HideWindow() override {}
  bool PollEvent(DisplayEvent* event) override {
    if (events_.empty()) return false;
    *event = events_.front();
    events_.pop_front();
    return true;
  }
  // The canvas keeps what was put on it.
  void Repaint() override {}
  // The canvas as the page shows it, in CSS pixels (the units of mouse events).
  DisplayRect FrameRect() override {
    double w = 0, h = 0;
    emscripten_get_element_css_size(kCanvas, &w, &h);
    return {0, 0, int(w), int(h)};
  }
  uint32_t Ticks() override { return uint32_t(emscripten_get_now()); }
  void Delay(uint32_t) override {}
  int HideCursor() override {
    const int previous = cursor_;
    cursor_ = 0;
    WebSetCursorHidden(kCanvas, 1);
    return previous;
  }
  void ShowCursor(int state) override {
    cursor_ = state;
    WebSetCursorHidden(kCanvas, state ? 0 : 1);
  }
  void MessageBox(const char* text, const char* caption) override {
    std::fprintf(stderr, "%s: %s\n", caption, text);
  }

  bool OpenDevice() override { return false; }
  void EnumerateModes(int (*)(const DisplayModeDesc*, void*)) override {}
  void SetMode(const DisplayMode&) override {}
  bool CreateSurface(const DisplayMode&, uint32_t[3]) override { return false; }
  LockResult Lock(SurfaceLock*) override { return LockResult::kBusy; }
  void Restore() override {}
  void Unlock() override {}
  void ReleaseSurface() override {}
  void SurfaceLost() override {}

  bool CreateFrameBitmap(uint32_t* frameBuffer, int width, int height) override {
    frame_ = frameBuffer;
    width_ = width;
    height_ = height;
    gRgba.assign(size_t(width) * size_t(height) * 4, 0);
    return true;
  }
  // 0x00RRGGBB words to the canvas's R, G, B, A bytes.
  void PresentFrame() override {
    if (!frame_) return;
    uint32_t* out = reinterpret_cast<uint32_t*>(gRgba.data());
    const size_t n = size_t(width_) * size_t(height_);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t p = frame_[i];
      out[i] = 0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
    }
    WebPutFrame(kCanvas, gRgba.data(), width_, height_);
    gPresented = true;
  }

  // The page runs one pass per animation frame of the browser, which is the
  // display's pace; the rate is the browser's to know.
  bool SetPresentSync(bool) override { return true; }
  int RefreshRate() override { return 0; }

 private:
  friend void ::WebDisplayType(int);

  void Listen(bool on) {
    gListening = on ? this : nullptr;
    auto keys = on ? OnKey : nullptr;
    auto mouse = on ? OnMouse : nullptr;
    void* self = on ? this : nullptr;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, self, true, keys);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, self, true, keys);
    emscripten_set_mousedown_callback(kCanvas, self, true, mouse);
    emscripten_set_mouseup_callback(kCanvas, self, true, mouse);
    emscripten_set_mousemove_callback(kCanvas, self, true, mouse);
  }

  // A key press: the key (DOM key codes are the Windows virtual-key codes the
  // module keeps), then the character it types, if any. Keys the show uses are
  // kept from the page; shortcuts with Ctrl or Meta stay the browser's.
  static EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void* self) {
    auto* display = static_cast<WebDisplay*>(self);
    DisplayEvent key;
    key.kind = type == EMSCRIPTEN_EVENT_KEYDOWN ? DisplayEventKind::kKeyDown : DisplayEventKind::kKeyUp;
    key.key = e->keyCode < unsigned(kKeyCodes) ? int(e->keyCode) : 0;
    display->events_.push_back(key);
    if (e->ctrlKey || e->metaKey) return EM_FALSE;
    const bool types = CodePoints(e->key) == 1;  // named keys ("Enter", "Shift") have longer names
    if (type == EMSCRIPTEN_EVENT_KEYDOWN && types) {
      DisplayEvent text;
      text.kind = DisplayEventKind::kText;
      std::snprintf(text.text, sizeof text.text, "%s", e->key);
      display->events_.push_back(text);
    }
    return types || key.key == kKeyEnter || key.key == kKeyEscape || key.key == kKeyTab ||
           key.key == kKeyBackspace;
  }

  static EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void* self) {
    DisplayEvent event;
    event.kind = type == EMSCRIPTEN_EVENT_MOUSEDOWN ? DisplayEventKind::kMouseDown
                 : type == EMSCRIPTEN_EVENT_MOUSEUP ? DisplayEventKind::kMouseUp
                                                    : DisplayEventKind::kMouseMove;
    event.x = int(e->targetX);
    event.y = int(e->targetY);
    // DOM `buttons` bits are the module's (1 left, 2 right, 4 middle).
    event.buttons = event.kind == DisplayEventKind::kMouseMove ? (e->buttons & 7) : MouseBit(e->button);
    // The module takes an event or two per frame: a newer position replaces a
    // move still waiting, so moves never pile up ahead of keys.
    auto& events = static_cast<WebDisplay*>(self)->events_;
    if (event.kind == DisplayEventKind::kMouseMove && !events.empty() &&
        events.back().kind == DisplayEventKind::kMouseMove)
      events.back() = event;
    else
      events.push_back(event);
    return EM_FALSE;
  }

  std::deque<DisplayEvent> events_;
  int cursor_ = 1;
  uint32_t* frame_ = nullptr;
  int width_ = 0, height_ = 0;
};

}  // namespace

DisplayBackend* PlatformDisplayCreate(std::string*) { return new WebDisplay(); }

void WebDisplayChoose(int button) { gChoice = button == 0 || button == 1 ? button : kNoChoice; }

const uint8_t* WebDisplayFrameRgba() { return gPresented ? gRgba.data() : nullptr; }

void WebDisplayType(int character) {
  if (!gListening || character <= 0 || character > 127) return;
  auto& events = gListening->events_;
  if (character == kKeyEnter || character == kKeyEscape) {
    // Keys with names type their character through the key press, as on the desktop.
    DisplayEvent key;
    key.kind = DisplayEventKind::kKeyDown;
    key.key = character;
    events.push_back(key);
    key.kind = DisplayEventKind::kKeyUp;
    events.push_back(key);
    return;
  }
  DisplayEvent text;
  text.kind = DisplayEventKind::kText;
  text.text[0] = char(character);
  events.push_back(text);
}

extern "C" EMSCRIPTEN_KEEPALIVE void quorvelle_type(int character) { WebDisplayType(character); }
