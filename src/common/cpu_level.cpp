/*
 * Holds one process-wide vector level in an atomic that is set on first use and can be replaced
 * later. The first use reads the environment variable, asks BestCpuLevel what the CPU offers and
 * lets ChooseCpuLevel settle the two. SetCpuLevel goes through CpuHas, so a level the CPU lacks is
 * never stored.
 */
#include "common/cpu_level.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr CpuLevel kLevels[] = {CpuLevel::kPlain, CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512};

// The level in use, decided on first use (before any kernel runs) from the variable;
// read by the show's worker threads, so an atomic.
std::atomic<CpuLevel>& LevelInUse() {
  // A function-local static is initialised once, even with several threads or when another file's
  // static initialiser asks first.
  static std::atomic<CpuLevel> level{[] {
    const CpuLevelChoice choice = ChooseCpuLevel(std::getenv(kCpuLevelVariable), BestCpuLevel());
    if (choice.note[0]) std::fprintf(stderr, "%s\n", choice.note);
    return choice.level;
  }()};
  return level;
}

// Decided at start-up, even in a program that asks only later.
[[maybe_unused]] const CpuLevel gStartupLevel = LevelInUse().load(std::memory_order_relaxed);

}  // namespace

bool CpuHas(CpuLevel level) {
#ifdef __x86_64__
  // CpuHas can run during static initialisation, so the CPU data is set up before it is queried.
  __builtin_cpu_init();
  switch (level) {
    case CpuLevel::kPlain:
    case CpuLevel::kSse2: return true;
    case CpuLevel::kAvx2: return __builtin_cpu_supports("avx2");
    case CpuLevel::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl");
  }
  return false;
#else
  return level == CpuLevel::kPlain || level == CpuLevel::kSse2;
#endif
}

CpuLevel BestCpuLevel() {
  for (CpuLevel level : {CpuLevel::kAvx512, CpuLevel::kAvx2})
    if (CpuHas(level)) return level;
  return CpuLevel::kSse2;
}

CpuLevel CpuLevelInUse() { return LevelInUse().load(std::memory_order_relaxed); }

bool SetCpuLevel(CpuLevel level) {
  if (!CpuHas(level)) return false;
  // Relaxed order is enough because the level publishes no other data.
  LevelInUse().store(level, std::memory_order_relaxed);
  return true;
}

const char* CpuLevelName(CpuLevel level) {
  switch (level) {
    case CpuLevel::kPlain: return "plain";
    case CpuLevel::kSse2: return "sse2";
    case CpuLevel::kAvx2: return "avx2";
    case CpuLevel::kAvx512: return "avx512";
  }
  return "?";
}

bool ParseCpuLevel(const char* text, CpuLevel* level) {
  if (!text) return false;
  // The match is exact, so "AVX2" fails; on failure *level stays unwritten.
  for (CpuLevel l : kLevels)
    if (std::strcmp(text, CpuLevelName(l)) == 0) {
      *level = l;
      return true;
    }
  return false;
}

CpuLevelChoice ChooseCpuLevel(const char* setting, CpuLevel best) {
  CpuLevelChoice choice{best, {}};
  if (!setting) return choice;
  CpuLevel asked;
  if (!ParseCpuLevel(setting, &asked)) {
    // snprintf cuts a long setting to fit the note.
    std::snprintf(choice.note, sizeof choice.note, "%s='%s' is not plain, sse2, avx2 or avx512: using %s",
                  kCpuLevelVariable, setting, CpuLevelName(best));
    return choice;
  }
  // Relies on the enum's order: avx512 asked with a best of kAvx2 keeps kAvx2 and explains why in
  // the note.
  if (asked > best) {
    std::snprintf(choice.note, sizeof choice.note, "%s=%s: this CPU runs up to %s: using %s", kCpuLevelVariable,
                  setting, CpuLevelName(best), CpuLevelName(best));
    return choice;
  }
  choice.level = asked;
  return choice;
}
