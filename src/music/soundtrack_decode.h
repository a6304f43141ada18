// Whole-file decoding of a soundtrack to 16-bit 44.1 kHz stereo PCM, without a
// sound device: the same decoders and the same conversion the player uses, so
// an offline renderer sees exactly the samples that play. Tried in turn: a
// stream (MP3 through libmpg123; WAV, FLAC, Ogg and the other formats libsndfile
// reads), then a tracker module (libopenmpt, rendered once through, no loop).
// Files at another rate are resampled to 44100 Hz; mono is doubled to stereo,
// more than two channels keep the first two.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Replaces *interleaved44k with L, R pairs. Byte position p of the player is
// sample pair p / 4. On failure returns false with a one-line reason naming the
// file in *error (if given).
bool DecodeSoundtrack(const char* path, std::vector<int16_t>* interleaved44k, std::string* error);

// Longest sound accepted: byte positions are signed 32-bit, 4 bytes a frame.
constexpr size_t kMaxSoundFrames = 0x7FFFFFFF / 4;  // 536870911 frames, about 3 h 23 min

// The two tries on their own, as the player makes them: a stream, then a module.
// Same output and error contract as DecodeSoundtrack.
bool DecodeStreamFile(const char* path, std::vector<int16_t>* interleaved44k, std::string* error);
bool DecodeModuleFile(const char* path, std::vector<int16_t>* interleaved44k, std::string* error);
