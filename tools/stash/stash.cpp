// stash: list, extract and create archives, pack and unpack single streams, and
// decode pictures to TGA, with the same readers and writers the show uses.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/archive.h"
#include "assets/image_codecs.h"
#include "assets/pack.h"
#include "assets/unpack.h"
#include "tools/stash/stash.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Characters that would lead an entry's name out of the extraction folder.
#ifdef _WIN32
constexpr const char* kPathCharacters = "/\\:";
#else
constexpr const char* kPathCharacters = "/";
#endif

const char kUsage[] =
    "Usage: stash COMMAND ...\n"
    "\n"
    "  stash list ARCHIVE                 one line per entry: name, stored size, packed or plain\n"
    "  stash extract ARCHIVE NAME OUT     write one entry's (unpacked) bytes to OUT\n"
    "  stash extract ARCHIVE --all DIR    write every entry into DIR under its name\n"
    "  stash create [--plain] ARCHIVE FILE...\n"
    "                                     archive the files under their base names, each packed\n"
    "                                     where that makes it smaller (--plain: store all plain)\n"
    "  stash pack IN OUT                  pack one file into a packed stream\n"
    "  stash unpack IN OUT                unpack one packed stream\n"
    "  stash decode PICTURE OUT.tga       decode a .jpg, .tga or .s3t picture into a 24-bit TGA\n"
    "  stash --help                       show this text\n";

// Prints to stderr and returns 1, so a caller can use the result both as its exit code and, in
// ExtractAll, as one more failure to add up.
int Error(const std::string& line) {
  std::fprintf(stderr, "stash: %s\n", line.c_str());
  return 1;
}

// Replaces the contents of *out with the whole file. On failure *error names the path and *out may
// hold part of the data, so callers must not use it.
bool ReadFile(const std::string& path, Bytes* out, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  out->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  // fread returns 0 both at end of file and on an error. Only ferror tells them apart, and it has
  // to be asked before the stream is closed.
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) *error = path + ": read error";
  return ok;
}

// Creates the file or truncates an existing one. Callers get their data ready first, so a failed
// read or decode leaves an existing output file untouched.
bool WriteFile(const std::string& path, const uint8_t* data, size_t size, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  // An empty entry has no bytes to hand over (its data pointer may be null).
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // Buffered bytes may reach the disk only in fclose, so a full disk can show up here first. The
  // call stands left of && so that the file is closed even when the write has already failed.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) *error = path + ": write error";
  return ok;
}

// A name that fills the whole field has no terminator, so the search for its end stops at the
// field's size.
std::string EntryName(const ArchiveEntry* e) { return std::string(e->name, strnlen(e->name, sizeof e->name)); }

// Returns 0 when the archive is open, or 1 once the message has been printed, so callers just
// return 1 themselves. Result -1 is explained by errno, which must be read before another call
// changes it; -2 is explained by the archive's own text.
int OpenArchive(Archive* a, const char* path) {
  int rc = a->Open(path);
  if (rc == -1) return Error(std::string(path) + ": " + std::strerror(errno));
  if (rc == -2) return Error(a->LastError());
  return 0;
}

int List(const char* path) {
  Archive a;
  if (OpenArchive(&a, path)) return 1;
  for (int k = 0; k < a.SearchableCount(); ++k) {
    const ArchiveEntry* e = a.Record(k);
    std::printf("%-19s %10u %s\n", EntryName(e).c_str(), e->size,
                (e->flags & kArchivePackedFlags) ? "packed" : "plain");
  }
  return 0;
}

// Reads one archive entry (never a loose file); "Loading [NAME]" goes to stdout.
bool ReadEntry(Archive& a, const char* archivePath, const std::string& name, Bytes* out, std::string* error) {
  // Looking the name up first gives a missing entry its own message and ends here, before
  // ReadChecked is asked for it.
  if (!a.FindEntry(name.c_str())) {
    *error = std::string(archivePath) + ": no entry named " + name;
    return false;
  }
  uint8_t* data = nullptr;
  size_t size = 0;
  std::string why;
  if (a.ReadChecked(name.c_str(), &data, &size, &why) != ArchiveReadStatus::kOk) {
    *error = std::string(archivePath) + ": " + name + ": " + why;
    return false;
  }
  out->assign(data, data + size);
  // The buffer from ReadChecked belongs to the caller and is released with free, so the bytes are
  // copied into *out first.
  std::free(data);
  return true;
}

