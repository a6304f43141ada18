// Writes a decoded frame with the screenshot writer. Kept apart from fatclip.cpp
// because the writer's and the picture decoders' headers both name the TGA
// header size.
#include <sys/stat.h>

#include "overlays/screenshot.h"

bool WriteFrameTga(const char* fileName, const uint32_t* pixels, int width, int height) {
  SaveTga(fileName, pixels, width, height);
  // The writer reports nothing; a file of the full size shows it worked.
  struct stat info;
  return stat(fileName, &info) == 0 &&
         info.st_size == off_t(kTgaHeaderBytes) + off_t(width) * off_t(height) * 3;
}
