#include "driver/player.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "assets/asset_table.h"
#include "display/display.h"
#include "driver/switches.h"
#include "music/music_clock.h"
#include "overlays/screenshot.h"
#include "render3d/renderer.h"

int LiveIo::KeyWaiting() { return DisplayKeyWaiting(); }
int LiveIo::GetKey() { return DisplayGetKey(); }
int32_t LiveIo::Position() { return MusicClock::Position(); }
void LiveIo::Seek(int32_t position) { MusicClock::Seek(position); }
int32_t LiveIo::Milliseconds() { return MusicClock::Milliseconds(); }
void LiveIo::SaveScreenshot(const uint32_t* frame) { SaveTga("dream.tga", frame, kFrameWidth, 320); }

namespace {
// Long-lived objects: created once, kept until the process ends.
ShowAssets gShow;
AssetTable* gAssets = nullptr;

// Names a file to which each presented frame appends "<steady-clock ns> <music
// position>": the position as it stood when the frame went to the screen, for
// tests that compare it with what was heard at that moment. Open while the music
// plays; nothing is written when the variable is not set.
constexpr const char* kPositionLogVariable = "QUORVELLE_POSITION_LOG";
FILE* gPositionLog = nullptr;

void OpenPositionLog() {
  const char* path = std::getenv(kPositionLogVariable);
  if (!path || !*path) return;
  gPositionLog = std::fopen(path, "w");
  if (gPositionLog)
    std::setvbuf(gPositionLog, nullptr, _IOLBF, 0);  // each line whole as it is written
  else
    std::fprintf(stderr, "%s: cannot write the position log\n", path);
}

void ClosePositionLog() {
  if (gPositionLog) std::fclose(gPositionLog);
  gPositionLog = nullptr;
}
}  // namespace

void LiveIo::Present() {
  DisplayPresent();
  if (gPositionLog) {
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    std::fprintf(gPositionLog, "%lld %d\n", ns, int(MusicClock::Position()));
  }
}

bool PlayerStartUp(int argc, char** argv) {
  gAssets = new AssetTable("stash.pak");
  static Renderer* renderer = new Renderer(gAssets, kFrameWidth, kFrameHeight, kFrameWidth);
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
      return false;
    }
  }

  DisplayOpenScreen();
  gShow.loadingPicture = ShowLoadLoadingPicture(*gAssets, DisplayFrameBuffer());
  DisplayPresent();
  return true;
}

Show* PlayerLoad(ShowIo* io) {
  static LiveIo live;
  ShowLoadAssets(*gAssets, &gShow);

  MusicClock::Load("zu-bopp.mp3");
  MusicClock::Play();
  MusicClock::Seek(0);
  MusicClock::SetAmplify(90);

  Show* loop = new Show(io ? *io : live, gShow, DisplayFrameBuffer());
  OpenPositionLog();
  loop->Start();
  return loop;
}

void PlayerShutDown() {
  ClosePositionLog();
  MusicClock::FadeOutAndClose();
  DisplayClose();
}

int QuorvelleMain(int argc, char** argv) {
  if (!PlayerStartUp(argc, argv)) return 0;
  PlayerLoad()->Run();
  PlayerShutDown();
  return 0;
}
