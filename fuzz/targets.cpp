// Fuzzing entries: see targets.h.
#include "fuzz/targets.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "assets/archive.h"
#include "assets/image_codecs.h"
#include "assets/unpack.h"
#include "clip/clip.h"
#include "common/bitmap.h"
#include "mesh/mesh.h"
#include "mesh/mesh_object.h"
#include "render3d/renderer.h"

namespace {

// Feeds raw input bytes to the archive, unpacker, picture, clip and mesh readers and checks what
// they promise. A refusal must carry a one-line reason, and an accepted result must agree with its
// header and pass the pixel or structure checks. A broken promise ends in abort, which libFuzzer
// records as a crash. FuzzArchive hands the entries it reads to RunByExtension, which leads to the
// same decoders the single-format entries use. Entries return 0 for an input they ran and -1 for
// one that libFuzzer should leave out of its corpus.
[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "fuzz: contract broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// A reader's refusal must come with a reason that fits one line.
void CheckReason(const std::string& reason) {
  if (reason.empty()) Broken("a failure without a reason");
  if (reason.find('\n') != std::string::npos) Broken("a reason of more than one line");
}

// Assembles the value byte by byte, so the pointer needs no alignment and the host's byte order
// does not matter. The casts come before the shifts because a top byte of 128 or more would
// overflow a signed int. Callers must make sure four bytes are there.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void CheckBitmap(const Bitmap* b) {
  if (b->bitsPerPixel != 32 || b->width < 0 || b->height < 0 || b->width > kMaxBitmapSide ||
      b->height > kMaxBitmapSide)
    Broken("a bitmap with a bad header");
  // Touch every pixel so the sanitizers see reads of anything left unwritten.
  uint32_t sum = 0;
  const uint32_t* px = b->Pixels();
  for (size_t i = 0; i < b->PixelCount(); ++i) sum |= px[i];
  // The OR keeps a bit that was set in any pixel, so one test after the loop covers the whole
  // bitmap.
  if (sum >> 24) Broken("a pixel with a nonzero top byte");
}

// Runs a clip through the checked constructor and, when accepted, decodes a few frames.
void RunClip(const uint8_t* data, size_t size) {
  std::string why;
  std::unique_ptr<Clip> clip = Clip::TryCreate(data, size, &why);
  if (!clip) return CheckReason(why);
  size_t total = 0;
  // The frame lengths must sum exactly to dataBytes, and header plus data must fit the input.
  // Extra bytes after the data are allowed.
  for (int f = 0; f < clip->frameCount; ++f) total += clip->FrameBytes(f);
  if (total != clip->dataBytes || kClipHeaderBytes + clip->dataBytes > size)
    Broken("clip frame lengths that do not add up to its data");
  const int last = clip->frameCount - 1;
  // Besides the first and last frame, this asks for two numbers outside the range, which
  // DecodeFrame has to survive. With two frames the calls are 0, 1, -1 and 3, and the pixels are
  // checked as the last call left them.
  for (int n : {0, last, -1, clip->frameCount + 1}) clip->DecodeFrame(n);
  uint32_t top = 0;
  for (size_t i = 0; i < size_t(clip->width) * size_t(clip->height); ++i) top |= clip->pixels[i];
  if (top >> 24) Broken("a clip pixel with a nonzero top byte");
}

// Decodes bytes by the name's extension, as the asset table does.
void RunByExtension(const char* name, const uint8_t* data, size_t size) {
  size_t n = std::strlen(name);
  // Holds the last four characters in upper case, dot included, plus a terminating zero. A shorter
  // name leaves it empty, matches no decoder and returns before the null check on b, which would
  // otherwise demand a reason.
  char ext[5] = {};
  if (n >= 4)
    for (int k = 0; k < 4; ++k) ext[k] = AssetFoldUpper(name[n - 4 + k]);
  std::string why;
  Bitmap* b = nullptr;
  if (!std::strcmp(ext, ".TGA")) b = DecodeTga(data, size, &why);
  else if (!std::strcmp(ext, ".S3T")) b = DecodeS3t(data, size, &why);
  else if (!std::strcmp(ext, ".JPG")) b = DecodeJpeg(data, size, &why);
  else if (!std::strcmp(ext, ".FAT")) return RunClip(data, size);
  else return;
  if (!b) return CheckReason(why);
  CheckBitmap(b);
  BitmapFree(b);
}

// An in-memory file the archive reader opens by path.
struct MemoryFile {
  int fd = -1;
  std::string path;
  MemoryFile() {
    // The descriptor stays open because the path refers to it. Opening that path gives the reader
    // its own file position, starting at 0.
    fd = memfd_create("fuzz-archive", 0);
    if (fd < 0) Broken("memfd_create failed");
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  void Fill(const uint8_t* data, size_t size) {
    // Truncating first removes the tail of a longer earlier input, which would otherwise remain
    // behind a shorter one.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) Broken("cannot fill the memory file");
  }
};

}  // namespace

int FuzzArchive(const uint8_t* data, size_t size) {
  static MemoryFile file;
  // Packed entries may declare up to 1 GiB; keep the fuzzer on inputs it can run fast.
  if (size >= 4) {
    // This scan runs before the archive is opened, so it does its own bounds checks. A 4-byte
    // count is followed by 32-byte records with flags at 0, offset at 4, length at 8 and name at
    // 12; record 1 thus starts at byte 36.
    const uint32_t n = Le32(data);
    for (uint32_t k = 0; k < n && k < uint32_t(kArchiveMaxRecords) && 4 + 32 * (k + 1) <= size; ++k) {
      const uint8_t* r = data + 4 + 32 * k;
      const uint32_t off = Le32(r + 4), len = Le32(r + 8);
      // The offset is widened before adding, since 0xFFFFFFFE + 4 would wrap to 2 in 32 bits and
      // pass the test. A packed entry's first word holds its unpacked size under the mask.
      if ((Le32(r) & kArchivePackedFlags) && len >= 4 && uint64_t(off) + 4 <= size &&
          (Le32(data + off) & kPackSizeMask) > kFuzzMaxUnpacked)
        return -1;
    }
  }
  file.Fill(data, size);
  Archive archive;
  const int opened = archive.Open(file.path.c_str());
  if (opened != 0) {
    // The file is known to exist, so the one failure accepted here is -2, the code for a damaged
    // archive.
    if (opened != -2) Broken("an archive that exists but does not open");
    CheckReason(archive.LastError());
    if (archive.SearchableCount() != 0) Broken("a damaged archive with searchable records");
    return 0;
  }
  for (int k = 0; k < archive.SearchableCount(); ++k) {
    // The k-th record's own name, as a request.
    char name[kArchiveNameBytes + 1] = {};
    // The extra byte in the buffer ends a name that fills its whole field. Reading from the input
    // at index k relies on the archive keeping its searchable records in file order.
    std::memcpy(name, data + 4 + 32 * k + 12, kArchiveNameBytes);
    const ArchiveEntry* e = archive.FindEntry(name);
    if (!e) Broken("a record that its own name does not find");
    uint8_t* bytes = nullptr;
    size_t length = 0;
    std::string why;
    switch (archive.ReadChecked(name, &bytes, &length, &why)) {
      case ArchiveReadStatus::kOk:
        // Only a plain entry can be compared with the record, because a packed one grows to a
        // different length. The bytes belong to this function, which frees them after decoding.
        if (!(e->flags & kArchivePackedFlags) && length != e->size) Broken("a plain entry of the wrong length");
        RunByExtension(name, bytes, length);
        std::free(bytes);
        break;
      case ArchiveReadStatus::kDamaged:
        CheckReason(why);
        if (bytes) Broken("a damaged entry that hands out bytes");
        break;
      case ArchiveReadStatus::kMissing:
        Broken("a record found by name but reported missing");
    }
  }
  return 0;
}

// Runs two independent decoders on the same stream and compares them, so an error in one shows up
// even when nothing crashes. Streams that declare too large an output are turned away first.
int FuzzUnpack(const uint8_t* data, size_t size) {
  if (size >= 4 && (Le32(data) & kPackSizeMask) > kFuzzMaxUnpacked) return -1;
  size_t fastSize = 0, walkSize = 0;
  std::string fastWhy, walkWhy;
  uint8_t* fast = UnpackEntry(data, size, &fastSize, &fastWhy);
  uint8_t* walk = UnpackEntryTreeWalk(data, size, &walkSize, &walkWhy);
  if (!fast) CheckReason(fastWhy);
  if (!walk) CheckReason(walkWhy);
  // The table-driven decoder and the tree walk define the same format.
  if (!fast != !walk) Broken("the two unpackers disagree on whether the stream is valid");
  // Lengths are compared before contents, so memcmp does not run past the shorter buffer.
  if (fast && (fastSize != walkSize || std::memcmp(fast, walk, fastSize) != 0))
    Broken("the two unpackers give different bytes");
  if (fast && fastSize != (Le32(data) & kPackSizeMask)) Broken("an unpacked size other than the header's");
  // When both decoders refuse the stream these pointers are null, which free accepts.
  std::free(fast);
  std::free(walk);
  return 0;
}

int FuzzTga(const uint8_t* data, size_t size) {
  std::string why;
  Bitmap* b = DecodeTga(data, size, &why);
  // The comma expression runs the reason check and then yields 0, so a properly explained refusal
  // counts as a normal run.
  if (!b) return CheckReason(why), 0;
  if (b->width != Le16(data + 12) || b->height != Le16(data + 14)) Broken("a TGA of another size than its header");
  CheckBitmap(b);
  BitmapFree(b);
  return 0;
}

int FuzzS3t(const uint8_t* data, size_t size) {
  std::string why;
  Bitmap* b = DecodeS3t(data, size, &why);
  if (!b) return CheckReason(why), 0;
  // An S3T header holds the width at byte 4 and the height at byte 8, both as 32-bit values.
  if (b->width != int32_t(Le32(data + 4)) || b->height != int32_t(Le32(data + 8)))
    Broken("an S3T of another size than its header");
  CheckBitmap(b);
  BitmapFree(b);
  return 0;
}

int FuzzJpeg(const uint8_t* data, size_t size) {
  std::string why;
  Bitmap* b = DecodeJpeg(data, size, &why);
  if (!b) return CheckReason(why), 0;
  // No size comparison here: a JPEG keeps its dimensions in a marker segment whose position
  // varies, not at a fixed offset.
  CheckBitmap(b);
  BitmapFree(b);
  return 0;
}

int FuzzClip(const uint8_t* data, size_t size) {
  RunClip(data, size);
  return 0;
}

int FuzzMesh(const uint8_t* data, size_t size) {
  // The bytes are a mesh block; the record carries no length, so only blocks whose
  // three sections fit the input are built (a mesh's size is its owner's business).
  MeshTools tools;
  if (size < 2) return -1;
  // Each section is a 16-bit count followed by its items: 20 bytes per vertex, 8 per face, 64 per
  // material. Four vertices, two faces and one material put the face count at 82, the material
  // count at 100 and the end at 166. Each count is read only after a check that it lies inside the
  // input.
  const size_t v = Le16(data), facesAt = 2 + 20 * v;
  if (facesAt + 2 > size) return -1;
  const size_t f = Le16(data + facesAt), materialsAt = facesAt + 2 + 8 * f;
  if (materialsAt + 2 > size) return -1;
  const size_t m = Le16(data + materialsAt), end = materialsAt + 2 + 64 * m;
  if (end > size) return -1;
  Mesh* mesh = tools.Allocate(int(v), int(f), int(m));
  if (!mesh) Broken("no mesh block for counts within 16 bits");
  // This must hold before the copy below, which writes end bytes into the block. The copy also
  // overwrites the three counts, with the same values the block was allocated for.
  if (tools.Size(mesh) != end) Broken("a mesh size other than its layout");
  std::memcpy(mesh, data, end);
  // Texture handles come from the data as they are: the renderer's table holds one
  // picture (handle 1), and every other handle must draw its face untextured.
  static Renderer renderer(nullptr, 64, 48, 64);
  static Bitmap* picture = [] {
    Bitmap* b = BitmapAllocate(kTextureSide, kTextureSide);
    for (size_t i = 0; i < b->PixelCount(); ++i) b->Pixels()[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    return b;
  }();
  // A static initialiser adds the picture once per process; adding it for each input would keep
  // filling the renderer's table.
  static const uint32_t kOnlyTexture = renderer.AddTexture(picture);
  if (kOnlyTexture != 1) Broken("the first texture's handle is not 1");

  const char* why = nullptr;
  if (!tools.Check(mesh, &why)) {
    if (!why || !*why || std::strchr(why, '\n')) Broken("a refused mesh without a one-line reason");
    tools.Free(mesh);
    return 0;
  }
  // A mesh that passes the check is safe to hand to the mesh objects and the renderer.
  {
    // The enclosing braces end this object's life before the mesh it was given is freed.
    MeshObject object(&tools, mesh);
    if (object.Valid()) {
      object.Scale(1.5f, 0.5f, 1.0f);
      object.OffsetUv(0.25f, -0.5f);
      object.Merge(mesh);
      // Merging the mesh with itself must leave a working copy that passes the same check as the
      // input did.
      if (!tools.Check(object.Working())) Broken("a merged mesh that fails the check");
      object.MorphTowards(mesh, 0.5f);
      object.Reset();
    }
  }
  // The size must match the 64 x 48 given to the renderer above, or Render would write outside the
  // array.
  static uint32_t target[64 * 48];
  // The renderer is shared by all inputs, so each run starts with a reset before setting its own
  // camera, light and mesh.
  renderer.Reset();
  renderer.SetCamera({.position = {0, 0, -4}, .zoom = 1});
  renderer.AddLight(1, 2, -3, 0xFFEEDD, 1.0f, 0.01f);
  renderer.AddMesh(mesh, {.roll = 10, .pitch = 20, .yaw = 30, .translation = {0, 0, 4}});
  renderer.Render(target);
  tools.Free(mesh);
  return 0;
}

// Adding a target takes an entry here and a branch of the same name in MakeFuzzSeeds.
const FuzzTarget kFuzzTargets[] = {
    {"archive", FuzzArchive}, {"unpack", FuzzUnpack}, {"tga", FuzzTga},   {"s3t", FuzzS3t},
    {"jpeg", FuzzJpeg},       {"clip", FuzzClip},     {"mesh", FuzzMesh},
    {"stash", FuzzStashTool}, {"fatclip", FuzzFatclipTool}, {"render-args", FuzzRenderArguments},
};
const size_t kFuzzTargetCount = sizeof kFuzzTargets / sizeof kFuzzTargets[0];

// The match is exact and case-sensitive. Null means no such target, which fuzz-seeds reports as an
// error.
const FuzzTarget* FindFuzzTarget(const char* name) {
  for (const FuzzTarget& t : kFuzzTargets)
    if (!std::strcmp(t.name, name)) return &t;
  return nullptr;
}
