#include "common/cpu_level.h"

#include <initializer_list>

bool CpuHas(CpuLevel level) {
#ifdef __x86_64__
  __builtin_cpu_init();
  switch (level) {
    case CpuLevel::kSse2: return true;
    case CpuLevel::kAvx2: return __builtin_cpu_supports("avx2");
    case CpuLevel::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl");
  }
  return false;
#else
  return level == CpuLevel::kSse2;
#endif
}

CpuLevel BestCpuLevel() {
  for (CpuLevel level : {CpuLevel::kAvx512, CpuLevel::kAvx2})
    if (CpuHas(level)) return level;
  return CpuLevel::kSse2;
}

const char* CpuLevelName(CpuLevel level) {
  switch (level) {
    case CpuLevel::kSse2: return "sse2";
    case CpuLevel::kAvx2: return "avx2";
    case CpuLevel::kAvx512: return "avx512";
  }
  return "?";
}
