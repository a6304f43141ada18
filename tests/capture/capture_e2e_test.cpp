// Runs quorvelle-render as a user would, in a folder that holds the default show's
// files, and reads back what it wrote.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/image_codecs.h"
#include "common/bitmap.h"
#include "driver/frame_fit.h"
#include "music/soundtrack_decode.h"

namespace {
const std::string kBin = QUORVELLE_BIN_DIR;
const std::string kShow = QUORVELLE_SHOW_DIR;
constexpr size_t kY4mFrameBytes = 6 + size_t(kFramePixels) * 3;  // "FRAME\n" and three planes
constexpr size_t kTgaBytes = 18 + size_t(kFramePixels) * 3;
// Mean error per channel of an H.264 frame of the show decoded back to RGB: crf 19
// and 4:2:0 leave about 1.0; a BT.601 matrix on one side and BT.709 on the other
// gives 3.1 in green, full range in place of studio range far more.
constexpr double kMeanErrorLimit = 2.0;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

size_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

class CaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!Exists(kBin + "/quorvelle-render") || !Exists(kShow + "/stash.pak") || !Exists(kShow + "/zu-bopp.mp3")) {
      // This build makes the show (QUORVELLE_SHOW_REQUIRED): then a missing one fails.
      if (QUORVELLE_SHOW_REQUIRED) FAIL() << "the default show is missing from " << kShow << ", although this build generates it";
      GTEST_SKIP() << "the default show is not built";
    }
    dir_ = testing::TempDir() + "capture_" + std::to_string(getpid()) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str()), 0);
    for (const char* f : {"stash.pak", "zu-bopp.mp3"})
      ASSERT_EQ(symlink((kShow + "/" + f).c_str(), (dir_ + "/" + f).c_str()), 0);
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Runs the renderer in the show folder; returns its exit code.
  int Render(const std::string& args) {
    std::string cmd = "cd '" + dir_ + "' && '" + kBin + "/quorvelle-render' " + args + " > /dev/null";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

size_t HeaderLength(const std::string& y4m) { return y4m.find('\n') + 1; }

// The pixels of a TGA the renderer wrote; empty when it cannot be read.
std::vector<uint32_t> ReadTga(const std::string& path, int* width, int* height) {
  std::string bytes = ReadFile(path);
  std::string error;
  Bitmap* bitmap = DecodeTga(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
  if (!bitmap) return {};
  *width = bitmap->width;
  *height = bitmap->height;
  std::vector<uint32_t> pixels(bitmap->Pixels(), bitmap->Pixels() + bitmap->PixelCount());
  BitmapFree(bitmap);
  return pixels;
}

// Runs a command and returns what it printed.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}
}  // namespace

TEST_F(CaptureTest, FractionalRateGivesTheFramesAndSoundOfTheRange) {
  ASSERT_EQ(Render("--capture a.y4m --from 20 --to 21.5 --fps 60000/1001"), 0);
  std::string video = ReadFile(Path("a.y4m"));
  size_t header = HeaderLength(video);
  EXPECT_EQ(video.substr(0, header), "YUV4MPEG2 W640 H480 F60000:1001 Ip A1:1 C444\n");
  // 1.5 s at 59.94 frames per second: frames 0 to 89 start before 21.5 s.
  EXPECT_EQ(video.size(), header + 90 * kY4mFrameBytes);

  std::string wav = ReadFile(Path("a.wav"));
  ASSERT_GE(wav.size(), 44u);
  size_t samples = (wav.size() - 44) / 4;
  EXPECT_EQ(samples, size_t(21.5 * 44100) - size_t(20 * 44100));
  // The sound is the soundtrack's own samples from floor(20 * 44100) on.
  std::vector<int16_t> pcm;
  std::string error;
  ASSERT_TRUE(DecodeSoundtrack((kShow + "/zu-bopp.mp3").c_str(), &pcm, &error)) << error;
  const int16_t* got = reinterpret_cast<const int16_t*>(wav.data() + 44);
  for (size_t i : {size_t(0), samples / 2, samples - 1}) {
    EXPECT_EQ(got[2 * i], pcm[2 * (20 * 44100 + i)]) << i;
    EXPECT_EQ(got[2 * i + 1], pcm[2 * (20 * 44100 + i) + 1]) << i;
  }
}

TEST_F(CaptureTest, TwoCapturesAreIdentical) {
  ASSERT_EQ(Render("--capture a.y4m --from 96 --to 97 --fps 30 --scale 2"), 0);
  ASSERT_EQ(Render("--capture b.y4m --from 96 --to 97 --fps 30 --scale 2"), 0);
  std::string a = ReadFile(Path("a.y4m"));
  EXPECT_EQ(a.size(), HeaderLength(a) + 30 * (6 + size_t(kFramePixels) * 4 * 3));
  EXPECT_TRUE(a == ReadFile(Path("b.y4m")));
  EXPECT_TRUE(ReadFile(Path("a.wav")) == ReadFile(Path("b.wav")));

  ASSERT_EQ(Render("--frames fa --from 96 --to 96.2 --fps 25"), 0);
  ASSERT_EQ(Render("--frames fb --from 96 --to 96.2 --fps 25"), 0);
  for (int i = 0; i < 5; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06d.tga", i);
    std::string fa = ReadFile(Path("fa") + name);
    EXPECT_EQ(fa.size(), kTgaBytes) << name;
    EXPECT_TRUE(fa == ReadFile(Path("fb") + name)) << name;
  }
  EXPECT_FALSE(Exists(Path("fa/frame_000005.tga")));
}

TEST_F(CaptureTest, FramesEqualSingleFramesAtTheSamePosition) {
  // Frame 30 at 60 per second from 50 s lies at 50.5 s.
  ASSERT_EQ(Render("--frames f --from 50 --to 50.51"), 0);
  ASSERT_EQ(Render("--at 50 at0.tga"), 0);
  ASSERT_EQ(Render("--at 50.5 at30.tga"), 0);
  EXPECT_TRUE(ReadFile(Path("f/frame_000000.tga")) == ReadFile(Path("at0.tga")));
  // Later frames show the capture's measured frame rate in the read-out (rows 0 to
  // 15), where a single frame shows 0; everything below is the same picture.
  std::string frame = ReadFile(Path("f/frame_000030.tga")), at = ReadFile(Path("at30.tga"));
  ASSERT_EQ(frame.size(), kTgaBytes);
  ASSERT_EQ(at.size(), kTgaBytes);
  size_t belowReadout = 18 + size_t(16) * kFrameWidth * 3;
  EXPECT_TRUE(frame.compare(belowReadout, std::string::npos, at, belowReadout, std::string::npos) == 0);
  EXPECT_FALSE(frame == at);
}

// A captured Y4M frame turned back into RGB (BT.601 studio range, the inverse
// matrix worked out from the standard's coefficients) is the --at picture of the
// same instant, within the rounding of 8-bit YCbCr. Swapped R and B or Cb and Cr
// planes, or a wrong coefficient, move the strong colours of the frame by tens.
TEST_F(CaptureTest, Y4mFrameConvertsBackToTheSingleFrame) {
  ASSERT_EQ(Render("--capture c.y4m --from 96 --to 96.01"), 0);  // rays over a clip: strong colours
  ASSERT_EQ(Render("--at 96 at.tga"), 0);
  std::string video = ReadFile(Path("c.y4m")), at = ReadFile(Path("at.tga"));
  const size_t planes = HeaderLength(video) + 6;
  ASSERT_EQ(video.size(), planes + size_t(kFramePixels) * 3);
  ASSERT_EQ(at.size(), kTgaBytes);
  ASSERT_EQ(uint8_t(at[17]) & 0x20, 0x20);  // rows from the top, as the Y4M planes
  const auto* y = reinterpret_cast<const uint8_t*>(video.data() + planes);
  const uint8_t* cb = y + kFramePixels;
  const uint8_t* cr = cb + kFramePixels;
  const auto* bgr = reinterpret_cast<const uint8_t*>(at.data() + 18);
  int worst = 0, colourful = 0;
  for (int i = 0; i < kFramePixels; ++i) {
    const double l = 255.0 / 219.0 * (y[i] - 16), u = cb[i] - 128.0, v = cr[i] - 128.0;
    const double rgb[3] = {l + 1.402 * 255.0 / 224.0 * v,
                           l - (0.114 * 1.772 / 0.587) * 255.0 / 224.0 * u - (0.299 * 1.402 / 0.587) * 255.0 / 224.0 * v,
                           l + 1.772 * 255.0 / 224.0 * u};
    const int want[3] = {bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]};
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(std::lround(std::clamp(rgb[c], 0.0, 255.0))) - want[c]));
    colourful += std::abs(want[0] - want[2]) > 96;
  }
  EXPECT_LE(worst, 4);
  EXPECT_GT(colourful, kFramePixels / 20) << "the instant should show strong colours";
}

