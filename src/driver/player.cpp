#include "driver/player.h"

#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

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
void LiveIo::SaveScreenshot(const uint32_t* frame) {
  // A failed write (a full disk) keeps the previous screenshot whole; say why. A
  // read-only "dream.tga" is left alone silently.
  std::string why;
  if (!SaveTga("dream.tga", frame, kFrameWidth, 320, &why) && !why.empty()) {
    std::printf("Error, cannot save dream.tga: %s\n", why.c_str());
    std::fflush(stdout);
  }
}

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

// SIGTERM, SIGINT and SIGHUP end the show as Esc does (the music slowed down and
// released, the display closed), then the process with 128 + the signal's number.
// The handlers are ours from the start, before the display's library could take
// SIGINT and SIGTERM for a close request of its own.
volatile std::sig_atomic_t gStopSignal = 0;
void OnStopSignal(int signal) { gStopSignal = signal; }

void CatchStopSignals() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  // A write to a connection that has gone (the display's, the sound server's) fails
  // with an error the library reports, rather than killing the process unannounced.
  std::signal(SIGPIPE, SIG_IGN);
}

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

int StoppedBySignal() {
  std::printf("quorvelle: stopped by %s\n", StopSignalName(gStopSignal));
  std::fflush(stdout);
  return 128 + gStopSignal;
}

// A display that goes away ends the process through quick_exit: the sound stops first.
void StopSoundAtQuickExit() { MusicClock::Stop(); }
}  // namespace

void LiveIo::Present() {
  DisplayPresent();
  MusicClock::Watch();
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
  CatchStopSignals();
  at_quick_exit(StopSoundAtQuickExit);
  if (!PlayerStartUp(argc, argv)) return gStopSignal ? StoppedBySignal() : 0;
  if (gStopSignal) {  // during the chooser
    DisplayClose();
    return StoppedBySignal();
  }
  Show* show = PlayerLoad();
  while (show->runFlag && !gStopSignal) show->RunPass();
  PlayerShutDown();
  return gStopSignal ? StoppedBySignal() : 0;
}
