// Test soundtracks made on the spot: tones encoded with LAME, WAV files through
// libsndfile, and a one-pattern ProTracker module, in a per-test temporary folder.
#pragma once
#include <sndfile.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "music/mp3_writer.h"

namespace test_sounds {

// The device's own clock: SDL's disk driver writes every sample the device takes to
// a file, so its size counts the device's bytes (16-bit stereo, 176400 a second of
// sound) whatever the machine's load does to the driver's pace, which wall-clock
// sleeps cannot promise. Readings are taken as the file grows (it grows by whole
// buffers), so a reading and the position read beside it belong to one moment.
class DiskDevice {
 public:
  // Sets SDL's driver to the disk driver writing to `path` (before SoundInit).
  explicit DiskDevice(std::string path) : path_(std::move(path)) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
  }
  long Bytes() const {
    FILE* f = std::fopen(path_.c_str(), "rb");
    long size = 0;
    if (f && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (f) std::fclose(f);
    return size;
  }
  // Waits (up to 5 s) for the file to grow past `after`; returns its new size, with
  // `read` called right then (e.g. to read a position). Returns -1 on a time-out.
  template <typename Read>
  long NextGrowth(long after, Read read) const {
    for (int i = 0; i < 5000; ++i) {
      const long now = Bytes();
      if (now > after) {
        read();
        return now;
      }
      usleep(1000);
    }
    return -1;
  }

 private:
  std::string path_;
};

inline std::string TempPath(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string base = ::testing::TempDir() + "music_" + info->test_suite_name() + "_" + info->name();
  for (char& c : base)
    if (c == '/' && &c > base.data() + ::testing::TempDir().size() - 1) c = '_';
  return base + "_" + name;
}

// A stereo test signal: a different tone on each side, plus a slow sweep so that
// no two stretches of it look alike.
inline std::vector<int16_t> Tone(size_t frames, int rate = 44100, int channels = 2) {
  std::vector<int16_t> pcm(frames * size_t(channels));
  for (size_t i = 0; i < frames; ++i) {
    double t = double(i) / rate;
    for (int c = 0; c < channels; ++c) {
      double f = (c == 0 ? 440.0 : 660.0) + 200.0 * t;
      pcm[i * channels + c] = int16_t(12000.0 * std::sin(2.0 * M_PI * f * t));
    }
  }
  return pcm;
}

inline std::string MakeMp3(const std::string& name, double seconds, int kbps = 128) {
  std::string path = TempPath(name);
  std::vector<int16_t> pcm = Tone(size_t(seconds * 44100));
  std::string error;
  EXPECT_TRUE(WriteMp3(path.c_str(), pcm.data(), pcm.size() / 2, kbps, &error)) << error;
  return path;
}

inline std::string MakeWav(const std::string& name, double seconds, int rate, int channels) {
  std::string path = TempPath(name);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<int16_t> pcm = Tone(size_t(seconds * rate), rate, channels);
  sf_writef_short(file, pcm.data(), sf_count_t(pcm.size() / size_t(channels)));
  sf_close(file);
  return path;
}

inline std::string MakeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = TempPath(name);
  FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

// A four-channel ProTracker module: one looped square-wave sample, one pattern
// whose first row plays C-3 and sets speed 1 (64 rows * 20 ms = 1.28 s).
inline std::vector<uint8_t> ModuleBytes() {
  std::vector<uint8_t> mod(20, 0);  // title
  for (int s = 0; s < 31; ++s) {
    uint8_t header[30] = {};
    if (s == 0) {
      header[22] = 0, header[23] = 32;  // length in words (big-endian)
      header[25] = 64;                   // volume
      header[28] = 0, header[29] = 32;  // repeat length in words
    } else {
      header[29] = 1;
    }
    mod.insert(mod.end(), header, header + 30);
  }
  mod.push_back(1);    // song length
  mod.push_back(127);  // restart
  mod.insert(mod.end(), 128, 0);
  for (char c : std::string("M.K.")) mod.push_back(uint8_t(c));
  std::vector<uint8_t> pattern(64 * 4 * 4, 0);
  pattern[0] = 0x01, pattern[1] = 0xAC;  // period 428 (C-3), sample 1 high nibble 0
  pattern[2] = 0x1F, pattern[3] = 0x01;  // sample 1 low nibble, effect F01: speed 1
  mod.insert(mod.end(), pattern.begin(), pattern.end());
  for (int i = 0; i < 64; ++i) mod.push_back(uint8_t(i < 32 ? 100 : -100));
  return mod;
}

}  // namespace test_sounds
