// MP3 writing and whole-file decoding to 44.1 kHz stereo.
#include <gtest/gtest.h>

#include <cmath>

#include "music/mp3_writer.h"
#include "music/soundtrack_decode.h"
#include "test_sounds.h"

using namespace test_sounds;

namespace {

double RmsDifference(const int16_t* a, const int16_t* b, size_t samples) {
  double sum = 0;
  for (size_t i = 0; i < samples; ++i) sum += double(a[i] - b[i]) * double(a[i] - b[i]);
  return std::sqrt(sum / double(samples));
}

TEST(Mp3Writer, RoundTripKeepsLengthAndSignal) {
  const size_t frames = 44100 + 777;  // not a whole number of MP3 frames
  std::vector<int16_t> pcm = Tone(frames);
  std::string path = TempPath("round.mp3"), error;
  ASSERT_TRUE(WriteMp3(path.c_str(), pcm.data(), frames, 192, &error)) << error;
  std::vector<int16_t> decoded;
  ASSERT_TRUE(DecodeSoundtrack(path.c_str(), &decoded, &error)) << error;
  // The info frame lets the decoder drop the encoder's delay and padding.
  ASSERT_EQ(decoded.size(), pcm.size());
  // Lossy, but aligned: the difference is small next to the signal (RMS ~8500).
  EXPECT_LT(RmsDifference(pcm.data(), decoded.data(), pcm.size()), 600.0);
}

TEST(Mp3Writer, SameInputGivesSameBytes) {
  std::vector<int16_t> pcm = Tone(20000);
  std::string a = TempPath("a.mp3"), b = TempPath("b.mp3");
  ASSERT_TRUE(WriteMp3(a.c_str(), pcm.data(), 20000, 128, nullptr));
  ASSERT_TRUE(WriteMp3(b.c_str(), pcm.data(), 20000, 128, nullptr));
  std::vector<int16_t> unused;
  auto read = [](const std::string& p) {
    std::vector<char> bytes;
    FILE* f = std::fopen(p.c_str(), "rb");
    for (int c; f && (c = std::fgetc(f)) != EOF;) bytes.push_back(char(c));
    if (f) std::fclose(f);
    return bytes;
  };
  EXPECT_EQ(read(a), read(b));
  EXPECT_FALSE(read(a).empty());
}

TEST(Mp3Writer, ReportsFailuresNamingTheFile) {
  std::vector<int16_t> pcm = Tone(1000);
  std::string error;
  EXPECT_FALSE(WriteMp3("/nonexistent-dir/x.mp3", pcm.data(), 1000, 128, &error));
  EXPECT_NE(error.find("/nonexistent-dir/x.mp3: "), std::string::npos) << error;
  std::string path = TempPath("bad.mp3");
  EXPECT_FALSE(WriteMp3(path.c_str(), pcm.data(), 1000, 1000, &error));
  EXPECT_NE(error.find("bit rate"), std::string::npos) << error;
}

// Files in other rates and channel counts come out as 44.1 kHz stereo of the
// same duration, so the byte clock keeps 176400 bytes a second.
TEST(DecodeSoundtrack, ConvertsRateAndChannels) {
  struct Case {
    const char* name;
    int rate, channels;
  } cases[] = {{"48k_mono.wav", 48000, 1}, {"22k_stereo.wav", 22050, 2},
               {"44k_stereo.wav", 44100, 2}, {"32k_four.wav", 32000, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = MakeWav(c.name, 1.0, c.rate, c.channels), error;
    std::vector<int16_t> pcm;
    ASSERT_TRUE(DecodeSoundtrack(path.c_str(), &pcm, &error)) << error;
    EXPECT_EQ(pcm.size() / 2, 44100u);
    if (c.channels == 1) {
      for (size_t i = 0; i < pcm.size(); i += 2) ASSERT_EQ(pcm[i], pcm[i + 1]) << i;
    }
    // The same tone in time: the left channel matches the tone made at 44.1 kHz
    // (away from the ends, where the resampler's filter sees silence).
    std::vector<int16_t> expected = Tone(44100);
    double sum = 0;
    for (size_t i = 1000; i < 43000; ++i) sum += std::pow(double(pcm[2 * i] - expected[2 * i]), 2);
    EXPECT_LT(std::sqrt(sum / 42000.0), 200.0);
    if (c.rate == 44100) {
      std::vector<int16_t> tone = Tone(44100);
      EXPECT_EQ(pcm, tone);  // no conversion: bit for bit
    }
  }
}

TEST(DecodeSoundtrack, ModuleIsRenderedOnce) {
  std::string path = MakeFile("song.mod", ModuleBytes()), error;
  std::vector<int16_t> pcm;
  ASSERT_TRUE(DecodeSoundtrack(path.c_str(), &pcm, &error)) << error;
  EXPECT_NEAR(double(pcm.size() / 2) / 44100.0, 1.33, 0.1);  // 64 rows of 20 ms, plus the tail
  int peak = 0;
  for (int16_t s : pcm) peak = std::max(peak, std::abs(int(s)));
  EXPECT_GT(peak, 1000);
  std::vector<int16_t> stream;
  EXPECT_FALSE(DecodeStreamFile(path.c_str(), &stream, &error));
}

TEST(DecodeSoundtrack, BadInputFailsWithOneLineNamingTheFile) {
  std::vector<uint8_t> noise(5000);
  uint32_t x = 12345;
  for (auto& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  std::vector<uint8_t> wavHeaderOnly = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  std::vector<uint8_t> mp3Sync = {0xFF, 0xFB, 0x90, 0x00, 1, 2, 3};
  std::vector<uint8_t> mp3 = [] {
    std::string p = MakeMp3("whole.mp3", 0.5);
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(p.c_str(), "rb");
    for (int c; f && (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    if (f) std::fclose(f);
    return bytes;
  }();
  std::vector<uint8_t> mod = ModuleBytes();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"empty.mp3", {}},
               {"noise.mp3", noise},
               {"header.wav", wavHeaderOnly},
               {"sync.mp3", mp3Sync},
               {"mp3head.mp3", std::vector<uint8_t>(mp3.begin(), mp3.begin() + 300)},
               {"modhead.mod", std::vector<uint8_t>(mod.begin(), mod.begin() + 600)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = MakeFile(c.name, c.bytes), error;
    std::vector<int16_t> pcm = {1, 2};
    EXPECT_FALSE(DecodeSoundtrack(path.c_str(), &pcm, &error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_TRUE(pcm.empty());
    // The piecewise decoder refuses it at open, with the same line.
    std::string streamError, pieceError;
    StreamDecoder decoder;
    EXPECT_FALSE(DecodeStreamFile(path.c_str(), &pcm, &streamError));
    EXPECT_FALSE(decoder.Open(path.c_str(), &pieceError));
    EXPECT_EQ(pieceError, streamError);
  }
  std::string error;
  std::vector<int16_t> pcm;
  EXPECT_FALSE(DecodeSoundtrack(TempPath("missing.mp3").c_str(), &pcm, &error));
  EXPECT_NE(error.find("missing.mp3: "), std::string::npos) << error;
}

}  // namespace

// The piecewise decoder hands out exactly the whole decoder's frames, in pieces
// of any size: MPEG audio decoded as asked (its length from the scan at open),
// and a file it decodes whole at open.
TEST(StreamDecoder, HandsOutTheWholeDecodersFrames) {
  const std::string files[] = {MakeMp3("long.mp3", 3.3), MakeMp3("short.mp3", 0.05, 64),
                               MakeWav("48k_mono.wav", 0.7, 48000, 1)};
  for (const std::string& path : files) {
    std::string error;
    std::vector<int16_t> whole;
    ASSERT_TRUE(DecodeStreamFile(path.c_str(), &whole, &error)) << error;
    for (size_t piece : {size_t(1), size_t(1000), size_t(8192), size_t(100000)}) {
      SCOPED_TRACE(path + " in pieces of " + std::to_string(piece));
      StreamDecoder decoder;
      ASSERT_TRUE(decoder.Open(path.c_str(), &error)) << error;
      ASSERT_EQ(decoder.Frames(), whole.size() / 2);
      std::vector<int16_t> pieces;
      while (!decoder.Done()) {
        const uint64_t before = decoder.Decoded();
        ASSERT_TRUE(decoder.Next(piece, &pieces, &error)) << error;
        ASSERT_EQ(decoder.Decoded(), std::min<uint64_t>(before + piece, decoder.Frames()));
        ASSERT_EQ(pieces.size(), 2 * decoder.Decoded());
      }
      EXPECT_EQ(pieces, whole);
      EXPECT_TRUE(decoder.Next(piece, &pieces, &error));  // nothing more
      EXPECT_EQ(pieces.size(), whole.size());
    }
  }
}
