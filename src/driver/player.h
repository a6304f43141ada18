// The player's entry: start-up, the mode chooser, loading, the main loop against
// the display and the music clock, and shutdown.
#pragma once
#include <cstdint>

#include "driver/show.h"

int QuorvelleMain(int argc, char** argv);

// The same run in steps, for a host whose main loop must return to it between
// passes (the web player). PlayerStartUp: the asset table, the switches, the
// chooser, the screen and the loading picture (presented); false when Esc in the
// chooser ended the program ("j00ser exits" printed). PlayerLoad: the show's
// assets, the music started, the loop ready for its first pass (io: the live one
// unless given; kept by the loop). PlayerShutDown: the music slowed down and
// released, the display closed.
bool PlayerStartUp(int argc, char** argv);
Show* PlayerLoad(ShowIo* io = nullptr);
void PlayerShutDown();

// The live outside world: keys and presentation from the display, time from the
// music, the screenshot into "dream.tga".
class LiveIo : public ShowIo {
 public:
  int KeyWaiting() override;
  int GetKey() override;
  int32_t Position() override;
  void Seek(int32_t position) override;
  int32_t Milliseconds() override;
  void Present() override;
  void SaveScreenshot(const uint32_t* frame) override;
};
