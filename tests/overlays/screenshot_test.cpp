/*
 * Checks that SaveTga and SaveBitmapTga turn 32-bit pixels into an uncompressed 24-bit TGA file,
 * and what is left on disk when a save fails. The fixture gives each case its own temporary
 * directory, so the file can be read back and compared with the pixels passed in. The failure
 * cases look at the return value and the message together with the state of the file afterwards.
 */
#include "overlays/screenshot.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, because the stream iterator is at its end
// from the start.
std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/overlays_tga_XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and dir_
    // is copied from it afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/dream.tga";
  }
  void TearDown() override {
    // Results are ignored because some cases leave no picture. rmdir removes only an empty
    // directory, so the file has to go first.
    chmod(file_.c_str(), 0644);
    unlink(file_.c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_, file_;
};

TEST_F(ScreenshotTest, DriverFrameHasHeaderSizeAndBgrBytesTopRowFirst) {
  std::vector<uint32_t> frame(640 * 480, 0);
  frame[0] = 0xAB112233;             // top-left: red 11, green 22, blue 33, top byte dropped
  frame[639] = 0x00445566;           // end of the top row
  frame[319 * 640] = 0x00778899;     // first pixel of the last saved row
  frame[320 * 640] = 0x00FFFFFF;     // first row not saved
  // Starting from a non-empty string shows that a successful save leaves the message alone.
  std::string why = "unset";
  EXPECT_TRUE(SaveTga(file_.c_str(), frame.data(), 640, 320, &why));
  EXPECT_EQ(why, "unset");

  std::vector<uint8_t> bytes = ReadFile(file_);
  ASSERT_EQ(bytes.size(), 614418u);  // 18 + 640*320*3
  // Width and height are stored low byte first: 0x0280 is 640 and 0x0140 is 320. The 0x20 in the
  // last byte marks a top-left origin, which is why the rows need no flipping.
  const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x02, 0x40, 0x01, 24, 0x20};
  EXPECT_TRUE(std::equal(header, header + 18, bytes.begin()));
  // Pixels are packed without row padding, so pixel(639) starts at byte 18 + 1917 = 1935.
  auto pixel = [&](int index) {
    return std::vector<uint8_t>(bytes.begin() + 18 + index * 3, bytes.begin() + 18 + index * 3 + 3);
  };
  EXPECT_EQ(pixel(0), (std::vector<uint8_t>{0x33, 0x22, 0x11}));
  EXPECT_EQ(pixel(639), (std::vector<uint8_t>{0x66, 0x55, 0x44}));
  EXPECT_EQ(pixel(319 * 640), (std::vector<uint8_t>{0x99, 0x88, 0x77}));
  EXPECT_EQ(pixel(1), (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(ScreenshotTest, SecondShotReplacesTheFirst) {
  // The first file has 18 + 64*64*3 = 12306 bytes and the second 36, so any tail left from the
  // first would show in the size.
  std::vector<uint32_t> big(64 * 64, 0x010203), small(2 * 3, 0x00A0B0C0);
  SaveTga(file_.c_str(), big.data(), 64, 64);
  SaveTga(file_.c_str(), small.data(), 2, 3);
  std::vector<uint8_t> bytes = ReadFile(file_);
  ASSERT_EQ(bytes.size(), 18u + 2 * 3 * 3);
  EXPECT_EQ(bytes[12], 2);
  EXPECT_EQ(bytes[14], 3);
  EXPECT_EQ(bytes[18], 0xC0);
  EXPECT_EQ(bytes[18 + 17], 0xA0);
}

TEST_F(ScreenshotTest, ReadOnlyFileIsLeftAsItWas) {
  {
    std::ofstream out(file_, std::ios::binary);
    out << "keep";
  }
  ASSERT_EQ(chmod(file_.c_str(), 0444), 0);
  std::vector<uint32_t> pixels(16, 0x123456);
  std::string why = "unset";
  EXPECT_FALSE(SaveTga(file_.c_str(), pixels.data(), 4, 4, &why));
  // This refusal empties the message, unlike a success, which keeps "unset", and unlike the
  // failures that give a reason.
  EXPECT_EQ(why, "");  // silently
  std::vector<uint8_t> bytes = ReadFile(file_);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "keep");
}

TEST_F(ScreenshotTest, UnopenableNameOrUnwritableSizeWritesNothing) {
  std::vector<uint32_t> pixels(4, 0x123456);
  struct Case {
    std::string name;
    const uint32_t* pixels;
    int width, height;
  } cases[] = {{dir_ + "/missing/dir/dream.tga", pixels.data(), 2, 2},
               {file_, pixels.data(), -2, 2},
               {file_, nullptr, 2, 2},
               {file_, pixels.data(), 0x10000, 0}};  // 65536 does not fit the 16-bit width
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(SaveTga(c.name.c_str(), c.pixels, c.width, c.height, &why)) << c.name;
    EXPECT_NE(why, "") << c.name;
  }
  // Three of the cases name this path in a writable directory, so a file created before the
  // arguments were checked would be found here.
  EXPECT_NE(access(file_.c_str(), F_OK), 0);
}

// A write that the file system stops part-way (here the file size limit, as a full
// disk would) keeps the previous picture whole, says why, and leaves no new file.
TEST_F(ScreenshotTest, FailedWriteKeepsThePreviousPictureWhole) {
  std::vector<uint32_t> frame(640 * 320, 0x00336699);
  ASSERT_TRUE(SaveTga(file_.c_str(), frame.data(), 64, 32));
  const std::vector<uint8_t> before = ReadFile(file_);
  ASSERT_EQ(before.size(), 18u + 64 * 32 * 3);

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 100000;  // a sixth of the 614418 bytes of a screenshot
  // Writing past the limit raises SIGXFSZ, which ends the process by default; when it is ignored,
  // the write fails with EFBIG instead. Only the soft limit was lowered, so it can be raised
  // again.
  sighandler_t old = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string why;
  const bool saved_ok = SaveTga(file_.c_str(), frame.data(), 640, 320, &why);
  // The limit and the signal handler belong to the whole process, so both are put back before the
  // checks run.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old);

  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(why, std::strerror(EFBIG));
  EXPECT_TRUE(ReadFile(file_) == before);
  DIR* dir = opendir(dir_.c_str());
  ASSERT_NE(dir, nullptr);
  int files = 0;
  while (dirent* e = readdir(dir)) files += e->d_name[0] != '.';
  closedir(dir);
  EXPECT_EQ(files, 1);  // dream.tga alone: the partial file is gone
}

TEST_F(ScreenshotTest, BitmapSavesItsPixelsWidthAndHeight) {
  Bitmap* bitmap = BitmapAllocate(3, 2);
  ASSERT_NE(bitmap, nullptr);
  // Pixel i is (i + 1) times 0x010203, so all six differ and no channel carries into the next; the
  // last is 0x060C12.
  for (int i = 0; i < 6; i++) bitmap->Pixels()[i] = 0x00010203u * uint32_t(i + 1);
  SaveBitmapTga(file_.c_str(), bitmap);
  std::vector<uint8_t> bytes = ReadFile(file_);
  ASSERT_EQ(bytes.size(), 18u + 6 * 3);
  EXPECT_EQ(bytes[12], 3);
  EXPECT_EQ(bytes[14], 2);
  EXPECT_EQ(bytes[18 + 5 * 3 + 0], 0x03 * 6);  // blue of the last pixel
  EXPECT_EQ(bytes[18 + 5 * 3 + 2], 0x01 * 6);  // red of the last pixel
  BitmapFree(bitmap);
}

}  // namespace
