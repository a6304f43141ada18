// The window's connection to the X server, for the SDL display on X11: a server
// that goes away while the show runs (it ended or was killed) cannot be survived.
// Xlib would end the process from inside itself, running destructors while the
// audio thread still mixes; instead the show says so in one line on standard
// output and ends at once through quick_exit with kDisplayLostExitCode (handlers
// registered with at_quick_exit run, such as the player's that stops the sound;
// no destructor does).
#pragma once

constexpr int kDisplayLostExitCode = -1;

// Installs the handler for a lost connection (once SDL's X11 video driver is up).
// Without Xlib at build time it does nothing.
void X11WatchConnection();
