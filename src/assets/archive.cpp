// Archive reader: the record table read once, entries by name, loose-file fallback.
#include "assets/archive.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/unpack.h"

// Serves named entries from one archive file: Open copies the record table into records_ and
// leaves file_ open, and later reads seek to each entry's bytes on demand. ReadChecked does the
// main work, going from FindEntry through a bounds check and ReadRecordBytes to UnpackEntry for
// packed entries, or to loose files when no record matches. Read wraps it and keeps a damage
// reason in lastError_. Lookups depend on searchable_, which is zero until Open succeeds and again
// after Close, so in those states ReadChecked and Read use loose files alone.
bool AssetNamesMatch(const char* a, size_t aLimit, const char* b) {
  size_t k = 0;
  for (; k < aLimit && a[k]; ++k)
    if (AssetFoldUpper(a[k]) != AssetFoldUpper(b[k])) return false;  // also stops at b's end
  // The stored name has ended here, by a zero or by its limit, so the asked name must end too:
  // "AB" does not match "ABC".
  return b[k] == 0;
}

namespace {

uint32_t Le32(const uint8_t* p) {
  // Built byte by byte, so neither the host's byte order nor the pointer's alignment matters: 64
  // 00 00 00 (hex) gives 100.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Why a read came back short: the file system's error (a failing disk), or
// `shortWhat` when the file simply ends there.
std::string ShortRead(FILE* f, const std::string& shortWhat) {
  if (std::ferror(f)) return "cannot read: " + std::string(std::strerror(errno));
  return shortWhat;
}

// Reads a whole loose file; kMissing when it cannot be opened.
ArchiveReadStatus ReadLooseFile(const std::string& path, uint8_t** data, size_t* size,
                                std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return ArchiveReadStatus::kMissing;
  // Closes the file as well, so each failure after the open goes through here.
  auto damaged = [&](const char* why) {
    if (error) *error = why;
    std::fclose(f);
    return ArchiveReadStatus::kDamaged;
  };
  if (std::fseek(f, 0, SEEK_END) != 0) return damaged("cannot seek in the loose file");
  long length = std::ftell(f);
  if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) return damaged("cannot seek in the loose file");
  // The extra byte keeps the request above zero: malloc(0) may return null, which would make an
  // empty file look like lack of memory. It is not counted in *size and is not set.
  auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(length) + 1));
  if (!buffer) return damaged("out of memory for the loose file");
  if (std::fread(buffer, 1, size_t(length), f) != size_t(length)) {
    std::free(buffer);
    // Worked out while the file is still open, because damaged() closes it and ferror needs the
    // stream.
    const std::string why = ShortRead(f, "short read from the loose file");
    return damaged(why.c_str());
  }
  std::fclose(f);
  *data = buffer;
  *size = size_t(length);
  return ArchiveReadStatus::kOk;
}

}  // namespace

Archive::~Archive() {
  // Close leaves the records allocated, so they are freed separately here and at the start of
  // Open.
  Close();
  for (ArchiveEntry*& r : records_) {
    std::free(r);
    r = nullptr;
  }
}

int Archive::Open(const char* path) {
  Close();
  // An Archive may be opened again; the earlier table is released first. Unused slots are null,
  // which free ignores.
  for (ArchiveEntry*& r : records_) {
    std::free(r);
    r = nullptr;
  }
  searchable_ = 0;
  path_ = path;
  lastError_.clear();
  file_ = std::fopen(path, "rb");
  if (!file_) return -1;
  // Records read before the fault stay in records_, but searchable_ is still zero, so no lookup
  // reaches them; the next Open or the destructor frees them.
  auto damaged = [&](const std::string& why) {
    lastError_ = path_ + ": " + why;
    Close();
    return -2;
  };
  if (std::fseek(file_, 0, SEEK_END) != 0) return damaged("cannot seek");
  long length = std::ftell(file_);
  if (length < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return damaged("cannot seek");
  fileSize_ = uint64_t(length);
  uint8_t word[4];
  if (std::fread(word, 1, 4, file_) != 4) return damaged(ShortRead(file_, "shorter than its record count"));
  const uint32_t records = Le32(word);
  // Must come before the loop, since records_ has exactly kArchiveMaxRecords slots.
  if (records > uint32_t(kArchiveMaxRecords))
    return damaged("declares " + std::to_string(records) + " records, more than " +
                   std::to_string(kArchiveMaxRecords));
  for (uint32_t k = 0; k < records; ++k) {
    uint8_t raw[sizeof(ArchiveEntry)];
    if (std::fread(raw, 1, sizeof raw, file_) != sizeof raw)
      return damaged(ShortRead(file_, "shorter than its record table"));
    auto* entry = static_cast<ArchiveEntry*>(std::malloc(sizeof(ArchiveEntry)));
    if (!entry) return damaged("out of memory for the record table");
    entry->flags = Le32(raw);
    entry->offset = Le32(raw + 4);
    entry->size = Le32(raw + 8);
    // Copied as raw bytes: a name that fills all 20 has no ending zero, so later uses must pass
    // the field's size as a limit.
    std::memcpy(entry->name, raw + 12, sizeof entry->name);
    records_[k] = entry;
  }
  // Set only once the whole table has been read. Five records give 4 searchable ones; one record
  // or none gives 0.
  searchable_ = records > 0 ? int(records) - 1 : 0;  // the last record is never searched
  return 0;
}

void Archive::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  searchable_ = 0;
}

