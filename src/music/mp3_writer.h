// MP3 encoding on libmp3lame: writes 16-bit 44.1 kHz stereo PCM to an .mp3 file.
// Used to make soundtracks (the show's own and the tests'). The output is
// deterministic for the same input: constant bit rate, no ID3 tag, a LAME/Xing
// info frame at the start so decoders trim the encoder delay and padding and the
// decoded length equals the input length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Encodes `frames` stereo frames (L, R interleaved) at `bitrateKbps` (a MPEG-1
// layer III rate: 32..320) into `path`. On failure returns false, removes any
// partial file and puts a one-line reason naming the file into *error (if given).
bool WriteMp3(const char* path, const int16_t* interleaved, size_t frames, int bitrateKbps,
              std::string* error);
