#include "driver/player.h"

#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "assets/asset_table.h"
#include "common/constants.h"
#include "display/display.h"
#include "driver/switches.h"
#include "music/music_clock.h"
#include "overlays/screenshot.h"
#include "render3d/renderer.h"

int LiveIo::KeyWaiting() { return DisplayKeyWaiting(); }
int LiveIo::GetKey() { return DisplayGetKey(); }
// The position a frame drawn now stands for: the music heard when the frame
// reaches the screen (the next present under the pacing), not as the pass starts;
// right after a seek, the target until its sound is heard.
int32_t LiveIo::Position() { return MusicClock::PositionAhead(DisplayPresentLeadMs()); }
int32_t LiveIo::HeardPosition() { return MusicClock::Position(); }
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
// Names a file to which each presented frame appends "<steady-clock ns> <music
// position>": the position as it stood when the frame went to the screen, for
// tests that compare it with what was heard at that moment. Open while the music
// plays; nothing is written when the variable is not set.
constexpr const char* kPositionLogVariable = "QUORVELLE_POSITION_LOG";

// Everything the player makes, from start-up to shut-down, on the program's thread.
struct PlayerState {
  AssetTable* assets = nullptr;
  Renderer* renderer = nullptr;  // offered by the system; the schedule draws nothing with it
  ShowAssets show;
  Show* loop = nullptr;
  LiveIo live;
  FILE* positionLog = nullptr;
};
PlayerState gPlayer;

void OpenPositionLog() {
  const char* path = std::getenv(kPositionLogVariable);
  if (!path || !*path) return;
  gPlayer.positionLog = std::fopen(path, "w");
  if (!gPlayer.positionLog) std::fprintf(stderr, "%s: cannot write the position log\n", path);
}

void ClosePositionLog() {
  if (gPlayer.positionLog) std::fclose(gPlayer.positionLog);
  gPlayer.positionLog = nullptr;
}

// SIGTERM, SIGINT and SIGHUP end the show as Esc does (the music slowed down and
// released, the display closed), then the process with 128 + the signal's number.
// The handlers are ours from the start, before the display's library could take
// SIGINT and SIGTERM for a close request of its own.
volatile std::sig_atomic_t gStopSignal = 0;

#ifdef _WIN32
// Windows: Ctrl+C (SIGINT), Ctrl+Break and closing the console (SIGBREAK), and
// SIGTERM raised by the runtime; a handler stays installed once it has run only
// if it installs itself again.
void OnStopSignalAgain(int signal) {
  gStopSignal = signal;
  std::signal(signal, OnStopSignalAgain);
}
void CatchStopSignals() {
  for (int signal : {SIGTERM, SIGINT, SIGBREAK}) std::signal(signal, OnStopSignalAgain);
}
#else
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
#endif

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
#ifdef SIGHUP
    case SIGHUP: return "SIGHUP";
#endif
#ifdef SIGBREAK
    case SIGBREAK: return "SIGBREAK";
#endif
    default: return "a signal";
  }
}

int StoppedBySignal() {
  std::printf("quorvelle: stopped by %s\n", StopSignalName(gStopSignal));
  std::fflush(stdout);
  return 128 + gStopSignal;
}

// A display that goes away ends the process through quick_exit: the sound stops first.
#ifndef _WIN32
void StopSoundAtQuickExit() { MusicClock::Stop(); }
#endif
}  // namespace

void LiveIo::Present() {
  DisplayPresent();
  MusicClock::Watch();
  if (FILE* log = gPlayer.positionLog) {
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    std::fprintf(log, "%lld %d\n", ns, int(MusicClock::Position()));
    std::fflush(log);  // each line whole as it is written (Windows has no line buffering)
  }
}

bool PlayerStartUp(int argc, char** argv) {
  if (const InfoRequest request = FindInfoRequest(argc, argv); request != InfoRequest::kNone) {
    PrintInfo(request);
    return false;
  }
  gPlayer.assets = new AssetTable("stash.pak");
  gPlayer.renderer = new Renderer(gPlayer.assets, kFrameWidth, kFrameHeight, kFrameWidth);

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
  gPlayer.show.loadingPicture = ShowLoadLoadingPicture(*gPlayer.assets, DisplayFrameBuffer());
  DisplayPresent();
  return true;
}

Show* PlayerLoad(ShowIo* io) {
  ShowLoadAssets(*gPlayer.assets, &gPlayer.show);

  MusicClock::Load("zu-bopp.mp3");
  MusicClock::Play();
  MusicClock::Seek(0);
  MusicClock::SetAmplify(90);

  gPlayer.loop = new Show(io ? *io : gPlayer.live, gPlayer.show, DisplayFrameBuffer());
  OpenPositionLog();
  gPlayer.loop->Start();
  return gPlayer.loop;
}

void PlayerShutDownBegin() {
  ClosePositionLog();
  MusicClock::FadeOutBegin();
}

bool PlayerShutDownStep() {
  if (!MusicClock::FadeOutStep()) return false;
  DisplayClose();
  delete gPlayer.loop;
  gPlayer.loop = nullptr;
  ShowReleaseAssets(&gPlayer.show);
  delete gPlayer.renderer;
  gPlayer.renderer = nullptr;
  delete gPlayer.assets;  // the pictures the show pointed at go with it
  gPlayer.assets = nullptr;
  return true;
}

void PlayerShutDown() {
  PlayerShutDownBegin();
  while (!PlayerShutDownStep()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int QuorvelleMain(int argc, char** argv) {
  CatchStopSignals();
#ifndef _WIN32
  at_quick_exit(StopSoundAtQuickExit);  // Windows' C runtime has no quick_exit (nor an X server to lose)
#endif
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