// ffprobe's description of a file's streams, one "key=value" line each (flat form).
std::string Probe(const std::string& path) {
  std::string text;
  FILE* p = popen(("ffprobe -v error -count_frames -show_entries "
                   "stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,channels,nb_read_frames "
                   "-of flat '" + path + "' 2>&1").c_str(), "r");
  if (!p) return text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) text.append(chunk, n);
  pclose(p);
  return text;
}

// --capture through ffmpeg: .mp4 holds H.264 video and AAC sound, .mkv lossless FFV1
// video and FLAC sound, each with the range's frames at the asked rate and the
// show's 44.1 kHz stereo; the .mkv's first frame is the --at picture bit for bit.
TEST_F(CaptureTest, Mp4AndMkvHoldTheirStreamsThroughFfmpeg) {
  ASSERT_EQ(std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null"), 0)
      << "ffmpeg and ffprobe belong to the set-up (scripts/setup.sh)";
  const struct {
    const char* file;
    const char* video;
    const char* audio;
  } cases[] = {{"a.mp4", "h264", "aac"}, {"a.mkv", "ffv1", "flac"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(Render(std::string("--capture ") + c.file + " --from 30 --to 31 --fps 25"), 0);
    const std::string probe = Probe(Path(c.file));
    for (const std::string& line :
         {std::string("streams.stream.0.codec_name=\"") + c.video + "\"", std::string("streams.stream.0.codec_type=\"video\""),
          std::string("streams.stream.0.width=640"), std::string("streams.stream.0.height=480"),
          std::string("streams.stream.0.r_frame_rate=\"25/1\""), std::string("streams.stream.0.nb_read_frames=\"25\""),
          std::string("streams.stream.1.codec_name=\"") + c.audio + "\"", std::string("streams.stream.1.codec_type=\"audio\""),
          std::string("streams.stream.1.sample_rate=\"44100\""), std::string("streams.stream.1.channels=2")})
      EXPECT_NE(probe.find(line + "\n"), std::string::npos) << line << " not in:\n" << probe;
    EXPECT_EQ(probe.find("streams.stream.2."), std::string::npos) << probe;
    EXPECT_FALSE(Exists(Path(std::string(c.file) + ".sound.wav"))) << "the sound's scratch file stays behind";
  }
  // FFV1 is lossless: its first frame decoded is the --at frame of the same instant.
  ASSERT_EQ(Render("--at 30 at.tga"), 0);
  ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + Path("a.mkv") + "' -frames:v 1 -f rawvideo -pix_fmt bgr24 '" +
                         Path("first.bgr") + "'").c_str()),
            0);
  const std::string first = ReadFile(Path("first.bgr")), at = ReadFile(Path("at.tga"));
  ASSERT_EQ(first.size(), size_t(kFramePixels) * 3);
  ASSERT_EQ(at.size(), kTgaBytes);
  const bool topDown = uint8_t(at[17]) & 0x20;
  for (int y = 0; y < kFrameHeight; ++y) {
    const size_t row = 18 + size_t(topDown ? y : kFrameHeight - 1 - y) * kFrameWidth * 3;
    ASSERT_EQ(first.compare(size_t(y) * kFrameWidth * 3, kFrameWidth * 3, at, row, kFrameWidth * 3), 0) << "row " << y;
  }
}

