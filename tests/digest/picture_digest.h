// Digests of whole pictures for the pinned-picture tests, and the means to get a
// picture out of one of our tools.
//
// A picture's digest is zlib's CRC-32 of its 640x480 pixel words 0x00RRGGBB, rows
// from the top, each word as its four little-endian bytes: the frame buffer's bytes
// as they lie in memory. A 24-bit TGA that a tool writes reads back into the same
// words, so a frame drawn in this process and the same frame written by a tool have
// the same digest. CRC-32 catches every change within 32 bits in a row and misses
// others with odds of 1 in 2^32.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

uint32_t PictureDigest(const std::vector<uint32_t>& pixels);
// "0x1234abcd", as the tables write digests.
std::string DigestText(uint32_t digest);

// Runs a shell command with its standard output dropped and its standard error kept
// in *errors; true when it exits with 0.
bool RunTool(const std::string& command, std::string* errors);
// The 640x480 pixels of a 24-bit TGA written by a tool; empty (and a test failure
// naming the file) when it is missing, unreadable or another size.
std::vector<uint32_t> ReadPicture(const std::string& path);

// A fresh folder under the system's temporary folder, removed with its files when
// the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // path() + "/" + name
  std::string File(const std::string& name) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Single-quoted for the shell.
std::string Quoted(const std::string& text);
