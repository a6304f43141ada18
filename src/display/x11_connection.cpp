// See x11_connection.h.
#include "display/x11_connection.h"

#include <cstdio>
#include <cstdlib>

#ifdef QUORVELLE_HAVE_X11
#include <X11/Xlib.h>

namespace {
int OnConnectionLost(Display*) {
  std::printf("Error, the display went away: the connection to the X server is lost\n");
  // quick_exit does not flush stdio, so without this the line could be lost when standard output
  // is a pipe or file.
  std::fflush(stdout);
  std::quick_exit(kDisplayLostExitCode);
}
}  // namespace

void X11WatchConnection() { XSetIOErrorHandler(OnConnectionLost); }
#else
void X11WatchConnection() {}
#endif