TEST_F(CaptureTest, InterruptKeepsAFinishedFileOfTheFramesSoFar) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(127);
    FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    execl((kBin + "/quorvelle-render").c_str(), "quorvelle-render", "--capture", "long.y4m", "--to", "40", nullptr);
    _exit(127);
  }
  // Wait until some frames are out (under the name that says the file is not
  // finished), then interrupt as Ctrl+C would.
  for (int i = 0; i < 4800 && FileSize(Path("long.y4m.partial")) < 10 * kY4mFrameBytes; ++i) usleep(25000);
  EXPECT_FALSE(Exists(Path("long.y4m")));
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);

  std::string header;
  std::getline(std::ifstream(Path("long.y4m"), std::ios::binary), header);
  size_t size = FileSize(Path("long.y4m")), headerLength = header.size() + 1;
  ASSERT_GT(size, headerLength);
  size_t frames = (size - headerLength) / kY4mFrameBytes;
  EXPECT_EQ(size, headerLength + frames * kY4mFrameBytes);  // whole frames only
  EXPECT_GE(frames, 10u);
  EXPECT_LT(frames, 2400u);  // stopped before the end of the range
  // The sound covers exactly the frames written: frame n starts at n * 735 samples.
  EXPECT_EQ(FileSize(Path("long.wav")), 44 + frames * 735 * 4);
  EXPECT_FALSE(Exists(Path("long.y4m.partial")));
  EXPECT_FALSE(Exists(Path("long.wav.partial")));
}

