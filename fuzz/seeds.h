// Seed inputs for the fuzzing entries, made by our own writers (packer, archive
// writer, picture and clip encoders, mesh generators), so no binary corpus is kept.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FuzzSeed {
  std::string name;  // file name inside the target's corpus directory
  std::vector<uint8_t> bytes;
};

// Seeds for the target of that name (see targets.h); empty for an unknown name.
std::vector<FuzzSeed> MakeFuzzSeeds(const std::string& target);