int Extract(const char* path, const char* name, const char* outPath) {
  Archive a;
  if (OpenArchive(&a, path)) return 1;
  Bytes bytes;
  std::string error;
  if (!ReadEntry(a, path, name, &bytes, &error) || !WriteFile(outPath, bytes.data(), bytes.size(), &error))
    return Error(error);
  return 0;
}

// Carries on past a bad entry so that one failure doesn't cost the rest. The exit code is 1 if at
// least one entry failed.
int ExtractAll(const char* path, const char* dir) {
  Archive a;
  if (OpenArchive(&a, path)) return 1;
  std::error_code code;
  // A folder that already exists is not an error, but a missing parent is, since only the last
  // level is created.
  std::filesystem::create_directory(dir, code);
  if (code) return Error(std::string(dir) + ": " + code.message());
  int failures = 0;
  for (int k = 0; k < a.SearchableCount(); ++k) {
    std::string name = EntryName(a.Record(k));
    std::string error;
    if (name.empty() || name == "." || name == ".." || name.find_first_of(kPathCharacters) != std::string::npos) {
      failures += Error(std::string(path) + ": entry " + std::to_string(k) + " has a name unfit for a file: '" + name + "'");
      continue;
    }
    // Reading goes by name, so a later duplicate would fetch the bytes of the record FindEntry
    // returns and write the same file again. Comparing record pointers catches this; the skip is
    // reported but not counted as a failure.
    if (a.FindEntry(name.c_str()) != a.Record(k)) {
      std::fprintf(stderr, "stash: %s: skipping entry %d, '%s': an earlier entry has the same name\n", path, k,
                   name.c_str());
      continue;
    }
    Bytes bytes;
    if (!ReadEntry(a, path, name, &bytes, &error) ||
        !WriteFile(std::string(dir) + "/" + name, bytes.data(), bytes.size(), &error))
      failures += Error(error);
  }
  return failures ? 1 : 0;
}

// Loads every input into memory before WriteArchive runs, so an unreadable file or unfit name
// stops the command before the archive is touched.
int Create(const char* path, bool plain, char** files, int count) {
  std::vector<ArchiveInput> inputs;
  for (int k = 0; k < count; ++k) {
    ArchiveInput in;
    std::string error;
    if (!ReadFile(files[k], &in.bytes, &error)) return Error(error);
    std::string full = files[k];
    // Keeps what follows the last slash: "art/ui/logo.tga" is stored as "logo.tga", and a path
    // ending in a slash gives an empty name, refused below.
    size_t slash = full.find_last_of('/');
    in.name = slash == std::string::npos ? full : full.substr(slash + 1);
    if (in.name.empty() || in.name.size() > 19) return Error(full + ": base name must have 1 to 19 characters");
    in.tryPacking = !plain;
    inputs.push_back(std::move(in));
  }
  // k counts from 0, so the first of three files prints as [1/3]. The lambda refers to inputs,
  // which must stay unchanged while WriteArchive runs.
  auto progress = [&](size_t k, size_t stored, bool packed) {
    std::fprintf(stderr, "[%zu/%zu] %s: %zu bytes, stored %zu %s\n", k + 1, inputs.size(),
                 inputs[k].name.c_str(), inputs[k].bytes.size(), stored, packed ? "packed" : "plain");
  };
  std::string error;
  if (!WriteArchive(path, inputs, &error, progress)) return Error(std::string(path) + ": " + error);
  return 0;
}

