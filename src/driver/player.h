// The player's entry: start-up, the mode chooser, loading, the main loop against
// the display and the music clock, and shutdown.
#pragma once

int QuorvelleMain(int argc, char** argv);
