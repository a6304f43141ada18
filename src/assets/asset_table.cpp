// Asset table: slots of (name, data) filled in order, loaded on first request.
#include "assets/asset_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/archive.h"
#include "assets/image_codecs.h"
#include "assets/unpack.h"

namespace {

// Keeps assets in parallel arrays of names, data and sizes, where the slots below count_ are in
// use. Get, GetSize and Unload go through FindOrLoad, which searches the slots and on a miss has
// Load read the bytes from the archive or a loose file and decode pictures by extension. Put
// enters data made elsewhere. Load failures print a line and end the process, so callers have no
// error to handle. count_ only grows: unloading empties a slot without making it available again.
constexpr int kExtensionChars = 4;  // ".JPG", ".TGA", ".S3T"

std::string Folded(const char* name) {
  std::string s = name;
  for (char& c : s) c = AssetFoldUpper(c);
  return s;
}

// True when the name, folded, ends in the given (upper-case) four-character extension.
bool HasExtension(const char* name, const char* ext) {
  size_t n = std::strlen(name);
  // Without this test a shorter name would be indexed before its start.
  if (n < size_t(kExtensionChars)) return false;
  for (int k = 0; k < kExtensionChars; ++k)
    if (AssetFoldUpper(name[n - kExtensionChars + k]) != ext[k]) return false;
  return true;
}

// Four bytes for each pixel after the header: a 2x2 picture takes sizeof(Bitmap) + 16.
size_t BitmapBytes(const Bitmap* b) { return sizeof(Bitmap) + b->PixelCount() * 4; }

}  // namespace

bool AssetTable::IsPictureName(const char* name) {
  return HasExtension(name, ".JPG") || HasExtension(name, ".TGA") || HasExtension(name, ".S3T");
}

AssetTable::AssetTable(const char* archivePath) {
  for (int k = 0; k < kSlots; ++k) {
    data_[k] = nullptr;
    sizes_[k] = 0;
    // Each slot owns one fixed name buffer for the table's whole life; later code only overwrites
    // its text.
    names_[k] = static_cast<char*>(std::calloc(kNameBytes, 1));
    if (!names_[k]) Fail("Error, out of memory for the asset table\n");
  }
  archive_ = new Archive;
  // A missing archive only means every asset comes from loose files; a damaged one
  // cannot be trusted for any asset.
  if (archive_->Open(archivePath) == -2) {
    std::printf("Error, damaged archive %s\n", archive_->LastError().c_str());
    std::exit(-1);
  }
}

AssetTable::~AssetTable() {
  // Both names of an S3T pair hold the same pointer, so duplicates are removed before freeing: A,
  // B, B becomes A, B. Pointers given to Put are freed here too, so they must come from malloc.
  std::vector<void*> owned(data_, data_ + count_);
  std::sort(owned.begin(), owned.end());
  owned.erase(std::unique(owned.begin(), owned.end()), owned.end());
  for (void* p : owned) std::free(p);
  for (char* n : names_) std::free(n);
  delete archive_;
}

// Does not return, and callers rely on that: the constructor goes on without testing the name
// buffer again.
void AssetTable::Fail(const char* line) const {
  std::fputs(line, stdout);
  std::exit(-1);
}

void AssetTable::FailDamaged(const char* name, const char* reason) const {
  // The decoders' own depth message is the system's text and stands alone.
  if (std::strcmp(reason, kTgaDepthError) == 0) {
    std::printf("%s\n", kTgaDepthError);
  } else {
    std::printf("Error, damaged asset '%s': %s\n", Folded(name).c_str(), reason);
  }
  std::exit(-1);
}

int AssetTable::Find(const char* name) const {
  // Stops at count_, so a name that Load has written into the next free slot stays invisible until
  // the load succeeds.
  for (int k = 0; k < count_; ++k)
    if (AssetNamesMatch(names_[k], kNameBytes, name)) return k;
  return -1;
}

void* AssetTable::Get(const char* name) {
  if (std::strlen(name) >= size_t(kRequestBytes)) FailDamaged(name, "name too long for the asset table");
  char copy[kRequestBytes];
  std::strcpy(copy, name);
  // The table still owns the data; the pointer lasts until the asset is unloaded, replaced in
  // place or freed with the table.
  return data_[FindOrLoad(copy)];
}

size_t AssetTable::GetSize(const char* name) {
  if (std::strlen(name) >= size_t(kRequestBytes)) FailDamaged(name, "name too long for the asset table");
  char copy[kRequestBytes];
  std::strcpy(copy, name);
  return sizes_[FindOrLoad(copy)];
}

int AssetTable::FindOrLoad(const char* name) {
  int slot = Find(name);
  if (slot >= 0) return slot;
  // A missing file leaves count_ unchanged, so the second Find fails and the S3T fallback gets its
  // turn.
  Load(name);
  slot = Find(name);
  if (slot >= 0) return slot;
  std::string upper = Folded(name);
  if (HasExtension(upper.c_str(), ".TGA")) {
    // A request for "logo.tga" falls back to "LOGO.S3T". Load enters that picture under its .TGA
    // name as well, which is why searching for the original name then succeeds.
    std::string s3t = upper.substr(0, upper.size() - kExtensionChars) + ".S3T";
    Load(s3t.c_str());
    slot = Find(name);
  }
  if (slot < 0) {
    std::printf("'%s'file not included exit\n", upper.c_str());
    std::exit(-1);
  }
  return slot;
}

