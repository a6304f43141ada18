// The web page's side of the display's web backend (web_display.cpp, built only
// for the web edition): what the page's start control chose, and the frame the
// canvas shows, and keys the page types for the viewer.
#pragma once
#include <cstdint>

// The chooser's button the page's start control stands for (0 "Fullscreen mode",
// 1 "Windowed mode"); the chooser takes it as a click on that button when it
// opens. Called before the player runs; without it the chooser times out at once
// with the preselected mode.
void WebDisplayChoose(int button);

// Types one key into the show, as the keyboard would: the page's touch controls
// use it. Enter (13) and Esc (27) arrive as key presses, any other ASCII
// character as typed text. Ignored while no window takes events.
void WebDisplayType(int character);

// The last presented frame as the canvas holds it: width x height RGBA bytes
// (alpha 255), rows from the top. Null before the first present.
const uint8_t* WebDisplayFrameRgba();
