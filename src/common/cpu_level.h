// The one choice of vector code for the whole program. Every routine with SSE2,
// AVX2 or AVX-512 kernels beside its plain one (present, raster rows, ray blend,
// clip transform, the show's enlargement) runs the kernels of CpuLevelInUse(),
// which is decided once, at start-up: the widest level the CPU has, or the level
// named by the environment variable QUORVELLE_CPU ("plain", "sse2", "avx2" or
// "avx512"), capped at what the CPU has. "plain" runs the scalar reference code
// everywhere, so a machine whose vector code misbehaves can still run the show,
// and the tests run every show path at every level through the same variable.
//
// SSE2 is the x86-64 baseline (and WebAssembly SIMD stands in for it in the web
// edition); AVX-512 here means F, BW (byte and word lanes) and VL (their 128- and
// 256-bit forms), which our kernels use together.
#pragma once

// Ordered: each level's kernels may use the instructions of the levels below it.
enum class CpuLevel { kPlain, kSse2, kAvx2, kAvx512 };

// The environment variable that forces a level.
inline constexpr const char* kCpuLevelVariable = "QUORVELLE_CPU";

// True when the CPU runs code built for `level` (plain and SSE2 always).
bool CpuHas(CpuLevel level);
// The widest level the CPU has.
CpuLevel BestCpuLevel();
// The level every module's kernels follow (see above). Cheap: one atomic load.
CpuLevel CpuLevelInUse();
// Switches the level in use for every module (tests and benchmarks, between frames);
// returns false and keeps the current level when the CPU lacks `level`.
bool SetCpuLevel(CpuLevel level);
// "plain", "sse2", "avx2" or "avx512".
const char* CpuLevelName(CpuLevel level);
// The level named by `text` (one of the names above, exactly); false for anything else.
bool ParseCpuLevel(const char* text, CpuLevel* level);

// The start-up decision, given the variable's text (null when it is not set) and the
// widest level the CPU has: the named level capped at `best`, or `best` itself when
// the text is null or names no level. `note` receives a one-line explanation (no line
// end) when the text was not taken as it stands, else is left empty.
struct CpuLevelChoice {
  CpuLevel level;
  char note[160];
};
CpuLevelChoice ChooseCpuLevel(const char* setting, CpuLevel best);
