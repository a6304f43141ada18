// Fuzzing entries for every reader of outside data: the archive, the packed-entry
// decompressor, the TGA, S3T and JPEG decoders, the clip reader and the mesh record
// check. Each takes arbitrary bytes, runs them through the checked (non-exiting)
// reader and aborts when a result breaks the reader's contract (an accepted picture
// of the wrong size, an error that is not one line, two unpackers that disagree).
// Out-of-bounds accesses and undefined behaviour are left to the sanitizers.
//
// The same entries serve the libFuzzer programs (fuzz/entry.cpp) and the regression
// test that replays fuzz/regressions/<target>/*.
#pragma once
#include <cstddef>
#include <cstdint>

// libFuzzer convention: 0 keeps the input, -1 asks the fuzzer not to add it to the
// corpus (inputs outside what the entry exercises, such as huge declared sizes).
using FuzzEntry = int (*)(const uint8_t* data, size_t size);

int FuzzArchive(const uint8_t* data, size_t size);
int FuzzUnpack(const uint8_t* data, size_t size);
int FuzzTga(const uint8_t* data, size_t size);
int FuzzS3t(const uint8_t* data, size_t size);
int FuzzJpeg(const uint8_t* data, size_t size);
int FuzzClip(const uint8_t* data, size_t size);
int FuzzMesh(const uint8_t* data, size_t size);
// The command-line tools' own paths (fuzz/tool_targets.cpp): stash on a damaged
// archive, stream or picture; fatclip on a damaged clip or picture; quorvelle-render's
// argument handling on a damaged command line (arguments separated by zero bytes).
int FuzzStashTool(const uint8_t* data, size_t size);
int FuzzFatclipTool(const uint8_t* data, size_t size);
int FuzzRenderArguments(const uint8_t* data, size_t size);

struct FuzzTarget {
  const char* name;  // "archive", "unpack", "tga", "s3t", "jpeg", "clip", "mesh",
                     // "stash", "fatclip", "render-args"
  FuzzEntry entry;
};
extern const FuzzTarget kFuzzTargets[];
extern const size_t kFuzzTargetCount;
// The target of that name, or nullptr.
const FuzzTarget* FindFuzzTarget(const char* name);

// Largest unpacked size the unpack and archive entries let through. The format allows
// 1 GiB from a few bytes (long runs); that is legal, only slow to fuzz.
constexpr size_t kFuzzMaxUnpacked = size_t(1) << 24;
