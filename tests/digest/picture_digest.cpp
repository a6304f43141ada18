/*
 * Takes a test from a tool's command line to a number it can compare: the shell runs the command,
 * the TGA it wrote is decoded into pixel words, and those are hashed. A picture that cannot be
 * used is recorded as a test failure, and the caller goes on with an empty one.
 */
#include "picture_digest.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "assets/image_codecs.h"
#include "common/bitmap.h"

static_assert(std::endian::native == std::endian::little, "digests are of the words' little-endian bytes");

uint32_t PictureDigest(const std::vector<uint32_t>& pixels) {
  return uint32_t(crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(pixels.data()),
                          pixels.size() * sizeof(uint32_t)));
}

std::string DigestText(uint32_t digest) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", digest);
  return text;
}

bool RunTool(const std::string& command, std::string* errors) {
  errors->clear();
  // Order matters: standard error joins the pipe first, then standard output alone is dropped. The
  // parentheses apply both to a whole "cd x && tool".
  FILE* pipe = popen(("(" + command + ") 2>&1 > /dev/null").c_str(), "r");
  if (!pipe) return false;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) errors->append(buffer, n);
  // The pipe was drained first, so a talkative child cannot block while this waits for it.
  return pclose(pipe) == 0;
}

std::vector<uint32_t> ReadPicture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string error;
  Bitmap* picture = DecodeTga(bytes.data(), bytes.size(), &error);
  if (!picture) {
    ADD_FAILURE() << path << ": " << error;
    return {};
  }
  std::vector<uint32_t> pixels;
  if (picture->width == kFrameWidth && picture->height == kFrameHeight)
    pixels.assign(picture->Pixels(), picture->Pixels() + picture->PixelCount());
  else
    ADD_FAILURE() << path << ": " << picture->width << "x" << picture->height << ", not 640x480";
  BitmapFree(picture);
  return pixels;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvelle-digest-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create " << pattern;
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::File(const std::string& name) const { return path_ + "/" + name; }

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // Single quotes allow no escapes, so a quote closes the string, adds \' and reopens it: a'b
  // gives 'a'\''b'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
