// quorvelle-web: the show in a web page, the player of tools/quorvelle built for
// WebAssembly. The page (index.html, page.js) fetches "stash.pak" and
// "zu-bopp.mp3" into the module's file system, takes the chooser's choice on its
// start control and runs main. main runs the player's start-up up to the loading
// picture, then hands the main loop to the browser: the page paints the loading
// picture, the show loads and its music starts, and from then on every animation
// frame runs one pass of the same main loop the native player runs. When the show
// ends, the player's own shut-down runs in steps, one per frame: the music slows
// down over the following frames, then the display closes.
#include <emscripten.h>

#include <cstdint>

#include "display/web_display.h"
#include "driver/player.h"

namespace {

// The live outside world of the page. One reading of the music clock serves a
// whole pass: the browser shows the frame at one moment, so every slot draws
// that moment and the page can name the position a frame shows.
class WebIo final : public LiveIo {
 public:
  void BeginPass() { passPosition_ = LiveIo::Position(); }
  int32_t Position() override { return passPosition_; }
  void Seek(int32_t position) override {
    LiveIo::Seek(position);
    passPosition_ = LiveIo::Position();
  }
  void Present() override {
    LiveIo::Present();
    presentedPosition = passPosition_;
  }
  // "dream.tga" is offered to the viewer as a download.
  void SaveScreenshot(const uint32_t* frame) override {
    LiveIo::SaveScreenshot(frame);
    EM_ASM(if (Module.quorvelleOffer) Module.quorvelleOffer('dream.tga'));
  }

  int32_t presentedPosition = -1;  // -1 until the show presents its first frame

 private:
  int32_t passPosition_ = 0;
};

// The page's console takes whole lines: text a pass printed without a line end
// (Enter's position print) goes out at the end of the pass.
void FlushPartialLine() {
  EM_ASM({
    const stream = FS.getStream(1);
    if (stream && stream.tty) stream.stream_ops.flush(stream);
  });
}

enum class Stage { kPaintLoading, kLoad, kRun, kFade };

struct WebPlayer {
  WebIo io;
  Show* show = nullptr;
  Stage stage = Stage::kPaintLoading;
};
WebPlayer gPlayer;

void Frame() {
  WebPlayer& p = gPlayer;
  switch (p.stage) {
    case Stage::kPaintLoading:  // one frame for the page to paint the loading picture
      p.stage = Stage::kLoad;
      return;
    case Stage::kLoad:
      p.show = PlayerLoad(&p.io);
      p.stage = Stage::kRun;
      return;
    case Stage::kRun:
      p.io.BeginPass();
      p.show->RunPass();
      FlushPartialLine();
      if (p.show->stats.frameCount == 1) EM_ASM(if (Module.quorvelleRunning) Module.quorvelleRunning());
      if (!p.show->runFlag) {
        PlayerShutDownBegin();
        p.show = nullptr;  // freed by the shut-down
        p.stage = Stage::kFade;
      }
      return;
    case Stage::kFade:
      if (!PlayerShutDownStep()) return;
      emscripten_cancel_main_loop();
      EM_ASM(if (Module.quorvelleEnded) Module.quorvelleEnded());
      return;
  }
}

}  // namespace

extern "C" {
// For the page: the music position of the last presented frame (-1 before the
// first), that frame as RGBA bytes, and the start control's choice.
EMSCRIPTEN_KEEPALIVE int32_t quorvelle_position() { return gPlayer.io.presentedPosition; }
EMSCRIPTEN_KEEPALIVE const uint8_t* quorvelle_frame() { return WebDisplayFrameRgba(); }
EMSCRIPTEN_KEEPALIVE void quorvelle_choose(int button) { WebDisplayChoose(button); }
}

int main(int argc, char** argv) {
  if (!PlayerStartUp(argc, argv)) {
    EM_ASM(if (Module.quorvelleEnded) Module.quorvelleEnded());
    return 0;
  }
  // Every animation frame from now on; main itself ends here.
  emscripten_set_main_loop(Frame, 0, true);
  return 0;
}
