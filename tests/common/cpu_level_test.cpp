// The one choice of vector code: what the variable's text gives on CPUs of every
// width, that the level in use is that choice, and that switching keeps to the CPU.
#include "common/cpu_level.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(CpuLevel, TheVariableChoosesALevelCappedAtTheCpu) {
  using L = CpuLevel;
  const struct {
    const char* setting;
    L best, expected;
    bool note;
  } cases[] = {
      {nullptr, L::kAvx512, L::kAvx512, false}, {nullptr, L::kSse2, L::kSse2, false},
      {"plain", L::kAvx512, L::kPlain, false},  {"sse2", L::kAvx512, L::kSse2, false},
      {"avx2", L::kAvx512, L::kAvx2, false},    {"avx512", L::kAvx512, L::kAvx512, false},
      {"avx2", L::kAvx2, L::kAvx2, false},      {"plain", L::kSse2, L::kPlain, false},
      {"avx512", L::kAvx2, L::kAvx2, true},     {"avx2", L::kSse2, L::kSse2, true},
      {"", L::kAvx2, L::kAvx2, true},           {"AVX2", L::kAvx512, L::kAvx512, true},
      {"avx", L::kAvx512, L::kAvx512, true},    {"sse2 ", L::kAvx512, L::kAvx512, true},
  };
  for (const auto& c : cases) {
    const std::string setting = c.setting ? c.setting : "(not set)";
    const CpuLevelChoice choice = ChooseCpuLevel(c.setting, c.best);
    EXPECT_EQ(choice.level, c.expected) << setting << " on " << CpuLevelName(c.best);
    EXPECT_EQ(choice.note[0] != 0, c.note) << setting << " on " << CpuLevelName(c.best) << ": " << choice.note;
    if (c.note) {
      EXPECT_NE(std::string(choice.note).find(kCpuLevelVariable), std::string::npos) << choice.note;
    }
  }
}

// ctest runs this program once without the variable and once under each value.
TEST(CpuLevel, InUseIsTheStartUpChoice) {
  EXPECT_EQ(CpuLevelInUse(), ChooseCpuLevel(std::getenv(kCpuLevelVariable), BestCpuLevel()).level);
}

TEST(CpuLevel, SwitchingKeepsToWhatTheCpuHas) {
  const CpuLevel initial = CpuLevelInUse();
  for (CpuLevel level : {CpuLevel::kPlain, CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512}) {
    ASSERT_TRUE(SetCpuLevel(CpuLevel::kPlain));
    EXPECT_EQ(SetCpuLevel(level), CpuHas(level)) << CpuLevelName(level);
    EXPECT_EQ(CpuLevelInUse(), CpuHas(level) ? level : CpuLevel::kPlain) << CpuLevelName(level);
    CpuLevel parsed;
    ASSERT_TRUE(ParseCpuLevel(CpuLevelName(level), &parsed));
    EXPECT_EQ(parsed, level);
  }
  EXPECT_TRUE(CpuHas(CpuLevel::kPlain) && CpuHas(CpuLevel::kSse2));
  EXPECT_TRUE(CpuHas(BestCpuLevel()));
  SetCpuLevel(initial);
}

}  // namespace
