// fuzz-seeds: writes the seed corpus of one fuzzing target into a directory.
// Usage: fuzz-seeds TARGET DIR
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "fuzz/seeds.h"
#include "fuzz/targets.h"

// Checks the target name against the fuzz target table, then writes each seed that MakeFuzzSeeds
// returns to its own file in the given directory, stopping at the first failure.
int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) == "--help") {
    std::fprintf(argc == 2 ? stdout : stderr, "usage: fuzz-seeds TARGET DIR\ntargets:");
    for (size_t k = 0; k < kFuzzTargetCount; ++k) std::fprintf(argc == 2 ? stdout : stderr, " %s", kFuzzTargets[k].name);
    std::fprintf(argc == 2 ? stdout : stderr, "\n");
    return argc == 2 ? 0 : 2;
  }
  if (!FindFuzzTarget(argv[1])) {
    std::fprintf(stderr, "fuzz-seeds: unknown target '%s'\n", argv[1]);
    return 2;
  }
  // The result is ignored so that an existing directory is accepted; an unusable one shows up at
  // fopen.
  mkdir(argv[2], 0777);
  for (const FuzzSeed& seed : MakeFuzzSeeds(argv[1])) {
    const std::string path = std::string(argv[2]) + "/" + seed.name;
    FILE* f = std::fopen(path.c_str(), "wb");
    // fclose is checked too, since buffered data may fail to reach the disk only then.
    if (!f || std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), f) != seed.bytes.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "fuzz-seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
