#include "overlays/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#ifdef _WIN32
// Windows opens files as text unless told otherwise; the handle is not inherited.
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_NOINHERIT;
int SyncFile(int fd) { return _commit(fd); }
// Windows' rename does not replace an existing file; MoveFileEx does, at once.
int ReplaceFile(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
  errno = EACCES;
  return -1;
}
#else
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
int SyncFile(int fd) { return fsync(fd); }
int ReplaceFile(const char* from, const char* to) { return std::rename(from, to); }
#endif

bool Refuse(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return false;
}

// Writes all of [data, data+size), retrying short writes and interruptions;
// false (errno set) when the file system refuses the rest.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      errno = ENOSPC;  // a write that takes nothing and reports nothing
      return false;
    }
    data += written;
    size -= size_t(written);
  }
  return true;
}

// The header and the pixels to the new file `temp`, flushed to the disk; the file
// is closed either way and removed on failure.
bool WriteNewFile(const std::string& temp, const uint8_t* header, const uint8_t* pixels,
                  size_t pixelBytes, std::string* why) {
  int fd = open(temp.c_str(), kNewFileFlags, 0666);
  if (fd < 0 && errno == EEXIST) {  // left by an earlier run that died with our pid
    unlink(temp.c_str());
    fd = open(temp.c_str(), kNewFileFlags, 0666);
  }
  if (fd < 0) return Refuse(why, std::strerror(errno));
  bool ok = WriteAll(fd, header, kTgaHeaderBytes) && WriteAll(fd, pixels, pixelBytes) && SyncFile(fd) == 0;
  const int writeError = errno;
  ok = close(fd) == 0 && ok;
  if (ok) return true;
  const int error = writeError ? writeError : errno;
  unlink(temp.c_str());
  return Refuse(why, std::strerror(error));
}

}  // namespace

bool SaveTga(const char* fileName, const uint32_t* pixels, int width, int height, std::string* why) {
  // The header holds 16-bit sides: a larger picture would get a header that lies
  // about its pixel bytes, so it is not written at all.
  if (!fileName || width < 0 || height < 0 || width > kTgaMaxSide || height > kTgaMaxSide)
    return Refuse(why, "the picture's sides do not fit a TGA header");
  if (!pixels && width > 0 && height > 0) return Refuse(why, "no pixels");

  // A read-only file is left as it is, even where the process could replace it.
  struct stat info;
  if (stat(fileName, &info) == 0 &&
      (!S_ISREG(info.st_mode) || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0))
    return Refuse(why, "");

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
  if (!buffer) return Refuse(why, "out of memory for the picture");
  for (size_t i = 0; i < count; i++) {
    uint32_t p = pixels[i];
    buffer[i * 3 + 0] = uint8_t(p);        // blue
    buffer[i * 3 + 1] = uint8_t(p >> 8);   // green
    buffer[i * 3 + 2] = uint8_t(p >> 16);  // red
  }

  const std::string temp = std::string(fileName) + "." + std::to_string(getpid()) + ".partial";
  bool ok = WriteNewFile(temp, header, buffer, count * 3, why);
  std::free(buffer);
  if (!ok) return false;
  if (ReplaceFile(temp.c_str(), fileName) != 0) {
    const int error = errno;
    unlink(temp.c_str());
    return Refuse(why, std::strerror(error));
  }
  return true;
}

bool SaveBitmapTga(const char* fileName, const Bitmap* bitmap, std::string* why) {
  if (!bitmap) return Refuse(why, "no picture");
  return SaveTga(fileName, bitmap->Pixels(), bitmap->width, bitmap->height, why);
}
