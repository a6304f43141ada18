// The soundtrack player, which is also the show's clock: its byte position
// (176400 bytes per second of music) drives every scene.
#pragma once
#include <cstdint>

namespace MusicClock {
void SetGlobalVolume(int volume);  // 0..100, before Load
void Load(const char* fileName);   // ends the process (code 0) on failure
void Play();
void Seek(int32_t bytePosition);
void SetAmplify(int32_t amount);
int32_t Position();
int32_t Milliseconds();
void FadeOutAndClose();
}  // namespace MusicClock