void AssetTable::Load(const char* name) {
  const bool s3t = HasExtension(name, ".S3T");
  if (std::strlen(name) >= size_t(kNameBytes)) FailDamaged(name, "name longer than 47 characters");
  // An S3T picture takes two slots, so it is refused when only one is left.
  if (count_ + (s3t ? 2 : 1) > kSlots) FailDamaged(name, "the asset table is full");
  const int n = count_;
  // Written before the read is known to work. If the file is missing, the slot stays outside
  // count_ and the next load overwrites it.
  std::strcpy(names_[n], name);
  uint8_t* bytes = nullptr;
  size_t size = 0;
  std::string why;
  ArchiveReadStatus status = archive_->ReadChecked(name, &bytes, &size, &why);
  if (status == ArchiveReadStatus::kMissing) return;
  if (status == ArchiveReadStatus::kDamaged) FailDamaged(name, why.c_str());

  if (s3t) {
    Bitmap* bitmap = DecodeS3t(bytes, size, &why);
    std::free(bytes);
    if (!bitmap) FailDamaged(name, why.c_str());
    data_[n] = data_[n + 1] = bitmap;
    sizes_[n] = sizes_[n + 1] = BitmapBytes(bitmap);
    // The name is copied before its extension changes: "logo.s3t" ends up as "logo.TGA" in slot n
    // and "logo.s3t" in slot n + 1. The memcpy moves four characters only and keeps the existing
    // ending zero.
    std::strcpy(names_[n + 1], names_[n]);
    std::memcpy(names_[n] + std::strlen(names_[n]) - kExtensionChars, ".TGA", kExtensionChars);
    count_ += 2;
    return;
  }
  data_[n] = bytes;
  sizes_[n] = size;
  // Must come before decoding: the decode methods look the name up through FindOrLoad, and an
  // uncounted slot would make them load the same file again without end.
  count_ += 1;
  // The name alone decides, not the content: "photo.jpeg" does not end in ".JPG" and stays as raw
  // bytes.
  if (HasExtension(name, ".TGA")) {
    DecodeTgaInPlace(name);
  } else if (HasExtension(name, ".JPG")) {
    DecodeJpegInPlace(name);
  }
}

void AssetTable::Put(const char* name, void* ptr, size_t size) {
  if (std::strlen(name) >= size_t(kRequestBytes)) FailDamaged(name, "name too long for the asset table");
  std::string upper = Folded(name);
  int slot = Find(upper.c_str());
  if (slot >= 0) {
    // Only the matched slot changes. Replacing the .TGA name of an S3T pair leaves its .S3T name
    // on the old bitmap.
    data_[slot] = ptr;  // the old pointer stays valid for whoever holds it
    sizes_[slot] = size;
    return;
  }
  if (upper.size() >= size_t(kNameBytes)) FailDamaged(name, "name longer than 47 characters");
  if (count_ >= kSlots) FailDamaged(name, "the asset table is full");
  // Stored in upper case, while Load stores names as given; Find ignores case, so both kinds
  // match.
  std::strcpy(names_[count_], upper.c_str());
  data_[count_] = ptr;
  sizes_[count_] = size;
  ++count_;
}

void AssetTable::Unload(const char* name) {
  if (std::strlen(name) >= size_t(kRequestBytes)) FailDamaged(name, "name too long for the asset table");
  char copy[kRequestBytes];
  std::strcpy(copy, name);
  // A name not in the table is loaded first and then released, so a missing file ends the process
  // here too.
  void* data = data_[FindOrLoad(copy)];
  // Every slot sharing the data (both names of an S3T pair) is retired with it, so no
  // slot is left pointing at released memory.
  for (int k = 0; k < count_; ++k) {
    if (data_[k] != data) continue;
    // With the name gone, a later request loads the asset into a fresh slot. Each round of loading
    // and unloading therefore uses up one slot, or two for an S3T pair.
    std::strcpy(names_[k], kUnloadedName);
    data_[k] = nullptr;
    sizes_[k] = 0;
  }
  std::free(data);
}

void AssetTable::UnpackInPlace(const char* name) {
  int slot = FindOrLoad(name);
  std::string why;
  size_t size = 0;
  // Call this once per asset: a second call would read the unpacked bytes as a packed stream.
  uint8_t* unpacked = UnpackEntry(static_cast<const uint8_t*>(data_[slot]), sizes_[slot], &size, &why);
  if (!unpacked) FailDamaged(name, why.c_str());
  std::free(data_[slot]);
  data_[slot] = unpacked;
  sizes_[slot] = size;
}

void AssetTable::DecodeTgaInPlace(const char* name) {
  int slot = FindOrLoad(name);
  std::string why;
  Bitmap* bitmap = DecodeTga(static_cast<const uint8_t*>(data_[slot]), sizes_[slot], &why);
  if (!bitmap) FailDamaged(name, why.c_str());
  // The file bytes are the decoder's input, so they are freed only after it has finished. From
  // here GetSize reports the decoded bitmap's size, not the file's.
  std::free(data_[slot]);
  data_[slot] = bitmap;
  sizes_[slot] = BitmapBytes(bitmap);
}

void AssetTable::DecodeJpegInPlace(const char* name) {
  // Load has already counted the slot, so this finds the raw bytes without another read.
  int slot = FindOrLoad(name);
  std::string why;
  Bitmap* bitmap = DecodeJpeg(static_cast<const uint8_t*>(data_[slot]), sizes_[slot], &why);
  if (!bitmap) FailDamaged(name, why.c_str());
  std::free(data_[slot]);
  data_[slot] = bitmap;
  sizes_[slot] = BitmapBytes(bitmap);
}

// Asks the archive's record table only: nothing is loaded, and an asset that exists just as a
// loose file gives 0.
uint32_t AssetTable::ArchiveEntrySize(const char* name) const { return archive_->EntrySize(name); }
