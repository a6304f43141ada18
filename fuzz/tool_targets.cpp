// Fuzzing entries for the command-line tools' own paths: stash and fatclip run as
// their users run them, on a damaged file in a scratch folder, and quorvelle-render's
// argument handling on a damaged command line. A reader's fault is found by the
// reader entries; these find what the tools add around them (writing, naming,
// looping over entries). Out-of-bounds accesses and undefined behaviour are left to
// the sanitizers; an exit code outside the tools' own is a broken contract.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/archive.h"
#include "assets/unpack.h"
#include "clip/clip.h"
#include "driver/frame_fit.h"
#include "fuzz/targets.h"
#include "tools/fatclip/fatclip.h"
#include "tools/quorvelle-render/options.h"
#include "tools/stash/stash.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "fuzz: contract broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Largest picture (in pixels) the tool entries decode and write back: a declared
// 16384x16384 picture is legal, only a gigabyte to write per input.
constexpr uint64_t kFuzzMaxToolPixels = uint64_t(1) << 20;

// A scratch folder of this process, emptied before each input.
const fs::path& Scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("quorvelle-fuzz-tools-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator(dir, ignored)) fs::remove_all(e.path(), ignored);
  return dir;
}

void WriteInput(const fs::path& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) Broken("cannot write the input file");
}

// Runs a tool's main with the arguments; its exit code must be one the tool gives.
void Run(int (*tool)(int, char**), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  const int code = tool(int(args.size()), argv.data());
  std::fflush(stdout);
  if (code != 0 && code != 1 && code != 2) Broken("a tool exit code other than 0, 1 or 2");
}

// True when a packed stream at data declares more than the fuzzing limit.
bool DeclaresHugeUnpack(const uint8_t* data, size_t size) {
  return size >= 4 && (Le32(data) & kPackSizeMask) > kFuzzMaxUnpacked;
}

}  // namespace

int FuzzStashTool(const uint8_t* data, size_t size) {
  // As an archive: every record's packed size within the limit (see FuzzArchive).
  if (size >= 4) {
    const uint32_t n = Le32(data);
    for (uint32_t k = 0; k < n && k < uint32_t(kArchiveMaxRecords) && 4 + 32 * (k + 1) <= size; ++k) {
      const uint8_t* r = data + 4 + 32 * k;
      const uint32_t off = Le32(r + 4), len = Le32(r + 8);
      if ((Le32(r) & kArchivePackedFlags) && len >= 4 && uint64_t(off) + 4 <= size &&
          DeclaresHugeUnpack(data + off, size - off))
        return -1;
    }
  }
  if (DeclaresHugeUnpack(data, size)) return -1;
  const fs::path dir = Scratch();
  const std::string pak = dir / "in.pak", all = dir / "all";
  WriteInput(pak, data, size);
  Run(StashMain, {"stash", "list", pak});
  Run(StashMain, {"stash", "extract", pak, "--all", all});
  // Each record by its own name, as a user would after a listing.
  for (uint32_t k = 0; size >= 4 && k < Le32(data) && k < 8 && 4 + 32 * (k + 1) <= size; ++k) {
    char name[kArchiveNameBytes + 1] = {};
    std::memcpy(name, data + 4 + 32 * k + 12, kArchiveNameBytes);
    if (name[0]) Run(StashMain, {"stash", "extract", pak, name, dir / "one.out"});
  }
  Run(StashMain, {"stash", "unpack", pak, dir / "unpacked.out"});
  // As a picture by its extension: the tool decodes and writes a TGA back.
  if (size >= 18 && uint64_t(Le16(data + 12)) * Le16(data + 14) <= kFuzzMaxToolPixels) {
    WriteInput(dir / "in.tga", data, size);
    Run(StashMain, {"stash", "decode", dir / "in.tga", dir / "tga.out.tga"});
  }
  if (size >= 12 && uint64_t(Le32(data + 4)) * Le32(data + 8) <= kFuzzMaxToolPixels) {
    WriteInput(dir / "in.s3t", data, size);
    Run(StashMain, {"stash", "decode", dir / "in.s3t", dir / "s3t.out.tga"});
  }
  // And packed back into an archive of the extracted files: the writer's path.
  std::vector<std::string> create = {"stash", "create", dir / "again.pak"};
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator(all, ignored))
    if (create.size() < 16) create.push_back(e.path());
  if (create.size() > 3) Run(StashMain, create);
  return 0;
}

int FuzzFatclipTool(const uint8_t* data, size_t size) {
  if (size < kClipHeaderBytes || uint64_t(Le32(data)) * Le32(data + 4) > kFuzzMaxToolPixels) return -1;
  const fs::path dir = Scratch();
  const std::string clip = dir / "in.fat";
  WriteInput(clip, data, size);
  Run(FatclipMain, {"fatclip", "info", clip});
  for (const char* frame : {"0", "1", "-1", "2147483647"})
    Run(FatclipMain, {"fatclip", "frame", clip, frame, dir / "frame.tga"});
  // The bytes as a picture to encode (twice: the second frame's path).
  if (size >= 18 && uint64_t(Le16(data + 12)) * Le16(data + 14) <= kFuzzMaxToolPixels) {
    WriteInput(dir / "in.tga", data, size);
    Run(FatclipMain, {"fatclip", "encode", "--quality", "90", dir / "out.fat", dir / "in.tga", dir / "in.tga"});
  }
  return 0;
}

int FuzzRenderArguments(const uint8_t* data, size_t size) {
  // The bytes are the arguments, each ended by a zero byte (the last by the input's end).
  std::vector<std::string> args = {"quorvelle-render"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i]) {
      current += char(data[i]);
    } else {
      args.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) args.push_back(current);
  if (args.size() > 64) return -1;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  RenderOptions options;
  std::string error;
  if (!ParseRenderOptions(int(args.size()), argv.data(), &options, &error)) {
    if (error.empty()) Broken("a refused command line without a reason");
    return 0;
  }
  // An accepted command line gives what the renderer may use as it is.
  if (options.mode == RenderOptions::kNone) Broken("an accepted command line with nothing to do");
  if (options.scale < RenderOptions::kMinScale || options.scale > RenderOptions::kMaxScale)
    Broken("an accepted scale out of range");
  if ((options.width == 0) != (options.height == 0) || options.width < 0 || options.height < 0 ||
      options.width > kMaxFitSide || options.height > kMaxFitSide || (options.width && options.scale != 1))
    Broken("an accepted size out of range or beside a scale");
  if (!(options.at >= 0) || !(options.range.from >= 0) || !(options.range.to >= 0))
    Broken("an accepted time that is negative or not a number");
  if (options.range.rate.num <= 0 || options.range.rate.den <= 0) Broken("an accepted rate that is not positive");
  if (options.mode != RenderOptions::kAt) {
    if (!(options.range.to > options.range.from)) Broken("an accepted range that ends before it starts");
    const int64_t frames = options.range.FrameCount();
    if (frames < 1) Broken("an accepted range without a frame");
    // Every frame's position fits the player's 31-bit music position.
    if (options.range.FrameSample(frames - 1) < 0 || options.range.FrameSample(frames - 1) * 4 > 2147483647)
      Broken("a frame beyond the music's positions");
  }
  return 0;
}
