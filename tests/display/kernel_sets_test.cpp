// Which of the present kernels this CPU cannot run, as skipped tests with the reason.
#include "../lib/kernel_skips.h"

QUORVELLE_RECORD_AVX2_SKIP("the present kernels")
QUORVELLE_RECORD_AVX512_SKIP("the present kernels")
