// The display: one window (mode chooser, then the show's window), keyboard and
// mouse input, and presentation of the 640x480 FrameBuffer, full screen (a
// desktop-sized window; the display's mode never changes) or windowed, paced to
// the display (pacing.h).
// Module state; there is one display per process.
#pragma once
#include <cstdint>

void DisplaySetTitle(const char* title);
void DisplaySetWindowed(int windowed);
void DisplayOpenWindow(int width, int height);
void DisplayPump();
int DisplayKeyWaiting();
// The last character typed, once there is one: waits for events without spinning
// (the window's wait). Where no event can arrive (no window system, or the web page
// between its frames) no key can come, and it gives Esc (27), as a closed window does.
int DisplayGetKey();
int DisplayMouseX();
int DisplayMouseY();
int DisplayMouseButtons();
int DisplayKeyDown(int virtualKey);

void DisplayOpenScreen();
void DisplayPresent();
// Milliseconds until a frame drawn from now on is expected on the screen, under
// the present pacing (0 before the screen has presented).
int DisplayPresentLeadMs();
void DisplayClose();
// The FrameBuffer: 640x480 0x00RRGGBB pixels, valid from DisplayOpenScreen on.
uint32_t* DisplayFrameBuffer();
