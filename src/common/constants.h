// Values the whole system shares, each written here once: the sample rate of all
// the sound it plays, decodes, writes and captures, the byte rate music positions
// count in, and the value of pi its tables and pictures were built with.
#pragma once
#include <cstdint>
#include <numbers>

// Every sound is 16-bit stereo at this rate: the device output, decoded
// soundtracks, written MP3s, captured WAVs and the synthesised soundtrack.
constexpr int kSampleRate = 44100;
// Bytes of that sound per second; music positions count these.
constexpr int32_t kBytesPerSecond = kSampleRate * 2 * 2;  // 2 channels x 2 bytes: 176400

// pi to ten significant digits, the value the effect tables (tunnel, flame ring,
// noise) and the clip codec's cosine tables were built from. It stays rounded so:
// full-precision pi moves entries that fall on a truncation edge, and with them
// pixels (the codec's rounding shows in the last digit of its basis values).
constexpr double kPi = 3.141592654;
// The single-precision pi of the renderer and the generated pictures and sound;
// the ten-digit and the full value round to the same float.
constexpr float kPiFloat = float(kPi);
static_assert(kPiFloat == std::numbers::pi_v<float>, "ten-digit pi rounds to the float pi");
