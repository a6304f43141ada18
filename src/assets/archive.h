// Archive reader: named entries in one file ("stash.pak"), read by name; a name the
// archive lacks is read from a loose file of that name.
//
// File layout (little-endian 32-bit integers):
//   0        u32          record count N (the final record included)
//   4        32 * N       ArchiveEntry records
//   any      any          entry data, found through each record's offset and size
// ArchiveEntry: 0 flags (any of the top four bits set: packed, see unpack.h),
//   4 offset (absolute), 8 size (stored bytes), 12 name[20] (zero-ended, <= 19 chars).
// Only the first N - 1 records are searchable; the last one never matches.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct ArchiveEntry {
  uint32_t flags;
  uint32_t offset;
  uint32_t size;
  char name[20];
};
static_assert(sizeof(ArchiveEntry) == 32, "archive records are 32 bytes");

constexpr uint32_t kArchivePackedFlags = 0xF0000000u;  // any of the top four bits
constexpr int kArchiveMaxRecords = 100;
constexpr int kArchiveNameBytes = 20;

// Upper-case folding of the ASCII letters a-z only.
inline char AssetFoldUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
// True when a and b (a limited to aLimit bytes) are equal after folding.
bool AssetNamesMatch(const char* a, size_t aLimit, const char* b);

enum class ArchiveReadStatus { kOk, kMissing, kDamaged };

class Archive {
 public:
  Archive() = default;
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // 0 on success; -1 when the file cannot be opened (every name then comes from
  // loose files); -2 when the file is damaged (more than kArchiveMaxRecords records,
  // a table shorter than declared): LastError() names the archive and the fault.
  int Open(const char* path);
  void Close();

  // First searchable record whose name matches, or nullptr.
  const ArchiveEntry* FindEntry(const char* name) const;
  // Size field of the record FindEntry finds; 0 for a name the archive lacks.
  uint32_t EntrySize(const char* name) const;

  // Checked read: on kOk *data is a malloc'd buffer of *size bytes (unpacked when the
  // entry is packed) and "Loading [NAME]" has been printed for an archive entry. On
  // kMissing neither the archive nor the disk has the name. On kDamaged *error holds a
  // one-line reason (entry past the end of the file, short read, malformed packed
  // stream); the caller names the asset. error may be null.
  ArchiveReadStatus ReadChecked(const char* name, uint8_t** data, size_t* size,
                                std::string* error);
  // Searchable record k's bytes as stored (still packed when the record says so), for
  // tools and measurements that look at the packed streams themselves. False and a
  // one-line reason on a record past the end of the file or a short read.
  bool ReadStored(int k, std::vector<uint8_t>* bytes, std::string* error);
  // Newly allocated bytes, or nullptr when the name is missing or damaged (a damaged
  // entry's reason is kept in LastError()). size may be null.
  void* Read(const char* name, size_t* size = nullptr);

  int SearchableCount() const { return searchable_; }
  // Searchable record k (0 <= k < SearchableCount()), for listing tools.
  const ArchiveEntry* Record(int k) const { return records_[k]; }
  const std::string& LastError() const { return lastError_; }

 private:
  // Reads entry e's stored bytes into buffer (e->size bytes). False and a reason on failure.
  bool ReadRecordBytes(const ArchiveEntry* e, uint8_t* buffer, std::string* error);

  FILE* file_ = nullptr;
  ArchiveEntry* records_[kArchiveMaxRecords] = {};
  int searchable_ = 0;
  uint64_t fileSize_ = 0;
  std::string path_;
  std::string lastError_;
};
