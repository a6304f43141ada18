// libFuzzer entry: one program per target, picked at build time by QUORVELLE_FUZZ_ENTRY.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return QUORVELLE_FUZZ_ENTRY(data, size);
}
