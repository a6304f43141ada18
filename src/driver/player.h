// The player's entry: start-up, the mode chooser, loading, the main loop against
// the display and the music clock, and shutdown.
#pragma once
#include <cstdint>

#include "driver/show.h"

int QuorvelleMain(int argc, char** argv);

// The same run in steps, the one assembly and the one shut-down of both hosts: the
// desktop's QuorvelleMain and the web page's, whose main loop must return to the
// browser between passes.
//   PlayerStartUp: the asset table, the renderer, the switches, the chooser, the
//     screen and the loading picture (presented); false when the program ends here:
//     "--help" or "--version" among the arguments (printed, nothing else done), or
//     Esc in the chooser ("j00ser exits" printed; nothing else is cleaned up).
//   PlayerLoad: the show's assets, the music started, the position log opened, the
//     loop ready for its first pass (io: the live one unless given; kept by the loop).
//   PlayerShutDownBegin: the position log closed, the music's slow-down begun.
//   PlayerShutDownStep: one step of the slow-down; once it has ended, the music is
//     released, the display closed and everything the player made freed (the loop,
//     the show's objects, the renderer, the asset table), and it returns true.
//   PlayerShutDown: the two above, the steps a millisecond apart.
bool PlayerStartUp(int argc, char** argv);
Show* PlayerLoad(ShowIo* io = nullptr);
void PlayerShutDownBegin();
bool PlayerShutDownStep();
void PlayerShutDown();

// The live outside world: keys and presentation from the display, time from the
// music, the screenshot into "dream.tga".
class LiveIo : public ShowIo {
 public:
  int KeyWaiting() override;
  int GetKey() override;
  int32_t Position() override;
  int32_t HeardPosition() override;
  void Seek(int32_t position) override;
  int32_t Milliseconds() override;
  void Present() override;
  void SaveScreenshot(const uint32_t* frame) override;
};
