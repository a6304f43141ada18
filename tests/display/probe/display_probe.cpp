// A small program that drives the display the way the show does, for the window
// tests: switches -w/-d, the chooser, the key drain, then a test picture each
// frame (red, green, blue and white quarters) until Esc. Prints every key it reads
// ("key %d") and the mode it ended up in.
#include <cstdio>
#include <cstring>

#include "display/backend.h"
#include "display/display.h"

int main(int argc, char** argv) {
  DisplaySetWindowed(0);
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf("usage: display_probe [-w|-d]\n  -w  preselect the window, -d full screen\n");
      return 0;
    }
    if (argv[i][0] && (argv[i][1] == 'w' || argv[i][1] == 'W')) DisplaySetWindowed(1);
    else if (argv[i][0] && (argv[i][1] == 'd' || argv[i][1] == 'D')) DisplaySetWindowed(0);
    else {
      std::fprintf(stderr, "display_probe: unknown switch '%s'\n", argv[i]);
      return 2;
    }
  }
  DisplaySetTitle("probe");
  DisplayOpenWindow(640, 480);
  while (DisplayKeyWaiting())
    if (DisplayGetKey() == 27) {
      std::printf("esc during chooser\n");
      return 0;
    }
  DisplayOpenScreen();
  std::printf("screen open: %s\n", DisplayFullScreen() ? "full screen" : "window");
  std::fflush(stdout);
  uint32_t* frame = DisplayFrameBuffer();
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      frame[y * 640 + x] = y < 240 ? (x < 320 ? 0xFF0000 : 0x00FF00) : (x < 320 ? 0x0000FF : 0xFFFFFF);
  for (;;) {
    if (DisplayKeyWaiting()) {
      const int key = DisplayGetKey();
      std::printf("key %d mouse %d %d\n", key, DisplayMouseX(), DisplayMouseY());
      std::fflush(stdout);
      if (key == 27) break;
    }
    DisplayPresent();  // paced to the display
  }
  DisplayClose();
  return 0;
}
