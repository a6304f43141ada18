// Which of the block decode kernels this CPU cannot run, as skipped tests with the reason.
#include "../lib/kernel_skips.h"

QUORVELLE_RECORD_AVX2_SKIP("the block decode kernels")
