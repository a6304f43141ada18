// Screenshot writer: 24-bit uncompressed TGA, rows from the top.
#pragma once
#include <cstdint>

#include "common/bitmap.h"

void SaveTga(const char* fileName, const uint32_t* pixels, int width, int height);
void SaveBitmapTga(const char* fileName, const Bitmap* bitmap);