int PackOrUnpack(bool pack, const char* in, const char* out) {
  Bytes bytes;
  std::string error;
  if (!ReadFile(in, &bytes, &error)) return Error(error);
  if (pack) {
    // A size equal to kPackSizeMask still passes; one byte more is refused before packing starts.
    if (bytes.size() > kPackSizeMask) return Error(std::string(in) + ": too large for a packed stream (1 GB)");
    Bytes packed = PackEntry(bytes.data(), bytes.size());
    if (!WriteFile(out, packed.data(), packed.size(), &error)) return Error(error);
    return 0;
  }
  size_t size = 0;
  // Null means failure, with the reason in error. Otherwise the buffer is ours to free, which
  // happens below whether or not the write succeeds.
  uint8_t* data = UnpackEntry(bytes.data(), bytes.size(), &size, &error);
  if (!data) return Error(std::string(in) + ": " + error);
  bool ok = WriteFile(out, data, size, &error);
  std::free(data);
  return ok ? 0 : Error(error);
}

// Returns the extension with its dot, in lower case: "pics/Logo.JPG" gives ".jpg". A slash after
// the last dot means the dot belongs to a folder, so "v1.2/logo" gives "". Only A to Z are
// changed, whatever the locale.
std::string LowerExtension(const std::string& path) {
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return ext;
}

int Decode(const char* in, const char* out) {
  Bytes bytes;
  std::string error;
  if (!ReadFile(in, &bytes, &error)) return Error(error);
  // The decoder is chosen by the file's extension alone; its contents are not examined to find the
  // type.
  std::string ext = LowerExtension(in);
  Bitmap* bitmap = nullptr;
  if (ext == ".jpg" || ext == ".jpeg") bitmap = DecodeJpeg(bytes.data(), bytes.size(), &error);
  else if (ext == ".tga") bitmap = DecodeTga(bytes.data(), bytes.size(), &error);
  else if (ext == ".s3t") bitmap = DecodeS3t(bytes.data(), bytes.size(), &error);
  else return Error(std::string(in) + ": unknown picture type (expected .jpg, .tga or .s3t)");
  if (!bitmap) return Error(std::string(in) + ": " + error);
  Bytes tga = EncodeTga(bitmap->Pixels(), bitmap->width, bitmap->height);
  // EncodeTga has returned its own bytes by now, so the bitmap can go before the result is
  // checked, and no later return has to free it.
  BitmapFree(bitmap);
  if (tga.empty()) return Error(std::string(in) + ": picture too large for TGA");
  return WriteFile(out, tga.data(), tga.size(), &error) ? 0 : Error(error);
}

}  // namespace

// Exit codes are 0 for success, 1 for a command that failed and 2 for a command line that fits no
// form. A known command with the wrong number of arguments falls through to the last message.
int StashMain(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string cmd = argv[1];
  if (cmd == "list" && argc == 3) return List(argv[2]);
  // Must come before the general extract form, which has the same argument count and would take
  // "--all" as an entry name.
  if (cmd == "extract" && argc == 5 && !std::strcmp(argv[3], "--all")) return ExtractAll(argv[2], argv[4]);
  if (cmd == "extract" && argc == 5) return Extract(argv[2], argv[3], argv[4]);
  if (cmd == "create") {
    std::vector<char*> rest;
    bool plain = false;
    // --plain may stand anywhere after the command: "create a.bin --plain x y" leaves rest as
    // a.bin, x, y, with the archive first and a file count of 2.
    for (int k = 2; k < argc; ++k) {
      if (!std::strcmp(argv[k], "--plain")) plain = true;
      else rest.push_back(argv[k]);
    }
    if (!rest.empty()) return Create(rest[0], plain, rest.data() + 1, int(rest.size()) - 1);
  }
  if ((cmd == "pack" || cmd == "unpack") && argc == 4) return PackOrUnpack(cmd == "pack", argv[2], argv[3]);
  if (cmd == "decode" && argc == 4) return Decode(argv[2], argv[3]);
  std::fprintf(stderr, "stash: bad command line; see stash --help\n");
  return 2;
}
