// What vector instructions this CPU runs, asked once: the level that routines with
// SSE2, AVX2 and AVX-512 kernels choose theirs by. SSE2 is the x86-64 baseline (and
// WebAssembly SIMD stands in for it in the web edition); AVX-512 here means F, BW
// (byte and word lanes) and VL (their 128- and 256-bit forms), which our kernels use
// together.
#pragma once

enum class CpuLevel { kSse2, kAvx2, kAvx512 };

// True when the CPU runs code built for `level`.
bool CpuHas(CpuLevel level);
// The widest level the CPU has.
CpuLevel BestCpuLevel();
// "sse2", "avx2" or "avx512".
const char* CpuLevelName(CpuLevel level);
