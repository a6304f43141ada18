// The default show's archive as the show benchmarks see it: every searchable
// entry's stored bytes, read once. Empty when the build has not generated the show.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "assets/archive.h"

namespace bench {

struct StoredEntry {
  std::string name;
  bool packed;
  std::vector<uint8_t> stored;
};

inline const std::vector<StoredEntry>& ShowEntries() {
  static const std::vector<StoredEntry> entries = [] {
    std::vector<StoredEntry> list;
    Archive archive;
    if (archive.Open(QUORVELLE_SHOW_DIR "/stash.pak") != 0) return list;
    for (int k = 0; k < archive.SearchableCount(); ++k) {
      const ArchiveEntry* record = archive.Record(k);
      StoredEntry e{std::string(record->name, strnlen(record->name, sizeof record->name)),
                    (record->flags & kArchivePackedFlags) != 0, {}};
      if (!archive.ReadStored(k, &e.stored, nullptr)) return std::vector<StoredEntry>();
      list.push_back(std::move(e));
    }
    return list;
  }();
  return entries;
}

}  // namespace bench
