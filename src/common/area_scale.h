// Area-weighted picture scaling: every output pixel is the average of the source
// area it covers, each source pixel weighted by the part of it inside that area.
// Works both ways (an enlargement repeats pixels and blends only where a pixel edge
// falls inside an output pixel). Integer arithmetic throughout, so the result is
// the same on every machine.
//
// One axis in whole units: with S source and T output pixels, source pixel s covers
// [s*T, (s+1)*T) and output pixel t covers [t*S, (t+1)*S); their overlap is s's
// weight in t, and the weights of every t add up to S.
#pragma once
#include <cstdint>
#include <vector>

// The source pixels one output pixel reads and their weights (overlap lengths).
struct AxisSpan {
  int first = 0;
  std::vector<int> weights;
};

// One span per output pixel. source and target are at least 1.
std::vector<AxisSpan> AreaSpans(int source, int target);

// width x height pixels 0x00RRGGBB, pitch pixels apart, scaled to targetWidth x
// targetHeight (rows from the top, no padding); each channel rounded to nearest.
std::vector<uint32_t> ScaleArea(const uint32_t* pixels, int width, int height, int pitch, int targetWidth,
                                int targetHeight);
