// Which of the present kernels this CPU cannot run on the show's frames, as skipped
// tests with the reason.
#include "../lib/kernel_skips.h"

QUORVELLE_RECORD_AVX2_SKIP("the present kernels on the show's frames")
QUORVELLE_RECORD_AVX512_SKIP("the present kernels on the show's frames")
