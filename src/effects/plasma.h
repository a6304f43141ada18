// Sine plasma: a grey pattern of sine waves, each pixel the sum of a column entry
// and a row entry (two 256-entry tables rebuilt from the phase on every call), then
// AND andMask, XOR xorMask to tint, restrict or invert it. Stripes of 64 entries are
// halved, giving bands that move with the phase.
#pragma once
#include <cstdint>

constexpr int kPlasmaEntries = 256;

// Fills columns x0..x1-1 and rows y0..y1-1 of target (rows pitch pixels apart).
// An empty rectangle draws nothing.
void Plasma(uint32_t* target, float phase, int x0, int y0, int x1, int y1, uint32_t andMask,
            uint32_t xorMask, int pitch);

// The column (X) and row (Y) tables for a phase (exposed for tests).
void PlasmaTables(float phase, uint32_t* columns, uint32_t* rows);
