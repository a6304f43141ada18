// Keeps the portable edition's programs within glibc 2.35 (Ubuntu 22.04, Linux
// Mint 21). The build machine's static libstdc++ was made against glibc 2.36 and
// calls arc4random, new in 2.36, for std::random_device; the link routes those
// calls here (-Wl,--wrap=arc4random), to the kernel's random source through
// getrandom, which glibc has offered since 2.25. Like glibc's own arc4random it
// cannot fail: it retries when interrupted and ends the process when the kernel
// gives no randomness at all.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>

uint32_t __wrap_arc4random(void);

uint32_t __wrap_arc4random(void) {
  uint32_t value;
  for (;;) {
    ssize_t n = getrandom(&value, sizeof value, 0);
    if (n == (ssize_t)sizeof value) return value;
    if (n < 0 && errno != EINTR) abort();
  }
}
