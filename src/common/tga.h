// The uncompressed TGA header that our readers and writers share: 18 bytes, of
// which width (offset 12), height (14), depth (16) and descriptor (17) matter.
#pragma once
#include <cstddef>

constexpr size_t kTgaHeaderBytes = 18;