const ArchiveEntry* Archive::FindEntry(const char* name) const {
  // With duplicate names the lowest index wins and hides the later ones.
  for (int k = 0; k < searchable_; ++k)
    if (AssetNamesMatch(records_[k]->name, sizeof records_[k]->name, name)) return records_[k];
  return nullptr;
}

uint32_t Archive::EntrySize(const char* name) const {
  const ArchiveEntry* e = FindEntry(name);
  // This is the stored size, so for a packed entry it is not the size ReadChecked returns. Zero
  // can also mean an entry that is present but empty.
  return e ? e->size : 0;
}

ArchiveReadStatus Archive::ReadChecked(const char* name, uint8_t** data, size_t* size,
                                       std::string* error) {
  *data = nullptr;
  *size = 0;
  const ArchiveEntry* e = FindEntry(name);
  if (!e) {
    // Loose file: the name as given first, then folded to lower and to upper case, for
    // file systems that tell case apart (archive lookups ignore it).
    std::string asked = name, lower = name, upper = name;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    for (char& c : upper) c = AssetFoldUpper(c);
    // "Logo.tga" is tried as "Logo.tga", "logo.tga" and "LOGO.TGA". Folding covers the whole
    // string, folders included. Only a missing file moves on to the next spelling; a damaged one
    // ends the search.
    for (const std::string* candidate : {&asked, &lower, &upper}) {
      ArchiveReadStatus s = ReadLooseFile(*candidate, data, size, error);
      if (s != ArchiveReadStatus::kMissing) return s;
    }
    return ArchiveReadStatus::kMissing;
  }
  auto damaged = [&](const std::string& why) {
    if (error) *error = why;
    return ArchiveReadStatus::kDamaged;
  };
  // Added in 64 bits because a 32-bit sum could wrap: offset 0xFFFFFFF0 plus size 0x20 would
  // become 0x10 and pass. Checking before malloc also avoids allocating for a size the file cannot
  // hold.
  if (uint64_t(e->offset) + e->size > fileSize_)
    return damaged("entry reaches past the end of " + path_);
  auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(e->size) + 1));
  if (!buffer) return damaged("out of memory for the entry");
  char upper[kArchiveNameBytes + 1];
  // The name may lack an ending zero, hence the bounded length and the one extra byte in upper.
  size_t n = strnlen(e->name, sizeof e->name);
  for (size_t k = 0; k < n; ++k) upper[k] = AssetFoldUpper(e->name[k]);
  upper[n] = 0;
  std::printf("Loading [%s]\n", upper);
  if (!ReadRecordBytes(e, buffer, error)) {
    std::free(buffer);
    return ArchiveReadStatus::kDamaged;
  }
  if (e->flags & kArchivePackedFlags) {
    std::string why;
    size_t unpackedSize = 0;
    // Unpacking yields a separate buffer, so the stored bytes are freed whether it succeeds or
    // not.
    uint8_t* unpacked = UnpackEntry(buffer, e->size, &unpackedSize, &why);
    std::free(buffer);
    if (!unpacked) return damaged(why);
    *data = unpacked;
    *size = unpackedSize;
    return ArchiveReadStatus::kOk;
  }
  *data = buffer;
  *size = e->size;
  return ArchiveReadStatus::kOk;
}

bool Archive::ReadRecordBytes(const ArchiveEntry* e, uint8_t* buffer, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // Repeated here because ReadStored comes straight to this method without ReadChecked's test.
  if (uint64_t(e->offset) + e->size > fileSize_) return fail("entry reaches past the end of " + path_);
  if (std::fseek(file_, long(e->offset), SEEK_SET) != 0) return fail("cannot seek in " + path_);
  if (std::fread(buffer, 1, e->size, file_) != e->size) {
    // The reason is taken before clearerr, which would wipe the error flag ShortRead looks at.
    const std::string why = ShortRead(file_, "short read");
    std::clearerr(file_);  // a later entry may still read
    return fail(path_ + ": " + why);
  }
  return true;
}

bool Archive::ReadStored(int k, std::vector<uint8_t>* bytes, std::string* error) {
  // k is not checked: it must be at least 0 and below SearchableCount(). On failure the vector
  // keeps its new length, so only the return value tells whether its bytes are valid.
  const ArchiveEntry* e = records_[k];
  bytes->resize(e->size);
  return ReadRecordBytes(e, bytes->data(), error);
}

void* Archive::Read(const char* name, size_t* size) {
  uint8_t* data = nullptr;
  size_t n = 0;
  std::string why;
  ArchiveReadStatus s = ReadChecked(name, &data, &n, &why);
  // A missing name returns null too but leaves lastError_ as it was, so older text there may
  // belong to another asset. The caller frees the returned buffer.
  if (s == ArchiveReadStatus::kDamaged) lastError_ = std::string(name) + ": " + why;
  if (size) *size = n;
  return data;
}
