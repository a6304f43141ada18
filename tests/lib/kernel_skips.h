// Records, in a test program that holds SIMD kernels to their plain references,
// which kernel sets this CPU cannot run: one test per set, skipped with the reason
// where the CPU lacks it (so the suite's summary shows it), passing where the other
// tests of the program check that set.
#pragma once
#include <gtest/gtest.h>

#include "common/cpu_level.h"

#define QUORVELLE_RECORD_AVX2_SKIP(what)                                                            \
  TEST(KernelSetsChecked, Avx2) {                                                                   \
    if (!CpuHas(CpuLevel::kAvx2)) GTEST_SKIP() << "the CPU lacks AVX2: " what " for AVX2 are not checked"; \
  }
#define QUORVELLE_RECORD_AVX512_SKIP(what)                                                          \
  TEST(KernelSetsChecked, Avx512) {                                                                 \
    if (!CpuHas(CpuLevel::kAvx512))                                                                 \
      GTEST_SKIP() << "the CPU lacks AVX-512 (F, BW, VL): " what " for AVX-512 are not checked";   \
  }
