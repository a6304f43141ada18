// fatclip: command-line tool for ".fat" clips.
//   fatclip info CLIP                     size, frame count, bytes of every frame
//   fatclip frame CLIP N OUT.tga          decodes frame N (wraps) to a 24-bit TGA
//   fatclip encode [--quality Q] OUT.fat FRAME.tga...   makes a clip of the pictures
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/image_codecs.h"
#include "clip/clip.h"
#include "clip/clip_encoder.h"
#include "tools/fatclip/fatclip.h"

// Defined in tga_out.cpp and declared here by hand, so the two signatures must be changed
// together.
bool WriteFrameTga(const char* fileName, const uint32_t* pixels, int width, int height);

namespace {
const char kUsage[] =
    "Usage: fatclip info CLIP\n"
    "  or:  fatclip frame CLIP N OUT.tga\n"
    "  or:  fatclip encode [--quality Q] OUT.fat FRAME.tga...\n"
    "\n"
    "  info    prints width, height, frame count and the bytes of every frame\n"
    "  frame   decodes frame N (taken modulo the frame count) into a 24-bit TGA\n"
    "  encode  makes a clip from same-sized TGA pictures whose sides are multiples\n"
    "          of 8, one frame per picture in the order given\n"
    "\n"
    "Options:\n"
    "  --quality Q  0..100 (default 75); 100 drops only zero coefficients\n"
    "  -h, --help   this text\n";

// Returns the exit code 2 so that callers can write "return Usage(...)". With a null problem it
// prints just the text, on stderr because this is the error path; --help prints to stdout.
int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "fatclip: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

// Replaces the contents of bytes with the whole file, read in chunks so that the size need not be
// known first. An empty file succeeds with an empty vector.
bool ReadFile(const char* name, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(name, "rb");
  if (!f) {
    std::fprintf(stderr, "fatclip: %s: %s\n", name, std::strerror(errno));
    return false;
  }
  bytes.clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart and has
  // to be asked before fclose.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) std::fprintf(stderr, "fatclip: %s: read error\n", name);
  return ok;
}

// Returns null after printing the reason. The caller owns bytes and declares it before the clip,
// so the buffer outlives the clip made from it.
std::unique_ptr<Clip> LoadClip(const char* name, std::vector<uint8_t>& bytes) {
  if (!ReadFile(name, bytes)) return nullptr;
  std::string error;
  auto clip = Clip::TryCreate(bytes.data(), bytes.size(), &error);
  if (!clip) std::fprintf(stderr, "fatclip: %s: damaged clip: %s\n", name, error.c_str());
  return clip;
}

// Accepts a whole decimal number within low..high, which must fit an int; "12x" and "" fail. The
// errno test catches overflow where long has 32 bits and strtol's clamped result would pass the
// range check. On failure *value is untouched.
bool ParseInt(const char* text, long low, long high, int* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < low || v > high) return false;
  *value = int(v);
  return true;
}

int Info(const char* name) {
  std::vector<uint8_t> bytes;
  auto clip = LoadClip(name, bytes);
  if (!clip) return 1;
  std::printf("%s: %dx%d, %d frame%s, %zu bytes of frame data\n", name, clip->width, clip->height,
              clip->frameCount, clip->frameCount == 1 ? "" : "s", clip->dataBytes);
  for (int f = 0; f < clip->frameCount; ++f) std::printf("frame %d: %zu bytes\n", f, clip->FrameBytes(f));
  return 0;
}

int Frame(const char* name, const char* number, const char* out) {
  int n;
  // Any int will do, since the frame number wraps. The lower limit is written as a subtraction
  // because 2147483648 itself does not fit a 32-bit long.
  if (!ParseInt(number, -2147483647L - 1, 2147483647L, &n)) return Usage("frame number is not an integer");
  std::vector<uint8_t> bytes;
  auto clip = LoadClip(name, bytes);
  if (!clip) return 1;
  clip->DecodeFrame(n);
  if (!WriteFrameTga(out, clip->pixels, clip->width, clip->height)) {
    std::fprintf(stderr, "fatclip: %s: cannot write the picture\n", out);
    return 1;
  }
  return 0;
}

