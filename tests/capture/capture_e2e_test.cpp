// Runs quorvelle-render as a user would, in a folder that holds the default show's
// files, and reads back what it wrote.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/bitmap.h"
#include "music/soundtrack_decode.h"

namespace {
const std::string kBin = QUORVELLE_BIN_DIR;
const std::string kShow = QUORVELLE_SHOW_DIR;
constexpr size_t kY4mFrameBytes = 6 + size_t(kFramePixels) * 3;  // "FRAME\n" and three planes
constexpr size_t kTgaBytes = 18 + size_t(kFramePixels) * 3;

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
    if (!Exists(kBin + "/quorvelle-render") || !Exists(kShow + "/stash.pak") || !Exists(kShow + "/zu-bopp.mp3"))
      GTEST_SKIP() << "the default show is not built";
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
