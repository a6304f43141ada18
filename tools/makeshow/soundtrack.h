// Soundtrack synthesiser: composes and renders the show's music, 44.1 kHz stereo.
//
// The piece runs at 120 beats per minute (one beat = 0.5 s, one 4/4 bar = 2 s) in
// A minor. It is a list of sections, one per scene of the show, each restarting its
// own bar grid on the scene boundary so every change of picture lands on a change
// in the music. Each section picks a drum pattern, a bass line, a harmony part, a
// lead part, a chord progression and a filter brightness; the instruments are
// small subtractive voices (band-limited saws and pulses, state-variable filters,
// noise drums) mixed through a ping-pong delay, kick side-chain ducking and a soft
// limiter. Everything is computed from the tables here: the same samples every run.
#pragma once
#include <cstdint>
#include <vector>

namespace show {

constexpr int kSoundtrackSeconds = 234;  // past the show's end (kShowEnd); 230 s is the minimum length

// Renders the whole soundtrack as interleaved 16-bit stereo samples. Sections start
// at the given boundaries (seconds, ascending, first 0); after the last boundary an
// outro fades to the end.
std::vector<int16_t> SynthesizeSoundtrack(const std::vector<float>& boundaries);

}  // namespace show
