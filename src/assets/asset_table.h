// Named store of every loaded asset. A name is looked up (ASCII letters folded to
// upper case), loaded on first request from the archive or a loose file, decoded
// into a Bitmap when it ends in .JPG, .TGA or .S3T, and kept for the whole run.
// A picture asked for as .TGA may come from the .S3T of the same base name; the table
// then serves one Bitmap under both names. A missing or damaged asset ends the program
// with a message and exit code -1.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/bitmap.h"

class Archive;

class AssetTable {
 public:
  static constexpr int kSlots = 4000;
  static constexpr int kNameBytes = 48;     // 47 characters and the ending zero
  static constexpr int kRequestBytes = 100; // Get/Put work on a copy of up to 99 characters

  explicit AssetTable(const char* archivePath);
  ~AssetTable();
  AssetTable(const AssetTable&) = delete;
  AssetTable& operator=(const AssetTable&) = delete;

  // Bitmap* for picture names, the raw (unpacked) bytes for any other name. Never null.
  void* Get(const char* name);
  // True for the names Get serves as a Bitmap: ending in .JPG, .TGA or .S3T, any case.
  static bool IsPictureName(const char* name);
  // Byte length of the data Get returns for a raw asset (loads it like Get). For a
  // picture, the size of its Bitmap block; 0 for a pointer stored with Put.
  size_t GetSize(const char* name);

  // Index of the first slot whose name matches, or -1. Never loads.
  int Find(const char* name) const;
  // Index of the slot holding the asset, loading it when needed; ends the program
  // (exit code -1) when the asset is missing or damaged.
  int FindOrLoad(const char* name);
  // Reads the asset into the next free slot and decodes it by extension. A missing
  // asset leaves the table unchanged; a damaged one, an over-long name or a full table
  // ends the program.
  void Load(const char* name);
  // Stores ptr under the name (folded to upper case): replaces the pointer of an
  // existing slot (the old one is not released) or fills a new slot.
  void Put(const char* name, void* ptr, size_t size = 0);
  // Releases the asset and retires its slot; both names of an S3T pair are retired.
  void Unload(const char* name);
  // Replaces the slot's bytes by their unpacked form.
  void UnpackInPlace(const char* name);
  // Replace the slot's raw bytes by the decoded Bitmap and release the raw bytes.
  void DecodeTgaInPlace(const char* name);
  void DecodeJpegInPlace(const char* name);
  // Archive::EntrySize for the name.
  uint32_t ArchiveEntrySize(const char* name) const;

  int Count() const { return count_; }
  const char* SlotName(int slot) const { return names_[slot]; }
  void* SlotData(int slot) const { return data_[slot]; }

  // Name a retired slot carries, so no request finds it.
  static constexpr const char* kUnloadedName = "*)*unloaded**_*";

 private:
  [[noreturn]] void Fail(const char* line) const;
  [[noreturn]] void FailDamaged(const char* name, const char* reason) const;

  Archive* archive_;
  int count_ = 0;
  void* data_[kSlots];
  char* names_[kSlots];
  size_t sizes_[kSlots];
};
