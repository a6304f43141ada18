// The default show's archive as the show benchmarks see it: every searchable
// entry's stored bytes, read once (empty when the build has not generated the
// show); and the clock their side-by-side timings use.
#pragma once
#include <time.h>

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

// Seconds of this thread's CPU time that work takes. The show benchmarks time
// their decoders and the yardsticks by turns in one loop with this clock, so
// other jobs on the machine do not count against either side.
template <typename Work>
double CpuSecondsOf(Work&& work) {
  timespec start, end;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  work();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  return double(end.tv_sec - start.tv_sec) + 1e-9 * double(end.tv_nsec - start.tv_nsec);
}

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
