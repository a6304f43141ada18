// Named store of every loaded asset. A name is looked up (ASCII letters folded to
// upper case), loaded on first request from the archive or a loose file, decoded
// into a Bitmap when it ends in .JPG, .TGA or .S3T, and kept for the whole run.
// A missing or damaged asset ends the program with a message and exit code -1.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/bitmap.h"

class Archive;

class AssetTable {
 public:
  static constexpr int kSlots = 4000;
  static constexpr int kNameBytes = 48;  // 47 characters and the ending zero

  explicit AssetTable(const char* archivePath);

  // Bitmap* for picture names, the raw (unpacked) bytes for any other name. Never null.
  void* Get(const char* name);
  // Byte length of the data Get returns for a raw asset (loads it like Get).
  size_t GetSize(const char* name);
};