TEST_F(CaptureTest, SizedFramesAreTheReferenceFitOfTheSameInstant) {
  // A single frame and the first frame of a capture, each at both sizes to test.
  ASSERT_EQ(Render("--at 50.3 at.tga"), 0);
  ASSERT_EQ(Render("--at 50.3 at1080.tga --size 1920x1080"), 0);
  ASSERT_EQ(Render("--frames f --from 50.3 --to 50.31 --size 3840x2160"), 0);
  EXPECT_FALSE(Exists(Path("f/frame_000001.tga")));  // 60 frames per second by default: one frame
  int width = 0, height = 0;
  const std::vector<uint32_t> at = ReadTga(Path("at.tga"), &width, &height);
  ASSERT_EQ(at.size(), size_t(kFramePixels));
  const struct {
    const char* file;
    int width, height, barWidth;
  } cases[] = {{"at1080.tga", 1920, 1080, 240}, {"f/frame_000000.tga", 3840, 2160, 480}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint32_t> got = ReadTga(Path(c.file), &width, &height);
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, c.height);
    std::vector<uint32_t> want;
    FitFrameReference(at.data(), FitFrame(c.width, c.height), &want);
    EXPECT_TRUE(got == want);
    // Black bars of the width to test on both sides, a picture that is not black
    // at its edges in between.
    size_t barPixels = 0, lit = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < c.barWidth; ++x) barPixels += (got[size_t(y) * width + x] | got[size_t(y) * width + width - 1 - x]) != 0;
      lit += got[size_t(y) * width + c.barWidth] != 0 || got[size_t(y) * width + width - 1 - c.barWidth] != 0;
    }
    EXPECT_EQ(barPixels, 0u);
    EXPECT_GT(lit, 0u);
  }
  EXPECT_NE(Render("--at 50.3 x.tga --size 1920x1080 --scale 2"), 0);
  EXPECT_NE(Render("--at 50.3 x.tga --size 1920"), 0);
}

TEST_F(CaptureTest, Mp4IsWhatAVideoTeamAsksFor) {
  if (Output("command -v ffprobe").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_EQ(Render("--capture v.mp4 --from 50 --to 51 --size 1920x1080"), 0);
  const std::string streams = Output("ffprobe -v error -show_streams -of default=noprint_wrappers=1 '" +
                                     Path("v.mp4") + "'");
  for (const char* field : {"codec_name=h264", "profile=High", "pix_fmt=yuv420p", "width=1920", "height=1080",
                            "color_range=tv", "color_space=bt709", "color_transfer=bt709", "color_primaries=bt709",
                            "r_frame_rate=60/1", "nb_frames=60", "codec_name=aac", "sample_rate=44100",
                            "channels=2"})
    EXPECT_NE(streams.find(std::string(field) + "\n"), std::string::npos) << field << " in\n" << streams;

  // Decoded with the BT.709 matrix, the first frame is the fitted --at frame up to
  // the loss of H.264 and 4:2:0: the colours went through the matrix they are tagged with.
  ASSERT_EQ(Render("--at 50 at.tga --size 1920x1080"), 0);
  ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + Path("v.mp4") +
                         "' -frames:v 1 -vf scale=in_color_matrix=bt709:in_range=tv -f rawvideo -pix_fmt bgr0 '" +
                         Path("first.raw") + "'").c_str()),
            0);
  int width = 0, height = 0;
  const std::vector<uint32_t> want = ReadTga(Path("at.tga"), &width, &height);
  const std::string raw = ReadFile(Path("first.raw"));
  ASSERT_EQ(want.size(), size_t(1920) * 1080);
  ASSERT_EQ(raw.size(), want.size() * 4);
  std::vector<uint32_t> got(want.size());
  std::memcpy(got.data(), raw.data(), raw.size());  // B, G, R, 0: the frame's 0x00RRGGBB words
  double error[3] = {0, 0, 0};
  for (size_t i = 0; i < got.size(); ++i)
    for (int c = 0; c < 3; ++c) error[c] += std::abs(int((got[i] >> (8 * c)) & 255) - int((want[i] >> (8 * c)) & 255));
  for (int c = 0; c < 3; ++c) EXPECT_LT(error[c] / got.size(), kMeanErrorLimit) << "channel " << c;
}
