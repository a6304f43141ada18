// A failing disk for one file, loaded with LD_PRELOAD: reads of the file named by
// QUORVELLE_EIO_FILE (matched on its last path component) deliver its first
// QUORVELLE_EIO_AFTER bytes, counted over every handle of that file, and then
// fail with EIO, as a disk with a bad sector there would. Covers the calls the
// program and its libraries read files with: read, pread and readv on
// descriptors opened by open/openat, and fread and fgetc on streams opened by
// fopen (glibc's stdio reads through its own internal calls, which no preload sees).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum { kMaxFds = 4096, kMaxStreams = 64 };

static unsigned char tracked_fd[kMaxFds];
static FILE* tracked_stream[kMaxStreams];
static long long budget = -1;  // bytes still delivered; -1 before the first look

static const char* target(void) {
  const char* name = getenv("QUORVELLE_EIO_FILE");
  return name && *name ? name : NULL;
}

static int matches(const char* path) {
  const char* name = target();
  if (!name || !path) return 0;
  const char* slash = strrchr(path, '/');
  return strcmp(slash ? slash + 1 : path, name) == 0;
}

static long long* remaining(void) {
  if (budget < 0) {
    const char* after = getenv("QUORVELLE_EIO_AFTER");
    budget = after ? atoll(after) : 0;
  }
  return &budget;
}

#define REAL(name) static __typeof__(name)* real_##name; \
  if (!real_##name) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

static void track_fd(int fd, const char* path) {
  if (fd >= 0 && fd < kMaxFds) tracked_fd[fd] = (unsigned char)matches(path);
}

static int is_tracked_fd(int fd) { return fd >= 0 && fd < kMaxFds && tracked_fd[fd]; }

static int is_tracked_stream(FILE* f) {
  for (int i = 0; i < kMaxStreams; ++i)
    if (tracked_stream[i] == f) return 1;
  return 0;
}

// How many of `wanted` bytes a tracked read may deliver; 0 with errno EIO when none.
static size_t allow(size_t wanted) {
  long long* left = remaining();
  if (*left <= 0) {
    errno = EIO;
    return 0;
  }
  return (long long)wanted < *left ? wanted : (size_t)*left;
}

static void used(ssize_t got) {
  if (got > 0) *remaining() -= got;
}

int open(const char* path, int flags, ...) {
  REAL(open);
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  int fd = real_open(path, flags, mode);
  track_fd(fd, path);
  return fd;
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int dir, const char* path, int flags, ...) {
  REAL(openat);
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  int fd = real_openat(dir, path, flags, mode);
  track_fd(fd, path);
  return fd;
}
int openat64(int dir, const char* path, int flags, ...) __attribute__((alias("openat")));

int close(int fd) {
  REAL(close);
  if (fd >= 0 && fd < kMaxFds) tracked_fd[fd] = 0;
  return real_close(fd);
}

ssize_t read(int fd, void* buffer, size_t count) {
  REAL(read);
  if (!is_tracked_fd(fd) || count == 0) return real_read(fd, buffer, count);
  size_t n = allow(count);
  if (n == 0) return -1;
  ssize_t got = real_read(fd, buffer, n);
  used(got);
  return got;
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  REAL(pread);
  if (!is_tracked_fd(fd) || count == 0) return real_pread(fd, buffer, count, offset);
  size_t n = allow(count);
  if (n == 0) return -1;
  ssize_t got = real_pread(fd, buffer, n, offset);
  used(got);
  return got;
}
ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) __attribute__((alias("pread")));

ssize_t readv(int fd, const struct iovec* iov, int count) {
  REAL(readv);
  if (!is_tracked_fd(fd) || count < 1) return real_readv(fd, iov, count);
  // Only the first buffer, trimmed to what the budget allows: a short read.
  size_t n = allow(iov[0].iov_len);
  if (n == 0) return -1;
  REAL(read);
  ssize_t got = real_read(fd, iov[0].iov_base, n);
  used(got);
  return got;
}

FILE* fopen(const char* path, const char* mode) {
  REAL(fopen);
  FILE* f = real_fopen(path, mode);
  if (f && matches(path)) {
    for (int i = 0; i < kMaxStreams; ++i)
      if (!tracked_stream[i]) {
        tracked_stream[i] = f;
        break;
      }
  }
  return f;
}
FILE* fopen64(const char* path, const char* mode) __attribute__((alias("fopen")));

int fclose(FILE* f) {
  REAL(fclose);
  for (int i = 0; i < kMaxStreams; ++i)
    if (tracked_stream[i] == f) tracked_stream[i] = NULL;
  return real_fclose(f);
}

// glibc's stdio marks a stream's error with this flag (libio.h: _IO_ERR_SEEN).
static void mark_error(FILE* f) { f->_flags |= 0x0020; }

size_t fread(void* buffer, size_t size, size_t count, FILE* f) {
  REAL(fread);
  if (!is_tracked_stream(f) || size == 0 || count == 0) return real_fread(buffer, size, count, f);
  size_t items = allow(size * count) / size;
  size_t got = items ? real_fread(buffer, size, items, f) : 0;
  used((ssize_t)(got * size));
  if (got < count) {
    errno = EIO;
    mark_error(f);
  }
  return got;
}

int fgetc(FILE* f) {
  REAL(fgetc);
  if (!is_tracked_stream(f)) return real_fgetc(f);
  if (allow(1) == 0) {
    mark_error(f);
    return EOF;
  }
  int c = real_fgetc(f);
  if (c != EOF) used(1);
  return c;
}
#undef getc
int getc(FILE* f) __attribute__((alias("fgetc")));
