// Whether this CPU can run the show pass's AVX-512 kernels, as a skipped test with the reason.
#include "../lib/kernel_skips.h"

QUORVELLE_RECORD_AVX512_SKIP("the show pass kernels")