// The first picture fixes the clip's size and creates the encoder; later ones must match it. Needs
// count >= 1, which FatclipMain ensures, or the encoder would still be null at Finish. Every path
// after decoding has to free the picture.
int Encode(int quality, const char* out, char** pictures, int count) {
  std::unique_ptr<ClipEncoder> encoder;
  std::vector<uint8_t> bytes;
  const bool progress = count >= 8;
  for (int i = 0; i < count; ++i) {
    const char* name = pictures[i];
    if (!ReadFile(name, bytes)) return 1;
    std::string error;
    Bitmap* picture = DecodeTga(bytes.data(), bytes.size(), &error);
    if (!picture) {
      // The progress line is redrawn with \r and has no line end, so an error message first moves
      // to a new line.
      std::fprintf(stderr, "%sfatclip: %s: %s\n", progress ? "\n" : "", name, error.c_str());
      return 1;
    }
    if (!encoder) {
      if (const char* why = ClipEncoder::CheckSize(picture->width, picture->height)) {
        std::fprintf(stderr, "fatclip: %s: %dx%d: %s\n", name, picture->width, picture->height, why);
        BitmapFree(picture);
        return 1;
      }
      encoder = std::make_unique<ClipEncoder>(picture->width, picture->height, quality);
    } else if (picture->width != encoder->width() || picture->height != encoder->height()) {
      std::fprintf(stderr, "%sfatclip: %s: %dx%d, but the clip is %dx%d\n", progress ? "\n" : "", name,
                   picture->width, picture->height, encoder->width(), encoder->height());
      BitmapFree(picture);
      return 1;
    }
    encoder->AddFrame(picture->Pixels());
    BitmapFree(picture);
    if (progress) std::fprintf(stderr, "\rencoding frame %d of %d", i + 1, count);
  }
  if (progress) std::fputc('\n', stderr);
  const std::vector<uint8_t> clip = encoder->Finish();
  // Opened only once all pictures are encoded, so a bad picture leaves an existing output file as
  // it was.
  FILE* f = std::fopen(out, "wb");
  if (!f) {
    std::fprintf(stderr, "fatclip: %s: %s\n", out, std::strerror(errno));
    return 1;
  }
  const bool written = std::fwrite(clip.data(), 1, clip.size(), f) == clip.size();
  // fclose stands first so that it runs even after a short write; it also reports errors that show
  // up only when buffered data is flushed.
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "fatclip: %s: write error\n", out);
    return 1;
  }
  std::printf("%s: %dx%d, %d frames, %zu bytes\n", out, encoder->width(), encoder->height(),
              encoder->FrameCount(), clip.size());
  return 0;
}
}  // namespace

int FatclipMain(int argc, char** argv) {
  std::vector<char*> args;
  int quality = kClipQualityDefault;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--quality") || !std::strncmp(argv[i], "--quality=", 10)) {
      // "--quality" is 9 characters long, so index 9 holds either '=' or the terminating zero. In
      // the second case the value is the next argument, which ++i consumes.
      const char* value = argv[i][9] == '=' ? argv[i] + 10 : (i + 1 < argc ? argv[++i] : nullptr);
      if (!value || !ParseInt(value, kClipQualityMin, kClipQualityMax, &quality))
        return Usage("--quality takes a number from 0 to 100");
      continue;
    }
    args.push_back(argv[i]);
  }
  if (args.empty()) return Usage(nullptr);
  const std::string command = args[0];
  // Counts the arguments after the command. "encode out.fat a.tga b.tga" has rest = 3, hence rest
  // - 1 = 2 pictures starting at args[2].
  const int rest = int(args.size()) - 1;
  if (command == "info") return rest == 1 ? Info(args[1]) : Usage("info takes one clip");
  if (command == "frame") return rest == 3 ? Frame(args[1], args[2], args[3]) : Usage("frame takes CLIP N OUT.tga");
  if (command == "encode")
    return rest >= 2 ? Encode(quality, args[1], args.data() + 2, rest - 1)
                     : Usage("encode takes OUT.fat and at least one picture");
  return Usage(("unknown command '" + command + "'").c_str());
}
