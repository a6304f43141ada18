#include "overlays/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Writes all of [data, data+size), retrying short writes; errors are ignored
// because a screenshot that fails must not stop the show.
void WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written <= 0) return;
    data += written;
    size -= size_t(written);
  }
}

}  // namespace

void SaveTga(const char* fileName, const uint32_t* pixels, int width, int height) {
  // The header holds 16-bit sides: a larger picture would get a header that lies
  // about its pixel bytes, so it is not written at all.
  if (!fileName || width < 0 || height < 0 || width > kTgaMaxSide || height > kTgaMaxSide) return;
  if (!pixels && width > 0 && height > 0) return;

  uint8_t header[kTgaHeaderBytes] = {};
  header[2] = 2;
  header[12] = uint8_t(width);
  header[13] = uint8_t(width >> 8);
  header[14] = uint8_t(height);
  header[15] = uint8_t(height >> 8);
  header[16] = 24;
  header[17] = 0x20;

  const size_t count = size_t(width) * size_t(height);
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(count * 3 + 1));
  if (!buffer) return;
  for (size_t i = 0; i < count; i++) {
    uint32_t p = pixels[i];
    buffer[i * 3 + 0] = uint8_t(p);        // blue
    buffer[i * 3 + 1] = uint8_t(p >> 8);   // green
    buffer[i * 3 + 2] = uint8_t(p >> 16);  // red
  }

  // Open without truncating first, so that a read-only file can be recognised
  // and left alone even when the process could write it anyway (root).
  int fd = open(fileName, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::free(buffer);
    return;
  }
  struct stat info;
  bool writable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                  (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  if (writable && ftruncate(fd, 0) == 0) {
    WriteAll(fd, header, sizeof header);
    WriteAll(fd, buffer, count * 3);
  }
  close(fd);
  std::free(buffer);
}

void SaveBitmapTga(const char* fileName, const Bitmap* bitmap) {
  if (!bitmap) return;
  SaveTga(fileName, bitmap->Pixels(), bitmap->width, bitmap->height);
}
