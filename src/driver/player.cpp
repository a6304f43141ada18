#include "driver/player.h"

#include <cstdio>

#include "assets/asset_table.h"
#include "display/display.h"
#include "driver/show.h"
#include "driver/switches.h"
#include "music/music_clock.h"
#include "overlays/screenshot.h"
#include "render3d/renderer.h"

namespace {
// The live outside world: keys and presentation from the display, time from the music.
class LiveIo final : public ShowIo {
 public:
  int KeyWaiting() override { return DisplayKeyWaiting(); }
  int GetKey() override { return DisplayGetKey(); }
  int32_t Position() override { return MusicClock::Position(); }
  void Seek(int32_t position) override { MusicClock::Seek(position); }
  int32_t Milliseconds() override { return MusicClock::Milliseconds(); }
  void Present() override { DisplayPresent(); }
  void SaveScreenshot(const uint32_t* frame) override { SaveTga("dream.tga", frame, kFrameWidth, 320); }
};
}  // namespace

int QuorvelleMain(int argc, char** argv) {
  // Long-lived objects: created once, kept until the process ends.
  static ShowAssets show;
  static LiveIo io;
  static AssetTable* assets = new AssetTable("stash.pak");
  static Renderer* renderer = new Renderer(assets, kFrameWidth, kFrameHeight, kFrameWidth);
  (void)renderer;  // offered by the system; the schedule draws nothing with it

  DisplaySetWindowed(0);
  for (int i = 1; i < argc; ++i) {
    SwitchEffect effect = ParseSwitch(argv[i]);
    switch (effect.kind) {
      case SwitchEffect::kFullScreen: DisplaySetWindowed(0); break;
      case SwitchEffect::kWindowed: DisplaySetWindowed(1); break;
      case SwitchEffect::kVolume: MusicClock::SetGlobalVolume(effect.volume); break;
      default: break;
    }
  }

  DisplaySetTitle("paRoxa 2000->quorvelle");
  DisplayOpenWindow(kFrameWidth, kFrameHeight);
  // Keys typed during the chooser are thrown away; Esc ends the program here.
  while (DisplayKeyWaiting() == 1) {
    if (DisplayGetKey() == 27) {
      std::printf("j00ser exits\n");
      return 0;
    }
  }

  DisplayOpenScreen();
  uint32_t* frame = DisplayFrameBuffer();
  show.loadingPicture = ShowLoadLoadingPicture(*assets, frame);
  DisplayPresent();
  ShowLoadAssets(*assets, &show);

  MusicClock::Load("zu-bopp.mp3");
  MusicClock::Play();
  MusicClock::Seek(0);
  MusicClock::SetAmplify(90);

  static Show* loop = new Show(io, show, frame);
  loop->Start();
  loop->Run();

  MusicClock::FadeOutAndClose();
  DisplayClose();
  return 0;
}
