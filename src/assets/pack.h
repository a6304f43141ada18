// Packer and archive writer: the inverse of the readers. PackEntry produces a packed
// stream (layout in unpack.h) and WriteArchive a "stash.pak"-style archive (layout in
// archive.h). The show only reads; the stash tool and the default-show builder write.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class PackFilter { kNone, kStride1, kStride3 };

// Packs data with one given filter. Always succeeds for size <= kPackSizeMask.
std::vector<uint8_t> PackStream(const uint8_t* data, size_t size, PackFilter filter);

// Packs data with no filter, the stride-1 and the stride-3 filter and returns the
// smallest stream. Packing "helped" when the result is shorter than size; see
// PackHelps. Returns an empty vector when size exceeds kPackSizeMask.
std::vector<uint8_t> PackEntry(const uint8_t* data, size_t size);
inline bool PackHelps(const std::vector<uint8_t>& packed, size_t plainSize) {
  return !packed.empty() && packed.size() < plainSize;
}

struct ArchiveInput {
  std::string name;            // at most 19 characters, stored as given
  std::vector<uint8_t> bytes;  // the asset's plain bytes
  bool tryPacking = true;      // pack when that makes the entry smaller
};

// Called after each entry is prepared: its index, stored size and whether it is packed.
using ArchiveProgress = std::function<void(size_t index, size_t storedSize, bool packed)>;

// Writes an archive serving every input: N = K + 1 records (the last one a blank
// terminator record), the entries' data after the table. Fails (false, *error set
// to a one-line reason) for more than 99 entries, a name that is empty or longer than
// 19 characters, data too large for 32-bit offsets, or a write error. error may be null.
bool WriteArchive(const char* path, const std::vector<ArchiveInput>& entries, std::string* error,
                  const ArchiveProgress& progress = nullptr);

// The same archive as bytes in memory.
bool BuildArchive(const std::vector<ArchiveInput>& entries, std::vector<uint8_t>* out,
                  std::string* error, const ArchiveProgress& progress = nullptr);
